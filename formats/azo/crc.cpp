// CRC-32 (reflected, polynomial 0xEDB88320) over the output as it is written.
// formats/codec's CRC-32 is the same function with the state kept
// complemented, and it is much faster than a byte table, so it does the work.
#include "azo/lib.hpp"

#include "codec/decoder.hpp"

namespace tamsel {

std::uint32_t Crc32::update(std::uint32_t state, std::span<const std::uint8_t> bytes) {
    return ~codec::crc32(~state, bytes);
}

}  // namespace tamsel
