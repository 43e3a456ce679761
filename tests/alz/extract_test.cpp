// Extracting ALZ entries: methods, ZipCrypto, path containment, limits, and
// the rule that a failed entry leaves no file behind.
#include "alz_support.hpp"

#include "alz/dostime.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

using namespace alztest;
using testsupport::TempDir;
using testsupport::exists;
using testsupport::read_file;

namespace {

// A fixed-seed 32-bit generator whose multiplication wraps, so each run gets the same bytes. The
// top 12 bits of the state, modulo 14, pick from a 14-character alphabet, which keeps the text
// varied yet compressible.
std::string sample(std::size_t n) {
    std::string out;
    std::uint32_t s = 7;
    while (out.size() < n) {
        s = s * 1664525u + 1013904223u;
        out += static_cast<char>("abcdefgh \n0123"[(s >> 20) % 14]);
    }
    return out;
}

// Extracts entry i of a one-archive fixture.
struct Fixture {
    // Must stay declared before archive and out: members are initialised in declaration order, and
    // both are built from paths inside dir.
    TempDir dir;
    alz::AlzArchive archive;
    std::string out;

    // Writes and opens the archive at once but only names the destination. The folder is not made
    // here, so tests can check whether extraction created it.
    Fixture(std::initializer_list<w::Entry> entries, const w::Options& options = {})
        : archive(open_ok(put(dir, "f.alz", w::archive(entries, options)))), out(dir / "out") {}

    // Returns "ok" or the error rendered as text, so a table of cases can compare plain strings.
    // The final false selects writing to files; ToStandardOutput passes true.
    std::string extract(std::size_t i, const std::optional<std::string>& password = {}) {
        return render(alz::extract_entry(archive.reader, archive.entries.at(i), out, password, false));
    }
    std::string file(const std::string& name) const { return out + "/" + name; }
};

}  // namespace

