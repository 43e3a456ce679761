// The 7z reader on wrong passwords, damaged, cut and hostile archives: each
// ends with the reader's own failure of the right class, never a crash, and
// damage renderings carry none of the words that pick another exit status.
#include <zlib.h>

#include <algorithm>
#include <cctype>

#include "sevenz_support.hpp"
#include "sevenz/internal.hpp"

namespace {

using namespace sevenz_test;
using sevenz::Error;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;
using Kind = sevenz::Error::Kind;

// Makes an archive of a few files with the given 7zz switches.
std::string make_archive(const TempDir& dir, const std::vector<std::string>& switches, const std::string& name = "t.7z") {
    // Sources go into a folder named after the archive, so several archives can share one TempDir,
    // and the archive itself lands outside that folder, where "." doesn't pick it up.
    const std::string src = dir / ("src-" + name);
    testsupport::make_dirs(src + "/d");
    write_file(src + "/a.txt", sample_data(3000, 7));
    write_file(src + "/d/b.txt", sample_data(1000, 8));
    // An empty file has no data stream, so the archive mixes entries with and without one.
    write_file(src + "/e", "");
    std::vector<std::string> args{"a", "-bd"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back(dir / name);
    args.push_back(".");
    seven_zip(src, args);
    return dir / name;
}

// Open and, when that works, walk; the first failure.
std::optional<Error> open_and_walk(const std::string& path, const std::string& password = "") {
    // Header trouble shows when opening and data trouble only when walking, so both steps are
    // needed to meet every kind of damage. The walk runs on one thread, the default of walk_all.
    auto archive = open_archive(path, password);
    if (!archive) return archive.error();
    auto walked = walk_all(*archive);
    if (!walked) return walked.error();
    return std::nullopt;
}

// Writes four bytes in place, lowest first: 0x01020304 at 28 puts 04 03 02 01 into bytes 28 to 31.
// The range must already exist, as the string is not grown.
void put_le32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

std::uint32_t crc_of(const std::string& bytes, std::size_t at, std::size_t n) {
    return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n)));
}

// Builds the value from the highest byte down. The cast to unsigned char matters: a negative char
// would be sign-extended and set all the bits above it.
std::uint64_t get_le64(const std::string& bytes, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// After editing the next header, makes both CRCs of the signature header right again.
void fix_crcs(std::string& bytes) {
    // The signature header holds the next header's offset at 12, its size at 20 and its CRC at 28.
    // The offset counts from byte 32, the end of the signature header.
    const std::uint64_t offset = get_le64(bytes, 12), size = get_le64(bytes, 20);
    put_le32(bytes, 28, crc_of(bytes, 32 + offset, size));
    // This has to come second: the CRC at 8 covers bytes 12 to 31, and the line above has just
    // changed bytes 28 to 31.
    put_le32(bytes, 8, crc_of(bytes, 12, 20));
}

std::size_t header_start(const std::string& bytes) { return 32 + get_le64(bytes, 12); }

// Compares in lower case because renderings run words together in capitals: "PasswordRequired" is
// caught by "password" and "UnsupportedVersion" by "unsupported". The words in the list must
// therefore be lower case.
bool holds_status_word(const std::string& rendering) {
    std::string lower = rendering;
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which plain char bytes of 0x80 and up can become.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* w : {"password", "authenticationfailed", "volume", "empty", "no space", "unsupported",
                          "unknowncompression", "permission denied"})
        if (lower.find(w) != std::string::npos) return true;
    return false;
}

// The kinds whose own names contain a status word. The damage tests use this to decide whether a
// rendering may hold one, so a new kind with such a name belongs here too.
bool is_password_or_unsupported(Kind k) {
    return k == Kind::PasswordRequired || k == Kind::MaybeBadPassword || k == Kind::UnsupportedVersion ||
           k == Kind::UnsupportedCompressionMethod || k == Kind::Unsupported || k == Kind::ExternalUnsupported;
}

