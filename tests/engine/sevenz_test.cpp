// poclet-engine on 7z archives made by 7zz at test time: the listing beside
// 7zz's own, extraction to <output>/<index> beside `7zz x`, and the password,
// damage and volume cases with their exit statuses.
#include "engine_support.hpp"

#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <sstream>

namespace {

using namespace enginetest;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Returns nothing because the fatal assertion needs a void function. A failure ends this helper
// but not its caller, which goes on with whatever 7zz left behind.
void seven_zip(const std::string& cwd, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"7zz"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testsupport::run(argv, in_dir(cwd));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// 7zz's own listing in the engine's item form.
std::vector<Item> seven_zip_items(const std::string& archive, const std::string& password = "") {
    // The switch is passed even for an empty password; without it 7zz would stop to ask for one
    // when the headers are encrypted.
    auto r = testsupport::run({"7zz", "l", "-slt", "-p" + password, archive});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<Item> out;
    // The dashes separate the archive's own properties from those of the entries. The archive has
    // a Path line too, and reading from the start would turn it into an item. If the dashes are
    // absent, substr throws and the test fails.
    std::istringstream in(r.out.substr(r.out.find("----------")));
    std::string line;
    while (std::getline(in, line)) {
        // A line such as "Size = 5004" splits into the key "Size" and the value "5004". The first
        // " = " decides, so a path that contains the same characters keeps them in its value.
        const auto eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
        if (key == "Path") {
            // Path is the first property of an entry, so it opens a new item and the keys that
            // follow fill in the last one.
            out.emplace_back();
            out.back().name = value;
        } else if (out.empty()) {
            continue;
        } else if (key == "Size") {
            out.back().size = std::stoull(value);
        } else if (key == "CRC" && !value.empty()) {
            // The checksum is printed in hexadecimal. Entries without data have an empty value,
            // which std::stoul would throw on, so they keep the item's default.
            out.back().crc = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
        } else if (key == "Encrypted") {
            out.back().locked = value == "+";
        } else if (key == "Attributes") {
            // The value is a word of Windows attributes, optionally followed by a Unix mode. In "A
            // lrwxrwxrwx" the space is at 1 and the character at 2 is 'l', so the entry is a link
            // and is marked as skipped; a 'D' in the first word marks a folder. Without a space
            // the whole value is the first word and no link is assumed.
            const auto space = value.find(' ');
            out.back().folder = value.substr(0, space).find('D') != std::string::npos;
            out.back().skip = space != std::string::npos && value.size() > space + 1 && value[space + 1] == 'l';
        }
    }
    return out;
}

// The 7z tests' own tree: a Korean name, an empty file, an empty folder and
// a link.
void make_source_tree(const std::string& src) {
    // The tree makes six entries: two folders, three files and the link. Tests that expect six
    // items or use ids 0 to 5 depend on that number.
    testsupport::make_dirs(src + "/sub");
    testsupport::make_dirs(src + "/빈 폴더");
    write_file(src + "/a.txt", std::string(5000, 'a') + "tail");
    write_file(src + "/sub/한국어.txt", "안녕하세요, 압축 풀기 시험입니다.\n");
    write_file(src + "/sub/empty", "");
    ASSERT_EQ(::symlink("a.txt", (src + "/link").c_str()), 0);
}

// The source folder lies beside the archive and carries its name, so the archive never packs
// itself and two archives can share one folder. 7zz runs inside the source with "." as input,
// which keeps the stored names relative.
std::string make_archive(const TempDir& dir, const std::vector<std::string>& switches, const std::string& name = "t.7z") {
    const std::string src = dir / ("src-" + name);
    make_source_tree(src);
    // With -snl the link is stored as a link; otherwise 7zz would store the contents of a.txt a
    // second time and no entry would be skipped.
    std::vector<std::string> args{"a", "-bd", "-snl"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back(dir / name);
    args.push_back(".");
    seven_zip(src, args);
    return dir / name;
}

TEST(SevenZipEngine, ListingMatches7zz) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const auto path = make_archive(dir, {"-m0=LZMA2"});
    const auto items = list(path, "7z");
    EXPECT_EQ(items, seven_zip_items(path));
    ASSERT_EQ(items.size(), 6u);
    for (const auto& i : items) EXPECT_FALSE(i.locked) << i;
    // The single skipped entry is the symbolic link.
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const Item& i) { return i.skip; }), 1);
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. An empty password means that the archive is not encrypted.
struct ExtractCase {
    const char* name;
    std::vector<std::string> switches;
    const char* password;
};

// GoogleTest finds this overload by argument lookup and prints the case by name instead of dumping
// its bytes.
void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.name; }

