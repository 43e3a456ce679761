// Large blocks are mapped on a huge-page boundary and marked for huge pages
// (madvise, since the kernel may give them only on request); the pages stay
// unbacked until touched, so a block larger than its use costs only its use.
#include "codec/memory.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace codec {

Block::Block(std::size_t size) {
    if (size < kHugePage) {
        data_ = static_cast<std::byte*>(std::calloc(1, size ? size : 1));
        return;
    }
    // Room to move the start to a huge-page boundary.
    const std::size_t mapped = size + kHugePage;
    void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    const auto at = reinterpret_cast<std::uintptr_t>(map);
    auto* data = reinterpret_cast<std::byte*>((at + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1));
    ::madvise(data, size, MADV_HUGEPAGE);  // a hint: without it the block still works
    data_ = data;
    map_ = map;
    mapped_ = mapped;
}

Block& Block::operator=(Block&& other) noexcept {
    if (this != &other) {
        Block gone(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        map_ = std::exchange(other.map_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

Block::~Block() {
    if (map_) ::munmap(map_, mapped_);
    else std::free(data_);
}

}  // namespace codec
