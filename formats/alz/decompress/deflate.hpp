// Raw Deflate entry data (no zlib header), decoded with zlib.
#pragma once

#ifndef POCLET_ALZ_INTERNAL
#error "alz/decompress/deflate.hpp is internal to the ALZ reader; outside it, include alz/archive.hpp or alz/extract.hpp"
#endif

#include "alz/decompress/raw.hpp"

namespace alz {

Result<std::uint32_t> extract_deflate(io::Reader& input, io::Writer& output,
                                      std::uint64_t compressed_size,
                                      std::uint64_t uncompressed_size, codec::ZipCrypto* crypto);

}  // namespace alz
