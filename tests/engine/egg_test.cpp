// EGG through the engine: the real archives in the shared fixtures (plain
// and encrypted), archives from the test writer for every method, cipher,
// solid layout and volume set, and the protocol's EGG rules: entries by
// listing index, the password rule, ids that match nothing, ids without an
// output folder, and the exit statuses of unsupported features.
#include "engine_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "egg/lea.hpp"
#include "support/egg_writer.hpp"

using namespace enginetest;
using testsupport::TempDir;
using testsupport::exists;
using testsupport::read_file;
namespace w = testsupport::egg;

namespace {

// One password opens all the encrypted fixtures.
constexpr const char* kFixturePassword = "password12345!";

std::string fixture(const std::string& name) { return testsupport::shared_fixtures() + "/egg/" + name; }

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself. The do/while makes it a single statement.
#define REQUIRE_EGG_FIXTURES()                                                                  \
    do {                                                                                        \
        if (!testsupport::exists(fixture(""))) GTEST_SKIP() << "no shared EGG fixtures here";   \
    } while (0)

// The writer gets its LEA block function from the project's own class. These archives therefore
// test how the cipher is used with keys, modes and blocks, and are no independent check of the
// block cipher itself.
w::LeaBlock lea_block() {
    return [](std::span<const std::uint8_t> key, const std::uint8_t in[16], std::uint8_t out[16]) {
        egg::Lea(key).encrypt_block(in, out);
    };
}

std::string text(std::size_t n, int seed = 0) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string((i + seed) * 7919 % 1000) + " of egg\n";
    return s.substr(0, n);
}

std::string azo_vector(const std::string& name) {
    return read_file(testsupport::source_dir() + "/tests/azo/vectors/" + name);
}

// Returns the full path, so the result can go straight into a request.
std::string save(const TempDir& dir, const std::string& name, const std::string& bytes) {
    testsupport::write_file(dir / name, bytes);
    return dir / name;
}

// ---------------------------------------------------------------------------
// Real archives

struct RealArchive {
    const char* file;
    // Decides both whether a password is sent and whether each listed entry must be marked as
    // locked.
    bool encrypted;
};

const RealArchive kRealArchives[] = {
    {"basic_deflate_folders.egg", false}, {"extattr.egg", false},
    {"globalcomment.egg", false},         {"lzma_simple.egg", false},
    {"zeros.egg", false},                 {"lorem_long_aes128.egg", true},
    {"lorem_long_aes256.egg", true},      {"lorem_long_store_lea128.egg", true},
    {"lorem_long_store_lea256.egg", true}, {"lorem_long_zipEnc.egg", true},
};

TEST(EggRealArchives, ExtractEveryEntryWithItsCrc) {
    REQUIRE_EGG_FIXTURES();
    for (const auto& a : kRealArchives) {
        const auto items = list(fixture(a.file), "egg");
        ASSERT_FALSE(items.empty()) << a.file;
        TempDir out;
        // Stays unset for the plain archives, which must extract without any password in the
        // request.
        std::optional<std::string> password;
        if (a.encrypted) password = kFixturePassword;
        auto r = run_request(extraction(fixture(a.file), "egg", out.path(), all_ids(items.size()), password));
        ASSERT_EQ(r.status, 0) << a.file;
        // The answer to an extraction is the same listing as before, covering the whole archive.
        EXPECT_EQ(parse_listing(r.out), items) << a.file;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            EXPECT_EQ(item.locked, a.encrypted) << a.file;
            const std::string path = out / std::to_string(i);
            // A chosen folder becomes a directory named by its index, whereas ALZ passes folders
            // over.
            if (item.folder) {
                EXPECT_TRUE(std::filesystem::is_directory(path)) << a.file << " " << item.name;
                continue;
            }
            // Every entry here is one block, so its CRC-32 is the file's.
            const std::string data = read_file(path);
            EXPECT_EQ(data.size(), item.size) << a.file << " " << item.name;
            EXPECT_EQ(w::crc32_of(data), item.crc) << a.file << " " << item.name;
        }
    }
}