TEST(SevenZipErrors, Renderings) {
    const std::pair<Error, const char*> cases[] = {
        {Error::password_required(), "PasswordRequired"},
        {Error::maybe_bad_password(io::Error::kind(io::ErrorKind::InvalidData)), "MaybeBadPassword(Kind(InvalidData))"},
        {Error::unsupported_version(1, 4), "UnsupportedVersion { major: 1, minor: 4 }"},
        {Error::unsupported_compression_method("RISCV"), R"(UnsupportedCompressionMethod("RISCV"))"},
        {Error::unsupported("alternative coder methods"), R"(Unsupported("alternative coder methods"))"},
        {Error::external_unsupported(), "ExternalUnsupported"},
        {Error::io(io::Error::os(2), "/a/b.7z"),
         R"(Io(Os { code: 2, kind: NotFound, message: "No such file or directory" }, "/a/b.7z"))"},
        {Error::bad_signature(), "BadSignature"},
        {Error::next_header_crc_mismatch(), "NextHeaderCrcMismatch"},
        {Error::checksum_verification_failed(), "ChecksumVerificationFailed"},
        {Error::bad_header("too many files"), R"(BadHeader("too many files"))"},
    };
    // The rendering is pinned to the character, quotes included, while the display text only has
    // to be there.
    for (const auto& [error, rendering] : cases) {
        EXPECT_EQ(error.render(), rendering);
        EXPECT_FALSE(error.display().empty());
    }
}

// When opens is true, failure is what the walk must report; otherwise it is what opening must
// report.
struct PasswordCase {
    const char* name;
    bool encrypt_headers;
    const char* password;  // given to the reader
    bool opens;
    Kind failure;
};

void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class SevenZipPasswords : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(SevenZipPasswords, FailWithThePasswordClasses) {
    REQUIRE_TOOL("7zz");
    const auto& c = GetParam();
    TempDir dir;
    std::vector<std::string> switches{"-psecret", "-m0=LZMA2"};
    // Without this switch only the file data is encrypted, so the listing opens with no password
    // or a wrong one. With it the header is encrypted too and opening already fails.
    if (c.encrypt_headers) switches.push_back("-mhe=on");
    const auto path = make_archive(dir, switches);
    auto archive = open_archive(path, c.password);
    ASSERT_EQ(archive.has_value(), c.opens) << (archive ? "" : archive.error().render());
    if (archive) {
        // The listing must report encryption per entry: the empty file has no stream, hence
        // nothing encrypted, even though the archive was made with a password.
        for (std::size_t i = 0; i < archive->entries().size(); ++i)
            EXPECT_EQ(archive->is_encrypted(i), archive->entries()[i].has_stream) << i;
        auto walked = walk_all(*archive);
        ASSERT_FALSE(walked);
        EXPECT_EQ(walked.error().kind(), c.failure) << walked.error().render();
    } else {
        EXPECT_EQ(archive.error().kind(), c.failure) << archive.error().render();
    }
}

const PasswordCase kPasswords[] = {
    {"DataNoPassword", false, "", true, Kind::PasswordRequired},
    {"DataWrongPassword", false, "wrong", true, Kind::MaybeBadPassword},
    {"HeadersNoPassword", true, "", false, Kind::PasswordRequired},
    {"HeadersWrongPassword", true, "wrong", false, Kind::MaybeBadPassword},
};

// The name becomes the end of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Aes, SevenZipPasswords, ::testing::ValuesIn(kPasswords),
                         [](const auto& info) { return std::string(info.param.name); });

