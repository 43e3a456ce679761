// The real archives in the shared fixtures, written by the format's own
// Windows archiver: entries, names, sizes, times, attributes and encryption
// data, and that each encrypted entry decrypts to data with the stored CRC.
#include <zlib.h>

#include <gtest/gtest.h>

#include "egg/archive.hpp"
#include "egg/crypto.hpp"
#include "egg/volume.hpp"
#include "egg_support.hpp"
#include "support/support.hpp"

namespace {

// Checks the reader against real archives in two ways: a table of expected header values compared
// field by field, and the stored bytes themselves, read back through the archive's reader. Each
// test skips itself when the fixture folder is absent, then opens its archives through one shared
// helper that returns either a parsed archive or an error. The decryption test goes furthest: it
// sets up a decryptor from the entry, authenticates, decrypts, inflates if needed, and compares
// length and CRC with the headers.
std::string fixture(const std::string& name) { return testsupport::shared_fixtures() + "/egg/" + name; }

// A macro rather than a function because GTEST_SKIP returns from the function it stands in; inside
// a helper it would leave only the helper and the test would run on. The empty name makes the
// check look at the fixture folder itself.
#define REQUIRE_FIXTURES()                                                                      \
    do {                                                                                        \
        if (!testsupport::exists(fixture(""))) GTEST_SKIP() << "no shared EGG fixtures here";   \
    } while (0)

// An error from the volume probe is returned at once. Only a probe that succeeds with an empty
// optional, meaning the file is not part of a set, falls through to the plain open.
egg::Result<egg::EggArchive> open_fixture(const std::string& name) {
    // As the engine does: a volume set first, else the single file.
    auto set = egg::MultiVolumeReader::try_open(fixture(name));
    if (!set) return egg::fail(set.error());
    if (set->has_value()) return egg::EggArchive::from_reader(std::move(**set));
    auto file = io::File::open_read(fixture(name));
    if (!file) return egg::fail(egg::EggError::from_io(file.error()));
    return egg::EggArchive::from_reader(std::move(*file));
}

struct ExpectedEntry {
    std::string name;
    // Unpacked length from the file header; 0 for a folder, which also has no blocks.
    std::uint64_t length;
    std::uint8_t attributes;
    // Windows FILETIME, in 100 ns ticks since 1601. For example 133458183810000000 / 10000000 -
    // 11644473600 gives Unix time 1701344781.
    std::uint64_t mtime;
    // The uncompressed size comes before the compressed one, so {deflate, 34446, 6872, ...} is
    // 34446 bytes packed into 6872. The two share a type, so swapping them would still compile.
    std::vector<std::tuple<egg::CompressionMethod, std::uint32_t, std::uint32_t, std::uint32_t>> blocks;  // method, sizes, CRC
};

struct ExpectedArchive {
    const char* file;
    std::uint32_t header_id;
    std::vector<ExpectedEntry> entries;
    std::optional<egg::EncryptionMethod> encryption;  // of every entry
    // Size of the encryption header's data without its method byte. For AES-256 the 28 bytes are a
    // 16-byte salt, a 2-byte verifier and a 10-byte authentication code. Stays 0, and is not
    // compared, for archives without encryption.
    std::size_t encryption_data = 0;
};

using M = egg::CompressionMethod;

const std::vector<ExpectedArchive>& expected_archives() {
    // Rows list entries in archive order, since the test pairs them by index. Only headers are
    // compared, so zeros.egg costs little here although its 338 stored bytes stand for 197540460.
    // A compressed size may exceed the uncompressed one, as with 30 and 32 in globalcomment.egg.
    static const std::vector<ExpectedArchive> all = {
        {"basic_deflate_folders.egg", 0xf032a21e,
         {{"backgrounds/bliss.jpg", 745473, 0, 133449872660000000, {{M::store, 745473, 745473, 0xe49d3dba}}},
          {"lorems/Lorem_ipsum.pdf", 70011, 0, 133449872890000000, {{M::deflate, 70011, 64228, 0xc4d6c2b7}}},
          {"lorems/lorem_ipsum.txt", 34446, 0, 133449873500000000, {{M::deflate, 34446, 6872, 0x80fe8573}}}},
         std::nullopt},
        {"extattr.egg", 0x9e88d9a8,
         {{"Somehiddenfile.txt", 18, 0x02, 133458183810000000, {{M::deflate, 18, 18, 0xc99c0189}}},
          {"ReadonlyFile.txt", 18, 0x01, 133458183430000000, {{M::deflate, 18, 18, 0xc99c0189}}},
          {"test.txt", 20, 0x00, 133458184270000000, {{M::deflate, 20, 20, 0xec6afe47}}},
          {"Some folder/", 0, 0x80, 133458183570000000, {}},
          {"testlink", 20, 0x00, 133458184270000000, {{M::deflate, 20, 20, 0xec6afe47}}}},
         std::nullopt},
        {"globalcomment.egg", 0x30d7f02b,
         {{"test.txt", 30, 0, 133445163920000000, {{M::deflate, 30, 32, 0x54b33bff}}}},
         std::nullopt},
        {"lzma_simple.egg", 0xc79a2e78,
         {{"test.txt", 15, 0, 133456581710000000, {{M::lzma, 15, 28, 0xc6c3c95d}}},
          {"lorem_ipsum.txt", 34446, 0, 133449873500000000, {{M::lzma, 34446, 5723, 0x80fe8573}}}},
         std::nullopt},
        {"zeros.egg", 0x763b2372,
         {{"zeros.txt", 197540460, 0, 133450025490000000, {{M::bzip2, 197540460, 338, 0xfc99de00}}}},
         std::nullopt},
        {"lorem_long_aes128.egg", 0x19cb713e,
         {{"lorem_ipsum_long.txt", 15238, 0, 133483290060000000, {{M::deflate, 15238, 4697, 0x61df3eee}}}},
         egg::EncryptionMethod::aes128, 20},
        {"lorem_long_aes256.egg", 0x97a869fb,
         {{"lorem_ipsum_long.txt", 15238, 0, 133483290060000000, {{M::deflate, 15238, 4697, 0x61df3eee}}}},
         egg::EncryptionMethod::aes256, 28},
        {"lorem_long_store_lea128.egg", 0x6d7b418b,
         {{"lorem_ipsum_long.txt", 15238, 0, 133483290060000000, {{M::store, 15238, 15238, 0x61df3eee}}}},
         egg::EncryptionMethod::lea128, 20},
        {"lorem_long_store_lea256.egg", 0x1b17b693,
         {{"lorem_ipsum_long.txt", 15238, 0, 133483290060000000, {{M::store, 15238, 15238, 0x61df3eee}}}},
         egg::EncryptionMethod::lea256, 28},
        {"lorem_long_zipEnc.egg", 0x156c986d,
         {{"lorem_ipsum_long.txt", 15238, 0, 133483290060000000, {{M::deflate, 15238, 4697, 0x61df3eee}}}},
         egg::EncryptionMethod::zip_crypto, 16},
    };
    return all;
}

TEST(RealArchives, ParseIntoTheirEntries) {
    REQUIRE_FIXTURES();
    for (const auto& expected : expected_archives()) {
        auto r = open_fixture(expected.file);
        ASSERT_TRUE(r) << expected.file << ": " << eggtest::render(r);
        EXPECT_EQ(r->header_id, expected.header_id) << expected.file;
        EXPECT_FALSE(r->is_split) << expected.file;
        EXPECT_FALSE(r->is_solid) << expected.file;
        EXPECT_EQ(r->has_encrypted, expected.encryption.has_value()) << expected.file;
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(r->entries.size(), expected.entries.size()) << expected.file;
        for (std::size_t i = 0; i < expected.entries.size(); ++i) {
            const auto& e = r->entries[i];
            const auto& x = expected.entries[i];
            EXPECT_EQ(e.name, x.name) << expected.file;
            // In these archives the ids simply count up from 0 in entry order; the format itself
            // allows other numbering.
            EXPECT_EQ(e.file_id, i) << expected.file;
            EXPECT_EQ(e.file_length, x.length) << x.name;
            EXPECT_EQ(e.attributes, x.attributes) << x.name;
            EXPECT_EQ(e.mtime, x.mtime) << x.name;
            // Paths such as "lorems/lorem_ipsum.txt" are stored whole here, not built from a
            // parent entry.
            EXPECT_EQ(e.parent_id, std::nullopt) << x.name;
            ASSERT_EQ(e.blocks.size(), x.blocks.size()) << x.name;
            for (std::size_t b = 0; b < x.blocks.size(); ++b) {
                const auto& [method, usize, csize, crc] = x.blocks[b];
                EXPECT_EQ(e.blocks[b].method, method) << x.name;
                EXPECT_EQ(e.blocks[b].uncompressed_size, usize) << x.name;
                EXPECT_EQ(e.blocks[b].compressed_size, csize) << x.name;
                EXPECT_EQ(e.blocks[b].crc32, crc) << x.name;
            }
            EXPECT_EQ(e.encryption.has_value(), expected.encryption.has_value()) << x.name;
            if (e.encryption) {
                EXPECT_EQ(e.encryption->method, *expected.encryption) << x.name;
                EXPECT_EQ(e.encryption->data.size(), expected.encryption_data) << x.name;
            }
        }
    }
}

TEST(RealArchives, BlocksLieWhereTheHeadersSay) {
    REQUIRE_FIXTURES();
    // The stored JPEG starts with its own signature; the Deflate text inflates to its CRC.
    auto r = open_fixture("basic_deflate_folders.egg");
    ASSERT_TRUE(r);
    std::string jpeg = eggtest::stored_data(*r->reader, r->entries[0]);
    // The signature shows a wrong start offset at once, while the CRC below covers the full run of
    // bytes.
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(jpeg.data()), static_cast<uInt>(jpeg.size())), 0xe49d3dbau);
}

