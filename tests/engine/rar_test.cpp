// RAR listing and extraction through the UnRAR library, against archives
// made at test time by rar (RAR 5) and the shared RAR 4 fixtures: listings
// equal unrar's, extracted entries are byte-identical to unrar x, and the
// password, volume, link, size and NUL rules end with the right statuses.
#include "engine_support.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace enginetest;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// The RAR tests' text: lines of "rar line <number>".
std::string rar_text(std::size_t lines) { return text_lines(lines, "rar line ", ""); }

// The RAR tests' tree, with a file two Korean folders down and a link.
SampleTree rar_tree() {
    return {.readme = rar_text(20000), .data = pseudo_random(150000, 2), .deep = rar_text(300), .link = true};
}

// unrar's own listing, every volume of a set included. A file split over
// volumes counts once, with the values of its first part but the whole
// file's CRC, which only its last part carries (the others carry the CRC of
// their packed part).
std::vector<Item> list_with_unrar(const std::string& archive, const std::string& password) {
    auto r = testsupport::run({"unrar", "lt", "-v", password.empty() ? "-p-" : "-p" + password, archive});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<Item> items;
    std::map<std::string, std::size_t> seen;
    bool keep = false;
    std::size_t part_of = 0;  // the item a later part belongs to
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        key.erase(0, key.find_first_not_of(' '));
        const std::string value = line.substr(colon + 2);
        if (key == "Name") {
            const auto found = seen.find(value);
            keep = found == seen.end();
            if (keep) {
                seen[value] = items.size();
                items.push_back(Item{.name = value});
            } else {
                part_of = found->second;
            }
        } else if (!keep) {
            if (key == "CRC32" || key == "CRC32 MAC") items[part_of].crc = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
        } else if (key == "Type") {
            items.back().folder = value == "Directory";
            items.back().skip = value != "File" && value != "Directory";
        } else if (key == "Size") {
            items.back().size = std::stoull(value);
        } else if (key == "CRC32" || key == "Pack-CRC32" || key == "CRC32 MAC") {
            items.back().crc = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
        } else if (key == "Flags") {
            items.back().locked = value.find("encrypted") != std::string::npos;
        }
    }
    return items;
}

// Extracts every entry through the engine and through unrar x and compares
// each extracted file; folders and links are never written by the engine.
void expect_extraction_equals_unrar(const std::string& archive, const std::string& password) {
    auto items = list(archive, "rar", password.empty() ? std::nullopt : std::optional(password));
    ASSERT_FALSE(items.empty());
    TempDir out, theirs;
    auto r = run_request(extraction(archive, "rar", out.path(), all_ids(items.size()),
                                    password.empty() ? std::nullopt : std::optional(password)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parse_listing(r.out), items);
    auto x = testsupport::run({"unrar", "x", "-y", "-idq", password.empty() ? "-p-" : "-p" + password, archive,
                               theirs.path() + "/"});
    ASSERT_EQ(x.status, 0) << x.out << x.err;
    std::size_t written = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string ours = out / std::to_string(i);
        if (items[i].folder || items[i].skip) {
            EXPECT_FALSE(testsupport::exists(ours)) << items[i].name;
            continue;
        }
        ++written;
        EXPECT_EQ(testsupport::read_file(ours), testsupport::read_file(theirs / items[i].name)) << items[i].name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(written));
}

struct RarArchive {
    const char* what;
    const char* switches;
    const char* password;  // "" for none
    const char* name;      // the archive (first volume) rar writes
};

void PrintTo(const RarArchive& a, std::ostream* os) { *os << a.what; }

const RarArchive kRarArchives[] = {
    {"plain", "", "", "a.rar"},
    {"stored", "-m0", "", "a.rar"},
    {"data encrypted", "-psecret", "secret", "a.rar"},
    {"headers encrypted", "-hpsecret", "secret", "a.rar"},
    {"solid", "-s", "", "a.rar"},
    {"solid and encrypted", "-s -psecret", "secret", "a.rar"},
    {"volumes", "-v200k -m0", "", "a.part1.rar"},
    {"Korean password", "-p'비밀 번호'", "비밀 번호", "a.rar"},
};

