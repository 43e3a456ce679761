// The test writer's compressed blocks are what the real libraries decode:
// raw Deflate, bzip2, and LZMA as a 9-byte header (4 ignored bytes, the 5
// property bytes) before raw data; solid archives cut one stream across blocks.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "egg_support.hpp"

namespace {

namespace w = testsupport::egg;

// The buffer has 64 bytes to spare, so a stream that decodes to slightly more than expected shows
// up as a wrong length in the caller's comparison and not as a full buffer.
std::string decode(std::uint8_t method, const std::string& stored, std::size_t size) {
    std::string out(size + 64, '\0');
    if (method == w::store) return stored;
    if (method == w::deflate) {
        z_stream z{};
        // Negative window bits select raw Deflate with a 32 KiB window; with a positive value zlib
        // would expect its own header and fail.
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
        z.avail_in = static_cast<uInt>(stored.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(z.total_out);
        inflateEnd(&z);
        return out;
    }
    if (method == w::bzip2) {
        // The length is the buffer's capacity on the way in and the decoded size on the way out.
        unsigned int length = static_cast<unsigned int>(out.size());
        EXPECT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &length, const_cast<char*>(stored.data()),
                                             static_cast<unsigned int>(stored.size()), 0, 0),
                  BZ_OK);
        out.resize(length);
        return out;
    }
    // LZMA: rebuild the classic 13-byte header from the property bytes.
    EXPECT_GE(stored.size(), 9u);
    // Five property bytes and eight size bytes make up the 13. A size of all 0xFF means unknown,
    // so the decoder depends on an end marker in the data; without one it would not report
    // LZMA_STREAM_END.
    const std::string classic = stored.substr(4, 5) + std::string(8, '\xFF') + stored.substr(9);
    lzma_stream s = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_decoder(&s, UINT64_MAX), LZMA_OK);
    s.next_in = reinterpret_cast<const uint8_t*>(classic.data());
    s.avail_in = classic.size();
    s.next_out = reinterpret_cast<uint8_t*>(out.data());
    s.avail_out = out.size();
    EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(s.total_out);
    lzma_end(&s);
    return out;
}

// The same text for every call, so a shorter result is a prefix of a longer one. The last line is
// cut to reach exactly n bytes.
std::string text(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7 % 100) + " of the text\n";
    return s.substr(0, n);
}

TEST(EggWriter, BlocksDecodeWithTheLibraries) {
    for (std::uint8_t method : {w::store, w::deflate, w::bzip2, w::lzma}) {
        w::Archive a;
        a.entries.push_back(w::file("f", text(5000), method, 2048));
        const std::string bytes = w::write(a);
        auto r = eggtest::parse(bytes);
        ASSERT_TRUE(r) << eggtest::render(r);
        std::string all;
        for (const auto& b : r->entries[0].blocks) {
            // A copy of the entry with just one block makes stored_data return that block alone.
            // Each block is a stream of its own here and must decode without its neighbours.
            egg::EggFileEntry one = r->entries[0];
            one.blocks = {b};
            EXPECT_EQ(b.raw_method, method);
            const std::string plain = decode(method, eggtest::stored_data(*r->reader, one), b.uncompressed_size);
            EXPECT_EQ(plain.size(), b.uncompressed_size);
            // The CRC is taken over the block's plain bytes, not over the stored ones.
            EXPECT_EQ(w::crc32_of(plain), b.crc32);
            all += plain;
        }
        EXPECT_EQ(all, text(5000)) << int(method);
    }
}

TEST(EggWriter, SolidStreamRunsAcrossEntries) {
    for (std::uint8_t method : {w::deflate, w::bzip2, w::lzma}) {
        w::Archive a;
        a.solid = true;
        a.solid_method = method;
        a.entries = {w::file("a", text(3000), w::store, 1000), w::folder("d/"), w::file("d/b", text(700)),
                     w::file("empty", "")};
        auto r = eggtest::parse(w::write(a));
        ASSERT_TRUE(r) << eggtest::render(r);
        EXPECT_TRUE(r->is_solid);
        std::string stream;
        std::uint64_t sizes = 0;
        for (const auto& e : r->entries) {
            // In a solid archive a block's stored bytes are merely a piece of the common stream,
            // so the pieces are joined in entry order before anything is decoded.
            stream += eggtest::stored_data(*r->reader, e);
            for (const auto& b : e.blocks) sizes += b.uncompressed_size;
        }
        // 3000 bytes at 1000 per block. The blocks of all entries together come to 3000 + 700
        // bytes, as the folder and the empty file add nothing.
        EXPECT_EQ(r->entries[0].blocks.size(), 3u);
        EXPECT_EQ(sizes, 3700u);
        EXPECT_EQ(decode(method, stream, 3700), text(3000) + text(700)) << int(method);
    }
}

}  // namespace
