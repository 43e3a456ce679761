// Decoding of one ZIP entry's compressed data (stored, Deflate, BZip2, LZMA)
// with its CRC-32 check, over a reader of the raw, already decrypted bytes.
// The engine's ZIP library hands out those raw bytes; decoding here keeps the
// methods and the check under our control (AE-2 entries carry no CRC).
#pragma once

#include "io/io.hpp"
#include "zip/error.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace zipfmt {

bool method_supported(std::uint16_t method);

// crc: the stored CRC-32 to check at the end of the data, or none.
// size: the declared uncompressed size; LZMA is decoded to it and no LZMA
// window is made larger.
// An unknown method fails with CompressionMethodNotSupported.
Result<std::unique_ptr<io::Reader>> open_decoder(std::uint16_t method, io::Reader& raw,
                                                  std::optional<std::uint32_t> crc, std::uint64_t size);

}  // namespace zipfmt