TEST(ExtractEntry, EveryMethodRoundTrips) {
    const std::string big = sample(300'000);
    struct Case {
        const char* what;
        w::Entry entry;
    };
    // With 300,000 bytes of data, a block size of 40,000 gives eight bzip2 blocks, the last one
    // half full, and 70,000 gives five. The extractor has to find each boundary itself, so both
    // sizes exercise the search.
    const Case cases[] = {
        {"stored", {.name = "a", .data = big}},
        {"stored, 8-byte sizes", {.name = "a", .data = "eight", .width = 8}},
        {"stored, empty", {.name = "a", .data = ""}},
        {"deflate", {.name = "a", .data = big, .method = w::Method::Deflate}},
        {"deflate, empty", {.name = "a", .data = "", .method = w::Method::Deflate}},
        {"bzip2, one block", {.name = "a", .data = big, .method = w::Method::Bzip2}},
        {"bzip2, many blocks", {.name = "a", .data = big, .method = w::Method::Bzip2, .block = 40'000}},
        {"stored, encrypted", {.name = "a", .data = big, .password = "pw"}},
        {"deflate, encrypted", {.name = "a", .data = big, .method = w::Method::Deflate, .password = "pw"}},
        {"bzip2, encrypted", {.name = "a", .data = big, .method = w::Method::Bzip2, .password = "pw", .block = 70'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f({c.entry});
        ASSERT_EQ(f.extract(0, c.entry.password), "ok");
        EXPECT_EQ(read_file(f.file("a")), c.entry.data);
        struct stat st;
        ASSERT_EQ(stat(f.file("a").c_str(), &st), 0);
        // No case sets a time, so the file must carry the writer's default. The expected value
        // goes through the same DOS time conversion, so the check does not depend on the time
        // zone.
        EXPECT_EQ(st.st_mtim.tv_sec, alz::dos_time_to_unix(w::kDefaultTime).value());
    }
}

TEST(ExtractEntry, Passwords) {
    const std::string hangul_cp949 = "\xb0\xa1\xb3\xaa";  // 가나
    struct Case {
        const char* what;
        w::Entry entry;
        std::optional<std::string> given;
        std::string expected;
    };
    // ZipCrypto checks a password against one header byte, taken from the CRC, or from the time
    // when flag 0x08 is set. Hence 0x19, which contains 0x08, rejects even the right password if
    // the byte came from the CRC. Typed passwords are converted to code page 949 first; a
    // character it lacks becomes a decimal reference, so U+1F600 turns into "&#128512;".
    const Case cases[] = {
        {"no password", {.data = "x", .password = "pw"}, std::nullopt, "PasswordNotSet"},
        {"wrong password", {.data = "x", .password = "pw"}, "px", "InvalidPassword"},
        {"right password", {.data = "x", .password = "pw"}, "pw", "ok"},
        {"check byte from the time", {.data = "x", .password = "pw", .data_descriptor = true}, "pw", "ok"},
        // Written with the CRC's check byte but flagged with a data descriptor.
        {"flag 0x08 ignores the CRC's byte", {.data = "x", .password = "pw", .flags = 0x19}, "pw", "InvalidPassword"},
        {"Hangul as code page 949", {.data = "x", .password = hangul_cp949}, "가나", "ok"},
        {"Hangul is not used as UTF-8", {.data = "x", .password = "가나"}, "가나", "InvalidPassword"},
        {"characters outside the code page", {.data = "x", .password = "a&#128512;"}, "a😀", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w::Entry e = c.entry;
        e.name = "p";
        Fixture f({e});
        EXPECT_EQ(f.extract(0, c.given), c.expected);
        // The file must exist exactly when extraction succeeded, so this one line covers both
        // outcomes.
        EXPECT_EQ(exists(f.file("p")), c.expected == "ok");
        // A wrong password is found before any file or folder is made.
        if (c.expected != "ok") {
            EXPECT_FALSE(exists(f.out));
        }
    }
}

TEST(ExtractEntry, NamesMustStayInsideTheDestination) {
    struct Case {
        std::string name;
        std::string expected;
        std::string lands;  // where the file ends up, below the destination
    };
    // Backslashes count as separators and are turned into slashes before the check, which is why
    // the error for the fourth name shows "a/../../b". That name enters one folder and climbs two,
    // ending above the destination. Single dots are dropped: "x/./y\z" lands at x/y/z.
    const Case cases[] = {
        {"../a", "PathTraversal(\"../a\")", ""},
        {"/a", "PathTraversal(\"/a\")", ""},
        {"a/../../b", "PathTraversal(\"a/../../b\")", ""},
        {"a\\..\\..\\b", "PathTraversal(\"a/../../b\")", ""},
        {"./a", "ok", "a"},
        {"x/./y\\z", "ok", "x/y/z"},
        {"3", "ok", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({{.name = c.name, .data = "data"}});
        EXPECT_EQ(f.extract(0), c.expected);
        // An empty lands marks a name that must be refused, so there is no file to read.
        if (!c.lands.empty()) {
            EXPECT_EQ(read_file(f.file(c.lands)), "data");
        }
        // The destination is dir/out, so an escaping "../a" would appear as dir/a and "a/../../b"
        // as dir/b.
        EXPECT_FALSE(exists(f.dir / "a"));
        EXPECT_FALSE(exists(f.dir / "b"));
    }
}

TEST(ExtractEntry, LinksInsideTheDestinationCannotLeadOutside) {
    Fixture f({{.name = "outlink/sub/x", .data = "1"},
               {.name = "inlink/x", .data = "2"},
               {.name = "filelink", .data = "3"},
               {.name = "outlink", .folder = true}});
    const std::string outside = f.dir / "outside";
    testsupport::make_dirs(outside);
    testsupport::write_file(outside + "/target", "keep");
    // Makes the destination by hand, since symlink() needs the parent folder to exist before the
    // links are planted.
    testsupport::make_dirs(f.out + "/real");
    ASSERT_EQ(symlink(outside.c_str(), f.file("outlink").c_str()), 0);
    // A relative target, resolved from the destination, so this link stays inside and must still
    // be followed.
    ASSERT_EQ(symlink("real", f.file("inlink").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/target").c_str(), f.file("filelink").c_str()), 0);

    EXPECT_EQ(f.extract(0), "PathTraversal(\"outlink/sub/x\")");
    EXPECT_FALSE(exists(outside + "/sub"));  // nothing made outside on the way
    EXPECT_EQ(f.extract(1), "ok");
    EXPECT_EQ(read_file(f.out + "/real/x"), "2");
    // The file itself is opened without following a link.
    EXPECT_EQ(f.extract(2).rfind("CantOpenDestFile(Os { code: 40,", 0), 0u) << f.extract(2);
    EXPECT_EQ(read_file(outside + "/target"), "keep");
    // A folder entry gets the same check as a file: an existing link to an outside directory does
    // not count as the folder already being there.
    EXPECT_EQ(f.extract(3), "PathTraversal(\"outlink\")");
}

TEST(ExtractEntry, FoldersAreMadeAndReadNothing) {
    // The folder record claims data of an unknown method; a folder reads none.
    Fixture f({{.name = "a\\b", .folder = true, .width = 1, .method_byte = 9, .compressed_size = 50}},
              {.central = false});
    EXPECT_EQ(f.extract(0), "ok");
    struct stat st;
    ASSERT_EQ(stat(f.file("a/b").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(ExtractEntry, TheDestinationIsMadeWithItsParents) {
    Fixture f({{.name = "x", .data = "1"}});
    // extract() and file() read out at call time, so changing it after construction redirects
    // both. None of the three levels exists yet.
    f.out = f.dir / "deep/er/out";
    EXPECT_EQ(f.extract(0), "ok");
    EXPECT_EQ(read_file(f.file("x")), "1");
}

TEST(ExtractEntry, FailuresLeaveNoFile) {
    const std::string data = sample(100'000);
    const std::string deflated = w::raw_deflate(data);
    // Every "DLZ" 01 after the first looks like a possible end of the block that the first one
    // opens. 4,100 of them go past the 4,096 named in the case below.
    std::string many_markers = "DLZ\x01";
    for (int i = 0; i < 4100; ++i) many_markers += "DLZ\x01";
    many_markers += std::string(1'100'000, '\0');
    std::string some_markers = "DLZ\x01";
    // 800 candidates stay well under that count, so this input reaches the work budget instead.
    for (int i = 0; i < 800; ++i) some_markers += "DLZ\x01";
    struct Case {
        const char* what;
        w::Entry entry;
        std::string expected;
    };
    // The bzip2 limit is what remains of the declared size: 50,000 less a first block of 30,000
    // leaves 20,000. Stored and deflate report the whole declared size. The CRC values are
    // decimal: 0x12345678 is 305419896, and 907060870 is the CRC-32 of "hello". In the damaged
    // deflate stream the low three bits of 0xff mean a final block of reserved type 3. The hex
    // 425a6839 is "BZh9", the four bytes found where a block header belongs.
    const Case cases[] = {
        {"stored data longer than declared",
         {.data = data, .uncompressed_size = 40'000}, "UncompressedSizeExceeded { limit: 40000 }"},
        {"deflate output longer than declared",
         {.data = data, .method = w::Method::Deflate, .uncompressed_size = 99'999},
         "UncompressedSizeExceeded { limit: 99999 }"},
        {"bzip2 output longer than declared",
         {.data = data, .method = w::Method::Bzip2, .block = 30'000, .uncompressed_size = 50'000},
         "UncompressedSizeExceeded { limit: 20000 }"},
        {"CRC mismatch", {.data = "hello", .crc = 0x12345678},
         "InvalidFileCrc { expected: 305419896, got: 907060870 }"},
        {"unknown method", {.data = "x", .method_byte = 7}, "UnknownCompressionMethod(7)"},
        {"damaged deflate", {.data = "x", .method_byte = 2, .payload = "\xff\xff\xff"},
         "InflateFailed(\"invalid block type\")"},
        {"bzip2 stream instead of DLZ blocks",
         {.data = "x", .method_byte = 1, .payload = "BZh91AY&SY"},
         "Bzip2Failed(\"expected ALZ block header, got 425a6839\")"},
        {"DLZ block that decodes to nothing",
         {.data = "x", .method_byte = 1, .payload = "DLZ\x01 not a block at all"},
         "Bzip2Failed(\"could not decode bzip2 block\")"},
        {"4,096 false block ends", {.data = "x", .method_byte = 1, .payload = many_markers},
         "Bzip2Failed(\"block boundary not found\")"},
        {"boundary search beyond its budget", {.data = "x", .method_byte = 1, .payload = some_markers},
         "Bzip2Failed(\"bzip2 boundary search exceeded work budget\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w::Entry e = c.entry;
        e.name = "f";
        Fixture f({e});
        EXPECT_EQ(f.extract(0), c.expected);
        // This must hold even when part of the output was good, as with the first 30,000 bytes of
        // the bzip2 case.
        EXPECT_FALSE(exists(f.file("f")));
    }
}

TEST(ExtractEntry, DataCutShortFailsWithoutAFile) {
    struct Case {
        const char* what;
        w::Entry entry;
    };
    // Each entry claims 5,000 compressed bytes but supplies at most about 1,000. The deflate
    // stream is complete in itself, yet the entry must still fail, because its declared area runs
    // past the end of the archive.
    const Case cases[] = {
        {"stored", {.name = "f", .data = sample(1000), .compressed_size = 5000}},
        {"deflate", {.name = "f", .data = sample(1000), .method = w::Method::Deflate, .compressed_size = 5000}},
        {"bzip2", {.name = "f", .data = sample(1000), .method = w::Method::Bzip2, .compressed_size = 5000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f({c.entry}, {.central = false});
        EXPECT_EQ(f.extract(0), "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })");
        EXPECT_FALSE(exists(f.file("f")));
    }
}

TEST(ExtractEntry, HugeBzip2DataIsRefusedBeforeReading) {
    // 0x10000001 is one byte more than 256 MiB. The archive holds almost no data, so reading first
    // would give the UnexpectedEof of the previous test; getting the limit error proves that the
    // size is checked earlier.
    Fixture f({{.name = "f", .data = "x", .method = w::Method::Bzip2, .width = 4,
                .compressed_size = 0x10000001}},
              {.central = false});
    EXPECT_EQ(f.extract(0), "Bzip2Failed(\"compressed size exceeds limit\")");
    EXPECT_FALSE(exists(f.file("f")));
}

TEST(ExtractEntry, AFalseBlockMarkerInsideDlzDataIsSkipped) {
    const std::string data = w::false_marker_data(30'000);
    const std::string dlz = w::dlz_bzip2(data, 15'000);
    // The pattern "DLZ" 01 sits inside the first block, 24 bits after its
    // marker: the block's byte map, not a block start.
    auto bits32 = [&](std::size_t bit) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < 5; ++i)
            v = (v << 8) | static_cast<unsigned char>(dlz[bit / 8 + i]);
        return static_cast<std::uint32_t>(v >> (8 - bit % 8));
    };
    ASSERT_EQ(bits32(0), 0x444C5A01u);
    // Asserted rather than expected: without the false marker in place, the extraction below would
    // prove nothing about skipping it.
    ASSERT_EQ(bits32(32 + 24), 0x444C5A01u);

    // Uses the same block size as dlz above, so the archive carries the layout just checked. Two
    // blocks of 15,000 also give the search a real boundary to find beyond the false one.
    Fixture f({{.name = "f", .data = data, .method = w::Method::Bzip2, .block = 15'000}});
    EXPECT_EQ(f.extract(0), "ok");
    EXPECT_EQ(read_file(f.file("f")), data);
}

TEST(ExtractEntry, AnEmptyBzip2AreaIsAnEmptyFile) {
    Fixture f({{.name = "f", .data = "", .method_byte = 1, .payload = ""}});
    EXPECT_EQ(f.extract(0), "ok");
    EXPECT_EQ(read_file(f.file("f")), "");
}

TEST(ExtractEntry, AnInvalidTimeLeavesTheTimeOfWriting) {
    // Month 0 is not a valid DOS month, so there is no time to apply. That must not fail the
    // entry.
    Fixture f({{.name = "f", .data = "x", .time = w::dos_time(2024, 0, 1, 0, 0, 0)}});
    const std::time_t before = std::time(nullptr);
    EXPECT_EQ(f.extract(0), "ok");
    struct stat st;
    ASSERT_EQ(stat(f.file("f").c_str(), &st), 0);
    // One second of slack, as file timestamps may lag slightly behind time().
    EXPECT_GE(st.st_mtim.tv_sec, before - 1);
}

TEST(ExtractEntry, ToStandardOutput) {
    Fixture f({{.name = "../not/a/path", .data = "to stdout", .method = w::Method::Deflate},
               {.name = "d", .folder = true}});
    const std::string captured = f.dir / "stdout";
    // Empties the stdio buffer first; otherwise test output already waiting there could end up in
    // the captured file.
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int fd = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    auto a = render(alz::extract_entry(f.archive.reader, f.archive.entries[0], f.out, {}, true));
    auto b = render(alz::extract_entry(f.archive.reader, f.archive.entries[1], f.out, {}, true));
    // Standard output is restored before any check runs, so failure messages reach the real output
    // and not the file.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The name is still checked; a folder writes nothing.
    EXPECT_EQ(a, "PathTraversal(\"../not/a/path\")");
    EXPECT_EQ(b, "ok");

    Fixture g({{.name = "x", .data = "to stdout", .method = w::Method::Deflate}});
    fflush(stdout);
    const int saved2 = dup(STDOUT_FILENO);
    // Reuses the path in f's folder; O_TRUNC clears it, so the file holds only what this second
    // run writes.
    const int fd2 = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd2, STDOUT_FILENO);
    close(fd2);
    auto c = render(alz::extract_entry(g.archive.reader, g.archive.entries[0], g.out, {}, true));
    dup2(saved2, STDOUT_FILENO);
    close(saved2);
    EXPECT_EQ(c, "ok");
    // Nothing flushes stdio between the extraction and the restore, so this also requires the
    // extractor to have pushed its bytes to the descriptor before returning.
    EXPECT_EQ(read_file(captured), "to stdout");
    EXPECT_FALSE(exists(g.out));
}