class RarToolTest : public ::testing::TestWithParam<RarArchive> {
protected:
    void SetUp() override {
        REQUIRE_TOOL("rar");
        REQUIRE_TOOL("unrar");
        make_tree(dir / "tree", rar_tree());
        auto r = testsupport::sh(std::string("rar a -idq -ol ") + GetParam().switches +
                                     " ../a.rar docs data.bin '한글 폴더' emptydir link",
                                 in_dir(dir / "tree"));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        archive = dir / GetParam().name;
        password = GetParam().password;
    }

    TempDir dir;
    std::string archive;
    std::string password;
};

TEST_P(RarToolTest, ListingEqualsUnrar) {
    auto ours = list(archive, "rar", password.empty() ? std::nullopt : std::optional(password));
    auto theirs = list_with_unrar(archive, password);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << i;
}

TEST_P(RarToolTest, ExtractionEqualsUnrar) { expect_extraction_equals_unrar(archive, password); }

INSTANTIATE_TEST_SUITE_P(Rar5, RarToolTest, ::testing::ValuesIn(kRarArchives), test_name);

struct Rar4Archive {
    const char* file;
    const char* password;
};

void PrintTo(const Rar4Archive& a, std::ostream* os) { *os << a.file; }

class Rar4Test : public ::testing::TestWithParam<Rar4Archive> {
protected:
    void SetUp() override {
        REQUIRE_TOOL("unrar");
        archive = testsupport::shared_fixtures() + "/rar4/" + GetParam().file;
        if (!testsupport::exists(archive)) GTEST_SKIP() << "no shared fixtures at " << archive;
    }
    std::string archive;
};

TEST_P(Rar4Test, ListingEqualsUnrar) {
    const std::string password = GetParam().password;
    auto ours = list(archive, "rar", password.empty() ? std::nullopt : std::optional(password));
    auto theirs = list_with_unrar(archive, password);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << i;
}

class Rar4ExtractionTest : public Rar4Test {};

TEST_P(Rar4ExtractionTest, ExtractionEqualsUnrar) { expect_extraction_equals_unrar(archive, GetParam().password); }

const Rar4Archive kRar4Archives[] = {
    {"test_read_format_rar.rar", ""},
    {"test_read_format_rar_compress_normal.rar", ""},
    {"test_read_format_rar_unicode.rar", ""},
    {"test_read_format_rar_windows.rar", ""},
    {"test_read_format_rar_encryption_data.rar", "12345678"},
    {"test_read_format_rar_encryption_header.rar", "12345678"},
};
// The volume set holds a 240 MB entry; its small entries are compared below.
const Rar4Archive kRar4VolumeSet[] = {{"test_read_format_rar_multivolume.part0001.rar", ""}};

std::string rar4_name(const ::testing::TestParamInfo<Rar4Archive>& info) {
    std::string n = info.param.file;
    return n.substr(0, n.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Rar4, Rar4Test, ::testing::ValuesIn(kRar4Archives), rar4_name);

// The small entries of the volume set, one of them split over two volumes;
// the 240 MB one is decoded on the way (the engine tests every file) but not
// written.
TEST(Rar4VolumeSetTest, SmallEntriesEqualUnrar) {
    REQUIRE_TOOL("unrar");
    const std::string archive = testsupport::shared_fixtures() + "/rar4/test_read_format_rar_multivolume.part0001.rar";
    if (!testsupport::exists(archive)) GTEST_SKIP() << "no shared fixtures at " << archive;
    auto items = list(archive, "rar");
    std::set<std::uint64_t> ids;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].folder || items[i].skip || items[i].size > (1 << 20)) continue;
        ids.insert(i);
        names.push_back(items[i].name);
    }
    ASSERT_GE(ids.size(), 3u);
    TempDir out, theirs;
    auto r = run_request(extraction(archive, "rar", out.path(), ids));
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> argv = {"unrar", "x", "-y", "-idq", archive};
    argv.insert(argv.end(), names.begin(), names.end());
    argv.push_back(theirs.path() + "/");
    ASSERT_EQ(testsupport::run(argv).status, 0);
    for (std::uint64_t i : ids)
        EXPECT_EQ(testsupport::read_file(out / std::to_string(i)), testsupport::read_file(theirs / items[i].name))
            << items[i].name;
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(ids.size()));
}
INSTANTIATE_TEST_SUITE_P(Rar4Volumes, Rar4Test, ::testing::ValuesIn(kRar4VolumeSet), rar4_name);
INSTANTIATE_TEST_SUITE_P(Rar4, Rar4ExtractionTest, ::testing::ValuesIn(kRar4Archives), rar4_name);

