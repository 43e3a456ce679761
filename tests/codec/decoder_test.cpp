// The one decode loop and the drain pump, over streams python3 makes at test
// time: output the library still holds when the input has run out comes out
// whatever the read sizes, a cut stream fails or ends as asked, bytes made
// before a refusal come first, a stuck library is refused, source failures
// are told apart from data errors, and drain bounds and checksums its output.
#include "codec/bzip2.hpp"
#include "codec/decoder.hpp"
#include "codec/deflate.hpp"
#include "codec/lzma.hpp"
#include "streams.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace codectest;

enum class Codec { Deflate, Bzip2, Lzma };

// These words are checked too: the cut-stream test builds the expected error text from them, so
// they must match the decoders' own names letter for letter.
const char* name_of(Codec c) { return c == Codec::Deflate ? "Deflate" : c == Codec::Bzip2 ? "BZip2" : "LZMA"; }

std::string compress(Codec c, const std::string& data) {
    switch (c) {
    case Codec::Deflate: return raw_deflate(data);
    case Codec::Bzip2: return bzip2(data);
    case Codec::Lzma: return lzma_alone(data);
    }
    return {};
}

// The decoder of a stream made by compress; the classic LZMA header's
// property bytes set the decoder up and the rest is the raw stream.
std::unique_ptr<codec::Decoder> decoder(Codec c, const std::string& stream, io::Reader& source,
                                        codec::AtCut at_cut = codec::AtCut::Fail) {
    // The decoder goes on reading from source after this function returns, so the caller must keep
    // source alive as long as the decoder.
    const codec::Settings settings{.buffer = 64 * 1024, .at_cut = at_cut};
    // The null pointer is only a starting value; each case of the switch replaces it.
    io::Result<std::unique_ptr<codec::Decoder>> d = nullptr;
    switch (c) {
    case Codec::Deflate: d = codec::inflate(source, settings); break;
    case Codec::Bzip2: d = codec::bunzip(source, settings); break;
    case Codec::Lzma: {
        auto properties = codec::lzma_properties(bytes(stream).first<5>());
        EXPECT_TRUE(properties);
        // With no size given, the end marker in the stream is what ends the data. This fits
        // lzma_alone, whose header leaves the size unknown.
        d = codec::lzma(source, {.properties = *properties, .size = std::nullopt}, settings);
        break;
    }
    }
    EXPECT_TRUE(d) << d.error().render();
    return std::move(*d);
}

// The stream as the decoder reads it (without the LZMA container's header).
std::string body(Codec c, const std::string& stream) { return c == Codec::Lzma ? stream.substr(13) : stream; }

// Such repetitive data shrink so far that the last input bytes stand for a great deal of output.
// The decoder must keep asking the library for it after the source has nothing more to give.
TEST(DecodeLoop, OutputHeldPastTheLastInputComesOut) {
    std::string two_letters;
    for (int i = 0; i < 131080; ++i) two_letters += "ab";
    // The lengths lie just past multiples of the 64 KiB buffer: 262304 is 4 * 65536 + 160, the
    // letter pairs make 262160, which is 4 * 65536 + 16, and 524448 is 8 * 65536 + 160.
    const std::string datas[] = {std::string(262304, 'a'), two_letters, std::string(524448, 'a')};
    for (Codec c : {Codec::Deflate, Codec::Bzip2, Codec::Lzma}) {
        for (const std::string& data : datas) {
            const std::string stream = compress(c, data);
            const std::string input = body(c, stream);
            for (std::size_t piece : {std::size_t{7}, std::size_t{1} << 20}) {
                // The sizes run from a single byte to 1 MiB, which is more than the longest data,
                // so one read has room for the whole output.
                for (std::size_t read : {std::size_t{1}, std::size_t{4096}, std::size_t{65536}, std::size_t{1} << 20}) {
                    testsupport::StringSource source(input, piece);
                    auto d = decoder(c, stream, source);
                    auto out = read_all(*d, read);
                    ASSERT_TRUE(out) << name_of(c) << " " << data.size() << " read " << read << ": "
                                     << out.error().render();
                    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both strings, up to
                    // half a megabyte each, on a mismatch.
                    EXPECT_TRUE(*out == data) << name_of(c) << " " << data.size() << " read " << read;
                    EXPECT_TRUE(d->finished());
                }
            }
        }
    }
}

