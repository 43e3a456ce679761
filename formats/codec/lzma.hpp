// LZMA, LZMA2 and liblzma's branch and delta filters as pull streams,
// through liblzma's raw decoders. The window is never made larger than the
// data it can serve, so a large dictionary in the properties costs no more
// memory than the data need.
#pragma once

#include "codec/decoder.hpp"

#include <array>
#include <functional>
#include <vector>

namespace codec {

// The five property bytes of LZMA: lc, lp and pb in one byte, then the
// dictionary size (little-endian).
struct LzmaProperties {
    unsigned lc = 3, lp = 0, pb = 2;
    std::uint32_t dictionary = 1 << 16;
};

// InvalidData "invalid LZMA properties" for a first byte of 225 or more.
io::Result<LzmaProperties> lzma_properties(std::span<const std::uint8_t, 5> bytes);

// The window a dictionary needs for data that span at most `reach` bytes.
std::uint32_t lzma_window(std::uint64_t dictionary, std::uint64_t reach);

struct Lzma1 {
    LzmaProperties properties;
    // The decoded size when known: decoding stops there, with or without an
    // end marker; data that go on past it fail with "decompressed output
    // exceeds declared uncompressed size". Unknown: an end marker or the
    // input's end ends the data.
    std::optional<std::uint64_t> size;
    std::uint64_t reach = UINT64_MAX;  // bounds the window
};

struct Lzma2 {
    std::uint64_t dictionary = 1 << 20;
    std::uint64_t reach = UINT64_MAX;
};

// A stretch of an LZMA2 stream that starts with a dictionary reset, so a
// fresh decoder turns it into the same bytes as the whole stream's decoder
// does at that place. Offsets count from the stream's first byte and from
// its first decoded byte.
struct Lzma2Section {
    std::uint64_t packed_offset = 0;
    std::uint64_t packed_size = 0;  // up to the next section; the last one's runs to the stream's end
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Exact reads of the packed stream at an offset.
using ReadAt = std::function<io::Result<void>(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

// The sections of an LZMA2 stream of `packed` bytes, found by reading only
// its chunk headers. None when the headers do not describe exactly
// `decoded` bytes up to an end marker inside the stream (a decoder then
// reports what is wrong), or when a header cannot be read.
std::optional<std::vector<Lzma2Section>> lzma2_sections(const ReadAt& read_at, std::uint64_t packed,
                                                        std::uint64_t decoded);

enum class Filter { Delta, X86, PowerPc, Ia64, Arm, ArmThumb, Sparc, Arm64 };

// Set-up failures: OutOfMemory, or Unsupported for properties liblzma
// refuses. Data errors are InvalidData with a text of our own.
io::Result<std::unique_ptr<Decoder>> lzma(Source source, const Lzma1& options, Settings settings = {});
io::Result<std::unique_ptr<Decoder>> lzma2(Source source, const Lzma2& options, Settings settings = {});
// parameter: the delta's distance (1 to 256), or a branch filter's start offset.
io::Result<std::unique_ptr<Decoder>> filter(Source source, Filter kind, std::uint32_t parameter,
                                            Settings settings = {});

}  // namespace codec
