// Round trips through the test-side Python encoder, which was written apart
// from this decoder: text, zeros, random bytes and real x86 code, one block
// and several, literals only, the filter on and off. The encoder runs at test
// time on inputs of at most a few hundred KB; the decoder reads its file.
#include "azo_support.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <random>

namespace {

using namespace azotest;
using testsupport::TempDir;

const std::string kEncoder = testsupport::source_dir() + "/tests/azo/azo_encoder.py";

Bytes encode(const Bytes& input, const std::vector<std::string>& options) {
    TempDir dir;
    testsupport::write_file(dir / "in", text(input));
    std::vector<std::string> argv{"python3", kEncoder};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir / "in");
    argv.push_back(dir / "out");
    const auto r = testsupport::run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return bytes(testsupport::read_file(dir / "out"));
}

Bytes licenses(std::size_t size) {
    Bytes out;
    for (const char* name : {"GPL-3", "LGPL-2.1", "Apache-2.0", "MPL-2.0", "GPL-2", "Artistic", "GFDL-1.3",
                             "MPL-1.1", "LGPL-3"}) {
        const Bytes b = bytes(testsupport::read_file(std::string("/usr/share/common-licenses/") + name));
        out.insert(out.end(), b.begin(), b.end());
        // Korean text as well, so multi-byte characters meet the literal rows.
        const Bytes ko = bytes("압축 파일을 풀었습니다. 이름이 바뀐 파일이 있습니다.\n");
        out.insert(out.end(), ko.begin(), ko.end());
    }
    out.resize(std::min(out.size(), size));
    return out;
}

Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = std::uint8_t(rng());
    return out;
}

// Machine code from a real library's .text section.
Bytes x86_code(std::size_t size) {
    TempDir dir;
    const auto r = testsupport::run({"objcopy", "-O", "binary", "--only-section=.text",
                                     "/usr/lib/x86_64-linux-gnu/libstdc++.so.6", dir / "text"});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes out = bytes(testsupport::read_file(dir / "text"));
    out.resize(std::min(out.size(), size));
    return out;
}

struct RoundTrip {
    const char* name;
    Bytes input;
    std::vector<std::string> options;
    std::size_t blocks;  // blocks the encoder is expected to write
    bool coded;          // every block coded rather than stored
};

void check_round_trip(const RoundTrip& c) {
    SCOPED_TRACE(c.name);
    const Bytes stream = encode(c.input, c.options);
    const auto blocks = blocks_of(stream);
    EXPECT_EQ(blocks.size(), c.blocks);
    if (c.coded) {
        for (const auto& b : blocks) EXPECT_NE(b.u, b.c);
    }

    TempDir dir;
    testsupport::write_file(dir / "s.azo", text(stream));
    auto file = io::File::open_read(dir / "s.azo");
    ASSERT_TRUE(file);
    MemWriter writer;
    auto r = tamsel::decompress_stream(*file, writer, stream.size(), true, c.input.size());
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(writer.out.size(), c.input.size());
    EXPECT_TRUE(writer.out == c.input);
    EXPECT_EQ(*r, crc32_of(c.input));
}

TEST(AzoRoundTrip, TextZerosAndRandomBytes) {
    REQUIRE_TOOL("python3");
    const Bytes text = licenses(120000);
    ASSERT_EQ(text.size(), 120000u);
    Bytes mixed = licenses(30000);
    for (const Bytes& part : {random_bytes(20000, 7), Bytes(20000, 0), licenses(10000)})
        mixed.insert(mixed.end(), part.begin(), part.end());
    const RoundTrip cases[] = {
        {"text, default blocks", text, {}, 2, true},
        {"text, many blocks", text, {"--block-size", "25000"}, 5, true},
        {"text, odd block size", licenses(20000), {"--block-size", "4099"}, 5, true},
        {"text, literals only", text, {"--literals-only", "--block-size", "40000"}, 3, true},
        {"zeros", Bytes(150000, 0), {}, 3, true},
        {"random bytes", random_bytes(100000, 1), {}, 2, false},
        {"mixed, small blocks", mixed, {"--block-size", "8192"}, 10, false},
        {"one byte (stored: coding cannot make it shorter)", bytes("A"), {}, 1, false},
        {"two bytes", bytes("AB"), {}, 1, false},
        {"a match right after the first literal", bytes("AAAAAAAAAAAAAAAAAAAAAAAA"), {}, 1, true},
    };
    for (const auto& c : cases) check_round_trip(c);
}