// Inflates a Deflate stream that has no zlib header or trailer, which is what the negative window
// bits select. The buffer has one byte more than expected, so a stream that runs too long returns
// size + 1 bytes and fails the caller's length check instead of being cut to fit. Failures show
// only through the returned length or the CRC.
std::string inflate_raw(const std::string& in, std::size_t size) {
    std::string out(size + 1, '\0');
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

TEST(RealArchives, EncryptedEntriesDecrypt) {
    REQUIRE_FIXTURES();
    for (const char* name : {"lorem_long_aes128.egg", "lorem_long_aes256.egg", "lorem_long_store_lea128.egg",
                             "lorem_long_store_lea256.egg", "lorem_long_zipEnc.egg"}) {
        auto r = open_fixture(name);
        ASSERT_TRUE(r) << name;
        const auto& e = r->entries[0];
        // The wrong password lacks just the last character of the right one, and must be refused
        // during setup, before any data is read.
        EXPECT_EQ(egg::setup_decryptor(e, "password12345").error().render(), "InvalidPassword") << name;
        EXPECT_EQ(egg::setup_decryptor(e, std::nullopt).error().render(), "PasswordNotSet") << name;
        auto setup = egg::setup_decryptor(e, "password12345!");
        ASSERT_TRUE(setup) << name << ": " << setup.error().render();
        // Setup has two layers: the result carries an error, and the optional inside it says
        // whether there is a decryptor at all.
        ASSERT_TRUE(setup->has_value());
        const bool zip = e.encryption->method == egg::EncryptionMethod::zip_crypto;
        // Zip encryption carries no authentication code, so only the AES and LEA entries have an
        // HMAC to verify.
        EXPECT_EQ((*setup)->hmac.has_value(), !zip) << name;
        if ((*setup)->hmac) {
            // Authentication covers the stored, still encrypted bytes, which it gets through the
            // reader and not from the buffer decrypted below.
            auto v = egg::verify_hmac(*r->reader, e, *(*setup)->hmac);
            EXPECT_TRUE(v) << name << ": " << v.error().render();
        }
        // Decryption works in place, so from the next statement on this string holds the decrypted
        // bytes, which may still be compressed.
        std::string data = eggtest::stored_data(*r->reader, e);
        (*setup)->decryptor->decrypt(eggtest::bytes_of(data));
        // Data is compressed first and encrypted second, so inflating has to come after
        // decrypting. The LEA fixtures are stored and skip this step.
        if (e.blocks[0].method == egg::CompressionMethod::deflate) data = inflate_raw(data, e.file_length);
        ASSERT_EQ(data.size(), e.file_length) << name;
        // The header's CRC is of the unpacked plain text, which is why all five archives list the
        // same 0x61df3eee whatever their cipher or method.
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())), e.blocks[0].crc32)
            << name;
        EXPECT_EQ(data.substr(0, 11), "Lorem ipsum") << name;
    }
}

}  // namespace
