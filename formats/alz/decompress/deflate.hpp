// Raw Deflate entry data (no zlib header), decoded with zlib.
#pragma once

#include "alz/decompress/raw.hpp"

namespace alz {

Result<std::uint32_t> extract_deflate(io::Reader& input, io::Writer& output,
                                      std::uint64_t compressed_size,
                                      std::uint64_t uncompressed_size, ZipCrypto* crypto);

}  // namespace alz
