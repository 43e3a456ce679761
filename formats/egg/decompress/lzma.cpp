// LZMA blocks: a 9-byte header (4 ignored bytes, then the 5 property bytes
// of the classic LZMA header) and raw LZMA data, with or without an end
// marker. liblzma's classic-header decoder would wait forever for an end
// marker when the size is unknown and would refuse a large dictionary before
// producing anything, so this decodes with its raw LZMA1 decoder instead:
// the declared size is the output limit, an end marker there is allowed,
// and the dictionary is clamped to what the block can reach (a window never
// needs to be larger than the output), which keeps the window within the
// declared size plus 64 KiB for any properties. Input is streamed through a
// fixed buffer, so memory is the window and two 64 KiB buffers.
#include <lzma.h>

#include <algorithm>
#include <vector>

#include "egg/decompress/decoders.hpp"
#include "egg/internal.hpp"

namespace egg {

namespace {

constexpr std::size_t kLzmaHeader = 9;
constexpr std::size_t kLzmaChunk = 65536;

struct LzmaStream {
    lzma_stream s = LZMA_STREAM_INIT;
    ~LzmaStream() { lzma_end(&s); }
};

std::string lzma_text(lzma_ret rc, bool at_limit) {
    switch (rc) {
    case LZMA_DATA_ERROR:
        // The decoder stops at the declared size and then accepts only an
        // end marker or the end of the data: anything else is more output.
        return at_limit ? "decompressed output exceeds declared uncompressed size" : "corrupt LZMA data";
    case LZMA_BUF_ERROR: return "LZMA data ends before its stream does";
    case LZMA_MEM_ERROR: return "cannot allocate memory for LZMA";
    case LZMA_MEMLIMIT_ERROR: return "LZMA window exceeds the memory limit";
    case LZMA_OPTIONS_ERROR: return "unsupported LZMA properties";
    default: return "LZMA decoder error " + std::to_string(static_cast<int>(rc));
    }
}

// Sets up the raw decoder from the five property bytes for at most `declared` bytes of output.
Result<void> open_decoder(lzma_stream& s, const std::uint8_t* props, std::uint64_t declared) {
    const unsigned d = props[0];
    if (d >= 9 * 5 * 5) return fail(EggError::LzmaFailed("invalid LZMA properties"));
    lzma_options_lzma options{};
    options.lc = d % 9;
    options.lp = (d / 9) % 5;
    options.pb = d / 45;
    // Valid LZMA, but liblzma decodes only up to 4 literal context and position bits together.
    if (options.lc + options.lp > LZMA_LCLP_MAX) return fail(EggError::LzmaFailed("unsupported LZMA properties (lc + lp above 4)"));
    const std::uint32_t dictionary = detail::le32(props + 1);
    const std::uint64_t reach = std::max<std::uint64_t>(declared, LZMA_DICT_SIZE_MIN);
    options.dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(dictionary, reach));
    options.dict_size = std::max<std::uint32_t>(options.dict_size, LZMA_DICT_SIZE_MIN);
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(options, declared);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_ret rc = lzma_raw_decoder(&s, filters); rc != LZMA_OK) return fail(EggError::LzmaFailed(lzma_text(rc, false)));
    return {};
}

}  // namespace

BlockResult decompress_lzma(io::Reader& source, io::Writer& output, std::uint64_t compressed_size,
                            std::uint64_t declared, Decryptor* decryptor) {
    if (compressed_size < kLzmaHeader) return fail(EggError::LzmaFailed("block too small for LZMA header"));
    std::uint8_t header[kLzmaHeader];
    EGG_IO(io::read_exact(source, header));
    if (decryptor) decryptor->decrypt(header);

    LzmaStream stream;
    lzma_stream& s = stream.s;
    EGG_TRY(open_decoder(s, header + 4, declared));

    LimitedReader body(source, compressed_size - kLzmaHeader);
    std::vector<std::uint8_t> in(kLzmaChunk), out(kLzmaChunk);
    bool input_ended = false;
    CrcWriter sink(output);

    // Reads the next piece of stored data; false at its end.
    auto refill = [&]() -> Result<bool> {
        while (true) {
            auto n = body.read(in);
            if (!n) {
                if (n.error().kind() == io::ErrorKind::Interrupted) continue;
                return fail(EggError::Io(n.error()));
            }
            if (*n == 0) {
                if (body.remaining() > 0) return fail(EggError::LzmaFailed("truncated LZMA block"));
                return false;
            }
            if (decryptor) decryptor->decrypt(std::span(in.data(), *n));
            s.next_in = in.data();
            s.avail_in = *n;
            return true;
        }
    };

    while (true) {
        if (s.avail_in == 0 && !input_ended) input_ended = !EGG_TRY(refill());
        s.next_out = out.data();
        s.avail_out = out.size();
        const lzma_ret rc = lzma_code(&s, input_ended ? LZMA_FINISH : LZMA_RUN);
        const std::size_t produced = out.size() - s.avail_out;
        if (auto w = sink.write_all(std::span(out.data(), produced)); !w)
            return fail(EggError::LzmaFailed(w.error().display()));
        if (rc == LZMA_STREAM_END) break;
        if (rc != LZMA_OK) return fail(EggError::LzmaFailed(lzma_text(rc, s.total_out == declared)));
    }
    // Whatever follows the stream is ignored, but it must be there (and is
    // decrypted, so the keystream stays in step with the stored bytes).
    s.avail_in = 0;
    while (!input_ended) input_ended = !EGG_TRY(refill());
    return sink.crc();
}

}  // namespace egg
