// The 7z reader against 7zz on archives 7zz makes at test time: the same
// listing as `7zz l -slt` and the same bytes as `7zz x`, one row per coder
// chain or archive layout.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "sevenz_support.hpp"

namespace {

using namespace sevenz_test;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Each fixture row builds a small source tree, packs it with 7zz using that row's switches, and
// compares the reader's listing and data with what 7zz itself lists and extracts. The expected
// values are thus made on the spot and no archive is stored. Further tests cover an archive with
// no entries, the details of a single entry, and how a walk behaves when its callback fails or
// reads nothing.
enum class Content { Tree, Elf, Large };

// The password is empty for a plain archive. The name becomes part of the test's name, so it must
// be unique and hold only letters and digits.
struct FixtureCase {
    const char* name;
    std::vector<std::string> switches;
    std::string password;
    Content content;
    const char* method;  // a method 7zz must list, so the row tests what it claims
};

// googletest finds this by its name and prints the row's name instead of the struct's raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

// Each tree holds an empty file, an empty folder, a name beyond ASCII and a symbolic link,
// whatever the content. An ASSERT in here returns from this function only.
void make_content(const std::string& src, Content content) {
    testsupport::make_dirs(src + "/sub");
    testsupport::make_dirs(src + "/emptydir");
    write_file(src + "/a.txt", sample_data(20000, 1));
    write_file(src + "/sub/empty.txt", "");
    write_file(src + "/한글 이름.txt", sample_data(3000, 2));
    // The target is relative to the link, so it also resolves in the extracted copy.
    ASSERT_EQ(::symlink("a.txt", (src + "/link").c_str()), 0);
    switch (content) {
    case Content::Tree: write_file(src + "/sub/b.bin", sample_data(50000, 3)); break;
    case Content::Elf:
        // A real executable gives the branch filters (BCJ, BCJ2) machine code to convert.
        write_file(src + "/sub/ls.elf", read_file("/usr/bin/ls"));
        write_file(src + "/sub/b.bin", sample_data(50000, 3));
        break;
    // 6 << 20 is 6 MiB, far more than the other trees hold, for the rows about threads and blocks.
    case Content::Large: write_file(src + "/sub/big.bin", sample_data(6 << 20, 4)); break;
    }
}

class SevenZipFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(SevenZipFixtures, ListsAndExtractsLike7zz) {
    REQUIRE_TOOL("7zz");
    const FixtureCase& c = GetParam();
    TempDir dir;
    const std::string src = dir / "src";
    make_content(src, c.content);
    // -snl stores the symbolic link as a link; without it 7zz would pack the target's content and
    // the link check below would fail.
    std::vector<std::string> args{"a", "-bd", "-snl"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    if (!c.password.empty()) args.push_back("-p" + c.password);
    args.push_back(dir / "t.7z");
    args.push_back(".");
    seven_zip(src, args);

    // -p is passed even when the password is empty, so 7zz does not stop to ask for one.
    auto methods = testsupport::run({"7zz", "l", "-slt", "-p" + c.password, dir / "t.7z"});
    ASSERT_NE(methods.out.find(c.method), std::string::npos) << methods.out;

    const auto expected = slt_listing(dir / "t.7z", c.password);
    ASSERT_FALSE(expected.empty());
    auto archive = open_archive(dir / "t.7z", c.password);
    ASSERT_TRUE(archive) << archive.error().render();
    EXPECT_EQ(reader_listing(*archive), expected);

    bool any_link = false;
    for (const auto& l : expected) any_link = any_link || l.link;
    EXPECT_TRUE(any_link) << "the symbolic link is listed as a link";

    seven_zip(dir.path(), {"x", "-bd", "-p" + c.password, "-o" + (dir / "out"), dir / "t.7z"});
    auto data = walk_all(*archive);
    ASSERT_TRUE(data) << data.error().render();
    const auto& entries = archive->entries();
    std::size_t compared = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Index i means the same entry in entries and expected, as the listing comparison above
        // requires. Links are left out because read_file on the extracted link would give the
        // target's content.
        if (entries[i].is_directory || expected[i].link) continue;
        ASSERT_TRUE(data->count(i)) << entries[i].name;
        EXPECT_EQ(data->at(i), read_file(dir / "out/" + entries[i].name)) << entries[i].name;
        ++compared;
    }
    // Guards against a loop that skips everything. Tree has a.txt, sub/empty.txt, the Korean name
    // and sub/b.bin, which makes 4; Elf has one more.
    EXPECT_GE(compared, 4u);
}

// The last column is searched for as plain text in the 7zz listing. "LZMA:" keeps its colon so
// that "LZMA2:" cannot satisfy it.
const FixtureCase kFixtures[] = {
    {"Copy", {"-m0=Copy"}, "", Content::Tree, "Copy"},
    {"Lzma", {"-m0=LZMA"}, "", Content::Tree, "LZMA:"},
    {"Lzma2Solid", {"-m0=LZMA2", "-ms=on"}, "", Content::Tree, "LZMA2"},
    {"Lzma2NonSolid", {"-m0=LZMA2", "-ms=off"}, "", Content::Tree, "LZMA2"},
    {"Lzma2ThreadedBlocks", {"-m0=LZMA2:d=1m", "-mmt=4"}, "", Content::Large, "LZMA2"},
    {"PlainHeader", {"-m0=LZMA2", "-mhc=off"}, "", Content::Tree, "LZMA2"},
    {"Bzip2", {"-m0=BZip2", "-mmt=2"}, "", Content::Large, "BZip2"},
    {"Deflate", {"-m0=Deflate"}, "", Content::Tree, "Deflate"},
    {"BcjLzmaElf", {"-mf=BCJ", "-m0=LZMA"}, "", Content::Elf, "BCJ"},
    {"DeltaLzma", {"-mf=Delta:4", "-m0=LZMA"}, "", Content::Tree, "Delta:4"},
    {"Arm64Lzma2", {"-mf=ARM64", "-m0=LZMA2"}, "", Content::Tree, "ARM64"},
    {"PpmdSmallModel", {"-m0=PPMd:o=6:mem=16m"}, "", Content::Tree, "PPMD:o6"},
    {"PpmdLargeModel", {"-m0=PPMd:o=32:mem=192m"}, "", Content::Tree, "PPMD:o32"},
    {"Bcj2LzmaElf", {"-mf=BCJ2", "-m0=LZMA"}, "", Content::Elf, "BCJ2"},
    {"AesData", {"-m0=LZMA2"}, "비밀 pass", Content::Tree, "7zAES"},
    {"AesHeaders", {"-m0=LZMA2", "-mhe=on"}, "secret", Content::Tree, "7zAES"},
    {"AesNonSolidCopy", {"-m0=Copy", "-ms=off"}, "secret", Content::Tree, "7zAES"},
};

INSTANTIATE_TEST_SUITE_P(Coders, SevenZipFixtures, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SevenZipArchive, EmptyArchiveHasNoEntries) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    testsupport::make_dirs(dir / "src");
    write_file(dir / "src/x", "x");
    seven_zip(dir / "src", {"a", "-bd", dir / "t.7z", "x"});
    // Deleting the only file makes 7zz itself write the archive without entries.
    seven_zip(dir / "src", {"d", "-bd", dir / "t.7z", "x"});
    auto archive = open_archive(dir / "t.7z");
    ASSERT_TRUE(archive) << archive.error().render();
    EXPECT_TRUE(archive->entries().empty());
    auto data = walk_all(*archive);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->empty());
}

