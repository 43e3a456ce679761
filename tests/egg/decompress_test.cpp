// The block decoders on their own: every method decodes what the test writer
// (zlib, libbz2, liblzma) or the AZO vectors hold, the output limit and the
// header checks, streams that end early or run on, output failures, and that
// the decryptor sees every stored byte exactly once and in order, across
// blocks too.
#include <zlib.h>

#include <gtest/gtest.h>

#include "egg/decompress/decoders.hpp"
#include "egg_support.hpp"
#include "support/byte_streams.hpp"
#include "support/support.hpp"

namespace {

namespace w = testsupport::egg;
using testsupport::StringWriter;

// Adds whole lines until n is reached and then cuts the last one, so text(0) is empty and a
// shorter text is a prefix of a longer one. The numbers jump about: i = 0, 1, 2 give 0, 919 and
// 838. As 7919 and 1000 share no factor, they repeat only after 1000 lines.
std::string text(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
    return s.substr(0, n);
}

// AZO data comes ready-made in pairs, the stored form in .azo and the bytes it decodes to in .bin,
// so a test must take both from the same pair.
std::string azo_vector(const std::string& name) {
    return testsupport::read_file(testsupport::source_dir() + "/tests/azo/vectors/" + name);
}


// A stream cipher of its own: byte i is XORed with a keystream byte that
// depends only on i, so decrypting out of order or twice shows.
class CountingCipher final : public egg::Decryptor {
public:
    // Works in place and carries the position over from call to call, so how a decoder splits its
    // input does not matter: 3 bytes and then 5 use the same keystream as 8 at once.
    void decrypt(std::span<std::uint8_t> bytes) override {
        for (auto& b : bytes) b ^= key(position_++);
    }
    // XOR undoes itself, so one keystream serves both ways. With from left at 0 the result fits a
    // new cipher; text that continues a stream would need the count of bytes before it.
    static std::string encrypt(std::string s, std::uint64_t from = 0) {
        for (auto& c : s) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ key(from++));
        return s;
    }
    // The number of bytes passed to decrypt so far. Set against the stored length, it shows
    // skipped bytes as too few and repeated ones as too many.
    std::uint64_t position() const { return position_; }

private:
    // The product is 64 bits wide because i is, and the cast keeps bits 13 to 20 of it. Positions
    // 0, 1 and 2 give 0, 187 and 119, so byte 0 is stored unchanged, but a shift by one position
    // soon garbles the text.
    static std::uint8_t key(std::uint64_t i) { return static_cast<std::uint8_t>((i * 2654435761u) >> 13); }
    std::uint64_t position_ = 0;
};

// crc holds either the sum or the error. out is filled in both cases, so a test can see how far a
// decoder got.
struct Decoded {
    egg::BlockResult crc;
    std::string out;
};

// Decodes `stored` as one block of `method` with the declared size, the
// source limited to compressed_size (default: all of it).
Decoded decode(std::uint8_t method, const std::string& stored, std::uint64_t declared,
               egg::Decryptor* decryptor = nullptr, std::optional<std::uint64_t> compressed = std::nullopt,
               StringWriter* sink = nullptr) {
    // The cursor views the caller's string, which therefore has to outlive the decoding.
    io::Cursor cursor(std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()));
    // May claim more than stored holds: a size of 100 over 99 bytes makes the source run dry
    // before its limit, as in a file cut short.
    const std::uint64_t csize = compressed.value_or(stored.size());
    egg::LimitedReader source(cursor, csize);
    StringWriter own;
    // A caller's sink takes the place of the local one so that it can be set to fail beforehand;
    // the returned text is then read from that same sink.
    StringWriter& out = sink ? *sink : own;
    egg::LimitedWriter limited(out, declared);
    // Calling the lambda at once lets a switch initialise crc. AZO and LZMA also get the declared
    // size; an LZMA stream without an end marker does not say itself where it ends. Any method but
    // the four named ones goes to LZMA.
    egg::BlockResult crc = [&]() -> egg::BlockResult {
        switch (method) {
        case w::store: return egg::copy_stored(source, limited, csize, decryptor);
        case w::deflate: return egg::decompress_deflate(source, limited, csize, decryptor);
        case w::bzip2: return egg::decompress_bzip2(source, limited, csize, decryptor);
        case w::azo: return egg::decompress_azo(source, limited, csize, declared, decryptor);
        default: return egg::decompress_lzma(source, limited, csize, declared, decryptor);
        }
    }();
    return {crc, out.data};
}

std::string render(const egg::BlockResult& r) { return r ? "crc " + std::to_string(*r) : r.error().render(); }