// A fresh archive of the tree with the given switches, in its own folder.
class RarEdgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("rar");
        make_tree(dir / "tree", rar_tree());
    }
    std::string make(const std::string& name, const std::string& switches,
                      const std::string& files = "docs data.bin '한글 폴더' emptydir link") {
        auto r = testsupport::sh("rar a -idq -ol " + switches + " '../" + name + "' " + files, in_dir(dir / "tree"));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return dir / name;
    }
    int status(const nlohmann::json& request) {
        auto r = run_request(request);
        EXPECT_EQ(r.err, "");
        if (r.status != 0) {
            EXPECT_EQ(r.out, "");
        }
        return r.status;
    }
    TempDir dir;
};

TEST_F(RarEdgeTest, PasswordRules) {
    const std::string data = make("data.rar", "-psecret");
    const std::string headers = make("headers.rar", "-hpsecret");
    // One plain file, then one encrypted file added with a password.
    const std::string mixed = make("mixed.rar", "", "data.bin");
    make("mixed.rar", "-psecret", "docs/readme.txt");

    // File data (links' too) are encrypted, folders hold none; a solid
    // archive lists the same way, its data left alone.
    for (const std::string& archive : {data, make("solid.rar", "-s -psecret")}) {
        auto listing = list(archive, "rar");
        ASSERT_FALSE(listing.empty());
        for (const Item& i : listing) EXPECT_EQ(i.locked, !i.folder) << archive << " " << i.name;
    }
    auto mixed_listing = list(mixed, "rar");
    ASSERT_EQ(mixed_listing.size(), 2u);
    EXPECT_FALSE(mixed_listing[0].locked);
    EXPECT_TRUE(mixed_listing[1].locked);

    TempDir out;
    struct Case {
        const char* what;
        nlohmann::json request;
        int status;
    };
    const Case cases[] = {
        {"extraction of nothing without a password", extraction(data, "rar", out.path(), {}), 10},
        {"extraction with the empty password", extraction(data, "rar", out.path(), {0}, ""), 10},
        {"extraction with a wrong password", extraction(data, "rar", out.path(), {0}, "wrong"), 10},
        {"headers encrypted, listed without a password", request(headers, "rar"), 10},
        {"headers encrypted, a wrong password", request(headers, "rar", "wrong"), 10},
        {"headers encrypted, extracted with a wrong password", extraction(headers, "rar", out.path(), {0}, "wrong"), 10},
        {"headers encrypted, the right password", request(headers, "rar", "secret"), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(status(c.request), c.status) << c.what;
    // No data reach a file for a refused entry (a wrong password is found
    // only after its file was created).
    for (const auto& f : fs::directory_iterator(out.path())) EXPECT_EQ(fs::file_size(f.path()), 0u) << f.path();

    // Every encrypted file counts, chosen or not; the plain one before it
    // was already written and stays.
    TempDir mixed_out;
    EXPECT_EQ(status(extraction(mixed, "rar", mixed_out.path(), {0})), 10);
    EXPECT_FALSE(testsupport::exists(mixed_out / "1"));
}

TEST_F(RarEdgeTest, Volumes) {
    make("v.rar", "-v200k -m0");
    ASSERT_TRUE(testsupport::exists(dir / "v.part3.rar"));
    EXPECT_EQ(status(request(dir / "v.part2.rar", "rar")), 11);
    auto items = list(dir / "v.part1.rar", "rar");
    ASSERT_FALSE(items.empty());
    fs::rename(dir / "v.part3.rar", dir / "away.rar");
    TempDir out;
    EXPECT_EQ(status(extraction(dir / "v.part1.rar", "rar", out.path(), all_ids(items.size()))), 11);
    EXPECT_EQ(status(request(dir / "v.part1.rar", "rar")), 11);
    const std::string rar4 = testsupport::shared_fixtures() + "/rar4/test_read_format_rar_multivolume.part0002.rar";
    if (testsupport::exists(rar4)) {
        EXPECT_EQ(status(request(rar4, "rar")), 11);
    }
}

TEST_F(RarEdgeTest, LinksAreSkippedEvenWhenChosen) {
    const std::string archive = make("l.rar", "");
    auto items = list(archive, "rar");
    std::uint64_t link = items.size();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].name == "link") link = i;
    ASSERT_LT(link, items.size());
    EXPECT_TRUE(items[link].skip);
    TempDir out;
    EXPECT_EQ(status(extraction(archive, "rar", out.path(), {link})), 0);
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(RarEdgeTest, OnlyChosenEntriesAreWritten) {
    // Solid: the library decodes every entry before the chosen one.
    const std::string archive = make("s.rar", "-s");
    auto items = list(archive, "rar");
    std::uint64_t data = items.size();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].name == "data.bin") data = i;
    ASSERT_LT(data, items.size());
    TempDir out;
    EXPECT_EQ(status(extraction(archive, "rar", out.path(), {data})), 0);
    EXPECT_EQ(testsupport::read_file(out / std::to_string(data)), pseudo_random(150000, 2));
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
}