TEST(SevenZipArchive, EntryDetails) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const std::string src = dir / "src";
    testsupport::make_dirs(src + "/d");
    write_file(src + "/d/f.txt", "hello");
    ::chmod((src + "/d/f.txt").c_str(), 0640);
    seven_zip(src, {"a", "-bd", dir / "t.7z", "d"});
    auto archive = open_archive(dir / "t.7z");
    ASSERT_TRUE(archive) << archive.error().render();
    const auto& entries = archive->entries();
    ASSERT_EQ(entries.size(), 2u);
    // Picks by kind, so the test does not depend on whether the folder is listed before its file.
    const sevenz::Entry* file = entries[0].is_directory ? &entries[1] : &entries[0];
    const sevenz::Entry* folder = entries[0].is_directory ? &entries[0] : &entries[1];
    EXPECT_EQ(folder->name, "d");
    EXPECT_FALSE(folder->has_stream);
    EXPECT_EQ(file->name, "d/f.txt");
    EXPECT_TRUE(file->has_stream);
    EXPECT_EQ(file->size, 5u);
    // The CRC-32 of the five bytes "hello".
    EXPECT_EQ(file->crc, 0x3610A686u);
    ASSERT_TRUE(file->attributes);
    // 0100640 is the regular-file bit 0100000 plus the 0640 set by chmod above.
    EXPECT_EQ(*file->attributes >> 16, 0100640u) << "Unix mode in the high half";
    EXPECT_TRUE(file->modification_time);
}

// A callback that stops early, or reads nothing, leaves the walk consistent:
// its failure comes back unchanged, and unread data are still checked.
TEST(SevenZipArchive, CallbackControlsTheWalk) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    testsupport::make_dirs(dir / "src");
    for (int i = 0; i < 3; ++i) write_file(dir / ("src/f" + std::to_string(i)), sample_data(10000, i));
    seven_zip(dir / "src", {"a", "-bd", dir / "t.7z", "."});
    auto archive = open_archive(dir / "t.7z");
    ASSERT_TRUE(archive);

    int calls = 0;
    auto stopped = archive->walk([&](const sevenz::Entry&, io::Reader&) -> sevenz::Result<void> {
        ++calls;
        // An error value made only here, so finding it again below shows that the walk passed it
        // on.
        return std::unexpected(sevenz::Error::unsupported("stop"));
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), sevenz::Error::unsupported("stop"));
    // Two files were still to come, so a count of 1 shows that the failure ended the walk.
    EXPECT_EQ(calls, 1);

    calls = 0;
    auto skipped = archive->walk([&](const sevenz::Entry&, io::Reader&) -> sevenz::Result<void> {
        ++calls;
        return {};
    });
    // error() is evaluated only when the check fails, which is the only time there is an error to
    // read.
    EXPECT_TRUE(skipped) << skipped.error().render();
    EXPECT_EQ(calls, 3);

    // A second full walk gives the same data as the first.
    auto first = walk_all(*archive);
    // The same archive object is walked again, after a stopped walk and a skipped one, so no
    // position may be left over from an earlier walk.
    auto second = walk_all(*archive);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
}

}  // namespace
