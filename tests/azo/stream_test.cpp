// The stream layer: the header and block checks in their fixed order, stored
// blocks, the output limit, reading exactly the given length, the decrypt
// hook, reader and writer failures, and the error's texts.
#include "azo_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace azotest;
using tamsel::AzoError;

// Neighbouring bytes differ and the pattern repeats only after 256 bytes, so lost or shifted data
// shows up in a comparison. With seed 1 it begins 1, 8, 15.
Bytes filler(std::size_t n, std::uint8_t seed = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
    return b;
}

struct ErrorCase {
    const char* name;
    Bytes input;
    bool limit_on;
    std::uint64_t limit;
    std::string message;
    std::size_t written;  // bytes of output already written when the error comes
};

// Several rows break more than one rule, and the expected message pins which check comes first.
// For a block with both sizes given, the order is check value, zero sizes, size bound, output
// limit, then presence of the data. For example, raw_block(5, 0, 4) has a zero compressed size,
// but 5 ^ 0 is not 4, so the mismatch is reported.
TEST(AzoStream, ErrorsInTheirOrderOfChecks) {
    // One more than the largest block size allowed, 0x10000000; in decimal it is the 268435457 of
    // the messages.
    const std::uint32_t big = 0x10000001;
    Bytes version2 = stream(0, {end_block()});
    version2[0] = '2';
    const ErrorCase cases[] = {
        {"empty", {}, false, 0, "data too short", 0},
        {"version only", {0x31}, false, 0, "data too short", 0},
        {"version 2", version2, false, 0, "unsupported AZO version: 50", 0},
        {"no end block", {0x31, 0x00}, false, 0, "truncated block header", 0},
        {"header of 11 bytes", stream(0, {Bytes(11, 0)}), false, 0, "truncated block header", 0},
        {"end block missing after a block", stream(0, {stored_block(bytes("abc"))}), false, 0,
         "truncated block header", 3},
        {"zero size, right check", stream(0, {raw_block(0, 5, 5)}), false, 0, "zero block size", 0},
        {"zero size, wrong check", stream(0, {raw_block(0, 5, 4)}), false, 0,
         "block check value mismatch", 0},
        {"wrong check", stream(0, {raw_block(7, 5, 7), end_block()}), false, 0,
         "block check value mismatch", 0},
        {"check before zero compressed size", stream(0, {raw_block(5, 0, 4)}), false, 0,
         "block check value mismatch", 0},
        {"zero compressed size", stream(0, {raw_block(5, 0, 5)}), false, 0, "zero compressed size", 0},
        {"zero compressed size before the size bound", stream(0, {raw_block(big, 0, big)}), false, 0,
         "zero compressed size", 0},
        {"size bound", stream(0, {raw_block(big, 1, big ^ 1, {0})}), false, 0,
         "block size 268435457 exceeds limit", 0},
        {"size bound before the output limit", stream(0, {raw_block(big, 1, big ^ 1, {0})}), true, 1,
         "block size 268435457 exceeds limit", 0},
        {"largest size is allowed, then its data is missing",
         stream(0, {raw_block(0x10000000, 9, 0x10000000 ^ 9, {1, 2})}), false, 0,
         "truncated block data", 0},
        {"output limit at the second block",
         stream(0, {stored_block(filler(60)), stored_block(filler(60)), end_block()}), true, 100,
         "output exceeds max_output", 60},
        {"output limit before the data check", stream(0, {raw_block(60, 60, 0)}), true, 10,
         "output exceeds max_output", 0},
        {"output limit of 0", stream(0, {stored_block(filler(1)), end_block()}), true, 0,
         "output exceeds max_output", 0},
        {"stored data one byte short", stream(0, {raw_block(10, 10, 0, filler(9))}), false, 0,
         "truncated block data", 0},
        {"coded data one byte short", stream(0, {raw_block(10, 4, 14, {1, 2, 3})}), false, 0,
         "truncated block data", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = decode(c.input, c.limit_on, c.limit);
        // Fatal, because error() is read next; a failure here also ends the test before the
        // remaining cases.
        ASSERT_FALSE(d.result);
        EXPECT_EQ(d.result.error().kind(), AzoError::Kind::Invalid);
        EXPECT_EQ(d.result.error().message(), c.message);
        // Blocks finished before the error stay written. With a limit of 100, the first block of
        // 60 goes out, and the second is refused whole because the total would be 120.
        EXPECT_EQ(d.written.size(), c.written);
    }
}

TEST(AzoStream, VersionByteIsShownInDecimal) {
    // Two bytes are enough, since the version is checked before any block header is read.
    for (const std::uint8_t version : {0x00, 0x30, 0x32, 0xFF}) {
        const auto d = decode(Bytes{version, 0x00});
        ASSERT_FALSE(d.result);
        // std::to_string takes the byte as an integer, so 0x30 is expected as 48 and not as the
        // character 0.
        EXPECT_EQ(d.result.error().message(), "unsupported AZO version: " + std::to_string(version));
    }
}

struct StoredCase {
    const char* name;
    Bytes input;
    bool limit_on;
    std::uint64_t limit;
    Bytes output;
};

TEST(AzoStream, StoredBlocks) {
    const Bytes hello = bytes("hello, world\n");
    // Bytes that would start a stream or a header are still just data.
    const Bytes tricky = {0x31, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0};
    // The two blocks are 13 and 19 bytes, so the exact limit used below is 32: a total equal to
    // the limit is allowed.
    Bytes both = hello;
    both.insert(both.end(), tricky.begin(), tricky.end());
    Bytes after = stream(0, {stored_block(hello), end_block()});
    for (std::uint8_t b : bytes("junk after the end")) after.push_back(b);
    // Flags of 0xFE set every bit except the filter's. The tricky data has an E8 at offset 14 with
    // a zero operand, which the filter would change, so unchanged output shows that it stayed off.
    const StoredCase cases[] = {
        {"only the end block", stream(0, {end_block()}), false, 0, {}},
        {"end block's check value is not examined", stream(0, {raw_block(0, 0, 0xDEADBEEF)}), false, 0,
         {}},
        {"one block", stream(0, {stored_block(hello), end_block()}), false, 0, hello},
        {"any bytes", stream(0, {stored_block(tricky), end_block()}), false, 0, tricky},
        {"two blocks", stream(0, {stored_block(hello), stored_block(tricky), end_block()}), false, 0,
         both},
        {"bytes after the end block are ignored", after, false, 0, hello},
        {"filter bit clear, other flag bits ignored",
         stream(0xFE, {stored_block(tricky), end_block()}), false, 0, tricky},
        {"limit met exactly",
         stream(0, {stored_block(hello), stored_block(tricky), end_block()}), true, both.size(), both},
        {"limit off ignores the limit", stream(0, {stored_block(hello), end_block()}), false, 1, hello},
        {"empty stream within a limit of 0", stream(0, {end_block()}), true, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = decode(c.input, c.limit_on, c.limit);
        ASSERT_TRUE(d.result) << d.result.error().display();
        EXPECT_EQ(d.written, c.output);
        EXPECT_EQ(*d.result, crc32_of(c.output));
    }
    // The CRC of no output is 0.
    EXPECT_EQ(*decode(stream(0, {end_block()})).result, 0u);
}

TEST(AzoStream, ReadsExactlyTheGivenLengthInAnyPieces) {
    const Bytes data = filler(1000);
    Bytes input = stream(0, {stored_block(data), end_block()});
    const std::size_t length = input.size();
    input.resize(length + 50, 0xAA);  // what follows belongs to someone else
    // A piece of 4096 is larger than the whole input, so the reader itself does not hold back the
    // extra 50 bytes; the decoder must ask for no more than the given length.
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
        MemReader reader(input, piece);
        MemWriter writer;
        auto r = tamsel::decompress_stream(reader, writer, length, false, 0);
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(writer.out, data);
        // The reader must stand right at the end of the stream, with the following bytes unread.
        EXPECT_EQ(reader.position(), length);
    }
}

TEST(AzoStream, ShortSourceIsATruncatedStream) {
    const Bytes input = stream(0, {end_block()});
    // The stream itself is complete, but the source ends before the stated length, and that alone
    // is an error. A length of 2^62 could never be held in memory, so it too must end as a short
    // read and not as a failed allocation.
    for (const std::uint64_t length : {std::uint64_t(input.size() + 1), std::uint64_t(1) << 62}) {
        MemReader reader(input);
        MemWriter writer;
        auto r = tamsel::decompress_stream(reader, writer, length, false, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "truncated AZO stream");
    }
    // A length of 0 reads nothing and is too short.
    MemReader reader(input);
    MemWriter writer;
    auto r = tamsel::decompress_stream(reader, writer, 0, false, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "data too short");
    // With nothing to read, the source must not be touched.
    EXPECT_EQ(reader.position(), 0u);
}

TEST(AzoStream, DecryptHookSeesTheWholeInputOnceBeforeParsing) {
    const Bytes data = bytes("secret text");
    Bytes input = stream(0, {stored_block(data), end_block()});
    // The version byte is changed as well, so parsing can only succeed if the hook has run first.
    for (auto& b : input) b ^= 0x5A;
    int calls = 0;
    std::size_t seen = 0;
    tamsel::DecryptHook hook = [&](std::span<std::uint8_t> buf) {
        ++calls;
        seen = buf.size();
        for (auto& b : buf) b ^= 0x5A;
    };
    // Pieces of 3 bytes take several reads, yet the hook must be called once, with all of them
    // joined.
    MemReader reader(input, 3);
    MemWriter writer;
    auto r = tamsel::decompress_stream(reader, writer, input.size(), true, data.size(), hook);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(writer.out, data);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, input.size());

    // Without the hook the same bytes are not an AZO stream.
    MemReader again(input);
    // The writer still holds the output of the first run; only the error matters here. The version
    // byte reads as 0x31 ^ 0x5A, which is 107.
    auto plain = tamsel::decompress_stream(again, writer, input.size(), false, 0);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message(), "unsupported AZO version: " + std::to_string(0x31 ^ 0x5A));
}

