// The entry's decoded data are formats/codec's decoders over the raw bytes
// (Deflate and bzip2 refuse a stream cut short; ZIP's LZMA is decoded to the
// entry's size, since writers may leave out the end marker). Around them one reader counts the CRC-32,
// reads the raw data to their end when the decoded data end (where an
// encryption layer checks its authentication code) and compares the CRC.
#include "zip/decompress.hpp"

#include "codec/bzip2.hpp"
#include "codec/decoder.hpp"
#include "codec/deflate.hpp"
#include "codec/lzma.hpp"

#include <array>

namespace zipfmt {
namespace {

constexpr std::size_t kInput = 64 * 1024;

class Checked final : public io::Reader {
public:
    Checked(io::Reader& raw, std::unique_ptr<io::Reader> decoded, std::optional<std::uint32_t> crc)
        : raw_(raw), decoded_(std::move(decoded)), expected_(crc) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (buffer.empty() || done_) return 0;
        io::Reader& from = decoded_ ? *decoded_ : raw_;
        auto n = from.read(buffer);
        if (!n) return n;
        if (*n > 0) {
            crc_ = codec::crc32(crc_, buffer.first(*n));
            return n;
        }
        done_ = true;
        std::array<std::uint8_t, 4096> rest;
        for (;;) {
            auto more = raw_.read(rest);
            if (!more) return io::fail(more.error());
            if (*more == 0) break;
        }
        if (expected_ && crc_ != *expected_) return io::fail(io::Error::custom(io::ErrorKind::Other, "Invalid checksum"));
        return 0;
    }

private:
    io::Reader& raw_;
    std::unique_ptr<io::Reader> decoded_;  // none for stored data
    std::optional<std::uint32_t> expected_;
    std::uint32_t crc_ = 0;
    bool done_ = false;
};

// ZIP's LZMA data: a 4-byte header (version, properties size), the 5-byte
// LZMA properties, then the raw stream, with an end marker or without one
// (general-purpose flag bit 1 clear). A stream without it gives no sign of
// its end: its last bytes can decode to more data, so it is decoded to the
// declared size, where an end marker is taken when there is one.
io::Result<std::unique_ptr<codec::Decoder>> lzma(io::Reader& raw, std::uint64_t size) {
    std::array<std::uint8_t, 9> head;
    if (auto r = io::read_exact(raw, head); !r) {
        if (r.error() != io::short_read()) return io::fail(r.error());
        return io::fail(io::Error::custom(io::ErrorKind::UnexpectedEof, "lzma header ends early"));
    }
    if ((head[2] | (head[3] << 8)) != 5) return io::fail(io::Error::custom(io::ErrorKind::InvalidData, "bad lzma properties"));
    auto properties = codec::lzma_properties(std::span(head).subspan<4, 5>());
    if (!properties) return io::fail(io::Error::custom(io::ErrorKind::InvalidData, "bad lzma properties"));
    auto decoder = codec::lzma(raw, {.properties = *properties, .size = size, .reach = size},
                               {.buffer = kInput, .at_cut = codec::AtCut::End});
    if (!decoder && decoder.error().kind() != io::ErrorKind::OutOfMemory)
        return io::fail(io::Error::custom(io::ErrorKind::InvalidData, "bad lzma properties"));
    return decoder;
}

}  // namespace

bool method_supported(std::uint16_t method) { return method == 0 || method == 8 || method == 12 || method == 14; }

Result<std::unique_ptr<io::Reader>> open_decoder(std::uint16_t method, io::Reader& raw,
                                                  std::optional<std::uint32_t> crc, std::uint64_t size) {
    const codec::Settings settings{.buffer = kInput, .at_cut = codec::AtCut::Fail};
    io::Result<std::unique_ptr<codec::Decoder>> decoder = nullptr;
    switch (method) {
    case 0: break;
    case 8: decoder = codec::inflate(raw, settings); break;
    case 12: decoder = codec::bunzip(raw, settings); break;
    case 14: decoder = lzma(raw, size); break;
    default: return fail(ZipError::compression_method_not_supported(method));
    }
    if (!decoder) return fail(ZipError::from_io(decoder.error()));
    return std::make_unique<Checked>(raw, std::move(*decoder), crc);
}

}  // namespace zipfmt
