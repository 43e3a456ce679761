// Pack requests: archives the engine writes pass 7zz's test with the
// password and extract byte-identical, their raw headers show AE-2 with the
// fixed date, host and modes, each pack draws fresh salts, large files
// deflated in blocks read back whole through 7zz, bsdtar and the engine, and
// every refusal ends with its status without touching what is at "path".
#include "engine_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace enginetest;
using testsupport::TempDir;

namespace {

// The size is only what the request declares. It isn't measured from the source, so Refusals can
// pass a figure that disagrees with the file on disk.
nlohmann::json input(const std::string& source, const std::string& name, std::uint64_t size, bool folder) {
    return {{"source", source}, {"name", name}, {"size", size}, {"folder", folder}};
}

// With nullopt the "password" key is left out altogether, while an empty string is still sent as a
// key. Refusals tells these two requests apart, so both must stay expressible.
nlohmann::json pack(const std::string& path, const nlohmann::json& inputs, std::optional<std::string> password) {
    nlohmann::json r = {{"path", path}, {"format", "zip"}, {"inputs", inputs}};
    if (password) r["password"] = *password;
    return r;
}

// Files declared above 16 MiB are deflated in blocks on several threads.
constexpr std::size_t kLarge = (std::size_t{16} << 20) + 1;

// The position of a Source is its identity: sources[i] matches inputs[i], the disk file src<i>,
// the i-th archive entry and, after extraction by the engine, the output file named i.
struct Source {
    std::string name;  // entry name
    std::string data;
    bool folder;
};

// Fixture for the tests that share one small tree. Each test gets its own TempDir and builds its
// archives through packed(), so a new kind of entry added to sources is checked by all of the
// tests that loop over it.
class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mix is deliberate: data that deflate well (50,004 bytes, nearly all 'a'), no data at
        // all, random data that hardly shrink, names with and without non-ASCII bytes, and a
        // folder whose name lacks the final slash.
        sources = {
            {"folder/", "", true},
            {"folder/a.txt", std::string(50000, 'a') + "end\n", false},
            {"empty.txt", "", false},
            {"한글 폴더/", "", true},
            {"한글 폴더/노트.txt", "한글 내용\n", false},
            {"random.bin", pseudo_random(1 << 20, 7), false},
            {"plain", "", true},  // gets a '/'
        };
        // A folder gets a source path too, but nothing is created there. The packs still have to
        // succeed, so the engine must not need a folder's source to exist.
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const std::string path = dir / ("src" + std::to_string(i));
            if (!sources[i].folder) testsupport::write_file(path, sources[i].data);
            inputs.push_back(input(path, sources[i].name, sources[i].data.size(), sources[i].folder));
        }
    }

    // Packs the shared inputs and returns the archive's path. The checks are EXPECT because ASSERT
    // needs a void function, so the path comes back even after a failed pack and the caller's own
    // checks then fail as well.
    std::string packed(const std::string& name) {
        const std::string path = dir / name;
        auto r = run_request(pack(path, inputs, "비밀 secret"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "[]");
        EXPECT_EQ(r.err, "");
        return path;
    }

    TempDir dir;
    std::vector<Source> sources;
    nlohmann::json inputs = nlohmann::json::array();
};

TEST_F(PackTest, SevenZipTestsAndExtractsIt) {
    REQUIRE_TOOL("7zz");
    const std::string archive = packed("out.zip");
    auto t = testsupport::run({"7zz", "t", "-bd", "-p비밀 secret", archive});
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("Everything is Ok"), std::string::npos) << t.out;
    // Without this check an archive written unencrypted would pass the test above, since a
    // password that isn't needed does no harm.
    auto wrong = testsupport::run({"7zz", "t", "-bd", "-pwrong", archive});
    EXPECT_NE(wrong.status, 0);

    TempDir x;
    ASSERT_EQ(testsupport::run({"7zz", "x", "-bd", "-y", "-p비밀 secret", "-o" + x.path(), archive}).status, 0);
    // 7zz restores real names, so entries are looked up by name here, whereas the engine's
    // extraction names its files by index. Folders have no data to compare and are checked for
    // being directories.
    for (const Source& s : sources) {
        if (s.folder)
            EXPECT_TRUE(std::filesystem::is_directory(x / s.name)) << s.name;
        else
            EXPECT_EQ(testsupport::read_file(x / s.name), s.data) << s.name;
    }
}