TEST(EggRealArchives, EncryptedOnesNeedTheRightPassword) {
    REQUIRE_EGG_FIXTURES();
    for (const auto& a : kRealArchives) {
        if (!a.encrypted) continue;
        // No password, an empty one and one that differs in its last character must all end the
        // same way, with status 10 and nothing written.
        for (std::optional<std::string> password : {std::optional<std::string>(), std::optional<std::string>(""),
                                                    std::optional<std::string>("password12345?")}) {
            TempDir out;
            auto r = run_request(extraction(fixture(a.file), "egg", out.path(), {0}, password));
            EXPECT_EQ(r.status, 10) << a.file << " with " << password.value_or("<none>");
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(exists(out / "0")) << a.file;
        }
    }
}

// ---------------------------------------------------------------------------
// Archives from the test writer

TEST(EggWriterArchives, EveryMethodThroughTheEngine) {
    struct Case {
        const char* what;
        w::Entry entry;
    };
    // The options belong to the block, not to the entry, so they are set on each one after the
    // split. They give the dictionary size and whether an end marker is written; a block size of 0
    // leaves the data in one block.
    auto lzma_entry = [](std::string name, std::string data, w::LzmaOptions o, std::size_t block) {
        w::Entry e = w::file(std::move(name), std::move(data), w::lzma, block);
        for (auto& b : e.blocks) b.lzma = o;
        return e;
    };
    // A file with no data has no blocks, which gives an empty list to append the ready-made ones
    // to.
    w::Entry azo = w::file("azo", "");
    for (const char* v : {"text", "x86", "mixed"}) {
        w::Block b;
        b.method = w::azo;
        b.data = azo_vector(std::string(v) + ".bin");
        // The compressed form comes from a stored vector, and the block carries it next to the
        // plain data that it must decode to.
        b.stored = azo_vector(std::string(v) + ".azo");
        azo.blocks.push_back(b);
    }
    const std::vector<Case> cases = {
        {"stored", w::file("stored", text(40000), w::store, 16384)},
        {"deflate", w::file("deflate", text(90000, 1), w::deflate, 32768)},
        {"bzip2", w::file("bzip2", text(90000, 2), w::bzip2, 40000)},
        {"azo", azo},
        {"lzma with end markers", lzma_entry("lzma-marked", text(90000, 3), {1 << 16, true}, 30000)},
        {"lzma without end markers", lzma_entry("lzma-plain", text(90000, 4), {1 << 16, false}, 30000)},
        {"lzma naming 64 MiB on a small block", lzma_entry("lzma-64m", text(3000, 5), {64u << 20, false}, 0)},
    };
    // Entry i of the archive is case i, so a single index serves the listing, the output file and
    // the expected data. The empty file comes last and gets the index cases.size().
    w::Archive a;
    for (const auto& c : cases) a.entries.push_back(c.entry);
    a.entries.push_back(w::file("empty", ""));
    TempDir dir, out;
    const std::string path = save(dir, "methods.egg", w::write(a));
    const auto items = list(path, "egg");
    ASSERT_EQ(items.size(), a.entries.size());
    auto r = run_request(extraction(path, "egg", out.path(), all_ids(items.size())));
    ASSERT_EQ(r.status, 0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string expected;
        for (const auto& b : cases[i].entry.blocks) expected += b.data;
        EXPECT_EQ(items[i].size, expected.size()) << cases[i].what;
        // The listing carries the CRC of the first block, which for an entry of several blocks is
        // not the CRC of the whole file.
        EXPECT_EQ(items[i].crc, w::crc32_of(cases[i].entry.blocks[0].data)) << cases[i].what;
        EXPECT_FALSE(items[i].locked) << cases[i].what;
        // EXPECT_TRUE on a comparison keeps a failure short, where EXPECT_EQ would print both
        // texts of up to 90,000 bytes.
        EXPECT_TRUE(read_file(out / std::to_string(i)) == expected) << cases[i].what;
    }
    // An entry without blocks has no sum to report and lists 0.
    EXPECT_EQ(items.back().crc, 0u);
    EXPECT_EQ(read_file(out / std::to_string(cases.size())), "");
}

