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
        POCLET_TRY(const std::size_t n, from.read(buffer));
        if (n > 0) {
            crc_ = codec::crc32(crc_, buffer.first(n));
            return n;
        }
        done_ = true;
        std::array<std::uint8_t, 4096> rest;
        for (;;) {
            POCLET_TRY(const std::size_t more, raw_.read(rest));
            if (more == 0) break;
        }
        POCLET_CHECK(!expected_ || crc_ == *expected_, io::Error::custom(io::ErrorKind::Other, "Invalid checksum"));
        return 0;
    }

private:
    io::Reader& raw_;
    std::unique_ptr<io::Reader> decoded_;  // none for stored data
    std::optional<std::uint32_t> expected_;
    std::uint32_t crc_ = 0;
    bool done_ = false;
};

io::Error bad_properties() { return io::Error::custom(io::ErrorKind::InvalidData, "bad lzma properties"); }

// ZIP's LZMA data: a 4-byte header (version, properties size), the 5-byte
// LZMA properties, then the raw stream, with an end marker or without one
// (general-purpose flag bit 1 clear). A stream without it gives no sign of
// its end: its last bytes can decode to more data, so it is decoded to the
// declared size, where an end marker is taken when there is one.
io::Result<std::unique_ptr<codec::Decoder>> lzma(io::Reader& raw, std::uint64_t size) {
    std::array<std::uint8_t, 9> head;
    auto read = io::read_exact(raw, head);
    POCLET_CHECK(read || read.error() != io::short_read(),
                 io::Error::custom(io::ErrorKind::UnexpectedEof, "lzma header ends early"));
    POCLET_TRY(read);
    POCLET_CHECK((head[2] | (head[3] << 8)) == 5, bad_properties());
    auto properties = codec::lzma_properties(std::span(head).subspan<4, 5>());
    POCLET_CHECK(properties, bad_properties());
    auto decoder = codec::lzma(raw, {.properties = *properties, .size = size, .reach = size},
                               {.buffer = kInput, .at_cut = codec::AtCut::End});
    // Only a want of memory is the system's; any other refusal is of the properties.
    POCLET_CHECK(decoder || decoder.error().kind() == io::ErrorKind::OutOfMemory, bad_properties());
    return decoder;
}

}  // namespace

bool method_supported(std::uint16_t method) { return method == 0 || method == 8 || method == 12 || method == 14; }

Result<std::unique_ptr<io::Reader>> open_decoder(std::uint16_t method, io::Reader& raw,
                                                  std::optional<std::uint32_t> crc, std::uint64_t size) {
    POCLET_CHECK(method_supported(method), ZipError::compression_method_not_supported(method));
    const codec::Settings settings{.buffer = kInput, .at_cut = codec::AtCut::Fail};
    io::Result<std::unique_ptr<codec::Decoder>> decoder = nullptr;  // none for stored data
    if (method == 8) decoder = codec::inflate(raw, settings);
    if (method == 12) decoder = codec::bunzip(raw, settings);
    if (method == 14) decoder = lzma(raw, size);
    POCLET_TRY(std::unique_ptr<codec::Decoder> decoded, std::move(decoder));
    return std::make_unique<Checked>(raw, std::move(decoded), crc);
}

}  // namespace zipfmt