// Entries split over volumes: the listing (with and without extraction)
// gives the whole file's CRC as unrar shows it, and the extracted data
// match it (behind a password the stored value is a keyed form of it). In
// a solid set the split file sits between others, which the library decodes
// on the way when it extracts.
TEST_F(RarEdgeTest, SplitEntriesCarryTheFilesCrc) {
    testsupport::write_file(dir / "tree/split.txt", rar_text(20000) + pseudo_random(250000, 7));
    const std::string data = testsupport::read_file(dir / "tree/split.txt");
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    struct Case {
        const char* switches;
        const char* password;  // "" for none
        const char* files;
    };
    const Case cases[] = {
        {"-v200k -m0", "", "split.txt"},
        {"-v100k -m3", "", "split.txt"},
        {"-v100k -m3 -psecret", "secret", "split.txt"},
        {"-s -v100k -m3", "", "docs split.txt data.bin"},
        {"-s -v100k -m3 -psecret", "secret", "docs split.txt data.bin"},
        {"-s -v100k -m3 -hpsecret", "secret", "docs split.txt data.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        TempDir sets;
        auto made = testsupport::sh(std::string("rar a -idq ") + c.switches + " '" + (sets / "v.rar") + "' " + c.files,
                                    in_dir(dir / "tree"));
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        // rar numbers the volumes part1 or part01, as it sees fit.
        std::vector<std::string> volumes;
        for (const auto& v : fs::directory_iterator(sets.path())) volumes.push_back(v.path());
        std::sort(volumes.begin(), volumes.end());
        ASSERT_GE(volumes.size(), 3u);
        const std::string first = volumes.front();
        const std::optional<std::string> password = *c.password ? std::optional<std::string>(c.password) : std::nullopt;
        auto items = list(first, "rar", password);
        EXPECT_EQ(items, list_with_unrar(first, c.password));
        const auto split = std::find_if(items.begin(), items.end(), [](const Item& i) { return i.name == "split.txt"; });
        ASSERT_NE(split, items.end());
        if (!password) {
            EXPECT_EQ(split->crc, crc);
        }
        TempDir out;
        auto r = run_request(extraction(first, "rar", out.path(), all_ids(items.size()), password));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(parse_listing(r.out), items);
        EXPECT_TRUE(testsupport::read_file(out / std::to_string(split - items.begin())) == data);
    }
    // RAR 4: the set's small split entry, beside the data unrar extracts.
    const std::string rar4 = testsupport::shared_fixtures() + "/rar4/test_read_format_rar_multivolume.part0001.rar";
    if (!testsupport::exists(rar4)) return;
    TempDir theirs;
    ASSERT_EQ(testsupport::run({"unrar", "x", "-y", "-idq", rar4, "LibarchiveAddingTest.html", theirs.path() + "/"}).status,
              0);
    const std::string html = testsupport::read_file(theirs / "LibarchiveAddingTest.html");
    const auto listed = list(rar4, "rar");
    const auto split = std::find_if(listed.begin(), listed.end(),
                                    [](const Item& i) { return i.name == "LibarchiveAddingTest.html"; });
    ASSERT_NE(split, listed.end());
    EXPECT_EQ(split->crc, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(html.data()),
                                                             static_cast<uInt>(html.size()))));
}