TEST_F(PackTest, EngineListsAndExtractsItInInputOrder) {
    const std::string archive = packed("out.zip");
    auto items = list(archive, "zip");
    ASSERT_EQ(items.size(), sources.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Source& s = sources[i];
        // "plain" went in without a slash and must be listed as "plain/", while "folder/" must not
        // gain a second one.
        const std::string name = s.folder && !s.name.ends_with('/') ? s.name + "/" : s.name;
        // AE-2 stores no CRC-32; folders are plain.
        EXPECT_EQ(items[i], (Item{name, s.data.size(), 0, s.folder, !s.folder, false})) << i;
    }
    TempDir out;
    std::set<std::uint64_t> ids;
    // Every index is requested, folders included. Only the files are read back below, because a
    // folder has no data to compare.
    for (std::size_t i = 0; i < items.size(); ++i) ids.insert(i);
    auto r = run_request(extraction(archive, "zip", out.path(), ids, "비밀 secret"));
    ASSERT_EQ(r.status, 0);
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (!sources[i].folder) {
            EXPECT_EQ(testsupport::read_file(out / std::to_string(i)), sources[i].data) << i;
        }
}

// The headers as python3 sees them, one line per entry, plus the salt of
// each file entry so that two packs can be compared.
const char* kHeaderDump = R"(
import struct, sys, zipfile
p = sys.argv[1]
d = open(p, 'rb').read()
for i in zipfile.ZipFile(p).infolist():
    o = i.header_offset
    (sig, need, flags, method, time, date, crc, csize, usize, n, e) = struct.unpack_from('<IHHHHHIIIHH', d, o)
    local_extra = d[o + 30 + n:o + 30 + n + e]
    salt = d[o + 30 + n + e:o + 30 + n + e + 16].hex() if method == 99 else '-'
    print(i.filename, i.create_system, hex(i.external_attr >> 16), hex(i.flag_bits), i.compress_type, hex(i.CRC),
          i.date_time == (1980, 1, 1, 0, 0, 0), hex(date), hex(time), crc, method, flags == i.flag_bits,
          i.extra.hex(), local_extra.hex(), i.file_size, salt, sep='|')
)";

// Runs kHeaderDump and splits its output into one row per entry, in central directory order. The
// callers address fields by position, so a change to the script's print order has to be followed
// in their indexes. An entry name holding '|' or a line break would shift the fields, so sources
// must not use one.
std::vector<std::vector<std::string>> dump_headers(const std::string& archive) {
    auto r = testsupport::run({"python3", "-c", kHeaderDump, archive});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t at = 0, bar;
        // Empty fields are kept: "a||b" yields "a", "" and "b". A folder's empty extra fields rely
        // on this to hold their places.
        while ((bar = line.find('|', at)) != std::string::npos) {
            fields.push_back(line.substr(at, bar - at));
            at = bar + 1;
        }
        // The last field, the salt, has no bar after it, so the loop leaves it over.
        fields.push_back(line.substr(at));
        rows.push_back(fields);
    }
    return rows;
}