// Edits of a small archive with a plain header, each giving one failure class.
struct DamageCase {
    const char* name;
    // A plain function pointer, which the table's lambdas convert to because they capture nothing.
    // The edit works in place and may also shorten or replace the whole archive.
    void (*edit)(std::string& bytes);
    Kind failure;
    // Null means that the text is not compared.
    const char* text = nullptr;  // expected text payload
    // DataCrc swaps in Copy, which stores bytes as they are: the flipped byte then reaches the
    // checksum instead of upsetting a decoder first.
    const char* method = "-m0=LZMA2";
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::size_t find_lzma2_coder(const std::string& bytes) {
    // Coder flags 0x21 (one id byte, properties), id 0x21, one property byte.
    const auto at = bytes.find(std::string("\x21\x21\x01", 3), header_start(bytes));
    EXPECT_NE(at, std::string::npos);
    return at;
}

// Edits inside the next header end with fix_crcs, or the reader would stop at the CRC and never
// parse them. MajorVersion needs no repair, as byte 6 lies before the range 12 to 31 that the
// start header CRC covers, while byte 20 lies inside it.
const DamageCase kDamage[] = {
    {"Signature", [](std::string& b) { b[1] = 'Z'; }, Kind::BadSignature, nullptr},
    {"MajorVersion", [](std::string& b) { b[6] = 1; }, Kind::UnsupportedVersion, nullptr},
    {"StartHeaderCrc", [](std::string& b) { b[20] ^= 1; }, Kind::StartHeaderCrcMismatch, nullptr},
    {"NextHeaderCrc", [](std::string& b) { b[b.size() - 3] ^= 1; }, Kind::NextHeaderCrcMismatch, nullptr},
    {"DataCrc", [](std::string& b) { b[40] ^= 0x10; }, Kind::ChecksumVerificationFailed, nullptr, "-m0=Copy"},
    {"CutShort", [](std::string& b) { b.resize(b.size() / 2); }, Kind::UnexpectedEnd, nullptr},
    {"UnknownMethod",
     [](std::string& b) {
         // The id keeps its length of one byte, so nothing after it moves. An id without a known
         // name is expected back as its hex digits.
         b[find_lzma2_coder(b) + 1] = '\x99';
         fix_crcs(b);
     },
     Kind::UnsupportedCompressionMethod, "99"},
    {"KnownUnsupportedMethod",
     [](std::string& b) {
         b[find_lzma2_coder(b) + 1] = '\x0B';
         fix_crcs(b);
     },
     Kind::UnsupportedCompressionMethod, "RISCV"},
    {"BadLzma2Property",
     [](std::string& b) {
         // The property encodes the dictionary size and 40 is its highest valid value, so 41 is
         // the first one out of range.
         b[find_lzma2_coder(b) + 3] = 41;
         fix_crcs(b);
     },
     Kind::Unsupported, nullptr},
    {"AlternativeMethods",
     [](std::string& b) {
         // 0x21 with its top bit set is 0xA1; that bit announces alternative methods for the
         // coder.
         b[find_lzma2_coder(b)] = '\xA1';
         fix_crcs(b);
     },
     Kind::Unsupported, nullptr},
    {"TooManyFolders",
     [](std::string& b) {
         // kFolder, then the folder count: claim 0x7F folders in a few bytes.
         const auto at = find_lzma2_coder(b);
         // Going back from the flags byte come the coder count, the external byte and then the
         // folder count. 0x7F is the largest number 7z stores in a single byte, so the header
         // keeps its length.
         b[at - 3] = 0x7F;
         fix_crcs(b);
     },
     Kind::BadHeader, nullptr},
    {"TooShortFile", [](std::string& b) { b.resize(20); }, Kind::UnexpectedEnd, nullptr},
    {"NotAnArchive", [](std::string& b) { b = "PK\x03\x04 not a 7z archive at all, but long enough"; }, Kind::BadSignature, nullptr},
    {"EmptyFile", [](std::string& b) { b.clear(); }, Kind::BadSignature, nullptr},
};

class SevenZipDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(SevenZipDamage, FailsWithItsClass) {
    REQUIRE_TOOL("7zz");
    const auto& c = GetParam();
    TempDir dir;
    // With -mhc=off the next header is stored plain; packed, its coder bytes could not be found
    // and edited.
    auto bytes = read_file(make_archive(dir, {c.method, "-mhc=off"}));
    c.edit(bytes);
    write_file(dir / "edited.7z", bytes);
    auto failure = open_and_walk(dir / "edited.7z");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), c.failure) << failure->render();
    if (c.text) {
        EXPECT_EQ(failure->text(), c.text);
    }
    // Checked both ways: BadHeader must render without a status word, and Unsupported must render
    // with one.
    EXPECT_EQ(holds_status_word(failure->render()), is_password_or_unsupported(c.failure)) << failure->render();
}

INSTANTIATE_TEST_SUITE_P(Edits, SevenZipDamage, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// The password here is right, but behind AES a checksum mismatch looks the same as a wrong key, so
// the expected class differs from that of the DataCrc case.
TEST(SevenZipDamage, CrcMismatchBehindAesMayBeThePassword) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    auto bytes = read_file(make_archive(dir, {"-m0=Copy", "-psecret"}));
    bytes[40] ^= 0x10;
    write_file(dir / "edited.7z", bytes);
    auto failure = open_and_walk(dir / "edited.7z", "secret");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::MaybeBadPassword) << failure->render();
}

