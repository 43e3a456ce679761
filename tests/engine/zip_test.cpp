// ZIP listing and extraction against archives made at test time by Info-ZIP
// zip, 7zz and python3's zipfile: listings equal 7zz's, extracted entries are
// byte-identical to what 7zz extracts, and passwords, unsupported methods,
// damage, names, links and the exact-size rule end with the right statuses.
#include "engine_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace enginetest;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {


// 7zz's own listing: Path, Folder, Size, CRC and Encrypted of each entry.
std::vector<Item> list_with_7zz(const std::string& archive, const std::string& password) {
    // The switch and the password form one argument, and -p is passed even when the password is
    // empty, so the same call serves plain and encrypted archives.
    auto r = testsupport::run({"7zz", "l", "-slt", "-p" + password, archive});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<Item> items;
    // Everything before the dashed line describes the archive itself and has a Path line of its
    // own, which would otherwise be taken for the first entry. Output without the dashes makes
    // substr throw, since find then returns npos.
    std::istringstream in(r.out.substr(r.out.find("----------")));
    std::string line;
    while (std::getline(in, line)) {
        // The split is at the first " = ", so a name that holds the separator stays whole: "Path =
        // a = b" gives the key "Path" and the value "a = b". A line without it becomes a key with
        // an empty value.
        auto eq = line.find(" = ");
        std::string key = eq == std::string::npos ? line : line.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : line.substr(eq + 3);
        // Path opens a new item and the lines after it fill in the latest one, so this relies on
        // 7zz printing Path first. Lines before the first Path are dropped. An empty CRC counts as
        // 0, and any other is read as hexadecimal.
        if (key == "Path") items.push_back(Item{.name = value});
        else if (items.empty()) continue;
        else if (key == "Folder") items.back().folder = value == "+";
        else if (key == "Size") items.back().size = std::stoull(value);
        else if (key == "CRC") items.back().crc = value.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
        else if (key == "Encrypted") items.back().locked = value == "+";
    }
    return items;
}

// One way of packing the fixture's tree, used as a test parameter. The label is more than a
// message: PasswordRules looks for "ZipCrypto" in it to decide how to pick a wrong password.
struct ToolArchive {
    const char* what;
    const char* command;  // run in the tree; writes ../a.zip
    const char* password;  // "" for none
};

// Each row packs the same four paths, as the extraction test expects four files from whichever
// archive it is given. The single quotes keep the folder name with a space in one piece for the
// shell.
const ToolArchive kPlainToolArchives[] = {
    {"Info-ZIP plain", "zip -q -r ../a.zip docs emptydir data.bin '한글 폴더'", ""},
    {"7zz Deflate", "7zz a -bd -tzip -mm=Deflate ../a.zip docs emptydir data.bin '한글 폴더'", ""},
    {"7zz BZip2", "7zz a -bd -tzip -mm=BZip2 ../a.zip docs emptydir data.bin '한글 폴더'", ""},
    {"7zz LZMA", "7zz a -bd -tzip -mm=LZMA ../a.zip docs emptydir data.bin '한글 폴더'", ""},
};

