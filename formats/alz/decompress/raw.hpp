// The per-method decoders of ALZ entry data. Each reads exactly the entry's
// compressed bytes from input, decrypts them when a ZipCrypto state is given,
// writes the decoded bytes and returns their CRC-32, and stops with
// UncompressedSizeExceeded as soon as the output passes the declared size.
#pragma once

#ifndef POCLET_ALZ_INTERNAL
#error "alz/decompress/raw.hpp is internal to the ALZ reader; outside it, include alz/archive.hpp or alz/extract.hpp"
#endif

#include "codec/cipher.hpp"
#include "alz/error.hpp"
#include "io/io.hpp"

#include <cstdint>

namespace alz {

// Stored data: copied through as it is.
Result<std::uint32_t> extract_raw(io::Reader& input, io::Writer& output,
                                  std::uint64_t compressed_size, std::uint64_t uncompressed_size,
                                  codec::ZipCrypto* crypto);

}  // namespace alz