class SevenZipEngineExtract : public ::testing::TestWithParam<ExtractCase> {};

// 7zz extracts the same archive into "ref" under the entries' names, while the engine writes to
// "out" under their indexes. The listing ties the two together: index i in one folder is compared
// with the name of item i in the other.
TEST_P(SevenZipEngineExtract, WritesWhat7zzExtracts) {
    REQUIRE_TOOL("7zz");
    const auto& c = GetParam();
    TempDir dir;
    auto switches = c.switches;
    std::optional<std::string> password;
    // For an unencrypted case the optional stays unset, so the request is made without a password
    // rather than with an empty one.
    if (*c.password) {
        switches.push_back(std::string("-p") + c.password);
        password = c.password;
    }
    const auto path = make_archive(dir, switches);
    const auto expected = seven_zip_items(path, c.password);
    seven_zip(dir.path(), {"x", "-bd", std::string("-p") + c.password, "-o" + (dir / "ref"), path});
    testsupport::make_dirs(dir / "out");

    auto r = run_request(extraction(path, "7z", dir / "out", all_ids(expected.size()), password));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parse_listing(r.out), expected) << "an extraction answers the full listing";
    std::vector<std::string> written;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string out = dir / ("out/" + std::to_string(i));
        // Folders and links have no file of their own in the output; their indexes are simply left
        // out, and the other entries do not move up.
        if (expected[i].folder || expected[i].skip) {
            EXPECT_FALSE(testsupport::exists(out)) << expected[i];
            continue;
        }
        EXPECT_EQ(read_file(out), read_file(dir / ("ref/" + expected[i].name))) << expected[i];
        written.push_back(std::to_string(i));
    }
    // The lists are compared element by element in text order, where "10" would come before "2".
    // The final comparison also catches files that no entry accounts for.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(files_in(dir / "out"), written);
}

// The cases differ in how entries share compressed data: together in the solid one, one by one
// with -ms=off. With -mhe=on the headers are encrypted as well, so even the reference listing
// needs the password.
const ExtractCase kExtract[] = {
    {"Solid", {"-m0=LZMA2"}, ""},
    {"NonSolidPpmd", {"-m0=PPMd", "-ms=off"}, ""},
    {"EncryptedData", {"-m0=LZMA"}, "암호 pw"},
    {"EncryptedHeaders", {"-m0=LZMA2", "-mhe=on"}, "pw"},
};

INSTANTIATE_TEST_SUITE_P(Archives, SevenZipEngineExtract, ::testing::ValuesIn(kExtract),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SevenZipEngine, EqualKeysGetAscendingIndexes) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    testsupport::make_dirs(dir / "src");
    for (char n : std::string("abcdef")) write_file(dir / ("src/" + std::string(1, n) + ".txt"), std::string("content-") + n);
    // Six files of nine bytes each are added in a fixed order, so c.txt is index 2 and f.txt is
    // index 5.
    seven_zip(dir / "src", {"a", "-bd", dir / "t.7z", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"});
    // Renaming inside the archive gives two entries the same name and the same size. Only the last
    // letter of the contents still tells them apart, and that is what the two reads below check.
    seven_zip(dir / "src", {"rn", "-bd", dir / "t.7z", "f.txt", "c.txt"});
    const auto items = list(dir / "t.7z", "7z");
    ASSERT_EQ(items.size(), 6u);
    ASSERT_EQ(items[2].name, "c.txt");
    ASSERT_EQ(items[5].name, "c.txt");
    testsupport::make_dirs(dir / "out");
    auto r = run_request(extraction(dir / "t.7z", "7z", dir / "out", {2, 5}));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "out/2"), "content-c");
    EXPECT_EQ(read_file(dir / "out/5"), "content-f");
    EXPECT_EQ(files_in(dir / "out"), (std::vector<std::string>{"2", "5"}));
}