TEST(BlockDecoders, EveryMethodDecodesToItsData) {
    const std::string data = text(150000);
    struct Case {
        const char* what;
        std::uint8_t method;
        std::string stored;
        std::string data;
    };
    // The LZMA options are the dictionary size the header names and whether an end marker is
    // written. A header may name far more than 150,000 bytes need, even 4 GiB, and must still
    // decode. The empty stream has to succeed with no output at all.
    const std::vector<Case> cases = {
        {"stored", w::store, data, data},
        {"deflate", w::deflate, w::compress(w::deflate, data), data},
        {"bzip2", w::bzip2, w::compress(w::bzip2, data), data},
        {"lzma with an end marker", w::lzma, w::compress_lzma(data, {1 << 16, true}), data},
        {"lzma without an end marker", w::lzma, w::compress_lzma(data, {1 << 16, false}), data},
        {"lzma naming a 64 MiB dictionary", w::lzma, w::compress_lzma(data, {64u << 20, false}), data},
        {"lzma naming a 4 GiB dictionary", w::lzma, w::compress_lzma(data, {0xFFFFFFFFu, true}), data},
        {"lzma of nothing", w::lzma, w::compress_lzma("", {1 << 16, false}), ""},
        {"azo", w::azo, azo_vector("text.azo"), azo_vector("text.bin")},
        {"azo with the x86 filter", w::azo, azo_vector("x86.azo"), azo_vector("x86.bin")},
    };
    for (const auto& c : cases) {
        // The declared size is exact, so a single byte too many would already fail at the limit.
        auto r = decode(c.method, c.stored, c.data.size());
        ASSERT_TRUE(r.crc) << c.what << ": " << render(r.crc);
        EXPECT_EQ(*r.crc, w::crc32_of(c.data)) << c.what;
        // Compared inside EXPECT_TRUE so that a mismatch does not print 150,000 bytes.
        EXPECT_TRUE(r.out == c.data) << c.what;
    }
}

TEST(BlockDecoders, LzmaHeaderAndSizeChecks) {
    const std::string small = text(1000);
    const std::string marked = w::compress_lzma(small, {64u << 20, true});
    std::string bad_properties = marked;
    // Offset 4 is the properties byte, which packs (pb * 5 + lp) * 9 + lc. The largest legal value
    // is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the first one out of range.
    bad_properties[4] = static_cast<char>(225);
    std::string wide_literals = marked;
    // With pb and lp at 0, the value 8 is within the legal range, so it is refused as unsupported
    // and not as invalid.
    wide_literals[4] = 8;  // lc 8: more than liblzma decodes

    struct Case {
        const char* what;
        std::string stored;
        std::uint64_t declared;
        // Set only where the block claims one byte that the source lacks; otherwise the size is
        // the length of stored.
        std::optional<std::uint64_t> compressed;
        std::string expected;
    };
    // One byte over the declared 1000 must be noticed with and without an end marker. One byte
    // under fails too when a marker ends the stream at 999, unlike a stored block, whose shortness
    // is left to its CRC-32.
    const std::vector<Case> cases = {
        {"8 bytes", marked.substr(0, 8), 1000, std::nullopt, R"(LzmaFailed("block too small for LZMA header"))"},
        {"the header alone", marked.substr(0, 9), 1000, std::nullopt, "LzmaFailed"},
        {"source one byte short", marked.substr(0, marked.size() - 1), 1000, marked.size(),
         R"(LzmaFailed("truncated LZMA block"))"},
        {"data cut short", marked.substr(0, marked.size() - 40), 1000, std::nullopt, "LzmaFailed"},
        {"70,000 bytes declared as 1000", w::compress_lzma(text(70000), {64u << 20, false}), 1000, std::nullopt,
         R"(LzmaFailed("decompressed output exceeds declared uncompressed size"))"},
        {"1001 bytes declared as 1000", w::compress_lzma(text(1001), {64u << 20, false}), 1000, std::nullopt,
         R"(LzmaFailed("decompressed output exceeds declared uncompressed size"))"},
        {"1001 bytes with an end marker declared as 1000", w::compress_lzma(text(1001), {64u << 20, true}), 1000,
         std::nullopt, R"(LzmaFailed("decompressed output exceeds declared uncompressed size"))"},
        {"999 bytes with an end marker declared as 1000", w::compress_lzma(text(999), {1 << 16, true}), 1000,
         std::nullopt, "LzmaFailed"},
        {"properties byte 225", bad_properties, 1000, std::nullopt, R"(LzmaFailed("invalid LZMA properties"))"},
        {"lc 8", wide_literals, 1000, std::nullopt, "LzmaFailed(\"unsupported"},
    };
    for (const auto& c : cases) {
        auto r = decode(w::lzma, c.stored, c.declared, nullptr, c.compressed);
        ASSERT_FALSE(r.crc) << c.what;
        // Matched as a prefix: a bare LzmaFailed fixes the variant but leaves the words after it
        // open.
        EXPECT_TRUE(r.crc.error().render().starts_with(c.expected)) << c.what << ": " << render(r.crc);
    }
}

