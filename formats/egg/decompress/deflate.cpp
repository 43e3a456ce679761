// Raw Deflate blocks through zlib's inflater, over two fixed 64 KiB buffers
// (with 4 KiB ones, zlib's slow path and the call overhead cost a tenth of
// the speed). zlib consumes all the input it is offered unless its output
// fills or the stream ends, so the loop either moves or stops; a call that
// moves nothing while input is waiting is refused rather than repeated.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "egg/decompress/decoders.hpp"
#include "egg/internal.hpp"

namespace egg {

namespace {

constexpr std::size_t kDeflateBuffer = 65536;

struct Inflater {
    z_stream z{};
    bool live = false;
    ~Inflater() {
        if (live) inflateEnd(&z);
    }
};

std::string zlib_text(const z_stream& z, int code) {
    if (z.msg) return z.msg;
    if (const char* text = zError(code)) return text;
    return "zlib error " + std::to_string(code);
}

}  // namespace

BlockResult decompress_deflate(io::Reader& source, io::Writer& output, std::uint64_t compressed_size,
                               Decryptor* decryptor) {
    Inflater inflater;
    if (int rc = inflateInit2(&inflater.z, -MAX_WBITS); rc != Z_OK) return fail(EggError::InflateFailed(zlib_text(inflater.z, rc)));
    inflater.live = true;
    z_stream& z = inflater.z;

    std::vector<std::uint8_t> buffers(2 * kDeflateBuffer);
    std::uint8_t* const in = buffers.data();
    std::uint8_t* const out = in + kDeflateBuffer;
    std::size_t held = 0;  // input bytes waiting at the front of `in`
    std::uint64_t remaining = compressed_size;
    CrcWriter sink(output);

    while (true) {
        if (held == 0 && remaining > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kDeflateBuffer));
            EGG_IO(io::read_exact(source, std::span(in, n)));
            if (decryptor) decryptor->decrypt(std::span(in, n));
            remaining -= n;
            held = n;
        }
        z.next_in = in;
        z.avail_in = static_cast<uInt>(held);
        z.next_out = out;
        z.avail_out = kDeflateBuffer;
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return fail(EggError::InflateFailed(zlib_text(z, rc)));

        const std::size_t consumed = held - z.avail_in;
        const std::size_t produced = kDeflateBuffer - z.avail_out;
        if (z.avail_in > 0 && consumed > 0) std::memmove(in, in + consumed, z.avail_in);
        held = z.avail_in;
        EGG_IO(sink.write_all(std::span(out, produced)));

        if (rc == Z_STREAM_END) break;
        if (consumed == 0 && produced == 0) {
            // A stream cut short ends here without an error of its own; the
            // block's CRC-32 judges what came out.
            if (held == 0 && remaining == 0) break;
            return fail(EggError::InflateFailed("inflater made no progress"));
        }
    }
    // Bytes after the stream's end are ignored, but still decrypted.
    EGG_TRY(detail::skip_rest(source, remaining, decryptor));
    return sink.crc();
}

}  // namespace egg