// LZMA2 data that restart their dictionary every megabyte are decoded on
// several threads; the entries still get their listing indexes as the walk
// in order gives them, also two with equal keys in different sections.
TEST(SevenZipEngine, SectionsOnThreadsKeepTheIndexes) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    testsupport::make_dirs(dir / "src");
    // a.bin first and z.bin last in the solid block, the same size, then one name.
    write_file(dir / "src/a.bin", pseudo_random(300000, 1));
    // Each file has its own seed and a length 97 bytes above the previous one, so swapped outputs
    // cannot compare equal. All fourteen files come to about 11.4 MB, enough for many one-megabyte
    // sections.
    for (int i = 0; i < 12; ++i)
        write_file(dir / ("src/m" + std::to_string(i) + ".txt"),
                   std::string(static_cast<std::size_t>(200000 + 97 * i), static_cast<char>('a' + i)) + pseudo_random(700000, 10 + i));
    write_file(dir / "src/z.bin", pseudo_random(300000, 2));
    seven_zip(dir / "src", {"a", "-bd", "-m0=LZMA2:d=1m:c=1m", "-mmt=4", dir / "t.7z", "."});
    seven_zip(dir / "src", {"rn", "-bd", dir / "t.7z", "z.bin", "a.bin"});
    const auto items = list(dir / "t.7z", "7z");
    ASSERT_EQ(items.size(), 14u);
    // The positions are looked up by name, since 7zz chooses the order in which it lists the
    // files.
    std::vector<std::size_t> equal;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].name == "a.bin") equal.push_back(i);
    ASSERT_EQ(equal.size(), 2u);

    testsupport::make_dirs(dir / "out");
    auto r = run_request(extraction(dir / "t.7z", "7z", dir / "out", all_ids(items.size())));
    ASSERT_EQ(r.status, 0) << r.err;
    // The lower index must hold the original a.bin, made with seed 1, and the higher one the
    // former z.bin, made with seed 2.
    EXPECT_EQ(read_file(dir / ("out/" + std::to_string(equal[0]))), pseudo_random(300000, 1));
    EXPECT_EQ(read_file(dir / ("out/" + std::to_string(equal[1]))), pseudo_random(300000, 2));
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The two renamed entries share one name and cannot be matched with a source file by it;
        // they were compared above.
        if (items[i].name == "a.bin") continue;
        EXPECT_EQ(read_file(dir / ("out/" + std::to_string(i))), read_file(dir / ("src/" + items[i].name))) << i;
    }
}

// Flips a byte of the first pack stream (Copy data start right after the
// 32-byte signature header).
void damage_first_stream(const std::string& path) {
    auto bytes = read_file(path);
    // Offset 34 is the third byte of the stream. With Copy data, flipping one bit changes neither
    // the length nor the decoding, so only the entry's checksum can reveal it. The headers stay
    // valid because their checksums do not cover the packed data.
    bytes[34] ^= 0x20;
    write_file(path, bytes);
}