TEST(DecodeLoop, CutStreamsFailOrEndAsAsked) {
    std::string data;
    // The numbers jump about (0, 7919, 5831, ...), so the lines compress less well than a plain
    // repeat and half the stream is a real cut through the data.
    for (int i = 0; i < 20000; ++i) data += "line " + std::to_string(i * 7919 % 10007) + "\n";
    for (Codec c : {Codec::Deflate, Codec::Bzip2, Codec::Lzma}) {
        const std::string stream = compress(c, data);
        // Only the body is cut. The decoder is still set up from the whole stream, so the LZMA
        // properties are intact and the failure comes from the missing data.
        const std::string cut = body(c, stream).substr(0, body(c, stream).size() / 2);
        testsupport::StringSource strict_source(cut);
        auto strict = decoder(c, stream, strict_source, codec::AtCut::Fail);
        auto failed = read_all(*strict, 65536);
        ASSERT_FALSE(failed) << name_of(c);
        EXPECT_EQ(failed.error().kind(), io::ErrorKind::UnexpectedEof) << name_of(c);
        EXPECT_EQ(failed.error().display(), std::string("the ") + name_of(c) + " data are cut short");
        // A source that simply ends has not failed; the fault is counted against the data.
        EXPECT_FALSE(strict->source_failed());

        testsupport::StringSource lenient_source(cut);
        auto lenient = decoder(c, stream, lenient_source, codec::AtCut::End);
        auto ended = read_all(*lenient, 65536);
        ASSERT_TRUE(ended) << name_of(c) << ": " << ended.error().render();
        EXPECT_LT(ended->size(), data.size()) << name_of(c);
        // An empty result passes as well. The text is at most 220000 bytes and fits in one bzip2
        // block, which must be read whole before it yields anything.
        EXPECT_TRUE(data.starts_with(*ended)) << name_of(c);
        // This is how a caller tells a cut stream from a complete one when the read itself reports
        // no error.
        EXPECT_FALSE(lenient->finished()) << name_of(c);
    }
}

TEST(DecodeLoop, BytesMadeBeforeARefusalComeFirst) {
    const std::string data(300000, 'x');
    std::string stream = bzip2(data);
    // A bzip2 stream starts with a 4-byte header and a 6-byte block mark, so the block's CRC
    // begins at offset 10. Flipping one bit there leaves the data themselves intact.
    stream[10] ^= 0x01;  // the first block's CRC, which the decoder checks after the block
    testsupport::StringSource source(stream);
    auto d = decoder(Codec::Bzip2, stream, source);
    // One byte more than the data, so that after 300000 bytes the next read still has room and
    // must report the failure. A read into an empty span could return 0 and look like a normal
    // end.
    std::string out(data.size() + 1, '\0');
    std::size_t got = 0;
    io::Result<std::size_t> n = 0;
    while ((n = d->read({reinterpret_cast<std::uint8_t*>(out.data()) + got, out.size() - got})) && *n > 0) got += *n;
    // The loop stops on an error or on 0; only the error is right here.
    ASSERT_FALSE(n);
    EXPECT_EQ(got, data.size());
    EXPECT_EQ(n.error().kind(), io::ErrorKind::InvalidData);
    EXPECT_EQ(d->read({reinterpret_cast<std::uint8_t*>(out.data()), 1}).error(), n.error()) << "the failure stays";
}


TEST(DecodeLoop, SourceFailuresAreToldApartFromDataErrors) {
    const std::string data(100000, 'q');
    const std::string stream = raw_deflate(data);
    // The source breaks off halfway through the stream with an I/O error, which must reach the
    // caller unchanged, as EIO.
    testsupport::StringSource failing(stream, SIZE_MAX, stream.size() / 2);
    auto from_source = decoder(Codec::Deflate, stream, failing);
    auto a = read_all(*from_source, 4096);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), io::Error::os(EIO));
    EXPECT_TRUE(from_source->source_failed());

    // In the first byte the two bits after the final-block flag are both set, a block type that
    // deflate reserves, so decoding fails at once.
    const std::string garbage = "\xff\xff\xff\xff garbage";
    testsupport::StringSource bad(garbage);
    auto from_data = decoder(Codec::Deflate, garbage, bad);
    auto b = read_all(*from_data, 4096);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().kind(), io::ErrorKind::InvalidData);
    EXPECT_FALSE(from_data->source_failed());
}