TEST(SevenZipDamage, FirstVolumeOfAVolumeSet) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    testsupport::make_dirs(dir / "src");
    write_file(dir / "src/r.bin", sample_data(20000, 9));
    // Copy keeps the 20000 bytes at full size, so they span several 4 KiB volumes. The next header
    // follows the data and thus lies far beyond the end of the first volume.
    seven_zip(dir / "src", {"a", "-bd", "-m0=Copy", "-v4k", dir / "v.7z", "r.bin"});
    // Proves that the archive was really split; an unsplit one would not test a cut volume.
    ASSERT_TRUE(testsupport::exists(dir / "v.7z.002"));
    auto failure = open_and_walk(dir / "v.7z.001");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::UnexpectedEnd) << failure->render();
    EXPECT_FALSE(holds_status_word(failure->render()));
}

// Every cut and many single-byte changes of small archives of each kind end
// in success or in a reader failure; under the sanitizers, never in a fault.
TEST(SevenZipDamage, CutAndFlippedArchivesFailCleanly) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    // flip_step is the distance both between cut lengths and between changed positions. An archive
    // of 300 bytes with step 3 gives 100 cuts and, with three masks per position, 300 changed
    // copies.
    struct Kindly {
        std::vector<std::string> switches;
        std::string password;
        std::size_t flip_step;
    };
    const Kindly kinds[] = {
        {{"-m0=Copy", "-mhc=off"}, "", 1},
        {{"-m0=LZMA2"}, "", 1},
        {{"-m0=LZMA", "-mf=BCJ"}, "", 1},
        {{"-m0=Deflate"}, "", 3},
        {{"-m0=BZip2"}, "", 3},
        {{"-m0=LZMA2", "-mf=Delta:2", "-ms=off"}, "", 3},
        {{"-m0=LZMA2", "-mhe=on", "-pp"}, "p", 29},
    };
    int n = 0;
    for (const auto& k : kinds) {
        // The running number gives each archive its own name and, through make_archive, its own
        // source folder.
        const auto original = read_file(make_archive(dir, k.switches, "k" + std::to_string(n++) + ".7z"));
        std::vector<std::string> variants;
        // Cuts run from the empty file to just below the full length, so the intact archive is not
        // among them.
        for (std::size_t len = 0; len < original.size(); len += k.flip_step) variants.push_back(original.substr(0, len));
        for (std::size_t at = 0; at < original.size(); at += k.flip_step) {
            // The masks change the lowest bit, the highest bit and all bits: 0x21 becomes 0x20,
            // 0xA1 or 0xDE.
            for (unsigned char x : {0x01, 0x80, 0xFF}) {
                auto v = original;
                // A change within the first 32 bytes never leads to fix_crcs, because header_start
                // is at least 32 here. The offset and size that fix_crcs relies on are therefore
                // still the original ones.
                v[at] = static_cast<char>(v[at] ^ x);
                // Keep the CRCs right for some, so the parsers see the damage.
                if (at >= header_start(v) && x == 0x80) fix_crcs(v);
                variants.push_back(std::move(v));
            }
        }
        for (const auto& v : variants) {
            write_file(dir / "v.7z", v);
            auto failure = open_and_walk(dir / "v.7z", k.password);
            // Success is accepted, since a change may hit bytes that don't matter. Kinds that name
            // a password or a missing feature are exempt because their renderings hold such words
            // by design.
            if (failure && !is_password_or_unsupported(failure->kind())) {
                EXPECT_FALSE(holds_status_word(failure->render())) << failure->render();
            }
        }
    }
}

