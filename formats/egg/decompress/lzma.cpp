// LZMA blocks: a 9-byte header (4 ignored bytes, then the 5 property bytes
// of the classic LZMA header) and raw LZMA data, with or without an end
// marker. liblzma's classic-header decoder would wait forever for an end
// marker when the size is unknown and would refuse a large dictionary before
// producing anything, so formats/codec decodes with the raw LZMA1 decoder
// instead: the declared size is where the data end, an end marker there is
// allowed, and the window is clamped to what the block can reach (a window
// never needs to be larger than the output), which keeps it within the
// declared size plus 64 KiB for any properties. Input is streamed through a
// fixed buffer, so memory is the window and two 64 KiB buffers.
#include "codec/cipher.hpp"
#include "codec/lzma.hpp"
#include "egg/decompress/raw.hpp"

#include <vector>

namespace egg {

namespace {

constexpr std::size_t kLzmaHeader = 9;
constexpr std::size_t kLzmaChunk = 65536;

EggError lzma_text(io::Error e) { return EggError::lzma_failed(e.display()); }

constexpr detail::FailureNames kLzmaFailures{&EggError::from_io, &lzma_text, &lzma_text};

}  // namespace

BlockResult decompress_lzma(io::Reader& source, io::Writer& output, std::uint64_t compressed_size,
                            std::uint64_t declared, Decryptor* decryptor) {
    POCLET_CHECK(compressed_size >= kLzmaHeader, EggError::lzma_failed("block too small for LZMA header"));
    std::uint8_t header[kLzmaHeader];
    POCLET_TRY(io::read_exact(source, header));
    if (decryptor) decryptor->decrypt(header);
    auto properties = codec::lzma_properties(std::span(header).subspan<4, 5>());
    POCLET_CHECK(properties, EggError::lzma_failed("invalid LZMA properties"));
    // Valid LZMA, but liblzma decodes only up to 4 literal context and position bits together.
    POCLET_CHECK(properties->lc + properties->lp <= 4,
                 EggError::lzma_failed("unsupported LZMA properties (lc + lp above 4)"));

    io::LimitedReader body(source, compressed_size - kLzmaHeader, io::Bound::Exact);
    codec::DecryptReader input(body, decryptor);
    auto decoder = codec::lzma(input, {.properties = *properties, .size = declared, .reach = declared},
                               {.buffer = kLzmaChunk, .at_cut = codec::AtCut::Fail});
    if (!decoder) return fail(lzma_text(decoder.error()));
    // Stored data that end before the block does are named as such.
    const auto read_failure = [&](io::Error e) {
        return body.cut_short() ? EggError::lzma_failed("truncated LZMA block") : EggError::from_io(std::move(e));
    };
    std::vector<std::uint8_t> buffer(kLzmaChunk);
    auto result = codec::drain(**decoder, output, buffer);
    if (!result && result.error().stage == codec::Stage::Input) return fail(read_failure(result.error().error));
    POCLET_TRY(auto crc, detail::drained(result, kLzmaFailures));
    // Whatever follows the stream is ignored, but it must be there (and is
    // decrypted, so the keystream stays in step with the stored bytes).
    if (auto rest = io::discard(input); !rest) return fail(read_failure(rest.error()));
    return crc;
}

}  // namespace egg