TEST(DecodeLoop, ChainedBzip2Streams) {
    const std::string first(5000, '1'), second = "second stream";
    const std::string both = bzip2(first) + bzip2(second);
    // The input is the same both times. One ends after the first stream though more input follows,
    // and Chained goes on into the second.
    for (auto [streams, expected] : {std::pair{codec::Streams::One, first}, std::pair{codec::Streams::Chained, first + second}}) {
        testsupport::StringSource source(both);
        auto d = codec::bunzip(source, {}, streams);
        ASSERT_TRUE(d);
        auto out = read_all(**d, 4096);
        ASSERT_TRUE(out) << out.error().render();
        EXPECT_EQ(*out, expected);
    }
}

// A library that takes nothing and makes nothing.
class Stuck final : public codec::Decoder {
public:
    // The name given here turns up in the error text that the test compares.
    explicit Stuck(io::Reader& source) : Decoder(source, {}, "stuck") {}

protected:
    // An empty Step reports no input taken, no output made and no end reached. A loop that merely
    // called again until something happened would never return.
    io::Result<Step> step(std::span<const std::uint8_t>, std::span<std::uint8_t>, bool) override { return Step{}; }
};

TEST(DecodeLoop, AStuckLibraryIsRefused) {
    const std::string input = "some input";
    testsupport::StringSource source(input);
    Stuck d(source);
    auto out = read_all(d, 4096);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().display(), "the stuck decoder made no progress");
}

TEST(Lzma, AKnownSizeEndsTheData) {
    const std::string data(50000, 'z');
    const std::string stream = lzma_alone(data);
    auto properties = codec::lzma_properties(bytes(stream).first<5>());
    ASSERT_TRUE(properties);
    // The container's header is 13 bytes: 5 of properties and 8 of size. The decoder gets both as
    // arguments instead.
    const std::string input = stream.substr(13);
    struct Case {
        std::uint64_t size;
        bool ok;
    };
    // The data are 50000 bytes long. Declaring 50000 succeeds; declaring 49999 must give an error,
    // not quietly drop the last byte.
    for (const Case& c : {Case{data.size(), true}, Case{data.size() - 1, false}}) {
        testsupport::StringSource source(input);
        auto d = codec::lzma(source, {.properties = *properties, .size = c.size, .reach = c.size});
        ASSERT_TRUE(d);
        auto out = read_all(**d, 65536);
        EXPECT_EQ(out.has_value(), c.ok) << c.size;
        if (out) {
            EXPECT_EQ(*out, data);
        } else {
            EXPECT_EQ(out.error().display(), "decompressed output exceeds declared uncompressed size");
        }
    }
    // The first property byte packs three settings and can be at most 224 (8 + 9 * (4 + 5 * 4));
    // 0xE1 is 225. The length is passed explicitly because the literal contains zero bytes.
    EXPECT_FALSE(codec::lzma_properties(bytes(std::string("\xE1\0\0\1\0", 5)).first<5>()));
}


TEST(Drain, ChecksumLimitAndStages) {
    std::string data;
    // The values repeat only every 251 bytes, which divides neither the buffer size nor the
    // source's piece size, so a lost or repeated chunk would show.
    for (int i = 0; i < 30000; ++i) data += static_cast<char>(i * 31 % 251);
    const std::string crc = python_bytes("zlib.crc32(data).to_bytes(4, 'little')", data);
    std::uint8_t buffer[1000];

    testsupport::StringSource whole(data, 777);
    testsupport::StringWriter out;
    auto drained = codec::drain(whole, out, buffer);
    ASSERT_TRUE(drained);
    EXPECT_EQ(out.data, data);
    EXPECT_EQ(drained->size, data.size());
    // python writes the CRC with its low byte first, and the number is compared as it lies in
    // memory, so this expects a little-endian machine.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&drained->crc), 4), crc);

    struct Case {
        const char* what;
        std::optional<std::uint64_t> limit;
        std::optional<std::size_t> fail_after;
        codec::Stage stage;
    };
    const Case cases[] = {
        {"one byte over the limit", data.size() - 1, std::nullopt, codec::Stage::Limit},
        {"a full disk", std::nullopt, 5000, codec::Stage::Output},
    };
    for (const Case& c : cases) {
        testsupport::StringSource source(data, 777);
        testsupport::StringWriter sink;
        sink.fail_after = c.fail_after;
        auto r = codec::drain(source, sink, buffer, {.limit = c.limit});
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().stage, c.stage) << c.what;
        // What went out before the failure must stay within the limit: at most 29999 bytes in the
        // first case. Without a limit the bound is the data's own size.
        EXPECT_LE(sink.data.size(), c.limit.value_or(data.size())) << c.what;
    }
}

}  // namespace