// The password in the last column must be the one given to the tool in the command. A row that
// uses ZipCrypto must also say so in its label, spelled exactly that way.
const ToolArchive kEncryptedToolArchives[] = {
    {"Info-ZIP ZipCrypto", "zip -q -r -P secret ../a.zip docs emptydir data.bin '한글 폴더'", "secret"},
    {"7zz AES-256", "7zz a -bd -tzip -mem=AES256 -psecret ../a.zip docs emptydir data.bin '한글 폴더'", "secret"},
    {"7zz AES-128", "7zz a -bd -tzip -mem=AES128 -psecret ../a.zip docs emptydir data.bin '한글 폴더'", "secret"},
    {"7zz ZipCrypto", "7zz a -bd -tzip -mem=ZipCrypto -psecret ../a.zip docs emptydir data.bin '한글 폴더'", "secret"},
    {"7zz AES-256 LZMA", "7zz a -bd -tzip -mm=LZMA -mem=AES256 -psecret ../a.zip docs emptydir data.bin '한글 폴더'",
     "secret"},
    {"7zz AES-256 BZip2", "7zz a -bd -tzip -mm=BZip2 -mem=AES256 -psecret ../a.zip docs emptydir data.bin '한글 폴더'",
     "secret"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ToolArchive. Without it a failing parameter would be printed as the raw bytes of its pointers.
void PrintTo(const ToolArchive& a, std::ostream* os) { *os << a.what; }

// Builds the tree and packs it with the parameter's command. GoogleTest makes a new fixture object
// for each test, so no two tests share a tree or an archive.
class ToolArchiveTest : public ::testing::TestWithParam<ToolArchive> {
protected:
    void SetUp() override {
        REQUIRE_TOOL("7zz");
        REQUIRE_TOOL("zip");
        make_tree(dir / "tree", {.readme = text_lines(3000), .data = pseudo_random(200000, 1)});
        // The command runs inside the tree but writes one level up, so the archive lands beside
        // the tree and cannot become part of its own input.
        auto r = testsupport::sh(GetParam().command, in_dir(dir / "tree"));
        // A fatal failure in SetUp keeps the test body from running, so the bodies can count on an
        // archive that the tool reported as made.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        archive = dir / "a.zip";
        password = GetParam().password;
    }

    // A plain archive's empty password becomes no password at all. That is a different request
    // from an empty password, which PasswordRules tries on its own.
    std::optional<std::string> pw() const { return password.empty() ? std::nullopt : std::optional(password); }

    TempDir dir;
    std::string archive;
    std::string password;
};

TEST_P(ToolArchiveTest, ListingEqualsSevenZip) {
    auto ours = list(archive, "zip");
    auto theirs = list_with_7zz(archive, password);
    // Stops before the loop when the counts differ, which keeps theirs[i] in range. Entries are
    // then compared by position, so the order of the listing is tested too.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        Item mine = ours[i];
        // 7zz shows folders without their trailing separator.
        if (mine.folder && mine.name.ends_with('/')) mine.name.pop_back();
        // The parser of 7zz's output never sets skip, so the flag is checked here by itself before
        // the whole items are compared.
        EXPECT_FALSE(mine.skip);
        EXPECT_EQ(mine, theirs[i]) << i;
    }
}

TEST_P(ToolArchiveTest, ExtractionEqualsSevenZip) {
    // An entry's position in this listing is its id: it is what the request chooses by and what
    // the extracted file is named.
    auto items = list(archive, "zip");
    ASSERT_FALSE(items.empty());
    TempDir out, theirs;
    auto r = run_request(extraction(archive, "zip", out.path(), all_ids(items.size()), pw()));
    ASSERT_EQ(r.status, 0) << r.err;
    // A successful extraction prints items in the listing's format, and with every entry chosen
    // they must equal the plain listing.
    EXPECT_EQ(parse_listing(r.out), items);
    // 7zz writes under the entries' own names and the engine under their ids, so the two results
    // go to separate folders and are paired through items[i].name.
    auto x = testsupport::run({"7zz", "x", "-bd", "-y", "-p" + password, "-o" + theirs.path(), archive});
    ASSERT_EQ(x.status, 0) << x.out;
    std::size_t files = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string ours = out / std::to_string(i);
        if (items[i].folder) {
            EXPECT_FALSE(testsupport::exists(ours)) << i;
            continue;
        }
        ++files;
        EXPECT_EQ(testsupport::read_file(ours), testsupport::read_file(theirs / items[i].name)) << items[i].name;
    }
    // Guards against a loop that compares nothing: if files were wrongly listed as folders, the
    // checks above could pass without reading a byte.
    EXPECT_EQ(files, 4u);
}

