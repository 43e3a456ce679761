// Move-to-front caches kept as rings (see recent.hpp): push is one store,
// take(i) moves the i entries in front of the taken one.
#include "azo/recent.hpp"

#include <cassert>

namespace tamsel {

RecentCache::RecentCache(std::vector<std::uint32_t> initial)
    : ring_(std::move(initial)), mask_(std::uint32_t(ring_.size()) - 1) {
    assert(!ring_.empty() && (ring_.size() & mask_) == 0);
}

std::uint32_t RecentCache::take(std::uint32_t i) {
    i &= mask_;
    const std::uint32_t v = ring_[(front_ + i) & mask_];
    for (std::uint32_t j = i; j > 0; --j) ring_[(front_ + j) & mask_] = ring_[(front_ + j - 1) & mask_];
    ring_[front_] = v;
    return v;
}

void RecentCache::push(std::uint32_t v) {
    front_ = (front_ - 1) & mask_;
    ring_[front_] = v;
}

}  // namespace tamsel