TEST(AzoStream, ReaderFailureIsIo) {
    const auto failure = io::Error::os(EIO);
    MemReader reader(stream(0, {end_block()}), SIZE_MAX, failure);
    MemWriter writer;
    // The reader hands out its 14 bytes and fails on the next read. The length of 100 makes the
    // decoder ask for that read; with 14 it could stop before the failure.
    auto r = tamsel::decompress_stream(reader, writer, 100, false, 0);
    ASSERT_FALSE(r);
    // The kind is checked fatally because io_error() is read next.
    ASSERT_EQ(r.error().kind(), AzoError::Kind::Io);
    EXPECT_EQ(r.error().io_error(), failure);
    EXPECT_EQ(r.error().display(), "I/O error: Input/output error");
    EXPECT_EQ(r.error().render(), R"(Io(Os { code: 5, kind: Uncategorized, message: "Input/output error" }))");
}

TEST(AzoStream, WriterFailureIsIoAfterEarlierOutput) {
    const Bytes first = filler(40), second = filler(40, 9);
    const Bytes input = stream(0, {stored_block(first), stored_block(second), end_block()});
    MemReader reader(input);
    // The first block of 40 fits. Of the second, only 10 bytes are accepted, and the write after
    // that is refused, so the decoder must carry on after a short write to meet the error.
    MemWriter writer(50);
    auto r = tamsel::decompress_stream(reader, writer, input.size(), false, 0);
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error().kind(), AzoError::Kind::Io);
    EXPECT_EQ(r.error().io_error().kind(), io::ErrorKind::StorageFull);
    EXPECT_EQ(r.error().display(), "I/O error: No space left on device");
    // Fatal, because the comparison below reads the first 40 bytes of the output.
    ASSERT_EQ(writer.out.size(), 50u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), writer.out.begin()));
}

