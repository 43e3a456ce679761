// The AZO decompressor's public face: one call that decodes a whole stream
// (version byte, flags, blocks, end block) from a reader into a writer and
// returns the CRC-32 of what it wrote, plus the pieces it is made of. Blocks
// are independent, so each coded block gets fresh models and one output
// buffer of its declared size; nothing is kept between calls.
#pragma once

#include "io/io.hpp"
#include "io/reader_error.hpp"
#include "io/try.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamsel {

enum class AzoErrorKind { Invalid, Io };

// The library's error, on formats/io's shape of reader errors: a malformed
// stream (Invalid, with a fixed message) or a failure of the reader or
// writer (Io).
class AzoError : public io::ReaderErrorBase<AzoErrorKind> {
public:
    using Kind = AzoErrorKind;

    static AzoError invalid(std::string message) { return AzoError(Kind::Invalid, {.text = std::move(message)}); }
    static AzoError from_io(io::Error error) { return AzoError(Kind::Io, {.io = std::move(error)}); }

    // The message of Invalid; empty for Io.
    const std::string& message() const { return text(); }

    std::string_view name() const { return kind() == Kind::Io ? "Io" : "Invalid"; }
    std::string display() const;
    std::string render() const;

private:
    using ReaderErrorBase::ReaderErrorBase;
};

template <typename T>
using AzoResult = std::expected<T, AzoError>;

static_assert(io::ReaderError<AzoError>);

// Called once with the whole compressed input, in place, before it is parsed.
using DecryptHook = std::function<void(std::span<std::uint8_t>)>;

// The largest uncompressed size one block may declare (256 MiB).
constexpr std::uint32_t kMaxBlockSize = 0x10000000;

// Reads exactly compressed_length bytes, decodes them and writes the output
// block by block. With limit_on, the blocks' declared sizes may add up to at
// most limit. Returns the CRC-32 of everything written. Output of the blocks
// before a failing block has already been written when an error comes back.
AzoResult<std::uint32_t> decompress_stream(io::Reader& reader, io::Writer& writer,
                                           std::uint64_t compressed_length, bool limit_on,
                                           std::uint64_t limit,
                                           const DecryptHook& decrypt = nullptr);

// Decodes one coded block into exactly size bytes.
AzoResult<std::vector<std::uint8_t>> decompress_block(std::span<const std::uint8_t> data,
                                                      std::uint32_t size);

// Turns the absolute E8/E9 operands of one block's output back into relative ones, in place.
void x86_filter(std::span<std::uint8_t> bytes);

// The standard CRC-32: the state starts at 0xFFFFFFFF and is complemented at the end.
struct Crc32 {
    static std::uint32_t update(std::uint32_t state, std::span<const std::uint8_t> bytes);
};

}  // namespace tamsel