TEST_F(PackTest, RawHeadersShowAe2DateHostAndModes) {
    REQUIRE_TOOL("python3");
    const auto rows = dump_headers(packed("out.zip"));
    ASSERT_EQ(rows.size(), sources.size());
    // Vendor version 2, "AE", strength 3, actual method 8 (Deflate).
    const std::string aes_extra = "0199070002004145030800";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& f = rows[i];
        // The checks below index into the row without bounds checks, so a row of the wrong length
        // has to end the test here.
        ASSERT_EQ(f.size(), 16u);
        const bool folder = sources[i].folder;
        // The cast matters where char is signed: the byte 0xED would then be -19 and never reach
        // 0x80, and the Korean names would count as ASCII.
        const bool non_ascii = std::any_of(sources[i].name.begin(), sources[i].name.end(),
                                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        SCOPED_TRACE(f[0]);
        EXPECT_EQ(f[1], "3");                                       // Unix host
        EXPECT_EQ(f[2], folder ? "0x41ed" : "0x81a4");              // 0o40755, 0o100644
        // Base 16 accepts the "0x" prefix that python's hex() prints.
        const unsigned flags = std::stoul(f[3], nullptr, 16);
        EXPECT_EQ((flags & 1) != 0, !folder);                       // encrypted
        EXPECT_EQ((flags & 0x800) != 0, non_ascii);                 // UTF-8 exactly when needed
        // Method 99 only marks an entry as AES encrypted. The real compression method sits in the
        // extra field checked below.
        EXPECT_EQ(f[4], folder ? "0" : "99");
        EXPECT_EQ(f[5], "0x0");                                     // no CRC-32
        EXPECT_EQ(f[6], "True");
        // A DOS date is (year - 1980) * 512 + month * 32 + day, so 1 January 1980 gives 0 + 32 + 1
        // = 33 = 0x21.
        EXPECT_EQ(f[7], "0x21");
        EXPECT_EQ(f[8], "0x0");
        EXPECT_EQ(f[9], "0");                                       // local CRC-32
        EXPECT_EQ(f[10], folder ? "0" : "99");                      // local method
        EXPECT_EQ(f[11], "True");                                   // same flags in both headers
        EXPECT_EQ(f[12], folder ? "" : aes_extra);
        EXPECT_EQ(f[13], folder ? "" : aes_extra);
    }
}

// The set drops duplicates, so it reaches the full count only if no salt repeats, neither within
// one pack nor across the two. With four files in sources that means eight distinct salts; the
// empty file needs one as well.
TEST_F(PackTest, TwoPacksDrawDifferentSalts) {
    REQUIRE_TOOL("python3");
    const auto first = dump_headers(packed("one.zip"));
    const auto second = dump_headers(packed("two.zip"));
    ASSERT_EQ(first.size(), second.size());
    std::set<std::string> salts;
    std::size_t files = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (sources[i].folder) continue;
        files += 2;
        salts.insert(first[i][15]);
        salts.insert(second[i][15]);
        // AES strength 3 takes a 16-byte salt, which is 32 hex digits. A truncated read at the end
        // of the archive would show up here.
        EXPECT_EQ(first[i][15].size(), 32u);
    }
    EXPECT_EQ(salts.size(), files);
    EXPECT_NE(testsupport::read_file(dir / "one.zip"), testsupport::read_file(dir / "two.zip"));
}