// display() puts a prefix for the kind before the plain text, while render() names the variant and
// quotes the message. An I/O error made from a kind and a text renders as Error, without the code
// that the Os form shows.
TEST(AzoError, DisplayAndRendering) {
    const auto e = AzoError::invalid("invalid match: distance=2, pos=1");
    EXPECT_EQ(e.display(), "AZO error: invalid match: distance=2, pos=1");
    EXPECT_EQ(e.render(), R"(Invalid("invalid match: distance=2, pos=1"))");
    const auto io = AzoError::from_io(io::Error::message(io::ErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    EXPECT_EQ(io.display(), "I/O error: failed to fill whole buffer");
    EXPECT_EQ(io.render(), R"(Io(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" }))");
}

TEST(AzoCrc, StandardCheckValueInAnyPieces) {
    const Bytes digits = bytes("123456789");
    // update() takes and returns the raw state: the caller starts it at all ones and inverts the
    // final value.
    EXPECT_EQ(~tamsel::Crc32::update(0xFFFFFFFFu, digits), 0xCBF43926u);
    std::uint32_t state = 0xFFFFFFFFu;
    // The state is passed on without inverting it between the pieces of 4 and 5 bytes; the result
    // must equal that of a single call.
    state = tamsel::Crc32::update(state, std::span(digits).first(4));
    state = tamsel::Crc32::update(state, std::span(digits).subspan(4));
    EXPECT_EQ(~state, 0xCBF43926u);
    // Empty input leaves the state at all ones, which inverts to 0.
    EXPECT_EQ(~tamsel::Crc32::update(0xFFFFFFFFu, {}), 0u);
}

}  // namespace
