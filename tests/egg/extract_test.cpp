// Extraction of archives from the test writer: filters and their pre-check,
// safe joining of names, ordinary entries block by block (CRC failures,
// removal of the failed file, empty entries, links in the way), solid
// archives cut by SolidSink (every boundary and sum check, every method),
// file times and standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "egg/extract.hpp"
#include "egg_support.hpp"
#include "support/support.hpp"

namespace {

namespace w = testsupport::egg;
using testsupport::TempDir;
using testsupport::exists;
using testsupport::read_file;

// The seed moves the starting row, so files with different seeds cannot be mistaken for each
// other: seed 0 starts with "row 0" and seed 3 with "row 757", as 3 * 7919 = 23757. The last row
// is cut to give exactly n bytes.
std::string text(std::size_t n, int seed = 0) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "row " + std::to_string((i + seed) * 7919 % 1000) + " of text\n";
    return s.substr(0, n);
}

std::string azo_vector(const std::string& name) {
    return read_file(testsupport::source_dir() + "/tests/azo/vectors/" + name);
}

// Writes the archive to memory, parses it and extracts it. A parse error comes back through the
// same result as an extraction error, so a test that looks only at the rendering does not learn
// which step failed.
egg::Result<void> extract(const w::Archive& a, const std::string& dest, egg::Filters filters = std::nullopt,
                          std::optional<std::string> password = std::nullopt, bool to_stdout = false) {
    auto archive = eggtest::parse(w::write(a));
    if (!archive) return egg::fail(archive.error());
    // Only a view: it points into password, which lives until the call below has returned.
    std::optional<std::string_view> pw;
    if (password) pw = *password;
    return egg::extract_archive(*archive, dest, pw, to_stdout, filters);
}

std::string render(const egg::Result<void>& r) { return r ? "ok" : r.error().render(); }

// A file entry whose only block holds `data` but declares other sizes or CRC.
w::Entry lying_file(std::string name, std::string data, std::optional<std::uint64_t> length,
                    std::optional<std::uint32_t> block_size, std::optional<std::uint32_t> crc = std::nullopt) {
    // data must not be empty: w::file makes no block for an empty file, and blocks[0] is written
    // to below. With crc left out, the stored sum matches the data.
    w::Entry e = w::file(std::move(name), std::move(data));
    e.file_length = length;
    e.blocks[0].uncompressed_size = block_size;
    e.blocks[0].crc = crc;
    return e;
}