// The archive is made by a plain function pointer called inside the test, so it lands in that
// test's own folder and nothing runs 7zz while the table is set up.
struct StatusCase {
    const char* name;
    std::string (*make)(const TempDir& dir);  // the archive
    std::optional<std::string> password;
    bool extract;  // "ids" [] (extraction) or a listing
    int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// Extraction with an empty id list still checks the archive: a missing, empty or wrong password
// gives 10 and damaged data give 2, although nothing is to be written. A listing needs the
// password only when the headers are encrypted.
const StatusCase kStatuses[] = {
    {"EncryptedDataListedWithoutPassword",
     [](const TempDir& d) { return make_archive(d, {"-psecret"}); }, std::nullopt, false, 0},
    {"EncryptedEmptyIdsWithoutPassword",
     [](const TempDir& d) { return make_archive(d, {"-psecret"}); }, std::nullopt, true, 10},
    {"EncryptedEmptyIdsWithEmptyPassword",
     [](const TempDir& d) { return make_archive(d, {"-psecret"}); }, "", true, 10},
    {"EncryptedWrongPassword", [](const TempDir& d) { return make_archive(d, {"-psecret"}); }, "nope", true, 10},
    {"EncryptedHeadersListedWithoutPassword",
     [](const TempDir& d) { return make_archive(d, {"-psecret", "-mhe=on"}); }, std::nullopt, false, 10},
    {"EncryptedHeadersWrongPassword",
     [](const TempDir& d) { return make_archive(d, {"-psecret", "-mhe=on"}); }, "nope", false, 10},
    {"CrcMismatch",
     [](const TempDir& d) {
         auto p = make_archive(d, {"-m0=Copy"});
         damage_first_stream(p);
         return p;
     },
     std::nullopt, true, 2},
    {"CrcMismatchBesideAnEncryptedEntry",
     [](const TempDir& d) {
         auto p = make_archive(d, {"-m0=Copy"});
         write_file(d / "extra.bin", "locked data");
         // The second call adds an encrypted entry to an archive whose first entries are plain.
         // The damaged byte lies in the plain data and the password is right, yet the expected
         // status is 10 and not the 2 of the case above.
         seven_zip(d.path(), {"a", "-bd", "-m0=Copy", "-psecret", p, "extra.bin"});
         damage_first_stream(p);
         return p;
     },
     "secret", true, 10},
    {"FirstVolumeOfASet",
     [](const TempDir& d) {
         testsupport::make_dirs(d / "v");
         write_file(d / "v/r.bin", std::string(20000, 'r') + "x");
         // The 20001 stored bytes do not fit into 4096-byte volumes, so at least five are made.
         // The first one begins like a normal archive, but the header it points to lies beyond its
         // end.
         seven_zip(d / "v", {"a", "-bd", "-m0=Copy", "-v4k", d / "v.7z", "r.bin"});
         return d / "v.7z.001";
     },
     std::nullopt, false, 2},
    {"MissingFile", [](const TempDir& d) { return d / "absent.7z"; }, std::nullopt, false, 2},
    {"NotAnArchive",
     [](const TempDir& d) {
         write_file(d / "x.7z", "this is text, not a 7z archive");
         return d / "x.7z";
     },
     std::nullopt, false, 2},
};

class SevenZipEngineStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SevenZipEngineStatus, ExitsWithItsStatus) {
    REQUIRE_TOOL("7zz");
    const auto& c = GetParam();
    TempDir dir;
    const auto path = c.make(dir);
    // The output folder is made for listings too, so the check at the end can run for every case:
    // none of them may leave a file there.
    testsupport::make_dirs(dir / "out");
    auto r = c.extract ? run_request(extraction(path, "7z", dir / "out", {}, c.password))
                       : run_request(request(path, "7z", c.password));
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.err, "");
    if (c.status != 0) {
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(files_in(dir / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SevenZipEngineStatus, ::testing::ValuesIn(kStatuses),
                         [](const auto& info) { return std::string(info.param.name); });

// Folders large enough to decode ahead of the writes, or on several threads
// when their LZMA2 data restart the dictionary, fail with the statuses the
// small ones give. Entries after the failing one may have been written by
// then (the core unpacks into a working folder it removes), so only the
// status and the empty answer are checked.
struct LargeFailureCase {
    const char* name;
    std::vector<std::string> switches;  // 7zz a's
    double flip;                        // a byte flipped at this fraction of the packed data (< 0: none)
    std::optional<std::string> password;
    int status;
};

void PrintTo(const LargeFailureCase& c, std::ostream* os) { *os << c.name; }

// The fractions place the damage in different spots. At 0.02 of roughly 6 MB of packed data the
// byte is about 120 KB in, inside the first one-megabyte section; 0.5 falls in the middle of the
// data. Damage to encrypted data is expected as 10 even with the right password.
const LargeFailureCase kLargeFailures[] = {
    {"DamagedSectionsOnThreads", {"-m0=LZMA2:d=1m:c=1m", "-mmt=4"}, 0.5, std::nullopt, 2},
    {"DamagedFirstSectionOnThreads", {"-m0=LZMA2:d=1m:c=1m", "-mmt=4"}, 0.02, std::nullopt, 2},
    {"DamagedLzmaReadAhead", {"-m0=LZMA:d=4m"}, 0.5, std::nullopt, 2},
    {"CrcMismatchReadAhead", {"-m0=Copy"}, 0.7, std::nullopt, 2},
    {"WrongPasswordReadAhead", {"-m0=LZMA2:d=1m:c=1m", "-mmt=4", "-psecret"}, -1, "nope", 10},
    {"DamagedWithRightPassword", {"-m0=LZMA2:d=1m:c=1m", "-mmt=4", "-psecret"}, 0.5, "secret", 10},
};

class SevenZipEngineLargeFailure : public ::testing::TestWithParam<LargeFailureCase> {};

TEST_P(SevenZipEngineLargeFailure, ExitsAsTheSmallOnesDo) {
    REQUIRE_TOOL("7zz");
    const auto& c = GetParam();
    TempDir dir;
    testsupport::make_dirs(dir / "src");
    // About 12 MB in twelve files, each half one letter and half noise.
    for (int i = 0; i < 12; ++i)
        write_file(dir / ("src/f" + std::to_string(i) + ".bin"),
                   std::string(500000, static_cast<char>('a' + i)) + pseudo_random(500000 + 131 * i, 40 + i));
    std::vector<std::string> args{"a", "-bd"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.push_back(dir / "t.7z");
    args.push_back(".");
    seven_zip(dir / "src", args);
    if (c.flip >= 0) {
        std::string bytes = read_file(dir / "t.7z");
        std::uint64_t next_header = 0;  // the pack streams run from byte 32 to the next header
        // The offset is stored little-endian at byte 12, so the loop starts with the highest byte.
        // The cast to an unsigned type keeps bytes above 0x7F from being sign-extended.
        for (int i = 7; i >= 0; --i) next_header = next_header << 8 | static_cast<std::uint8_t>(bytes[12 + i]);
        // The fraction must stay below 1 to hit packed data and not the header. With 6,000,000
        // packed bytes, 0.5 changes byte 3,000,032.
        bytes[32 + static_cast<std::size_t>(c.flip * static_cast<double>(next_header))] ^= 0x55;
        write_file(dir / "t.7z", bytes);
    }
    // The headers are neither damaged nor encrypted in any case, so the listing must succeed
    // without a password; the failure has to come from the extraction.
    const auto items = list(dir / "t.7z", "7z");
    ASSERT_EQ(items.size(), 12u);
    testsupport::make_dirs(dir / "out");
    auto r = run_request(extraction(dir / "t.7z", "7z", dir / "out", all_ids(items.size()), c.password));
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SevenZipEngineLargeFailure, ::testing::ValuesIn(kLargeFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Edits the only LZMA2 coder of a plain-header archive, then mends the CRCs.
TEST(SevenZipEngine, UnsupportedCoderIsStatus14) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    // An uncompressed header lets the coder be found as plain bytes, and a solid archive puts all
    // the data under one coder.
    const auto path = make_archive(dir, {"-m0=LZMA2", "-mhc=off", "-ms=on"});
    auto bytes = read_file(path);
    auto le64 = [&](std::size_t at) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    // The fields at 12 and 20 hold the header's offset, counted from byte 32, and its size.
    const std::size_t start = 32 + le64(12), size = le64(20);
    // The pattern is the coder's flag byte, the LZMA2 method id 0x21 and a property length of 1.
    // The search begins at the header, so equal bytes in the packed data cannot match.
    const auto at = bytes.find(std::string("\x21\x21\x01", 3), start);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1] = '\x0B';  // a branch filter this reader does not have
    // Stores the CRC-32 of n bytes starting at "from" as four little-endian bytes at "where".
    auto put_crc = [&](std::size_t where, std::size_t from, std::size_t n) {
        const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + from), static_cast<uInt>(n));
        for (int i = 0; i < 4; ++i) bytes[where + i] = static_cast<char>(crc >> (8 * i));
    };
    // The order matters: the header's checksum at 28 lies within bytes 12 to 31, which the
    // checksum at 8 covers. Written the other way round, the one at 8 would be stale and the
    // archive would be refused before its coder is looked at.
    put_crc(28, start, size);
    put_crc(8, 12, 20);
    write_file(path, bytes);
    EXPECT_EQ(list(path, "7z").size(), 6u) << "listing needs no coder";
    testsupport::make_dirs(dir / "out");
    auto r = run_request(extraction(path, "7z", dir / "out", {0}));
    EXPECT_EQ(r.status, 14);
}

TEST(SevenZipEngine, IdsWithoutOutputWriteNothing) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const auto path = make_archive(dir, {"-m0=LZMA2"});
    testsupport::make_dirs(dir / "cwd");
    nlohmann::json req = request(path, "7z");
    req["ids"] = {0, 1, 2, 3, 4, 5};
    // The engine starts in an empty folder, so any file written relative to its working folder
    // would be found there.
    auto r = run_request(req, in_dir(dir / "cwd"));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(files_in(dir / "cwd").empty());
}