// Adds nothing to the base but a suite name of its own. Tests written for ToolArchiveTest run for
// plain and encrypted rows alike, while those written for this class get the encrypted rows alone.
class EncryptedToolArchiveTest : public ToolArchiveTest {};

TEST_P(EncryptedToolArchiveTest, PasswordRules) {
    auto items = list(archive, "zip");
    // The tools may store entries in different orders, so the entry is looked up by name. If it is
    // absent, id ends equal to items.size() and the assertion below stops the test before
    // items[id] is read.
    std::uint64_t id = 0;
    while (id < items.size() && items[id].name != "docs/readme.txt") ++id;
    ASSERT_LT(id, items.size());
    ASSERT_TRUE(items[id].locked);

    // ZipCrypto tests a password against very little data in the entry's header, so a fixed wrong
    // one can pass that test by chance. For those archives the wrong password is therefore chosen
    // for this very archive and entry.
    std::string wrong = "wrong";
    if (std::string(GetParam().what).find("ZipCrypto") != std::string::npos)
        wrong = testsupport::wrong_zipcrypto_password(archive, "docs/readme.txt");
    struct Attempt {
        std::optional<std::string> password;
        int status;
    };
    // A missing, an empty and a wrong password must all end with the same status, 10. Each attempt
    // has a fresh output folder, so a file left by one cannot affect the existence check of
    // another.
    for (const Attempt& a : {Attempt{std::nullopt, 10}, Attempt{"", 10}, Attempt{wrong, 10}, Attempt{password, 0}}) {
        TempDir out;
        auto r = run_request(extraction(archive, "zip", out.path(), {id}, a.password));
        EXPECT_EQ(r.status, a.status) << a.password.value_or("(none)");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testsupport::exists(out / std::to_string(id)), a.status == 0) << a.password.value_or("(none)");
    }
}

INSTANTIATE_TEST_SUITE_P(Plain, ToolArchiveTest, ::testing::ValuesIn(kPlainToolArchives), test_name);
// Runs the listing and extraction tests again on the encrypted rows, with the password supplied
// through pw(). The prefix can be used again below because the suite there is a different one.
INSTANTIATE_TEST_SUITE_P(Encrypted, ToolArchiveTest, ::testing::ValuesIn(kEncryptedToolArchives), test_name);
INSTANTIATE_TEST_SUITE_P(Encrypted, EncryptedToolArchiveTest, ::testing::ValuesIn(kEncryptedToolArchives), test_name);

TEST(ZipTest, PlainEntryOfAMixedArchiveNeedsNoPassword) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    testsupport::write_file(dir / "plain.txt", "plain");
    testsupport::write_file(dir / "secret.txt", "secret");
    // The second zip call adds to the archive the first one made, and -P applies to the entries of
    // that call. Entry 0 is therefore plain and entry 1 encrypted.
    ASSERT_EQ(testsupport::sh("zip -q m.zip plain.txt && zip -q -P pw m.zip secret.txt", in_dir(dir.path())).status, 0);
    auto items = list(dir / "m.zip", "zip");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].locked);
    EXPECT_TRUE(items[1].locked);

    TempDir out;
    auto plain = run_request(extraction(dir / "m.zip", "zip", out.path(), {0}));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(testsupport::read_file(out / "0"), "plain");
    // With both entries chosen and no password, the locked one decides the status of the whole
    // request, and no file may appear for it.
    auto locked = run_request(extraction(dir / "m.zip", "zip", out.path(), {0, 1}));
    EXPECT_EQ(locked.status, 10);
    EXPECT_FALSE(testsupport::exists(out / "1"));
}