TEST(ExtractFilters, MatchingNames) {
    struct Case {
        const char* name;
        const char* filter;
        bool match;
    };
    // The rows follow one rule: slashes at the end of the filter are dropped, then the name must
    // equal it or go on with a slash. So "1" does not choose "10", and an empty filter chooses
    // "/x" but not "x".
    const Case cases[] = {
        {"dir", "dir///", true}, {"dir/", "dir///", true}, {"dir/x", "dir///", true}, {"dirx", "dir///", false},
        {"a/b/c", "a/b", true},  {"a/bc", "a/b", false},    {"1", "1", true},         {"10", "1", false},
        {"x", "", false},        {"/x", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(egg::matches_filter(c.name, c.filter), c.match) << c.name << " ~ " << c.filter;
}

TEST(ExtractFilters, UnmatchedFilterIsReportedAfterTheRest) {
    w::Archive a;
    a.entries = {w::file("a/x", "in a", w::deflate), w::file("b", "bee")};
    TempDir dir;
    // Two filters match nothing, and the one reported is the first in the list's order, not in the
    // alphabet's. The entry that "a" chose has been written by then.
    auto r = extract(a, dir / "out", std::vector<std::string>{"a", "zz", "yy"});
    EXPECT_EQ(render(r), R"(FileNotFound("zz"))");
    EXPECT_EQ(read_file(dir / "out/a/x"), "in a");
    EXPECT_FALSE(exists(dir / "out/b"));

    // An extraction error wins over the unmatched filter.
    a.entries[0].blocks[0].crc = 0x1234;
    TempDir again;
    EXPECT_EQ(render(extract(a, again / "out", std::vector<std::string>{"a", "zz", "yy"})),
              "InvalidFileCrc { expected: 4660, got: " + std::to_string(w::crc32_of("in a")) + " }");

    // An empty list chooses nothing, but a solid stream is still checked in full.
    TempDir none;
    // Without the override the writer stores the true sum again, so the next two extractions start
    // from an undamaged first entry.
    a.entries[0].blocks[0].crc.reset();
    EXPECT_TRUE(extract(a, none / "out", std::vector<std::string>{}));
    EXPECT_FALSE(exists(none / "out"));
    a.solid = true;
    // The wrong sum sits on an entry that no filter chooses. The solid extraction below reports it
    // all the same, because the stream is decoded and summed from end to end.
    a.entries[1].blocks[0].crc = 7;
    EXPECT_EQ(render(extract(a, none / "out", std::vector<std::string>{})),
              R"(Io(Error { kind: InvalidData, message: "solid block CRC mismatch" }))");
}

TEST(SafeJoin, Names) {
    struct Case {
        const char* dest;
        const char* name;
        const char* joined;  // empty: the error below
        const char* error;
    };
    // Empty and "." parts are dropped, and a name with nothing left is CorruptedFile. A ".." is
    // refused even where it would stay inside, as in "a/..". The leading slash is judged before
    // emptiness, which makes "//" a PathTraversal. An empty dest adds no slash, so the result
    // stays relative.
    const Case cases[] = {
        {"d", "a", "d/a", ""},
        {"d/", "a", "d/a", ""},
        {"d", "./a//b", "d/a/b", ""},
        {"d", "a/b/", "d/a/b", ""},
        {"", "a", "a", ""},
        {"d", "../x", "", R"(PathTraversal("../x"))"},
        {"d", "a/../../x", "", R"(PathTraversal("a/../../x"))"},
        {"d", "a/..", "", R"(PathTraversal("a/.."))"},
        {"d", "/x", "", R"(PathTraversal("/x"))"},
        {"d", ".", "", "CorruptedFile"},
        {"d", "./.", "", "CorruptedFile"},
        {"d", "", "", "CorruptedFile"},
        {"d", "//", "", R"(PathTraversal("//"))"},
    };
    for (const auto& c : cases) {
        auto r = egg::safe_join(c.dest, c.name);
        // Looks at the first character only: an empty string starts with its terminator, which
        // selects the error branch.
        if (*c.joined) {
            ASSERT_TRUE(r) << c.name << ": " << r.error().render();
            EXPECT_EQ(*r, c.joined) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name << " gave " << *r;
            EXPECT_EQ(r.error().render(), c.error) << c.name;
        }
    }
}

TEST(ExtractOrdinary, FoldersFilesAndBlocks) {
    w::Archive a;
    // The last argument is the block size: 50,000 bytes in blocks of 16,384 make three full blocks
    // and one of 848. No entry names docs/deep, so extraction has to create that directory for the
    // file.
    a.entries = {w::folder("docs/"), w::file("docs/deep/a.txt", text(50000), w::deflate, 16384),
                 w::file("b.bin", text(30000, 3), w::bzip2, 10000), w::file("c.lz", text(70000, 5), w::lzma, 30000),
                 w::file("d.raw", text(9000, 7), w::store, 4000), w::file("empty", "")};
    // Starts with no blocks and gets two ready-made ones, each with its data and stored form. The
    // extracted file must be the two joined in order.
    w::Entry azo = w::file("e.azo", "");
    for (const char* v : {"text", "mixed"}) {
        w::Block b;
        b.method = w::azo;
        b.data = azo_vector(std::string(v) + ".bin");
        b.stored = azo_vector(std::string(v) + ".azo");
        azo.blocks.push_back(b);
    }
    a.entries.push_back(azo);
    TempDir dir;
    // The second extract runs only if the first one failed, to get the text of its error.
    ASSERT_TRUE(extract(a, dir / "out")) << render(extract(a, dir / "out"));
    struct stat st;
    ASSERT_EQ(::stat((dir / "out/docs").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(read_file(dir / "out/docs/deep/a.txt") == text(50000));
    EXPECT_TRUE(read_file(dir / "out/b.bin") == text(30000, 3));
    EXPECT_TRUE(read_file(dir / "out/c.lz") == text(70000, 5));
    EXPECT_TRUE(read_file(dir / "out/d.raw") == text(9000, 7));
    EXPECT_EQ(read_file(dir / "out/empty"), "");
    EXPECT_TRUE(read_file(dir / "out/e.azo") == azo_vector("text.bin") + azo_vector("mixed.bin"));
}

TEST(ExtractOrdinary, FailuresAndWhatTheyLeave) {
    struct Case {
        const char* what;
        // Changes the second block of the second entry, so that the first 1000 bytes of that file
        // have been decoded when the error comes up.
        std::function<void(w::Archive&)> spoil;
        std::string error;  // prefix of the rendering
    };
    const std::vector<Case> cases = {
        {"second block's CRC", [](w::Archive& a) { a.entries[1].blocks[1].crc = 1; }, "InvalidFileCrc { expected: 1,"},
        {"second block is not LZMA",
         [](w::Archive& a) {
             a.entries[1].blocks[1].method = w::lzma;
             a.entries[1].blocks[1].stored = std::string(40, 'x');
         },
         "LzmaFailed("},
        {"unknown method",
         [](w::Archive& a) {
             // The stored bytes are given directly, as the writer has no compressor for a method
             // 7.
             a.entries[1].blocks[1].method = 7;
             a.entries[1].blocks[1].stored = "seven";
         },
         "UnknownCompressionMethod(7)"},
        {"more data than declared",
         [](w::Archive& a) { a.entries[1].blocks[1].uncompressed_size = 100; },
         R"(Io(Error { kind: InvalidData, message: "decompressed output exceeds declared uncompressed size" }))"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, since spoil changes it.
        w::Archive a;
        a.entries = {w::file("first", "stays"), w::file("second", text(3000), w::deflate, 1000), w::file("third", "x")};
        c.spoil(a);
        TempDir dir;
        auto r = extract(a, dir.path());
        EXPECT_TRUE(render(r).starts_with(c.error)) << c.what << ": " << render(r);
        EXPECT_EQ(read_file(dir / "first"), "stays") << c.what;
        // The failed file is removed although its first block was good, and extraction stops
        // there, so the third entry is not created. Files finished earlier stay.
        EXPECT_FALSE(exists(dir / "second")) << c.what;
        EXPECT_FALSE(exists(dir / "third")) << c.what;
    }
}

TEST(ExtractOrdinary, EntriesWithoutBlocks) {
    w::Archive a;
    a.entries = {w::file("zero", "")};
    TempDir dir;
    // Longer than the new contents, which are empty: the old file must be emptied, not merely
    // opened.
    testsupport::write_file(dir / "zero", "old contents");
    ASSERT_TRUE(extract(a, dir.path()));
    EXPECT_EQ(read_file(dir / "zero"), "");

    // A declared length of 10 with no block to supply it. This is refused for files and for
    // standard output alike, and before anything is created at the destination.
    a.entries[0].file_length = 10;
    EXPECT_EQ(render(extract(a, dir / "x")), "CorruptedFile");
    EXPECT_EQ(render(extract(a, dir / "x", std::nullopt, std::nullopt, true)), "CorruptedFile");
    EXPECT_FALSE(exists(dir / "x"));
}

TEST(ExtractOrdinary, NeverWritesThroughALink) {
    w::Archive a;
    a.entries = {w::file("a", "new data", w::deflate)};
    TempDir dir, elsewhere;
    testsupport::write_file(elsewhere / "target", "keep me");
    // The link stands exactly where the entry would be written. Code 40 is ELOOP on Linux, which
    // open gives when told not to follow a link at the end of the path.
    ASSERT_EQ(::symlink((elsewhere / "target").c_str(), (dir / "a").c_str()), 0);
    auto r = extract(a, dir.path());
    EXPECT_TRUE(render(r).starts_with("CantOpenDestFile(Os { code: 40")) << render(r);
    EXPECT_EQ(read_file(elsewhere / "target"), "keep me");
    // The link is still in place after the first failure. The refusal is the same in a solid
    // archive, but it arrives as a plain Io error and not as CantOpenDestFile.
    a.solid = true;
    r = extract(a, dir.path());
    EXPECT_TRUE(render(r).starts_with("Io(Os { code: 40")) << render(r);
    EXPECT_EQ(read_file(elsewhere / "target"), "keep me");
}

TEST(ExtractLayouts, UnchosenEntriesMatterOnlyInSolidArchives) {
    for (bool solid : {false, true}) {
        w::Archive traversal;
        traversal.solid = solid;
        traversal.entries = {w::file("../x", "outside"), w::file("ok", "inside")};
        TempDir dir;
        // Only "ok" is chosen. The ordinary archive skips the bad name, while the solid one
        // rejects it although nothing would be written for it.
        auto r = extract(traversal, dir / "out", std::vector<std::string>{"ok"});
        if (solid) {
            EXPECT_EQ(render(r), R"(PathTraversal("../x"))");
        } else {
            EXPECT_TRUE(r) << render(r);
            EXPECT_EQ(read_file(dir / "out/ok"), "inside");
        }
        // Where "../x" would land when joined to dir/out without a check.
        EXPECT_FALSE(exists(dir / "x"));

        w::Archive locked;
        locked.solid = solid;
        locked.entries = {w::file("secret", "hidden", w::deflate), w::file("plain", "open", w::deflate)};
        locked.entries[0].encryption.cipher = w::Cipher::aes256;
        locked.entries[0].encryption.password = "pw";
        TempDir dir2;
        // No password is given, and only the unchosen entry is encrypted. An ordinary archive
        // never needs to read it, but a solid stream runs through its data too.
        r = extract(locked, dir2.path(), std::vector<std::string>{"plain"});
        if (solid) {
            EXPECT_EQ(render(r), "PasswordNotSet");
        } else {
            EXPECT_TRUE(r) << render(r);
            EXPECT_EQ(read_file(dir2 / "plain"), "open");
        }
        EXPECT_FALSE(exists(dir2 / "secret"));
    }
}

TEST(ExtractSolid, EveryMethodAcrossEntriesAndBlocks) {
    const std::string azo_data = azo_vector("coverage.bin");
    for (std::uint8_t method : {w::store, w::deflate, w::bzip2, w::lzma, w::azo}) {
        w::Archive a;
        a.solid = true;
        a.solid_method = method;
        // With no end marker, the LZMA decoder has to learn the length of the solid stream from
        // the sizes the archive declares.
        a.solid_lzma = {64u << 20, false};
        if (method == w::azo) {
            // The ready-made stream is used as it is, so the entries must add up to coverage.bin
            // exactly, cut here at byte 5000.
            a.solid_stored = azo_vector("coverage.azo");
            a.entries = {w::file("x/one", azo_data.substr(0, 5000), w::store, 1500), w::folder("x/"),
                         w::file("two", azo_data.substr(5000), w::store, 4096)};
        } else {
            // Neither 1500 nor 4096 divides its file evenly: 5000 bytes make three blocks of 1500
            // and one of 500. File and block ends thus fall at different places in the stream. The
            // folder and the empty file add no bytes to it.
            a.entries = {w::file("x/one", text(5000), w::store, 1500), w::folder("x/"),
                         w::file("two", text(9000, 9), w::store, 4096)};
        }
        a.entries.push_back(w::file("three", ""));
        TempDir dir;
        auto r = extract(a, dir.path());
        ASSERT_TRUE(r) << int(method) << ": " << render(r);
        if (method == w::azo) {
            EXPECT_TRUE(read_file(dir / "x/one") == azo_data.substr(0, 5000));
            EXPECT_TRUE(read_file(dir / "two") == azo_data.substr(5000));
        } else {
            EXPECT_TRUE(read_file(dir / "x/one") == text(5000)) << int(method);
            EXPECT_TRUE(read_file(dir / "two") == text(9000, 9)) << int(method);
        }
        EXPECT_EQ(read_file(dir / "three"), "");

        // Only the chosen ones are written, the stream still runs through all.
        TempDir some;
        ASSERT_TRUE(extract(a, some.path(), std::vector<std::string>{"two"}));
        // Covers both the skipped file x/one and the folder entry x/, neither of which was chosen.
        EXPECT_FALSE(exists(some / "x"));
        EXPECT_TRUE(exists(some / "two"));
    }
}

TEST(ExtractSolid, SinkBoundariesAndSums) {
    // "hello" then the second entry's data; the declared sizes and sums
    // disagree with what the stream holds in each case.
    struct Case {
        const char* what;
        w::Entry second;
        std::string error;
    };
    // The first file adds 5 bytes to both sums. In the first case files and blocks declare 10 and
    // the stream holds 11. In the third the files declare 11 and the blocks 10, so the eleventh
    // byte fits a file but no block. In the fourth the stream stops at 10, when the blocks are
    // used up but a file still lacks a byte.
    const std::vector<Case> cases = {
        {"one byte more than files and blocks declare", lying_file("b", "world!", 5, 5, w::crc32_of("world")),
         R"(Io(Error { kind: InvalidData, message: "solid output exceeds declared uncompressed size" }))"},
        {"one byte less", lying_file("b", "worl", 5, 5, w::crc32_of("world")), "CorruptedFile"},
        {"more than the blocks, within the files", lying_file("b", "world!", 6, 5, w::crc32_of("world")),
         R"(Io(Error { kind: InvalidData, message: "solid output exceeds declared block size" }))"},
        {"ends at the blocks' sum, short of the files'", lying_file("b", "world", 6, 5), "CorruptedFile"},
        {"a block whose sum does not match", lying_file("b", "world", 5, 5, 0xBAD),
         R"(Io(Error { kind: InvalidData, message: "solid block CRC mismatch" }))"},
    };
    for (const auto& c : cases) {
        w::Archive a;
        a.solid = true;
        a.entries = {w::file("a", "hello"), c.second};
        TempDir dir;
        auto r = extract(a, dir.path());
        EXPECT_EQ(render(r), c.error) << c.what;
        // Every file the sink made is gone, complete ones too.
        EXPECT_FALSE(exists(dir / "a")) << c.what;
        // The error may come up only in the second file, but the first goes too, unlike in an
        // ordinary archive, where finished files stay.
        EXPECT_FALSE(exists(dir / "b")) << c.what;
    }
}

TEST(ExtractSolid, SinkCreatesEmptyFilesInOrder) {
    TempDir dir;
    std::vector<egg::EggFileEntry> entries(2);
    entries[0].name = "empty";
    entries[1].name = "five";
    // Pairs of entry index and size: entry 0 has no bytes and entry 1 has 5. The blocks below are
    // pairs of size and CRC-32, counted separately from the files.
    const std::vector<egg::SolidFile> files = {{0, 0}, {1, 5}};
    const std::vector<egg::SolidBlock> blocks = {{5, w::crc32_of("12345")}};
    // Holds no list, which chooses everything; an empty list would choose nothing.
    egg::Filters all;
    egg::SolidSink sink(files, blocks, entries, dir.path(), all, false);
    ASSERT_TRUE(io::write_all(sink, std::span(reinterpret_cast<const std::uint8_t*>("12345"), 5)));
    ASSERT_TRUE(sink.finish());
    // The empty file comes first although no byte of the stream belongs to it, so the sink has to
    // create it on the way to the file that takes the data.
    EXPECT_EQ(sink.created(), (std::vector<std::string>{dir / "empty", dir / "five"}));
    EXPECT_EQ(read_file(dir / "empty"), "");
    EXPECT_EQ(read_file(dir / "five"), "12345");

    // A block of size 0 at the end that no byte reaches is never consumed.
    const std::vector<egg::SolidBlock> with_empty = {{5, w::crc32_of("12345")}, {0, 0}};
    TempDir dir2;
    egg::SolidSink short_sink(files, with_empty, entries, dir2.path(), all, false);
    ASSERT_TRUE(io::write_all(short_sink, std::span(reinterpret_cast<const std::uint8_t*>("12345"), 5)));
    // The files are complete after 5 bytes, but finish also wants the list of blocks used up, and
    // the empty one is still left.
    EXPECT_EQ(render(short_sink.finish()), "CorruptedFile");
}

// Returns -1 if stat fails, which matches none of the expected times and fails the comparisons
// with 0 as well. The seconds are widened to 64 bits before the multiplication.
std::int64_t mtime_ns(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

TEST(ExtractTimes, FiletimesBecomeModificationTimes) {
    struct Case {
        std::uint64_t filetime;
        std::optional<std::int64_t> ns;  // none: left as extraction made it
    };
    // FILETIME counts 100 ns steps from 1601, and 116444736000000000 is the start of 1970. One
    // step more gives 100 ns, and one less lies before 1970 and is not applied. The last row is
    // 17005136660000000 steps later, times 100 for nanoseconds.
    const Case cases[] = {
        {116444735999999999ull, std::nullopt},
        {116444736000000000ull, 0},
        {116444736000000001ull, 100},
        {133449872660000000ull, 1700513666000000000},
    };
    for (bool solid : {false, true}) {
        for (const auto& c : cases) {
            w::Archive a;
            a.solid = solid;
            a.entries = {w::file("f", "data", w::deflate)};
            a.entries[0].windows = w::WindowsInfo{c.filetime, 0};
            TempDir dir;
            // An hour of slack, so a small difference between the file system's clock and this one
            // does not matter, while a stored time near 1970 would still show.
            const auto before = std::chrono::system_clock::now() - std::chrono::hours(1);
            ASSERT_TRUE(extract(a, dir.path()));
            const std::int64_t got = mtime_ns(dir / "f");
            if (c.ns) {
                EXPECT_EQ(got, *c.ns) << c.filetime;
            } else {
                EXPECT_GT(got, std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count());
            }
        }
    }
    // An empty entry keeps its creation time in an ordinary archive, and
    // gets its stored time in a solid archive without blocks.
    for (bool solid : {false, true}) {
        w::Archive a;
        a.solid = solid;
        a.entries = {w::file("empty", "")};
        // The start of 1970, so a modification time of 0 means the stored time was applied and
        // anything above it that it was not.
        a.entries[0].windows = w::WindowsInfo{116444736000000000ull, 0};
        TempDir dir;
        ASSERT_TRUE(extract(a, dir.path()));
        if (solid) EXPECT_EQ(mtime_ns(dir / "empty"), 0);
        else EXPECT_GT(mtime_ns(dir / "empty"), 0);
    }
}

TEST(ExtractToStdout, WritesTheChosenDataInOrderAndCreatesNothing) {
    for (bool solid : {false, true}) {
        w::Archive a;
        a.solid = solid;
        a.entries = {w::folder("d/"), w::file("d/one", text(70000), w::deflate, 20000), w::file("skipped", "no"),
                     w::file("two", "second", w::lzma)};
        TempDir dir;
        const std::string captured = dir / "stdout";
        // Empties the buffer while descriptor 1 still leads to the real output; otherwise earlier
        // test messages could end up in the captured file.
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        const int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        // "d" chooses both the folder and d/one. The folder adds nothing to the output, and
        // "skipped" must leave no trace in it, even where its bytes are part of the solid stream.
        auto r = extract(a, dir / "out", std::vector<std::string>{"d", "two"}, std::nullopt, true);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        // Checked only after standard output is restored, so a failure message goes to the real
        // output and not into the captured file.
        ASSERT_TRUE(r) << render(r);
        EXPECT_TRUE(read_file(captured) == text(70000) + "second") << solid;
        EXPECT_FALSE(exists(dir / "out")) << solid;
    }
}

}  // namespace
