// PPMd variant H decoding as 7z archives use it: the model's order and memory
// come from the coder properties, the symbols from 7z's range coder. The
// decoder is a pull stream over the packed data that yields exactly the
// stated number of bytes.
#pragma once

#include "io/io.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace sevenz {

struct PpmdProps {
    unsigned order;
    std::uint32_t mem_size;
};

// 5 property bytes: order, then memory size (u32 little-endian); nullopt when
// malformed (order outside 2..64, memory below what the model's first
// context needs or above what its 32-bit references reach).
std::optional<PpmdProps> parse_ppmd_props(std::span<const std::uint8_t> props);

// Decodes exactly unpack_size bytes; the caller bounds props.mem_size before
// calling. The model's memory is allocated on the first read. Damaged data
// fails with an io::Error of kind InvalidData.
std::unique_ptr<io::Reader> make_ppmd_reader(PpmdProps props, std::unique_ptr<io::Reader> packed,
                                             std::uint64_t unpack_size);

}  // namespace sevenz