// The file headers of a RAR 5 archive, for python3: file_headers(d) gives,
// for each, the positions of its CRC-32, of its unpacked-size field (start
// and end) and of its end, and the size of the packed data that follow it.
const char* kRar5FileHeaders = R"(
def vint(d, i):
    v, shift, start = 0, 0, i
    while True:
        b = d[i]; i += 1
        v |= (b & 0x7f) << shift; shift += 7
        if not b & 0x80:
            return v, start, i
def file_headers(d):
    i = 8
    while i < len(d):
        crc_at = i
        size, _, body = vint(d, i + 4)
        end = body + size
        htype, _, j = vint(d, body)
        flags, _, j = vint(d, j)
        if flags & 1: _, _, j = vint(d, j)
        data = 0
        if flags & 2: data, _, j = vint(d, j)
        if htype == 2:
            _, _, j = vint(d, j)
            _, start, stop = vint(d, j)
            yield crc_at, start, stop, end, data
        i = end + data
)";

// Runs a python3 edit of a RAR 5 archive's bytes d, with file_headers at hand.
void edit_rar5(const std::string& path, const std::string& edit, const std::string& argument = "") {
    auto r = testsupport::run({"python3", "-c", std::string("import sys, zlib\n") + kRar5FileHeaders + R"(
p, arg = sys.argv[1], sys.argv[2]
d = bytearray(open(p, 'rb').read())
)" + edit + "\nopen(p, 'wb').write(d)\n",
                               path, argument});
    ASSERT_EQ(r.status, 0) << r.err;
}

// Changes the unpacked size of the first file header of a RAR 5 archive,
// keeping the field's length and the header's CRC-32 right.
void change_first_size(const std::string& path, int delta) {
    edit_rar5(path, R"(
crc_at, start, stop, end, _ = next(file_headers(d))
v, _, _ = vint(d, start)
v += int(arg)
for k in range(stop - start):
    d[start + k] = (v & 0x7f) | (0x80 if k < stop - start - 1 else 0)
    v >>= 7
assert v == 0
d[crc_at:crc_at + 4] = (zlib.crc32(d[crc_at + 4:end]) & 0xffffffff).to_bytes(4, 'little')
)",
              std::to_string(delta));
}

// Flips a byte in the middle of the first file's packed data; every header
// stays as it was.
void damage_first_data(const std::string& path) {
    edit_rar5(path, R"(
_, _, _, end, data = next(h for h in file_headers(d) if h[4] > 16)
d[end + data // 2] ^= 0x55
)");
}

TEST_F(RarEdgeTest, DataOverOrShortOfTheDeclaredSize) {
    REQUIRE_TOOL("python3");
    testsupport::write_file(dir / "tree/sized.txt", rar_text(100).substr(0, 1000));
    for (int delta : {-1, +1}) {
        for (const char* method : {"-m0", "-m3"}) {
            const std::string archive = make("sized.rar", method, "sized.txt");
            change_first_size(archive, delta);
            auto items = list(archive, "rar");
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].size, static_cast<std::uint64_t>(1000 + delta));
            TempDir out;
            EXPECT_EQ(status(extraction(archive, "rar", out.path(), {0})), 2) << delta << method;
            if (testsupport::exists(out / "0")) {
                EXPECT_LE(fs::file_size(out / "0"), static_cast<std::uintmax_t>(1000 + delta));
            }
            fs::remove(archive);
        }
    }
}