TEST_F(PackTest, Refusals) {
    testsupport::write_file(dir / "five", "12345");
    testsupport::write_file(dir / "large", std::string(kLarge, 'l'));
    testsupport::write_file(dir / "taken.zip", "already here");
    const auto folder_only = nlohmann::json::array({input("", "f/", 0, true)});
    // One 5-byte file serves several cases: declared as 5 it is valid, as 4 it is too long and as
    // 6 too short.
    const auto five = [&](std::uint64_t size) { return nlohmann::json::array({input(dir / "five", "five", size, false)}); };
    // Each case states the request and the one status it must end with. Where a request has two
    // faults the status also fixes the order of the checks: with no password and no inputs it is
    // 10, and only with a password does the empty list give 12.
    struct Case {
        const char* what;
        std::string path;
        nlohmann::json inputs;
        std::optional<std::string> password;
        int status;
    };
    const Case cases[] = {
        {"no password", dir / "a.zip", five(5), std::nullopt, 10},
        {"empty password", dir / "a.zip", five(5), "", 10},
        {"password checked before inputs", dir / "a.zip", nlohmann::json::array(), std::nullopt, 10},
        {"folders only", dir / "a.zip", folder_only, "pw", 12},
        {"no inputs", dir / "a.zip", nlohmann::json::array(), "pw", 12},
        {"path exists", dir / "taken.zip", five(5), "pw", 2},
        {"folder of path missing", dir / "no/such/a.zip", five(5), "pw", 2},
        {"source longer than its size", dir / "long.zip", five(4), "pw", 2},
        {"source shorter than its size", dir / "short.zip", five(6), "pw", 2},
        {"source missing", dir / "missing.zip", nlohmann::json::array({input(dir / "nope", "n", 1, false)}), "pw", 2},
        // Declared large enough to be read in blocks.
        {"large source shorter than its size", dir / "large-short.zip", five(kLarge), "pw", 2},
        {"large source longer than its size", dir / "large-long.zip",
         nlohmann::json::array({input(dir / "large", "large", kLarge - 1, false)}), "pw", 2},
        {"large source missing", dir / "large-missing.zip",
         nlohmann::json::array({input(dir / "nope", "n", kLarge, false)}), "pw", 2},
    };
    for (const Case& c : cases) {
        auto r = run_request(pack(c.path, c.inputs, c.password));
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        // Nothing is created before the password and the inputs are checked.
        if (c.status == 10 || c.status == 12) {
            // Several cases share a.zip, which works because none of them may create it. A
            // leftover from one would also turn up in the next.
            EXPECT_FALSE(testsupport::exists(c.path)) << c.what;
        }
    }
    // Checked after all cases have run: the refusal for an existing path must leave that file's
    // content alone, not just return 2.
    EXPECT_EQ(testsupport::read_file(dir / "taken.zip"), "already here");
}

// Large files, deflated in blocks that workers compress side by side, join
// small ones sealed ahead of the writer: the archive lists in input order,
// and 7zz, bsdtar and the engine itself read every byte back.
TEST(PackLargeTest, LargeFilesInBlocksAmongSmallOnes) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    std::string text;
    while (text.size() < kLarge + 3'000'000) text += "line " + std::to_string(text.size() % 10007) + " of a large log\n";
    // The text is at least 19,777,217 bytes long, so the 17 MiB cut for exact.log is a full one
    // and still above kLarge. noise.bin covers blocks that hardly compress, and the two small
    // files show that order holds on both sides of the large ones.
    const std::vector<std::pair<std::string, std::string>> files{
        {"a.txt", "small before"},
        {"large.log", text},
        {"exact.log", text.substr(0, std::size_t{17} << 20)},  // a whole number of blocks
        {"noise.bin", pseudo_random(kLarge + 100, 9)},
        {"z.txt", "small after"},
    };
    nlohmann::json inputs = nlohmann::json::array();
    for (std::size_t i = 0; i < files.size(); ++i) {
        testsupport::write_file(dir / ("src" + std::to_string(i)), files[i].second);
        inputs.push_back(input(dir / ("src" + std::to_string(i)), files[i].first, files[i].second.size(), false));
    }
    auto r = run_request(pack(dir / "large.zip", inputs, "pw"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto t = testsupport::run({"7zz", "t", "-bd", "-ppw", dir / "large.zip"});
    EXPECT_EQ(t.status, 0) << t.out;

    auto items = list(dir / "large.zip", "zip");
    ASSERT_EQ(items.size(), files.size());
    std::set<std::uint64_t> ids;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(items[i].name, files[i].first);
        // The listed size must be that of the whole file, however many blocks it was deflated in.
        EXPECT_EQ(items[i].size, files[i].second.size());
        ids.insert(i);
    }
    TempDir out;
    ASSERT_EQ(run_request(extraction(dir / "large.zip", "zip", out.path(), ids, "pw")).status, 0);
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_TRUE(testsupport::read_file(out / std::to_string(i)) == files[i].second) << files[i].first;

    // Asked for only here, so the 7zz and engine checks above have already run when bsdtar is
    // absent.
    REQUIRE_TOOL("bsdtar");
    for (const auto& [name, data] : files) {
        auto x = testsupport::run({"bsdtar", "-xOf", dir / "large.zip", "--passphrase", "pw", name});
        EXPECT_EQ(x.status, 0) << name << x.err;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing many megabytes of data,
        // which EXPECT_EQ would do.
        EXPECT_TRUE(x.out == data) << name;
    }
}