TEST(ZipTest, UnsupportedMethodsEndWithStatus14) {
    REQUIRE_TOOL("7zz");
    for (const char* method : {"PPMd", "Deflate64"}) {
        TempDir dir;
        testsupport::write_file(dir / "t.txt", text_lines(2000));
        ASSERT_EQ(testsupport::sh(std::string("7zz a -bd -tzip -mm=") + method + " a.zip t.txt", in_dir(dir.path())).status, 0);
        // Listing has to work even for a method the engine cannot unpack. The refusal comes with
        // the extraction and leaves no output file.
        auto items = list(dir / "a.zip", "zip");
        ASSERT_EQ(items.size(), 1u) << method;
        TempDir out;
        auto r = run_request(extraction(dir / "a.zip", "zip", out.path(), {0}));
        EXPECT_EQ(r.status, 14) << method;
        EXPECT_FALSE(testsupport::exists(out / "0")) << method;
    }
}

// python3's zipfile writes names as raw bytes of our choosing.
const char* kRawZipWriter = R"(
import sys, zipfile
class Raw(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits
def add(z, raw, data=b'', system=3, attr=0o644 << 16):
    i = Raw('entry%d' % len(z.filelist))
    i.raw, i.create_system, i.external_attr = raw, system, attr
    z.writestr(i, data)
z = zipfile.ZipFile(sys.argv[1], 'w')
)";

// The argument adds holds Python lines, normally one add(z, ...) call for each entry, which are
// run after the prelude. The close at the end writes the central directory. The prelude returns
// the raw name with flag_bits untouched, so zipfile does not set its UTF-8 flag for names beyond
// ASCII.
void write_raw_zip(const std::string& path, const std::string& adds) {
    auto r = testsupport::run({"python3", "-c", std::string(kRawZipWriter) + adds + "\nz.close()\n", path});
    // A fatal assertion returns from this helper alone, and the calling test goes on to its next
    // statement. ASSERT macros also need a function that returns void.
    ASSERT_EQ(r.status, 0) << r.err;
}

TEST(ZipTest, NameDecoding) {
    REQUIRE_TOOL("python3");
    TempDir dir;
    // The C++ raw string passes the backslashes on, so it is Python that turns \x81 into a byte.
    // Each line here matches the entry at the same position in the expected list below.
    write_raw_zip(dir / "n.zip", R"(
add(z, '한글.txt'.encode('cp949'))
add(z, b'\x81\x41')
add(z, 'ünicode-without-flag'.encode('utf-8'))
add(z, b'\xff\xfea\x00')
add(z, b'\xfe\xff\x00b')
add(z, b'\xef\xbb\xbfbom')
add(z, b'\xef\xbb\xbfbad\xff')
add(z, b'\xc7')
add(z, b'\xff\xfe\x3d\xd8\x00\xde\x3d\xd8')
)");
    // A leading FF FE or FE FF marks UTF-16 in little or big endian order, and the mark is not
    // part of the name. Bytes that cannot be decoded become EF BF BD, which is U+FFFD in UTF-8, so
    // a name is never refused for its encoding here.
    const std::vector<std::string> expected = {
        "한글.txt",
        "\xEA\xB0\x82",  // U+AC02: the Windows table, not ICU's IBM "cp949" one
        "ünicode-without-flag",
        "a",
        "b",
        "\xEF\xBB\xBF" "bom",  // valid UTF-8 keeps its byte-order mark
        "bad\xEF\xBF\xBD",
        "\xEF\xBF\xBD",
        "\xF0\x9F\x98\x80\xEF\xBF\xBD",  // a surrogate pair, then a lone high surrogate
    };
    auto items = list(dir / "n.zip", "zip");
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].name, expected[i]) << i;
}