// A listing reads the headers only. In a solid archive the library decodes
// an entry it skips when it was opened for extraction, so damaged packed
// data would fail a listing that way; here only an extraction meets them.
TEST_F(RarEdgeTest, ListingReadsHeadersOnly) {
    REQUIRE_TOOL("python3");
    for (const char* switches : {"-s", "-s -v100k"}) {
        SCOPED_TRACE(switches);
        TempDir sets;
        auto made = testsupport::sh(std::string("rar a -idq -ol ") + switches + " '" + (sets / "s.rar") +
                                        "' docs data.bin '한글 폴더' emptydir link",
                                    in_dir(dir / "tree"));
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        const std::string first = testsupport::exists(sets / "s.rar") ? sets / "s.rar" : sets / "s.part1.rar";
        const auto intact = list(first, "rar");
        damage_first_data(first);
        auto listed = run_request(request(first, "rar"));
        ASSERT_EQ(listed.status, 0);
        EXPECT_EQ(parse_listing(listed.out), intact);
        TempDir out;
        EXPECT_EQ(status(extraction(first, "rar", out.path(), all_ids(intact.size()))), 2);
    }
}

TEST_F(RarEdgeTest, NulInPathOrPassword) {
    const std::string archive = make("n.rar", "-psecret");
    EXPECT_EQ(status(request(archive + std::string(1, '\0') + "x", "rar")), 2);
    EXPECT_EQ(status(request(archive, "rar", std::string("se\0cret", 7))), 2);
}

TEST_F(RarEdgeTest, KoreanPathAndPassword) {
    testsupport::make_dirs(dir / "압축 파일");
    const std::string archive = make("압축 파일/한글.rar", "-hp'한글 암호'");
    auto items = list(archive, "rar", "한글 암호");
    EXPECT_FALSE(items.empty());
    TempDir out;
    EXPECT_EQ(status(extraction(archive, "rar", out.path(), all_ids(items.size()), "한글 암호")), 0);
}

TEST_F(RarEdgeTest, DamagedArchivesEndWithAStatus) {
    for (const char* switches : {"", "-s -psecret", "-hpsecret"}) {
        const std::string good = testsupport::read_file(make("good.rar", switches));
        fs::remove(dir / "good.rar");
        std::mt19937 gen(static_cast<unsigned>(good.size()));
        for (int k = 0; k < 24; ++k) {
            std::string bytes = good;
            if (k % 2) {
                bytes.resize(good.size() * k / 24);
            } else {
                const std::size_t at = gen() % bytes.size();
                bytes[at] = static_cast<char>(bytes[at] ^ (1u << (gen() % 8)));
            }
            const std::string path = dir / "bad.rar";
            testsupport::write_file(path, bytes);
            TempDir out;
            auto r = run_request(extraction(path, "rar", out.path(), {0, 1, 2, 3, 4, 5, 6, 7, 8}, "secret"));
            SCOPED_TRACE(std::string(switches) + " mutant " + std::to_string(k));
            EXPECT_EQ(r.signal, 0);
            EXPECT_TRUE(r.status == 0 || r.status == 2 || r.status == 10 || r.status == 11) << r.status;
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(RarEdgeTest, FullDiskIs13) {
    testsupport::SmallFs fs_small(1 << 20);
    if (!fs_small.ok()) GTEST_SKIP() << "cannot mount a small file system here";
    testsupport::write_file(dir / "tree/big.bin", pseudo_random(2 << 20, 9));
    const std::string archive = make("big.rar", "-m0", "big.bin");
    EXPECT_EQ(status(extraction(archive, "rar", fs_small.path(), {0})), 13);
}

}  // namespace