// Repetitive data whose compressed bytes run out while the decoder still
// holds output: what it holds must come out, whatever the reads' sizes.
TEST(SevenZipEngine, OutputHeldPastTheLastInput) {
    REQUIRE_TOOL("7zz");
    std::string two_letters;
    for (int i = 0; i < 131080; ++i) two_letters += "ab";
    // The lengths are 65636, 262304 and 262160 bytes, each slightly more than 64 KiB or 256 KiB,
    // so a short remainder is left past a round block size.
    const std::string datas[] = {std::string(65636, 'a'), std::string(262304, 'a'), two_letters};
    for (const char* method : {"-m0=Deflate", "-m0=BZip2", "-m0=LZMA"}) {
        for (const std::string& data : datas) {
            TempDir dir;
            testsupport::make_dirs(dir / "src");
            write_file(dir / "src/t.txt", data);
            seven_zip(dir / "src", {"a", "-bd", method, dir / "t.7z", "t.txt"});
            testsupport::make_dirs(dir / "out");
            auto r = run_request(extraction(dir / "t.7z", "7z", dir / "out", {0}));
            EXPECT_EQ(r.status, 0) << method << " " << data.size();
            // The strings are compared inside EXPECT_TRUE so that a failure prints the method and
            // length, not hundreds of kilobytes of data.
            EXPECT_TRUE(read_file(dir / "out/0") == data) << method << " " << data.size();
        }
    }
}

}  // namespace