TEST(ZipTest, WindowsNamesAndLinks) {
    REQUIRE_TOOL("python3");
    TempDir dir;
    // The system argument is the creator stored in the entry, 0 for DOS and 3 for Unix. A Unix
    // mode sits in the upper 16 bits of the attributes, hence the shift, and DOS attributes in the
    // low byte, where 0x10 marks a folder.
    write_raw_zip(dir / "w.zip", R"(
add(z, b'dir\\sub\\a.txt', b'hello', system=0, attr=0x20)
add(z, b'dir\\', system=0, attr=0x10)
add(z, b'link', b'a.txt', system=3, attr=0o120777 << 16)
add(z, b'dos-link-bits', b'x', system=0, attr=0o120777 << 16)
add(z, b'regular', b'r', system=3, attr=0o100644 << 16)
add(z, b'unix-no-attributes', b'u', system=3, attr=0)
)");
    auto items = list(dir / "w.zip", "zip");
    ASSERT_EQ(items.size(), 6u);
    // The backslashes of an entry made on DOS come out as slashes. The size is that of "hello" and
    // the third value is its CRC-32.
    EXPECT_EQ(items[0], (Item{"dir/sub/a.txt", 5, 0x3610A686, false, false, false}));
    EXPECT_EQ(items[1].name, "dir/");
    EXPECT_TRUE(items[1].folder);
    // Entries 2 and 3 carry the same link mode, 0120777, but just the first names Unix as its
    // creator. The mode bits of the DOS entry are ignored, so it counts as an ordinary file and is
    // extracted below.
    const bool skip[] = {false, false, true, false, false, false};
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].skip, skip[i]) << items[i].name;

    // A link is never extracted, even when chosen; folders are left to the caller.
    TempDir out;
    auto r = run_request(extraction(dir / "w.zip", "zip", out.path(), all_ids(6)));
    // Choosing a link or a folder is no error: the request succeeds and simply writes no file for
    // ids 1 and 2.
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(testsupport::read_file(out / "0"), "hello");
    EXPECT_FALSE(testsupport::exists(out / "1"));
    EXPECT_FALSE(testsupport::exists(out / "2"));
    EXPECT_EQ(testsupport::read_file(out / "3"), "x");
    EXPECT_EQ(testsupport::read_file(out / "4"), "r");
}

// Rewrites the uncompressed size of the first entry in both headers.
void set_first_size(const std::string& path, long delta) {
    // The uncompressed size is at offset 22 of the local header and offset 24 of the central one.
    // Both are moved by the same delta so that the headers still agree with each other and the
    // data alone contradicts them. The CRC and the data stay as they were.
    auto r = testsupport::run({"python3", "-c", R"(
import struct, sys
p, delta = sys.argv[1], int(sys.argv[2])
d = bytearray(open(p, 'rb').read())
lsize = struct.unpack_from('<I', d, 22)[0]
struct.pack_into('<I', d, 22, lsize + delta)
c = d.find(b'PK\x01\x02')
struct.pack_into('<I', d, c + 24, struct.unpack_from('<I', d, c + 24)[0] + delta)
open(p, 'wb').write(d)
)",
                               path, std::to_string(delta)});
    ASSERT_EQ(r.status, 0) << r.err;
}

TEST(ZipTest, ExactSizeRule) {
    REQUIRE_TOOL("zip");
    struct Case {
        long delta;
        const char* flags;
    };
    // Deflated and stored data, declared one byte short and one byte long.
    for (const Case& c : {Case{-1, ""}, Case{+1, ""}, Case{-1, "-0"}, Case{+1, "-0"}}) {
        TempDir dir;
        testsupport::write_file(dir / "t.txt", text_lines(20000));
        ASSERT_EQ(testsupport::sh(std::string("zip -q ") + c.flags + " a.zip t.txt", in_dir(dir.path())).status, 0);
        // With -1 the data yields one byte more than declared, with +1 one byte less. Its CRC is
        // still right, so it is the size that has to make the extraction fail.
        set_first_size(dir / "a.zip", c.delta);
        TempDir out;
        auto r = run_request(extraction(dir / "a.zip", "zip", out.path(), {0}));
        EXPECT_EQ(r.status, 2) << c.delta << c.flags;
        EXPECT_EQ(r.out, "");
        // The partly written file stays for the caller.
        EXPECT_TRUE(testsupport::exists(out / "0")) << c.delta << c.flags;
    }
}