TEST(AzoRoundTrip, X86CodeWithAndWithoutTheFilter) {
    REQUIRE_TOOL("python3");
    REQUIRE_TOOL("objcopy");
    const Bytes code = x86_code(150000);
    ASSERT_EQ(code.size(), 150000u);
    const RoundTrip cases[] = {
        {"filter on", code, {"--x86"}, 3, true},
        {"filter off", code, {}, 3, true},
        {"filter on, many blocks", code, {"--x86", "--block-size", "30000"}, 5, true},
        {"filter on, stored", code, {"--x86", "--store", "--block-size", "50000"}, 3, false},
    };
    for (const auto& c : cases) check_round_trip(c);
}

TEST(AzoRoundTrip, FilterOnChangesTheCodedBytes) {
    // The filter must really be in play: the same code coded with and without
    // it differs, and each stream only decodes right with its own flag.
    REQUIRE_TOOL("python3");
    REQUIRE_TOOL("objcopy");
    const Bytes code = x86_code(40000);
    Bytes on = encode(code, {"--x86"});
    const Bytes off = encode(code, {});
    EXPECT_NE(on, off);
    on[1] = 0;
    const auto d = decode(on);
    ASSERT_TRUE(d.result);
    EXPECT_NE(d.written, code);
    EXPECT_NE(*d.result, crc32_of(code));
}

// The coded data of one block, straight from the encoder's block coder (its
// command line stores a block that coding does not make shorter).
Bytes encode_block(const Bytes& input) {
    TempDir dir;
    testsupport::write_file(dir / "in", text(input));
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); import azo_encoder\n"
        "data = open(sys.argv[2], 'rb').read()\n"
        "open(sys.argv[3], 'wb').write(azo_encoder.encode_block(data))\n";
    const auto r = testsupport::run({"python3", "-c", script, testsupport::source_dir() + "/tests/azo",
                                     dir / "in", dir / "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    return bytes(testsupport::read_file(dir / "out"));
}

TEST(AzoRoundTrip, SingleLiteralBlockTakesEveryByte) {
    REQUIRE_TOOL("python3");
    Bytes data = encode_block(bytes("Z"));
    ASSERT_NE(data.size(), 1u);
    auto one = tamsel::decompress_block(data, 1);
    ASSERT_TRUE(one) << one.error().display();
    EXPECT_EQ(*one, bytes("Z"));
    // Zero bytes decode as the missing bits did, so the decoder's reads end
    // where they ended before and eight more bytes stay untaken.
    data.resize(data.size() + 8, 0);
    auto longer = tamsel::decompress_block(data, 1);
    ASSERT_FALSE(longer);
    EXPECT_EQ(longer.error().message(), "trailing bytes in compressed block");
}

TEST(AzoRoundTrip, CutCodedDataIsLeftToTheCrc) {
    // Missing input reads as zero bits: a coded block with its last byte cut
    // off is not refused by the block decoder, but what comes out is not the
    // input, and the CRC shows it.
    REQUIRE_TOOL("python3");
    const Bytes input = licenses(5000);
    const Bytes stream = encode(input, {});
    const auto blocks = blocks_of(stream);
    ASSERT_EQ(blocks.size(), 1u);
    const Bytes data(stream.begin() + std::ptrdiff_t(blocks[0].data),
                     stream.begin() + std::ptrdiff_t(blocks[0].data + blocks[0].c - 1));
    auto cut = decode(azotest::stream(0, {coded_block(blocks[0].u, data), end_block()}));
    if (cut.result) {
        EXPECT_NE(*cut.result, crc32_of(input));
    } else {
        EXPECT_TRUE(cut.result.error().message().starts_with("invalid match"))
            << cut.result.error().message();
    }
}

}  // namespace