// Counts and sizes far beyond the header's length are refused before
// anything is allocated from them.
TEST(SevenZipHeader, HostileCountsAreRefused) {
    using sevenz::detail::parse_header;
    // In 7z numbers the leading one bits of the first byte tell how many bytes follow, lowest
    // first: 0x80 0xC8 is 200, and 0xE0 0x00 0x00 0x10 is 2^20.
    const std::vector<std::vector<std::uint8_t>> headers = {
        // kHeader, kMainStreamsInfo, kPackInfo, pos 0, 2^56 pack streams
        {0x01, 0x04, 0x06, 0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0x01, 0x00},
        // kHeader, kMainStreamsInfo, kUnpackInfo, kFolder, 2^40 folders
        {0x01, 0x04, 0x07, 0x0B, 0xFE, 0, 0, 0, 0, 0x01, 0x00},
        // kHeader, kFilesInfo, 2^48 files
        {0x01, 0x05, 0xFE, 0, 0, 0, 0, 0, 0x01, 0x00},
        // one folder with 2^20 coders
        {0x01, 0x04, 0x07, 0x0B, 0x01, 0x00, 0xE0, 0x00, 0x00, 0x10, 0x00},
        // one folder, one coder with 200 inputs
        {0x01, 0x04, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x11, 0x00, 0x80, 0xC8, 0x01, 0x00},
        // pack stream of 2^62 bytes
        {0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x00, 0x00},
    };
    for (const auto& h : headers) {
        auto parsed = parse_header(h, 1 << 20);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().kind(), Kind::BadHeader) << parsed.error().render();
    }

    // More files than the reader keeps, with the bytes to back them: a limit, not damage.
    std::vector<std::uint8_t> many = {0x01, 0x05, 0xE0, 0x00, 0x00, 0x80};  // 2^23 files
    // Adds 2^24 zero bytes, two for each claimed file, so the count is not refused for exceeding
    // the header's length and has to meet the reader's own limit.
    many.resize(many.size() + (std::size_t{1} << 24), 0);
    auto parsed = parse_header(many, 1 << 20);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind(), Kind::Unsupported) << parsed.error().render();
}

// A dictionary or model over the limit is an unsupported feature; one that
// only claims to be large but serves little data is cut to that size.
TEST(SevenZipCoders, DictionaryLimit) {
    using namespace sevenz::detail;
    testsupport::TempDir dir;
    // The file behind the source is empty, so each verdict below has to come from the folder's
    // description and not from packed data.
    write_file(dir / "f", "");
    auto file = io::File::open_read(dir / "f");
    ASSERT_TRUE(file);
    Source source(std::move(*file), 0);
    KeyCache keys("");
    Folder folder;
    folder.coders.push_back(Coder{{0x21}, 1, 1, {40}});  // LZMA2, 4 GiB dictionary
    folder.packed_streams = {0};
    const PackRange packs[] = {{32, 0}};

    // 2^40 bytes of output is more than the 4 GiB dictionary, so cutting the dictionary to the
    // output size can't bring it under the limit.
    folder.unpack_sizes = {std::uint64_t{1} << 40};
    auto big = make_folder_reader(source, folder, packs, keys, sevenz::kMaxDecoderMemory);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind(), Kind::Unsupported) << big.error().render();

    // The same coder now serves 1000 bytes, so the dictionary needs no more than that and the
    // reader can be built.
    folder.unpack_sizes = {1000};
    EXPECT_TRUE(make_folder_reader(source, folder, packs, keys, sevenz::kMaxDecoderMemory));

    // PPMd order 6 with a 1.5 GiB model: refused however little it serves.
    folder.coders[0] = Coder{{0x03, 0x04, 0x01}, 1, 1, {6, 0x00, 0x00, 0x00, 0x60}};
    // The folder still claims 1000 bytes, which was enough to let LZMA2 through. The last four
    // property bytes, lowest first, are 0x60000000, or 1.5 GiB.
    auto ppmd = make_folder_reader(source, folder, packs, keys, sevenz::kMaxDecoderMemory);
    ASSERT_FALSE(ppmd);
    EXPECT_EQ(ppmd.error().kind(), Kind::Unsupported) << ppmd.error().render();

    // AES without a password is refused before any data is read.
    folder.coders[0] = Coder{{0x06, 0xF1, 0x07, 0x01}, 1, 1, {0x13}};
    auto aes = make_folder_reader(source, folder, packs, keys, sevenz::kMaxDecoderMemory);
    ASSERT_FALSE(aes);
    EXPECT_EQ(aes.error().kind(), Kind::PasswordRequired);
}

}  // namespace