// A full disk fails the pack with its status whether the writer met it with
// bytes a worker sealed, bytes it sealed itself or a large file's blocks.
TEST(PackLargeTest, FullDiskIs13WhateverWritesTheBytes) {
    // Only the archive goes onto this 1 MiB file system. The sources stay in an ordinary TempDir,
    // so the full disk is met by the pack and not by the test's own setup.
    testsupport::SmallFs fs(1 << 20);
    if (!fs.ok()) GTEST_SKIP() << "cannot mount a small file system here";
    TempDir dir;
    // Random data hardly deflate, so the output is sure to outgrow the disk. Compressible text of
    // the same length might fit and let the pack succeed.
    testsupport::write_file(dir / "large", pseudo_random(kLarge, 11));
    testsupport::write_file(dir / "small", pseudo_random(64 * 1024, 12));
    nlohmann::json many = nlohmann::json::array();
    // The same source is packed 40 times under different names: 40 * 64 KiB = 2.5 MiB, well past
    // the 1 MiB available, though each file alone would fit.
    for (int i = 0; i < 40; ++i) many.push_back(input(dir / "small", "s" + std::to_string(i), 64 * 1024, false));
    const std::pair<const char*, nlohmann::json> cases[] = {
        {"a large file", nlohmann::json::array({input(dir / "large", "large", kLarge, false)})},
        {"many small files", many},
    };
    for (const auto& [what, inputs] : cases) {
        // Both cases use the same path, hence the unlink at the end of the loop: a partial archive
        // left there would make the next request fail with 2 for an existing path, or start on a
        // disk already full.
        const std::string path = fs.path() + "/full.zip";
        auto r = run_request(pack(path, inputs, "pw"));
        EXPECT_EQ(r.status, 13) << what;
        EXPECT_EQ(r.out, "") << what;
        ::unlink(path.c_str());
    }
}

TEST(PackZip64Test, ManyEntriesGetZip64EndRecords) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    testsupport::write_file(dir / "f", "last");
    nlohmann::json inputs = nlohmann::json::array();
    // The classic end record counts entries in 16 bits, at most 65,535, so 70,000 folders force
    // the ZIP64 records. Folders keep this cheap, as they need no source files.
    constexpr std::size_t kFolders = 70000;
    for (std::size_t i = 0; i < kFolders; ++i) inputs.push_back(input("", "d" + std::to_string(i) + "/", 0, true));
    // Placed last so that its index, 70,000, lies beyond the 16-bit range too. Listing and
    // extracting it shows that the reader gets past the old limit.
    inputs.push_back(input(dir / "f", "f", 4, false));
    auto r = run_request(pack(dir / "many.zip", inputs, "pw"));
    ASSERT_EQ(r.status, 0);
    auto t = testsupport::run({"7zz", "t", "-bd", "-ppw", dir / "many.zip"});
    // The output is cut because 7zz may have something to say about each of the many entries.
    EXPECT_EQ(t.status, 0) << t.out.substr(0, 2000);
    auto items = list(dir / "many.zip", "zip");
    ASSERT_EQ(items.size(), kFolders + 1);
    EXPECT_EQ(items.back(), (Item{"f", 4, 0, false, true, false}));
    TempDir out;
    // The output file is named after the entry's index, so "f" arrives as "70000".
    auto x = run_request(extraction(dir / "many.zip", "zip", out.path(), {kFolders}, "pw"));
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(testsupport::read_file(out / std::to_string(kFolders)), "last");
}

}  // namespace