TEST(BlockDecoders, OutputLimitOfStoredBlocks) {
    auto longer = decode(w::store, "0123456789", 9);
    ASSERT_FALSE(longer.crc);
    EXPECT_EQ(longer.crc.error().render(),
              R"(Io(Error { kind: InvalidData, message: "decompressed output exceeds declared uncompressed size" }))");
    // Shorter than declared is for the block's CRC-32 to judge.
    auto shorter = decode(w::store, "012345678", 10);
    ASSERT_TRUE(shorter.crc);
    EXPECT_EQ(*shorter.crc, w::crc32_of("012345678"));
    auto empty = decode(w::store, "", 0);
    ASSERT_TRUE(empty.crc);
    // The CRC-32 of no bytes is 0.
    EXPECT_EQ(*empty.crc, 0u);
    EXPECT_EQ(empty.out, "");
}

TEST(BlockDecoders, StreamsThatEndEarlyOrRunOn) {
    const std::string data = text(20000);
    const std::string deflated = w::compress(w::deflate, data);
    const std::string bzipped = w::compress(w::bzip2, data);

    // Deflate: trailing bytes are ignored; a stream cut short is no error of
    // its own, only its CRC-32 differs.
    auto trailing = decode(w::deflate, deflated + "trailing bytes", data.size());
    ASSERT_TRUE(trailing.crc) << render(trailing.crc);
    EXPECT_EQ(*trailing.crc, w::crc32_of(data));
    // Half the stream decodes to a shorter text without an error. The returned CRC-32 covers just
    // the bytes written, so only a comparison with the stored sum reveals the loss.
    auto cut = decode(w::deflate, deflated.substr(0, deflated.size() / 2), data.size());
    ASSERT_TRUE(cut.crc) << render(cut.crc);
    EXPECT_LT(cut.out.size(), data.size());
    EXPECT_EQ(*cut.crc, w::crc32_of(cut.out));
    // The first three bits are all ones: a final block of the reserved type 3, which inflate
    // rejects at once.
    auto corrupt = decode(w::deflate, "\xff\xff\xff\xff", 100);
    ASSERT_FALSE(corrupt.crc);
    EXPECT_TRUE(corrupt.crc.error().render().starts_with("InflateFailed(")) << render(corrupt.crc);

    // bzip2: only the first of two streams; a stream cut short fails.
    auto two = decode(w::bzip2, bzipped + w::compress(w::bzip2, "second stream"), data.size());
    // The declared size fits the first stream alone, so decoding the 13 bytes of the second as
    // well would run over the limit and fail here.
    ASSERT_TRUE(two.crc) << render(two.crc);
    EXPECT_TRUE(two.out == data);
    // A bzip2 stream ends with a 48-bit end mark and a 32-bit sum, ten bytes together, so this cut
    // leaves the compressed data whole and takes away the ending.
    auto short_bz = decode(w::bzip2, bzipped.substr(0, bzipped.size() - 10), data.size());
    ASSERT_FALSE(short_bz.crc);
    EXPECT_TRUE(short_bz.crc.error().render().starts_with("Bzip2Failed(")) << render(short_bz.crc);
    auto not_bz = decode(w::bzip2, "not bzip2 at all", 100);
    ASSERT_FALSE(not_bz.crc);
    EXPECT_TRUE(not_bz.crc.error().render().starts_with("Bzip2Failed(")) << render(not_bz.crc);

    // Output beyond the declared size is refused inside each decoder's own error.
    auto deflate_over = decode(w::deflate, deflated, data.size() - 1);
    // Deflate passes the refusal on as an Io error, as stored blocks do. AZO below is given the
    // declared size itself and reports the excess in its own words.
    ASSERT_FALSE(deflate_over.crc);
    EXPECT_TRUE(deflate_over.crc.error().render().starts_with("Io(Error { kind: InvalidData")) << render(deflate_over.crc);
    auto azo_over = decode(w::azo, azo_vector("text.azo"), 100);
    ASSERT_FALSE(azo_over.crc);
    EXPECT_EQ(azo_over.crc.error().render(), R"(AzoFailed("AZO error: output exceeds max_output"))");
}