// Flips one byte of the first entry's data (or, with at_end, of its last byte).
void flip_data_byte(const std::string& path, bool at_end) {
    // The data starts after the 30 fixed bytes of the local header, the name and the extra field.
    // Both lengths are read from the local header because its extra field may differ from the
    // central one. For "t.txt" with no extra field that is 30 + 5 + 0 = 35, and with 100 bytes of
    // data the byte flipped is 35 + 50 = 85, or 35 + 99 = 134 with at_end.
    auto r = testsupport::run({"python3", "-c", R"(
import struct, sys, zipfile
p, at_end = sys.argv[1], sys.argv[2] == '1'
i = zipfile.ZipFile(p).infolist()[0]
d = bytearray(open(p, 'rb').read())
n, e = struct.unpack_from('<HH', d, i.header_offset + 26)
start = i.header_offset + 30 + n + e
d[start + i.compress_size - 1 if at_end else start + i.compress_size // 2] ^= 0x01
open(p, 'wb').write(d)
)",
                               path, at_end ? "1" : "0"});
    ASSERT_EQ(r.status, 0) << r.err;
}

TEST(ZipTest, DamageAndAuthentication) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("7zz");
    TempDir dir;
    testsupport::write_file(dir / "t.txt", text_lines(5000));
    // The copies must be made before the bytes are flipped below. The first 100 bytes of
    // stored.zip hold the beginning of its entry but no central directory, and missing.zip from
    // the table is deliberately not created.
    ASSERT_EQ(testsupport::sh("zip -q -0 stored.zip t.txt && 7zz a -bd -tzip -mem=AES256 -psecret aes.zip t.txt && "
                              "cp aes.zip aes-mac.zip && head -c 100 stored.zip > cut.zip && "
                              "head -c 5000 /dev/zero > zeros.zip && mkdir folder.zip",
                              in_dir(dir.path()))
                  .status,
              0);
    // Stored data is the file's content itself, so a flipped byte there gives a wrong CRC and no
    // decoding error. In an AES entry the last bytes are the authentication code, so the second
    // flip leaves the encrypted data intact.
    flip_data_byte(dir / "stored.zip", false);
    flip_data_byte(dir / "aes-mac.zip", true);
    struct Case {
        const char* archive;
        bool extract;
        int status;
    };
    const Case cases[] = {
        {"stored.zip", false, 0},   // the listing does not read data
        {"stored.zip", true, 2},    // CRC mismatch: none of the words
        {"aes-mac.zip", true, 10},  // authentication code: the password may be wrong
        {"cut.zip", false, 2},
        {"zeros.zip", false, 2},
        {"folder.zip", false, 2},
        {"missing.zip", false, 2},
    };
    for (const Case& c : cases) {
        TempDir out;
        // The password goes along for stored.zip as well, which is not encrypted. Its damage must
        // still end with status 2 and not be reported as a password problem.
        auto req = c.extract ? extraction(dir / c.archive, "zip", out.path(), {0}, "secret")
                             : request(dir / c.archive, "zip");
        auto r = run_request(req);
        EXPECT_EQ(r.status, c.status) << c.archive;
        EXPECT_EQ(r.err, "") << c.archive;
    }
}