// One entry whose blocks use four methods, so the keystream runs across
// blocks of different decoders.
w::Entry mixed_entry(const std::string& name, w::Cipher cipher, const std::string& password) {
    w::Entry e;
    e.name = name;
    const std::uint8_t methods[] = {w::deflate, w::lzma, w::store, w::bzip2, w::deflate};
    // Blocks of 12,000 to 16,000 bytes, each with its own seed, so blocks that are swapped or
    // decoded from the wrong offset cannot match.
    for (int i = 0; i < 5; ++i) {
        w::Block b;
        b.data = text(12000 + i * 1000, i);
        b.method = methods[i];
        e.blocks.push_back(b);
    }
    e.encryption.cipher = cipher;
    e.encryption.password = password;
    return e;
}

// Must keep the same sizes and seeds as mixed_entry, since it is the expected result for that
// entry: 70,000 bytes in five parts.
std::string mixed_data() {
    std::string all;
    for (int i = 0; i < 5; ++i) all += text(12000 + i * 1000, i);
    return all;
}

TEST(EggWriterArchives, EveryCipherOnMultiBlockEntries) {
    struct Case {
        w::Cipher cipher;
        const char* name;
        // False for zip_crypto, which has no authentication code to damage and skips the last part
        // of the test.
        bool has_code;
    };
    const Case cases[] = {{w::Cipher::zip_crypto, "zip_crypto", false}, {w::Cipher::aes128, "aes128", true},
                          {w::Cipher::aes256, "aes256", true},         {w::Cipher::lea128, "lea128", true},
                          {w::Cipher::lea256, "lea256", true}};
    for (const auto& c : cases) {
        w::Archive a;
        a.lea = lea_block();
        // The password holds Korean letters and is given to the writer and to the engine in the
        // same UTF-8 form. For ALZ the writer's side is converted to CP949 first.
        a.entries = {mixed_entry("secret.txt", c.cipher, "비밀 password"), w::file("plain.txt", "plain", w::deflate)};
        TempDir dir;
        const std::string path = save(dir, "enc.egg", w::write(a));
        const auto items = list(path, "egg");
        ASSERT_EQ(items.size(), 2u) << c.name;
        // The second entry is not encrypted but is listed as locked all the same, because the flag
        // holds for the whole archive.
        EXPECT_TRUE(items[0].locked && items[1].locked) << c.name;

        TempDir out;
        auto r = run_request(extraction(path, "egg", out.path(), {0, 1}, "비밀 password"));
        ASSERT_EQ(r.status, 0) << c.name;
        EXPECT_TRUE(read_file(out / "0") == mixed_data()) << c.name;
        // The plain entry must come out unchanged, so the password is not applied to it.
        EXPECT_EQ(read_file(out / "1"), "plain") << c.name;

        TempDir wrong;
        EXPECT_EQ(run_request(extraction(path, "egg", wrong.path(), {0}, "비밀 passwort")).status, 10) << c.name;
        EXPECT_EQ(run_request(extraction(path, "egg", wrong.path(), {0})).status, 10) << c.name;
        EXPECT_FALSE(exists(wrong / "0")) << c.name;

        if (c.has_code) {
            // A damaged authentication code stops the entry before any of it is written.
            a.entries[0].encryption.tamper_code = true;
            const std::string tampered = save(dir, "tampered.egg", w::write(a));
            TempDir none;
            // The password is right here, yet the status is the one for a wrong password: damage
            // to the code is reported in the same way.
            EXPECT_EQ(run_request(extraction(tampered, "egg", none.path(), {0}, "비밀 password")).status, 10) << c.name;
            EXPECT_FALSE(exists(none / "0")) << c.name;
        }
    }
}

