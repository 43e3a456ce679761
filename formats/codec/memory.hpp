// Zeroed memory for a decoder's window or model, mapped so that the kernel
// may back it with huge pages. Decoders reach into such blocks at random
// (matches far back in a window, a context model's nodes), so with small
// pages nearly every reach misses the TLB; huge pages take that away.
#pragma once

#include <cstddef>
#include <utility>

namespace codec {

// Blocks from this size on are mapped for huge pages; smaller ones come from
// calloc, where a huge page would cost more memory than it saves time.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

class Block {
public:
    Block() = default;
    // Zeroed bytes, or an empty block when the memory cannot be had.
    explicit Block(std::size_t size);
    Block(Block&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), map_(std::exchange(other.map_, nullptr)),
          mapped_(std::exchange(other.mapped_, 0)) {}
    Block& operator=(Block&& other) noexcept;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block();

    std::byte* data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    std::byte* data_ = nullptr;
    void* map_ = nullptr;
    std::size_t mapped_ = 0;
};

}  // namespace codec