// LZMA entries with and without an end marker. A stream without one (flag
// bit 1 clear, as WinZip and 7zz -meos- write it) can decode a few bytes
// past its data from its last bytes; a run of one letter with scattered
// random bytes does that for about one file in twenty, so among this many
// files some do. Each case checks that the archive holds what it claims.
TEST(ZipTest, LzmaWithAndWithoutEndMarker) {
    REQUIRE_TOOL("7zz");
    REQUIRE_TOOL("python3");
    TempDir dir;
    testsupport::make_dirs(dir / "tree");
    // The standard fixes the sequence of mt19937 for a given seed, and gen() is used directly
    // because the results of the library's distributions may differ between implementations. The
    // files are therefore the same on every run.
    std::mt19937 gen(31);
    std::vector<std::string> files;
    // At about one file in twenty, 120 files give around six that show the effect. Lowering the
    // count, or changing the seed or the data, could leave none.
    for (int i = 0; i < 120; ++i) {
        std::string data(1000 + gen() % 3000, 'x');
        for (char& c : data)
            if (gen() % 7 == 0) c = static_cast<char>(gen());
        const std::string name = "f" + std::to_string(1000 + i) + ".bin";
        testsupport::write_file(dir / ("tree/" + name), data);
        files.push_back(name);
    }
    // The label is also the archive's file name, and the command writes that name out in full, so
    // the two have to be changed together.
    struct Case {
        const char* what;
        const char* command;  // run in the tree; writes ../<what>.zip
        bool end_marker;
    };
    const Case cases[] = {
        {"7zz-no-marker", "7zz a -bd -tzip -mm=LZMA -meos- ../7zz-no-marker.zip .", false},
        {"7zz-marker", "7zz a -bd -tzip -mm=LZMA ../7zz-marker.zip .", true},
        {"zipfile-marker",
         "python3 -c 'import os, zipfile\n"
         "with zipfile.ZipFile(\"../zipfile-marker.zip\", \"w\", zipfile.ZIP_LZMA) as z:\n"
         "    [z.write(n) for n in sorted(os.listdir())]'",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = dir / (std::string(c.what) + ".zip");
        auto made = testsupport::sh(c.command, in_dir(dir / "tree"));
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        // Every entry is LZMA, its flag bit 1 as the case says, and zipfile
        // reads it back with the right CRC.
        auto checked = testsupport::run({"python3", "-c", R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(sorted({(i.compress_type, bool(i.flag_bits & 2)) for i in z.infolist()}), z.testzip())
)",
                                         archive});
        ASSERT_EQ(checked.status, 0) << checked.err;
        // The script prints a set, so a single pair means that all entries agree: 14 is the LZMA
        // method and the second value is the flag bit. The None comes from testzip, which returns
        // the name of the first bad entry if there is one.
        EXPECT_EQ(checked.out, std::string("[(14, ") + (c.end_marker ? "True" : "False") + ")] None\n");

        auto items = list(archive, "zip");
        ASSERT_EQ(items.size(), files.size());
        TempDir out;
        auto r = run_request(extraction(archive, "zip", out.path(), all_ids(items.size())));
        ASSERT_EQ(r.status, 0) << r.err;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string source = dir / ("tree/" + items[i].name);
            // Comparing inside EXPECT_TRUE keeps a failure short: it reports the source path and
            // not two binary files.
            EXPECT_TRUE(testsupport::read_file(out / std::to_string(i)) == testsupport::read_file(source)) << source;
        }
    }
}

// Highly repetitive data at zipfile's default level: the compressed bytes
// run out while the inflater still holds the last output, which must come
// out all the same (levels 1 and 9 happen not to end that way).
TEST(ZipTest, DeflateOutputHeldPastTheLastInput) {
    REQUIRE_TOOL("python3");
    // The three inputs are 262304, 262160 and 524448 bytes long. Whether the compressed data ends
    // in the wanted way depends on the exact length and on the compressor, so other sizes or
    // another tool may no longer test this.
    std::string two_letters;
    for (int i = 0; i < 131080; ++i) two_letters += "ab";
    const std::string cases[] = {std::string(262304, 'a'), two_letters, std::string(524448, 'a')};
    for (const std::string& data : cases) {
        TempDir dir;
        testsupport::write_file(dir / "t.txt", data);
        auto made = testsupport::run({"python3", "-c", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.write(sys.argv[2], 't.txt')
)",
                                      dir / "a.zip", dir / "t.txt"});
        ASSERT_EQ(made.status, 0) << made.err;
        TempDir out;
        auto r = run_request(extraction(dir / "a.zip", "zip", out.path(), {0}));
        EXPECT_EQ(r.status, 0) << data.size();
        EXPECT_TRUE(testsupport::read_file(out / "0") == data) << data.size();
    }
}

}  // namespace