TEST(EggWriterArchives, SolidArchives) {
    struct Case {
        std::uint8_t method;
        w::LzmaOptions lzma;
        w::Cipher cipher;
    };
    // The cases cover the stream with and without LZMA end markers, a dictionary much larger than
    // the data, and encryption beneath both a compressed and a stored stream.
    const Case cases[] = {
        {w::deflate, {}, w::Cipher::none},
        {w::bzip2, {}, w::Cipher::none},
        {w::lzma, {64u << 20, false}, w::Cipher::none},
        {w::lzma, {1 << 16, true}, w::Cipher::aes256},
        {w::store, {}, w::Cipher::zip_crypto},
    };
    for (const auto& c : cases) {
        w::Archive a;
        a.solid = true;
        a.solid_method = c.method;
        a.solid_lzma = c.lzma;
        // "one" is cut into five blocks (four of 7,000 bytes and one of 2,000) and "dir/two" into
        // three. The store method given here does not matter, because solid_method applies to the
        // whole stream.
        a.entries = {w::file("one", text(30000), w::store, 7000), w::folder("dir/"),
                     w::file("dir/two", text(20000, 1), w::store, 9000), w::file("three", "3")};
        for (auto& e : a.entries) {
            // Folders have no blocks and so nothing to encrypt.
            if (e.blocks.empty()) continue;
            e.encryption.cipher = c.cipher;
            e.encryption.password = "pw";
        }
        TempDir dir, out;
        const std::string path = save(dir, "solid.egg", w::write(a));
        // Entry 2 lies behind entry 0 in the common stream, so the decoder must run through the
        // first to reach it. The password is sent in the unencrypted cases too and must do no harm
        // there.
        auto r = run_request(extraction(path, "egg", out.path(), {0, 2}, "pw"));
        ASSERT_EQ(r.status, 0) << int(c.method);
        EXPECT_EQ(files_in(out.path()), (std::vector<std::string>{"0", "2"})) << int(c.method);
        EXPECT_TRUE(read_file(out / "0") == text(30000)) << int(c.method);
        EXPECT_TRUE(read_file(out / "2") == text(20000, 1)) << int(c.method);

        // A block sum that does not match removes what was written.
        a.entries[2].blocks[1].crc = 0xDEAD;
        const std::string bad = save(dir, "bad.egg", w::write(a));
        TempDir none;
        EXPECT_EQ(run_request(extraction(bad, "egg", none.path(), {0, 2}, "pw")).status, 2) << int(c.method);
        // Entry 0 was intact, but its output goes as well: in a solid archive one failure removes
        // the results of the whole request. In archives that are not solid, entries finished
        // earlier stay.
        EXPECT_TRUE(files_in(none.path()).empty()) << int(c.method);
    }
}

// The archive body split at entry boundaries: volume i holds entry i (the
// last one also the end marker).
std::vector<std::size_t> entry_sizes(const w::Archive& a) {
    // The baseline is the archive without entries and without its end marker. Leaving the marker
    // in would count it as part of what precedes the first entry.
    w::Archive empty = a;
    empty.entries.clear();
    empty.end_marker = false;
    std::vector<std::size_t> sizes;
    std::size_t before = w::write(empty).size();
    w::Archive growing = empty;
    // Writes the archive again with one more entry each time and takes the growth as that entry's
    // size. This measures header and data together without knowing the layout.
    for (const auto& e : a.entries) {
        growing.entries.push_back(e);
        const std::size_t now = w::write(growing).size();
        sizes.push_back(now - before);
        before = now;
    }
    return sizes;
}

TEST(EggWriterArchives, VolumeSets) {
    w::Archive a;
    a.entries = {w::file("first", text(5000), w::deflate), w::file("second", text(9000, 1), w::lzma, 4000),
                 w::file("third", text(3000, 2), w::bzip2)};
    const std::vector<std::uint32_t> ids = {0x1000, 0x2000, 0x3000};
    TempDir dir;
    // Volume names carry no meaning; only the header ids chain them.
    const char* names[] = {"set.egg", "zz-b.vol", "aa-c.vol"};
    const auto volumes = w::write_volumes(a, entry_sizes(a), ids);
    for (std::size_t i = 0; i < volumes.size(); ++i) save(dir, names[i], volumes[i]);

    const auto items = list(dir / "set.egg", "egg");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].name, "third");
    TempDir out;
    ASSERT_EQ(run_request(extraction(dir / "set.egg", "egg", out.path(), {0, 1, 2})).status, 0);
    EXPECT_TRUE(read_file(out / "1") == text(9000, 1));
    EXPECT_TRUE(read_file(out / "2") == text(3000, 2));

    // From a later volume the set starts there; the last one is read alone.
    const auto from_second = list(dir / "zz-b.vol", "egg");
    // Entries are numbered within what was opened: from the second volume on, "second" is index 0
    // and "first" does not exist.
    ASSERT_EQ(from_second.size(), 2u);
    EXPECT_EQ(from_second[0].name, "second");
    const auto last = list(dir / "aa-c.vol", "egg");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].name, "third");

    // Blocks that run across volume ends.
    TempDir split;
    // Two sizes for three volumes, with the remainder going to the last. The cuts ignore the entry
    // boundaries, so the decoders must get their input across files.
    const auto uneven = w::write_volumes(a, {1000, 3000}, ids);
    for (std::size_t i = 0; i < uneven.size(); ++i) save(split, names[i], uneven[i]);
    TempDir out2;
    ASSERT_EQ(run_request(extraction(split / "set.egg", "egg", out2.path(), {0, 1, 2})).status, 0);
    EXPECT_TRUE(read_file(out2 / "0") == text(5000));
    EXPECT_TRUE(read_file(out2 / "1") == text(9000, 1));

    // A missing volume is the volume status.
    std::filesystem::remove(split / names[2]);
    // Listing alone fails already, since the whole chain is joined before any entry is read.
    auto missing = run_request(request(split / "set.egg", "egg"));
    EXPECT_EQ(missing.status, 11);
    EXPECT_EQ(missing.out, "");
}

