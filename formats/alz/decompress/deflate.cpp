// Raw Deflate through zlib's inflate, 32 KiB in and out per step. The loop
// ends at the stream's end, or when a step neither consumes nor produces
// anything (the input is used up), so damaged data can never spin it.
#include "alz/decompress/deflate.hpp"

#include "alz/internal.hpp"

#include <algorithm>
#include <vector>
#include <zlib.h>

namespace alz {

namespace {

struct Inflater {
    z_stream stream{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

}  // namespace

Result<std::uint32_t> extract_deflate(io::Reader& input, io::Writer& output,
                                      std::uint64_t compressed_size,
                                      std::uint64_t uncompressed_size, ZipCrypto* crypto) {
    Inflater z;
    if (inflateInit2(&z.stream, -MAX_WBITS) != Z_OK)
        return fail(AlzError::inflate_failed(z.stream.msg ? z.stream.msg : "init failed"));
    z.ready = true;

    std::vector<std::uint8_t> in(32768), out(32768);
    std::uint64_t remaining = compressed_size;
    std::uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
        if (z.stream.avail_in == 0 && remaining > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, in.size()));
            if (auto ok = io::read_exact(input, std::span(in.data(), n)); !ok)
                return fail(AlzError::from_io(ok.error()));
            if (crypto) crypto->decrypt(std::span(in.data(), n));
            remaining -= n;
            z.stream.next_in = in.data();
            z.stream.avail_in = static_cast<uInt>(n);
        }
        const uInt in_before = z.stream.avail_in;
        z.stream.next_out = out.data();
        z.stream.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&z.stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return fail(AlzError::inflate_failed(z.stream.msg ? z.stream.msg : zError(rc)));

        const std::size_t produced = out.size() - z.stream.avail_out;
        total += produced;
        ALZ_REQUIRE(total <= uncompressed_size,
                    AlzError::uncompressed_size_exceeded(uncompressed_size));
        if (produced > 0) {
            crc = crc32_z(crc, out.data(), produced);
            if (auto ok = io::write_all(output, std::span(out.data(), produced)); !ok)
                return fail(AlzError::cant_open_dest_file(ok.error()));
        }
        if (rc == Z_STREAM_END) break;
        // No progress: the input is used up (a refill happens above first).
        if (produced == 0 && z.stream.avail_in == in_before) break;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace alz
