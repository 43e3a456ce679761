// bzip2 blocks through libbz2's stream decoder: the first bzip2 stream of
// the block is decoded and whatever follows it is ignored. Input is pulled
// through the decrypting reader into an 8 KiB buffer and output leaves in
// 8 KiB pieces; a call that moves nothing ends the loop with a failure.
#include <bzlib.h>

#include <optional>

#include "egg/decompress/decoders.hpp"
#include "egg/internal.hpp"

namespace egg {

namespace {

constexpr std::size_t kBzip2Buffer = 8192;

struct Bunzip {
    bz_stream s{};
    bool live = false;
    ~Bunzip() {
        if (live) BZ2_bzDecompressEnd(&s);
    }
};

std::string bzip2_text(int code) {
    switch (code) {
    case BZ_DATA_ERROR: return "bzip2 data integrity error";
    case BZ_DATA_ERROR_MAGIC: return "not a bzip2 stream";
    case BZ_MEM_ERROR: return "out of memory";
    case BZ_PARAM_ERROR: return "bad bzip2 parameter";
    case BZ_CONFIG_ERROR: return "libbz2 configuration error";
    default: return "bzip2 error " + std::to_string(code);
    }
}

}  // namespace

BlockResult decompress_bzip2(io::Reader& source, io::Writer& output, std::uint64_t compressed_size,
                             Decryptor* decryptor) {
    Bunzip bunzip;
    if (int rc = BZ2_bzDecompressInit(&bunzip.s, 0, 0); rc != BZ_OK) return fail(EggError::Bzip2Failed(bzip2_text(rc)));
    bunzip.live = true;
    bz_stream& s = bunzip.s;

    LimitedReader limited(source, compressed_size);
    std::optional<DecryptReader> decrypting;
    if (decryptor) decrypting.emplace(limited, *decryptor);
    io::Reader& input = decrypting ? static_cast<io::Reader&>(*decrypting) : limited;

    char in[kBzip2Buffer];
    char out[kBzip2Buffer];
    bool input_ended = false;
    CrcWriter sink(output);

    while (true) {
        if (s.avail_in == 0 && !input_ended) {
            auto n = input.read(std::span(reinterpret_cast<std::uint8_t*>(in), kBzip2Buffer));
            if (!n) {
                if (n.error().kind() == io::ErrorKind::Interrupted) continue;
                return fail(EggError::Bzip2Failed(n.error().display()));
            }
            input_ended = *n == 0;
            s.next_in = in;
            s.avail_in = static_cast<unsigned>(*n);
        }
        const unsigned offered = s.avail_in;
        s.next_out = out;
        s.avail_out = kBzip2Buffer;
        const int rc = BZ2_bzDecompress(&s);
        if (rc != BZ_OK && rc != BZ_STREAM_END) return fail(EggError::Bzip2Failed(bzip2_text(rc)));
        const std::size_t produced = kBzip2Buffer - s.avail_out;
        EGG_IO(sink.write_all(std::span(reinterpret_cast<std::uint8_t*>(out), produced)));
        if (rc == BZ_STREAM_END) break;
        if (produced == 0 && s.avail_in == offered) {
            if (input_ended) return fail(EggError::Bzip2Failed("bzip2 stream ends early"));
            if (offered > 0) return fail(EggError::Bzip2Failed("bzip2 decoder made no progress"));
        }
    }
    // Bytes after the first stream are ignored, but still decrypted.
    EGG_TRY(detail::skip_rest(limited, limited.remaining(), decryptor));
    return sink.crc();
}

}  // namespace egg