// ---------------------------------------------------------------------------
// The engine's EGG rules

TEST(EggEngine, ListingFields) {
    w::Archive a;
    a.entries = {w::folder("dir\\"), w::file("dir\\a.txt", text(3000), w::deflate, 1000), w::file("empty", "")};
    TempDir dir;
    const auto items = list(save(dir, "l.egg", w::write(a)), "egg");
    // The size covers all three blocks, but the CRC is that of the first 1,000 bytes. Backslashes
    // in stored names are listed as slashes.
    const std::vector<Item> expected = {
        {"dir/", 0, 0, true, false, false},
        {"dir/a.txt", 3000, w::crc32_of(text(3000).substr(0, 1000)), false, false, false},
        {"empty", 0, 0, false, false, false},
    };
    EXPECT_EQ(items, expected);
}

TEST(EggEngine, EntriesLandAtTheirIndexNeverAtTheirName) {
    w::Archive a;
    a.entries = {w::file("../escape", "one"), w::file("/abs/path", "two"), w::folder("d/"), w::file("d/x", "three")};
    TempDir dir;
    const std::string path = save(dir, "names.egg", w::write(a));
    testsupport::make_dirs(dir / "work/out");
    // The output folder is relative and is resolved against the working directory that the engine
    // is started in.
    auto r = run_request(extraction(path, "egg", "out", {0, 1, 3}), in_dir(dir / "work"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(files_in(dir / "work/out"), (std::vector<std::string>{"0", "1", "3"}));
    EXPECT_EQ(read_file(dir / "work/out/3"), "three");
    // "../escape" would have landed right here, next to "out".
    EXPECT_EQ(files_in(dir / "work"), (std::vector<std::string>{"out"}));
}

TEST(EggEngine, OneEncryptedEntryLocksTheArchive) {
    w::Archive a;
    a.entries = {w::file("plain-1", "p1", w::deflate), w::file("secret", "s", w::deflate),
                 w::file("plain-2", "p2", w::deflate)};
    a.entries[1].encryption.cipher = w::Cipher::aes128;
    a.entries[1].encryption.password = "pw";
    TempDir dir;
    const std::string path = save(dir, "one.egg", w::write(a));
    const auto items = list(path, "egg");
    ASSERT_EQ(items.size(), 3u);
    for (const auto& item : items) EXPECT_TRUE(item.locked) << item.name;

    // Neither choosing just an unencrypted entry nor choosing nothing gets round the password, and
    // an empty password counts as none.
    for (const std::set<std::uint64_t>& ids : {std::set<std::uint64_t>{0}, std::set<std::uint64_t>{}}) {
        for (std::optional<std::string> password : {std::optional<std::string>(), std::optional<std::string>("")}) {
            TempDir out;
            auto r = run_request(extraction(path, "egg", out.path(), ids, password));
            EXPECT_EQ(r.status, 10);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(files_in(out.path()).empty());
        }
    }
    TempDir out;
    // Once a password is given, the unencrypted entries extract as usual.
    ASSERT_EQ(run_request(extraction(path, "egg", out.path(), {0, 2}, "pw")).status, 0);
    EXPECT_EQ(read_file(out / "2"), "p2");
}

TEST(EggEngine, IdsThatMatchNothingFailAfterTheOthers) {
    w::Archive a;
    a.entries = {w::file("a", "A"), w::file("b", "B", w::deflate), w::file("c", "C")};
    TempDir dir, out;
    const std::string path = save(dir, "three.egg", w::write(a));
    // ALZ passes over an id that matches nothing. Here it fails the request with status 2 and no
    // listing, but the file already extracted for id 1 stays.
    auto r = run_request(extraction(path, "egg", out.path(), {1, 99}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files_in(out.path()), (std::vector<std::string>{"1"}));
    EXPECT_EQ(read_file(out / "1"), "B");
}

TEST(EggEngine, IdsWithoutOutputOnlyList) {
    w::Archive a;
    a.entries = {w::file("a", "A"), w::file("b", "B")};
    a.entries[1].encryption.cipher = w::Cipher::zip_crypto;
    a.entries[1].encryption.password = "pw";
    TempDir dir, cwd;
    const std::string path = save(dir, "two.egg", w::write(a));
    auto listing = run_request(request(path, "egg"));
    ASSERT_EQ(listing.status, 0);
    // The request is built as raw JSON and the path goes in without escaping, so it must hold no
    // quotes or backslashes.
    auto r = run_engine(R"({"path":")" + path + R"(","format":"egg","ids":[0,1]})", in_dir(cwd.path()));
    EXPECT_EQ(r.status, 0);
    // Entry 1 is encrypted and no password is given, yet the status is 0: without an output folder
    // nothing is extracted, and listing needs no password.
    EXPECT_EQ(r.out, listing.out);
    EXPECT_TRUE(files_in(cwd.path()).empty());
}

TEST(EggEngine, UnsupportedFeatures) {
    TempDir dir;
    // Encryption method 3 is refused while the headers are read.
    w::Archive enc;
    enc.entries = {w::file("a", "A")};
    // Hand-made encryption field: the method byte, then 16 filler bytes. The status comes from a
    // plain listing, so even the names of such an archive cannot be read.
    enc.entries[0].raw_subheaders = {w::extra(w::signature::encryption, std::string("\x03", 1) + std::string(16, 'k'))};
    const std::string enc_path = save(dir, "enc3.egg", w::write(enc));
    EXPECT_EQ(run_request(request(enc_path, "egg")).status, 14);

    // Compression method 5 lists, and fails when extracted.
    w::Archive method;
    method.entries = {w::file("a", "A"), w::file("b", "B")};
    method.entries[1].blocks[0].method = 5;
    // Gives the stored bytes directly, since method 5 is none of those that the writer is asked to
    // compress with elsewhere.
    method.entries[1].blocks[0].stored = "B";
    const std::string method_path = save(dir, "m5.egg", w::write(method));
    EXPECT_EQ(run_request(request(method_path, "egg")).status, 0);
    TempDir out;
    EXPECT_EQ(run_request(extraction(method_path, "egg", out.path(), {0, 1})).status, 14);
    // Entries are extracted in order, so entry 0 is finished before entry 1 fails, and it is kept.
    EXPECT_EQ(files_in(out.path()), (std::vector<std::string>{"0"}));
}

TEST(EggEngine, DamageAndFullDisks) {
    TempDir dir;
    EXPECT_EQ(run_request(request(save(dir, "not.egg", "PK\x03\x04 not an egg"), "egg")).status, 2);
    // A missing first file gets the general status 2, unlike a missing later volume of a set,
    // which gets 11.
    EXPECT_EQ(run_request(request(dir / "missing.egg", "egg")).status, 2);

    w::Archive a;
    // Three blocks of 1 MiB against a file system of 1 MiB: the space runs out partway through the
    // entry, and what was written must be removed.
    a.entries = {w::file("big", text(3 << 20), w::deflate, 1 << 20)};
    const std::string path = save(dir, "big.egg", w::write(a));
    testsupport::SmallFs small(1 << 20);
    // The skip comes after the two checks above, so those still run where nothing can be mounted.
    if (!small.ok()) GTEST_SKIP() << "cannot mount a small file system here";
    auto r = run_request(extraction(path, "egg", small.path(), {0}));
    EXPECT_EQ(r.status, 13);
    EXPECT_FALSE(exists(small.path() + "/0"));
}

}  // namespace
