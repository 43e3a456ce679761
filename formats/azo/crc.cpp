// CRC-32 (reflected, polynomial 0xEDB88320) over the output as it is written.
// zlib's crc32 is the same function with the state kept complemented, and it
// is much faster than a byte table, so it does the work.
#include "azo/lib.hpp"

#include <zlib.h>

#include <algorithm>

namespace tamsel {

std::uint32_t Crc32::update(std::uint32_t state, std::span<const std::uint8_t> bytes) {
    uLong crc = ~state & 0xFFFFFFFFu;
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const std::size_t step = std::min<std::size_t>(left, 1u << 30);
        crc = crc32(crc, p, uInt(step));
        p += step;
        left -= step;
    }
    return ~std::uint32_t(crc);
}

}  // namespace tamsel