TEST(BlockDecoders, OutputFailuresKeepTheirText) {
    const std::string data = text(100000);
    struct Case {
        std::uint8_t method;
        std::string stored;
        std::string prefix;
    };
    // Stored, deflate and bzip2 pass the writer's error on as Io with its code, 28 for ENOSPC.
    // LZMA and AZO keep only its text, inside their own variant.
    const std::vector<Case> cases = {
        {w::store, data, "Io(Os { code: 28"},
        {w::deflate, w::compress(w::deflate, data), "Io(Os { code: 28"},
        {w::bzip2, w::compress(w::bzip2, data), "Io(Os { code: 28"},
        {w::lzma, w::compress_lzma(data, {}), R"(LzmaFailed("No space left on device"))"},
        {w::azo, azo_vector("coverage.azo"), "AzoFailed(\"I/O error: No space left on device\")"},
    };
    for (const auto& c : cases) {
        StringWriter full;
        full.fail_after = 1000;
        // 1 << 20 is 1,048,576, far above the 100,000 bytes of text, so the sink gives out before
        // the declared limit can.
        auto r = decode(c.method, c.stored, 1 << 20, nullptr, std::nullopt, &full);
        ASSERT_FALSE(r.crc) << int(c.method);
        EXPECT_TRUE(r.crc.error().render().starts_with(c.prefix)) << int(c.method) << ": " << render(r.crc);
    }
}

TEST(BlockDecoders, DecryptEveryStoredByteOnceInOrderAcrossBlocks) {
    // Two blocks of one entry share the keystream. Trailing bytes after the
    // first block's stream must still be decrypted, or the second block
    // would be decrypted from the wrong keystream position.
    const std::string first = text(30000), second = text(20000).substr(7);
    for (std::uint8_t method : {w::store, w::deflate, w::bzip2, w::azo, w::lzma}) {
        std::string stored1, stored2;
        std::string plain1 = first, plain2 = second;
        if (method == w::azo) {
            stored1 = azo_vector("text.azo");
            stored2 = azo_vector("mixed.azo");
            plain1 = azo_vector("text.bin");
            plain2 = azo_vector("mixed.bin");
        } else if (method == w::lzma) {
            // Without an end marker, the first LZMA block has only its declared size to tell the
            // data from the padding after it.
            stored1 = w::compress_lzma(first, {1 << 20, false});
            stored2 = w::compress_lzma(second, {1 << 20, true});
        } else {
            stored1 = w::compress(method, first);
            stored2 = w::compress(method, second);
        }
        // More padding than one input buffer, so some of it is never read by the decoder itself.
        if (method != w::store && method != w::azo) stored1 += std::string(200000, 'p');
        // Encrypted as a single run, so the second block starts at keystream position
        // stored1.size(), padding included.
        const std::string encrypted = CountingCipher::encrypt(stored1 + stored2);

        CountingCipher cipher;
        // One cursor serves both blocks: the second starts at the right place only if decoding the
        // first consumed its whole compressed size, not just the part up to the end of its stream.
        io::Cursor cursor(std::span(reinterpret_cast<const std::uint8_t*>(encrypted.data()), encrypted.size()));
        std::string outputs[2];
        const std::uint64_t sizes[2] = {stored1.size(), stored2.size()};
        const std::string* plains[2] = {&plain1, &plain2};
        for (int b = 0; b < 2; ++b) {
            egg::LimitedReader source(cursor, sizes[b]);
            StringWriter out;
            egg::LimitedWriter limited(out, plains[b]->size());
            egg::BlockResult crc = [&]() -> egg::BlockResult {
                switch (method) {
                case w::store: return egg::copy_stored(source, limited, sizes[b], &cipher);
                case w::deflate: return egg::decompress_deflate(source, limited, sizes[b], &cipher);
                case w::bzip2: return egg::decompress_bzip2(source, limited, sizes[b], &cipher);
                case w::azo: return egg::decompress_azo(source, limited, sizes[b], plains[b]->size(), &cipher);
                default: return egg::decompress_lzma(source, limited, sizes[b], plains[b]->size(), &cipher);
                }
            }();
            ASSERT_TRUE(crc) << int(method) << " block " << b << ": " << render(crc);
            EXPECT_EQ(*crc, w::crc32_of(*plains[b])) << int(method) << " block " << b;
            EXPECT_TRUE(out.data == *plains[b]) << int(method) << " block " << b;
        }
        EXPECT_EQ(cipher.position(), encrypted.size()) << int(method);
    }
}

}  // namespace
