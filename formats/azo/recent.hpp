// Move-to-front caches of recent distances, slots, match lengths and match
// positions. Pushing happens on every new match, so the list is a ring whose
// front moves back by one; taking entry i shifts only the i entries before it.
#pragma once

#ifndef POCLET_AZO_INTERNAL
#error "azo/recent.hpp is internal to the AZO decompressor; outside it, include azo/lib.hpp"
#endif

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tamsel {

class RecentCache {
public:
    // The cache's length is the number of initial values, a power of two.
    explicit RecentCache(std::vector<std::uint32_t> initial);

    std::uint32_t size() const { return std::uint32_t(ring_.size()); }
    // Entry i (i < size()), as the list stands.
    std::uint32_t at(std::uint32_t i) const { return ring_[(front_ + i) & mask_]; }
    // Returns entry i and moves it to the front; entries 0 to i - 1 move one place back.
    std::uint32_t take(std::uint32_t i);
    // Puts v at the front; every entry moves one place back and the last drops off.
    void push(std::uint32_t v);

private:
    std::vector<std::uint32_t> ring_;
    std::uint32_t mask_;
    std::uint32_t front_ = 0;
};

}  // namespace tamsel
