// ALZ through the engine: the listing's fields, extraction to <output>/<index>
// whatever the stored name, and the exit status of every failure the reader
// can give (missing or wrong password 10, truncated 11, unknown method 14).
#include "engine_support.hpp"
#include "support/alz_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

// Test entries are written with designated initialisers that leave the rest default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace enginetest;
using testsupport::TempDir;
using testsupport::exists;
using testsupport::read_file;
namespace w = testsupport::alzw;

namespace {

// Repeating numbered lines that compress well, cut to exactly n bytes.
std::string text(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; out.size() < n; ++i) out += "line " + std::to_string(i % 97) + "\n";
    out.resize(n);
    return out;
}

// The position in this list is the entry's id in the requests and the name of its output file, so
// inserting an entry shifts the numbers that the tests use. Passwords are UTF-8 here.
std::vector<w::Entry> sample_entries() {
    return {
        {.name = "docs", .folder = true},                                               // 0
        {.name = w::cp949("docs\\한글.txt"), .data = "Korean name"},                   // 1
        {.name = "deflated.txt", .data = text(50'000), .method = w::Method::Deflate},   // 2
        {.name = "../x", .data = "escapes nowhere"},                                    // 3
        {.name = "locked.bin", .data = text(3000), .method = w::Method::Deflate, .password = "암호"},  // 4
        {.name = "dlz.bin", .data = w::false_marker_data(20'000), .method = w::Method::Bzip2, .block = 9000},  // 5
    };
}

std::string write(const TempDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir / name;
    testsupport::write_file(path, bytes);
    return path;
}

std::string password_bytes(const std::string& utf8) { return w::cp949(utf8); }

// Archives are written with the password in CP949, while the requests pass it as UTF-8, so a match
// shows that the engine converts it. The list is taken by value, which leaves the caller's entries
// alone.
std::vector<w::Entry> with_cp949_passwords(std::vector<w::Entry> entries) {
    for (auto& e : entries)
        if (e.password) e.password = password_bytes(*e.password);
    return entries;
}

}  // namespace

TEST(EngineAlz, ListsEveryEntry) {
    TempDir dir;
    const auto entries = with_cp949_passwords(sample_entries());
    const std::string path = write(dir, "a.alz", w::archive(entries));
    // Backslashes in stored names are listed as slashes, but "../x" is listed unchanged. Just the
    // entry that has a password is marked as locked, and its CRC is still that of the plain data.
    const std::vector<Item> expected = {
        {"docs", 0, 0, true, false, false},
        {"docs/한글.txt", 11, w::crc32("Korean name"), false, false, false},
        {"deflated.txt", 50'000, w::crc32(entries[2].data), false, false, false},
        {"../x", 15, w::crc32("escapes nowhere"), false, false, false},
        {"locked.bin", 3000, w::crc32(entries[4].data), false, true, false},
        {"dlz.bin", 20'000, w::crc32(entries[5].data), false, false, false},
    };
    EXPECT_EQ(list(path, "alz"), expected);
}

TEST(EngineAlz, ExtractsByIndexWhateverTheStoredName) {
    TempDir dir;
    const auto entries = with_cp949_passwords(sample_entries());
    const std::string path = write(dir, "a.alz", w::archive(entries));
    const std::string out = dir / "out";
    testsupport::make_dirs(out);
    // 0 is a folder and 99 matches nothing: both are passed over.
    auto r = run_request(extraction(path, "alz", out, {0, 1, 2, 3, 4, 5, 99}, "암호"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, run_request(request(path, "alz")).out);  // the answer is the whole listing

    // The set is compared as a whole, so an output for the folder or for id 99 would fail the test
    // as surely as a missing file.
    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(out)) files.insert(e.path().filename());
    EXPECT_EQ(files, (std::set<std::string>{"1", "2", "3", "4", "5"}));
    for (int i : {1, 2, 3, 4, 5}) EXPECT_EQ(read_file(out + "/" + std::to_string(i)), entries[i].data) << i;
    // This is where "../x" would land if the stored name were joined to the output folder.
    EXPECT_FALSE(exists(dir / "x"));
}

TEST(EngineAlz, ExitStatuses) {
    // Archives with a single entry, so the output of every case that writes could only be "0".
    const std::string plain = w::archive({{.name = "a", .data = "plain"}});
    const std::string locked = w::archive({{.name = "a", .data = "secret", .password = "pw"}});
    struct Case {
        const char* what;
        std::string archive;
        // An empty set asks for no entry. A locked entry that is not chosen then needs no password
        // and the status is 0, unlike EGG, where one encrypted entry locks the whole archive.
        std::set<std::uint64_t> ids;
        std::optional<std::string> password;
        int status;
    };
    // An empty password counts as none. A wrong checksum and data longer than the declared size
    // both give the general status 2, while archives that end too early, even an empty file, give
    // 11.
    const Case cases[] = {
        {"locked entry, no password", locked, {0}, std::nullopt, 10},
        {"locked entry, empty password", locked, {0}, "", 10},
        {"wrong password", locked, {0}, "px", 10},
        {"right password", locked, {0}, "pw", 0},
        {"locked entry not chosen", locked, {}, std::nullopt, 0},
        {"unknown method", w::archive({{.name = "a", .data = "x", .method_byte = 5}}), {0}, std::nullopt, 14},
        {"CRC mismatch", w::archive({{.name = "a", .data = "x", .crc = 1}}), {0}, std::nullopt, 2},
        {"data longer than declared", w::archive({{.name = "a", .data = "xyz", .uncompressed_size = 2}}), {0}, std::nullopt, 2},
        {"not an ALZ file", "PK\x03\x04 something else", {}, std::nullopt, 2},
        {"cut before the central part", plain.substr(0, plain.size() - 20), {}, std::nullopt, 11},
        {"cut inside an entry's header", plain.substr(0, 29), {0}, std::nullopt, 11},
        {"empty file", "", {}, std::nullopt, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = write(dir, "t.alz", c.archive);
        const std::string out = dir / "out";
        testsupport::make_dirs(out);
        auto r = run_request(extraction(path, "alz", out, c.ids, c.password));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        // On failure the listing is withheld too, even where the headers could be read and a
        // single entry failed.
        if (c.status != 0) {
            EXPECT_EQ(r.out, "");
            // A failed entry leaves no file behind.
            EXPECT_FALSE(exists(out + "/0"));
        }
    }
}

TEST(EngineAlz, ATruncatedArchiveIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string full = w::archive({{.name = "a", .data = "first"}, {.name = "b", .data = "second"}});
    // The cut falls where the central part begins, so both entries are complete. The archive is
    // still refused, because its end is missing.
    const std::string path = write(dir, "t.alz", full.substr(0, full.find("CLZ\x01")));
    const std::string out = dir / "out";
    auto listing = run_request(request(path, "alz"));
    EXPECT_EQ(listing.status, 11);
    EXPECT_EQ(listing.out, "");
    auto extracting = run_request(extraction(path, "alz", out, {0, 1}));
    EXPECT_EQ(extracting.status, 11);
    // The test never creates the output folder, so this also shows that the engine refuses the
    // archive before it makes one.
    EXPECT_FALSE(exists(out));
}

TEST(EngineAlz, VolumeSets) {
    TempDir dir;
    std::vector<w::Entry> entries;
    // Each entry is one byte longer than the one before, so data taken from the wrong entry would
    // differ.
    for (int i = 0; i < 6; ++i)
        entries.push_back({.name = "part" + std::to_string(i), .data = text(3000 + i), .method = w::Method::Deflate});
    const auto volumes = w::volumes(w::archive(entries), dir / "set", 200);
    // At least four volumes are needed so that removing one from the middle leaves others behind
    // the gap.
    ASSERT_GE(volumes.size(), 4u);
    for (const auto& [name, bytes] : volumes) testsupport::write_file(name, bytes);

    const std::string out = dir / "out";
    testsupport::make_dirs(out);
    auto r = run_request(extraction(dir / "set.alz", "alz", out, {0, 5}));
    // Entry 5 is the last one, so extracting it needs the whole chain of volumes and not just the
    // first.
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(parse_listing(r.out).size(), 6u);
    EXPECT_EQ(read_file(out + "/5"), entries[5].data);

    // A set stops at its first gap, so without its second volume the rest
    // is out of reach and the archive reads as truncated.
    std::filesystem::remove(dir / "set.a01");
    EXPECT_EQ(run_request(request(dir / "set.alz", "alz")).status, 11);
}

TEST(EngineAlz, AnArchiveThatCannotBeOpened) {
    // The path is part of the rendering, so below /Volumes the word
    // "volume" decides.
    EXPECT_EQ(run_request(request("/Volumes/Disk/missing.alz", "alz")).status, 11);
    // The same failure on a path without that word gets the general status.
    EXPECT_EQ(run_request(request("/nonexistent/missing.alz", "alz")).status, 2);
}

TEST(EngineAlz, ExtractionWithoutAnOutputWritesNothing) {
    TempDir dir;
    const std::string path = write(dir, "a.alz", w::archive({{.name = "a", .data = "x"}}));
    auto req = request(path, "alz");
    // Ids without an output folder are an error for ALZ, whereas EGG answers the same request with
    // the listing and status 0.
    req["ids"] = {0};
    // The engine runs inside the temporary folder, so a file written to the current directory by
    // mistake would be found there as "0".
    auto r = run_request(req, in_dir(dir.path()));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(dir / "0"));
}

TEST(EngineAlz, AFullDiskEndsWith13) {
    // The output needs 400,000 bytes and the file system has 65,536. The archive itself lies
    // outside it, so it is the writing that fails and not the reading.
    testsupport::SmallFs fs(64 * 1024);
    if (!fs.ok()) GTEST_SKIP() << "cannot mount a small file system here";
    TempDir dir;
    const std::string path = write(dir, "big.alz", w::archive({{.name = "big", .data = text(400'000), .method = w::Method::Deflate}}));
    auto r = run_request(extraction(path, "alz", fs.path(), {0}));
    EXPECT_EQ(r.status, 13);
    // The part that did fit must be removed again.
    EXPECT_FALSE(exists(fs.path() + "/0"));
}
