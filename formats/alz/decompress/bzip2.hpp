// ALZ's form of bzip2: a bit stream of blocks, each introduced by the 32-bit
// marker "DLZ" 01 in place of the block's own header, ended by "DLZ" 02.
// Block ends are not stored, so they are found by trying candidate ends.
#pragma once

#ifndef POCLET_ALZ_INTERNAL
#error "alz/decompress/bzip2.hpp is internal to the ALZ reader; outside it, include alz/archive.hpp or alz/extract.hpp"
#endif

#include "alz/decompress/raw.hpp"

namespace alz {

// Compressed data above this size are refused before anything is allocated.
inline constexpr std::uint64_t kBzip2CompressedLimit = 0x10000000;

Result<std::uint32_t> extract_bzip2(io::Reader& input, io::Writer& output,
                                    std::uint64_t compressed_size,
                                    std::uint64_t uncompressed_size, codec::ZipCrypto* crypto);

}  // namespace alz
