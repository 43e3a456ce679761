// Packer::pack on real trees, with the archives read back by the peers:
// collection order, clutter and special files left out with their counts,
// links followed once, names composed, made Windows-safe and numbered under
// canonical equivalence and case, the entry name limit, the archive's name and
// destination, cancellation and failures leaving no working file behind, and
// what a Windows user sees in 7-Zip's listing.
#include "PocletCore/ArchiveEngine.hpp"
#include "PocletCore/Job.hpp"
#include "PocletCore/Packer.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/internal/Packer.hpp"

#include "core_support.hpp"
#include "support/support.hpp"
#include "trees.hpp"
#include "zip_tools.hpp"
#include "zip_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/fanotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using coretest::failure;
using coretest::localTime;
using testsupport::TempDir;
using testsupport::make_dirs;
using testsupport::read_file;
using testsupport::write_file;

// 한글 composed and decomposed (conjoining jamo), spelled out.
const std::string kHangul = "\uD55C\uAE00";
// The decomposed spelling takes six code points and 18 bytes where the composed one takes two and
// 6, so a plain string comparison tells them apart although they are canonically equivalent.
const std::string kHangulNfd = "\u1112\u1161\u11AB\u1100\u1173\u11AF";

// Names come back in the order of the central directory, so a comparison with a vector checks the
// order of the entries as well as their spelling.
std::vector<std::string> entryNames(const std::string& archive) {
    std::vector<std::string> out;
    for (const zipview::Central& c : zipview::Archive(archive).central()) out.push_back(c.name);
    return out;
}

using trees::tree;
using trees::workingNames;

// Passes no fallback folder, so a test through this wrapper writes to the given folder or, without
// one, beside the first input. The job stays with the caller, who can cancel it beforehand or read
// its progress afterwards.
Packer::Result pack(const std::vector<std::string>& paths, Job& job,
                    const std::optional<std::string>& folder = std::nullopt,
                    const std::optional<std::string>& name = std::nullopt,
                    const std::optional<std::string>& password = std::nullopt) {
    return Packer::pack(paths, folder, std::nullopt, name, password, job);
}

// Stamps access and modification time alike, and on a link stamps the link itself. For a folder,
// call it after the contents are in place: creating an entry inside moves the folder's own time
// again. A failed assertion here ends this helper, not the test that called it.
void setTime(const std::string& path, std::int64_t t) {
    timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Sorting applies inside a folder, not to the inputs: z.txt stays ahead of Photos because it was
// given first, while a.jpg and b come out sorted.
TEST(Packer, CollectsDepthFirstInSortedOrderLeavingOutClutter) {
    TempDir dir;
    make_dirs(dir / "Photos/__MACOSX/inner");
    make_dirs(dir / "Photos/b");
    write_file(dir / "Photos/.DS_Store", "x");
    write_file(dir / "Photos/._a.jpg", "x");
    write_file(dir / "Photos/Icon\r", "x");
    // Lies inside a folder that is itself clutter. The whole __MACOSX tree counts as one item, so
    // this file adds nothing to the count.
    write_file(dir / "Photos/__MACOSX/inner/._x", "x");
    write_file(dir / "Photos/a.jpg", "jpeg");
    write_file(dir / "Photos/b/c.txt", "text");
    write_file(dir / "z.txt", "zzz");
    Job job;
    Packer::Result r = pack({dir / "z.txt", dir / "Photos"}, job);
    // Three files are packed: z.txt, a.jpg and c.txt; folders are not counted. The 4 is .DS_Store,
    // ._a.jpg, Icon\r and __MACOSX. The name takes the first input without its extension and adds
    // how many others came with it.
    EXPECT_EQ(r, (Packer::Result{dir / "z 외 1개.zip", 3, 0, 4, {}, {}}));
    EXPECT_EQ(entryNames(r.path), (std::vector<std::string>{"z.txt", "Photos/", "Photos/a.jpg", "Photos/b/",
                                                             "Photos/b/c.txt"}));
    EXPECT_DOUBLE_EQ(job.fraction(), 1.0);
    // The finished archive must have left its working name behind, with nothing else remaining
    // next to it.
    EXPECT_TRUE(workingNames(dir.path()).empty());
    ziptools::expectPeersAccept(r.path);
}

TEST(Packer, LinksAreFollowedOnceAndSpecialFilesLeftOut) {
    TempDir dir;
    make_dirs(dir / "box/sub");
    write_file(dir / "box/file.txt", "target data");
    // A mode and a time unlike those of a fresh link, so that an entry described from the link
    // instead of its target would show up in the checks below.
    chmod((dir / "box/file.txt").c_str(), 0640);
    const std::int64_t when = localTime(2020, 6, 7, 8, 9, 10);
    setTime(dir / "box/file.txt", when);
    write_file(dir / "box/sub/inner.txt", "inner");
    ASSERT_EQ(symlink("file.txt", (dir / "box/l.txt").c_str()), 0);
    // A link to a link: chain leads to l.txt and that to file.txt, so two steps must be resolved
    // to reach the data.
    ASSERT_EQ(symlink("l.txt", (dir / "box/chain").c_str()), 0);
    ASSERT_EQ(symlink("sub", (dir / "box/ld").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir / "box/lb").c_str()), 0);
    // Two links that point at each other. Resolving either fails, and both must be reported as
    // left out instead of stalling the walk or failing it.
    ASSERT_EQ(symlink("loop2", (dir / "box/loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (dir / "box/loop2").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "box/pipe").c_str(), 0644), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock = dir / "box/sock";
    // The strict comparison keeps one byte free, and since addr starts zeroed the copied path
    // stays terminated.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::copy(sock.begin(), sock.end(), addr.sun_path);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Closing the descriptor does not remove the name that bind created, so the socket file is
    // still in the folder when it is walked.
    close(s);

    Job job;
    Packer::Result r = pack({dir / "box"}, job);
    // The four files are chain, file.txt, l.txt and sub/inner.txt. A link to a folder (ld) is left
    // out like the broken and looping ones, so inner.txt is packed once, through sub.
    EXPECT_EQ(r, (Packer::Result{dir / "box.zip", 4, 0, 0, {}, {"lb", "ld", "loop1", "loop2", "pipe", "sock"}}));
    zipview::Archive zip(r.path);
    std::vector<zipview::Central> c = zip.central();
    std::vector<std::string> names;
    for (const auto& h : c) names.push_back(h.name);
    EXPECT_EQ(names, (std::vector<std::string>{"box/", "box/chain", "box/file.txt", "box/l.txt", "box/sub/",
                                               "box/sub/inner.txt"}));
    // The links are packed as the file they lead to: its data, mode and time.
    for (int i : {1, 2, 3}) {
        SCOPED_TRACE(names[i]);
        // The upper 16 bits of the external attributes hold the Unix mode: 0100000 marks a regular
        // file and 0640 is the mode set on file.txt. A link stored as a link would carry another
        // type here.
        EXPECT_EQ(c[i].external >> 16, 0100640u);
        // Index 2 is file.txt itself, so both links are measured against the entry of their
        // target.
        EXPECT_EQ(c[i].time, c[2].time);
        EXPECT_EQ(c[i].date, c[2].date);
        EXPECT_EQ(c[i].size, 11u);
    }
    REQUIRE_TOOL("unzip");
    // Reads the entry reached through two links, which must hold the data and not the text of a
    // link.
    EXPECT_EQ(testsupport::run({"unzip", "-p", r.path, "box/chain"}).out, "target data");

    // An input that is only a link to a folder leaves nothing to pack.
    EXPECT_EQ(failure([&] { pack({dir / "box/ld"}, job); }), PocletError::nothingToPack());
}

// Collisions are judged per folder of the archive, not per folder on disk: x/Report.txt and
// y/report.TXT come from different places but both land at the top, where they differ only by
// case.
TEST(Packer, NamesAreComposedMadeSafeAndNumberedAcrossTheArchive) {
    TempDir dir;
    make_dirs(dir / "x");
    make_dirs(dir / "y");
    make_dirs(dir / "z");
    // Folders collide as files do. Data sorts before data (0x44 before 0x64), so it keeps its name
    // and the other becomes "data 2".
    make_dirs(dir / "w/Data");
    make_dirs(dir / "w/data");
    write_file(dir / "x/Report.txt", "1");
    write_file(dir / "y/report.TXT", "2");
    write_file(dir / "z/a:b.txt", "3");
    write_file(dir / ("z/" + kHangulNfd + ".txt"), "4");
    write_file(dir / "w/CON.txt", "5");
    write_file(dir / "w/\u00C4RGER.txt", "6");
    write_file(dir / "w/\u00E4rger.txt", "7");
    write_file(dir / ("w/" + kHangul), "composed");
    write_file(dir / ("w/" + kHangulNfd), "decomposed");
    // The whole run of dots and spaces at the end, three characters here, turns into a single
    // underscore: "memo. ." gives "memo_".
    write_file(dir / "w/memo. .", "8");

    Job job;
    Packer::Result r = pack({dir / "x/Report.txt", dir / "y/report.TXT", dir / "z/a:b.txt",
                             dir / ("z/" + kHangulNfd + ".txt"), dir / "w"},
                            job);
    EXPECT_EQ(r.path, dir / "x/Report 외 4개.zip");
    // Four files given directly and six in w; the folders w, Data and data do not count.
    EXPECT_EQ(r.files, 10);
    EXPECT_EQ(r.fixedNames, 2);  // both decomposed names
    // Lists the changes in the order the entries are walked, by item name without its folder.
    // Composing alone is not listed: it shows in fixedNames. The composed twin appears here
    // because it had to take a number.
    EXPECT_EQ(r.replaced, (std::vector<std::string>{
                              "report.TXT → report 2.TXT",
                              "a:b.txt → a_b.txt",
                              "CON.txt → _CON.txt",
                              "data → data 2",
                              "memo. . → memo_",
                              "\u00E4rger.txt → \u00E4rger 2.txt",
                              kHangul + " → " + kHangul + " 2",
                          }));
    // Sorted by composed form, then by their own bytes: the decomposed twin
    // comes first and keeps the name.
    EXPECT_EQ(entryNames(r.path), (std::vector<std::string>{
                                      "Report.txt",
                                      "report 2.TXT",
                                      "a_b.txt",
                                      kHangul + ".txt",
                                      "w/",
                                      "w/_CON.txt",
                                      "w/Data/",
                                      "w/data 2/",
                                      "w/memo_",
                                      "w/\u00C4RGER.txt",
                                      "w/\u00E4rger 2.txt",
                                      "w/" + kHangul,
                                      "w/" + kHangul + " 2",
                                  }));
    REQUIRE_TOOL("unzip");
    // The first byte of the decomposed name is 0xE1 and that of the composed one 0xED, so the
    // decomposed file sorts first. The content shows which of the two files got the plain name.
    EXPECT_EQ(testsupport::run({"unzip", "-p", r.path, "w/" + kHangul}, ziptools::utf8()).out, "decomposed");
}

TEST(Packer, InputGivenInTheOtherFormIsPackedAsStored) {
    TempDir dir;
    // The folder holds this one spelling. Where the file system compares names byte by byte, the
    // composed path below does not match it directly, so the packer has to find the stored form.
    write_file(dir / (kHangulNfd + ".txt"), "stored decomposed");
    Job job;
    // Given composed, found decomposed: the entry is composed and counts as
    // fixed; the archive is named after the path as given.
    Packer::Result r = pack({dir / (kHangul + ".txt")}, job);
    EXPECT_EQ(r, (Packer::Result{dir / (kHangul + ".zip"), 1, 1, 0, {}, {}}));
    EXPECT_EQ(entryNames(r.path), std::vector<std::string>{kHangul + ".txt"});
}

// A zip header keeps the length of a name in 16 bits, so 65535 bytes is the longest that can be
// written; a longer one must be refused before it wraps around.
TEST(Packer, EntryNamesOf65536BytesAreRefused) {
    TempDir dir;
    write_file(dir / "abcde", "x");
    make_dirs(dir / "fold5");
    // With a 5-byte item, 65530 + 5 = 65535 just fits and 65531 + 5 does not. A folder's name also
    // ends in a slash, so its limit comes one byte sooner: 65529 + 5 + 1 = 65535.
    struct Case {
        const char* item;
        std::size_t under;  // bytes of the parent's entry name
        bool fits;
    } cases[] = {{"abcde", 65530, true}, {"abcde", 65531, false}, {"fold5", 65529, true}, {"fold5", 65530, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.under);
        Job job;
        // Calls the walk directly with a made-up parent name. A path this long could not be
        // created on disk, so the full pack could not reach the limit this way.
        Packer::Walk walk{{}, {}, {}, job};
        // The slash is part of the count: under - 1 letters plus one slash give exactly the stated
        // number of bytes.
        std::string under = std::string(c.under - 1, 'd') + "/";
        if (c.fits) {
            Packer::collect(dir / c.item, c.item, under, walk);
            // One entry in either case: the file, or the empty folder itself.
            ASSERT_EQ(walk.entries.size(), 1u);
            EXPECT_EQ(walk.entries[0].name.size(), 65535u);
        } else {
            // The error carries the short name of the item, not the oversized entry name.
            EXPECT_EQ(failure([&] { Packer::collect(dir / c.item, c.item, under, walk); }),
                      PocletError::cannotRead(c.item));
        }
    }
}

// What is typed is trimmed, loses one ".zip" in any case, is composed and made safe, is cut to
// length and gets ".zip" again. So "report.zip.zip" comes out unchanged, while ".zip" alone leaves
// nothing and gives no name.
TEST(Packer, CustomName) {
    std::string hundredGa;
    // U+AC00 takes 3 bytes in UTF-8, 300 in all. Of the 240 bytes allowed, ".zip" takes 4 and
    // leaves 236; 78 characters make 234 and a 79th would need 237, so the cut falls at 78 * 3.
    for (int i = 0; i < 100; ++i) hundredGa += "\uAC00";
    // q has no precomposed accented forms, so these stay as typed.
    std::string acute = "q";  // one character of 241 bytes
    // 1 + 120 * 2 = 241 bytes that belong to one visible character. It exceeds the 236 bytes
    // available and cannot be split, so nothing of it remains and the default name is used.
    for (int i = 0; i < 120; ++i) acute += "\u0301";
    std::string qAcutes;  // 100 characters of 3 bytes each
    // The cut must not separate a letter from its accent. A cut at the bare 236 bytes would keep a
    // 79th q, and half of its accent; by whole characters it ends at 234.
    for (int i = 0; i < 100; ++i) qAcutes += "q\u0301";
    struct Case {
        std::string typed;
        std::optional<std::string> name;
    } cases[] = {
        {"  Holiday.ZIP  ", "Holiday.zip"},
        {"\t\u2028Notes\n\u0085", "Notes.zip"},
        {".zip", std::nullopt},
        {"   ", std::nullopt},
        {"\n", std::nullopt},
        {"a:b", "a_b.zip"},
        {"CON", "_CON.zip"},
        {"report.zip.zip", "report.zip.zip"},
        {"memo.", "memo_.zip"},
        {kHangulNfd, kHangul + ".zip"},
        {std::string(300, 'a'), std::string(236, 'a') + ".zip"},
        {hundredGa, hundredGa.substr(0, 78 * 3) + ".zip"},
        {qAcutes, qAcutes.substr(0, 78 * 3) + ".zip"},
        {acute, "압축 파일.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Packer::customName(c.typed), c.name);
        if (c.name) {
            // The limit is in bytes and includes the extension, whichever branch produced the
            // name.
            EXPECT_LE(c.name->size(), 240u);
        }
    }
}

// Whether an extension is dropped depends on what lies on disk: notes.txt is a file and loses it,
// photos.2024 is a folder and keeps its whole name. Paths that do not exist are named too, like
// files.
TEST(Packer, ZipName) {
    TempDir dir;
    write_file(dir / "notes.txt", "");
    make_dirs(dir / "photos.2024");
    // The leading dot does not start an extension; removing it as one would leave an empty name.
    write_file(dir / ".profile", "");
    write_file(dir / "보고서.hwp", "");
    write_file(dir / (kHangulNfd + ".txt"), "");
    // Stored decomposed but asked for composed below. The result keeps ".d", which shows that the
    // folder was recognised despite the other spelling.
    make_dirs(dir / (kHangulNfd + ".d"));
    std::string acute = "q";  // one character that with ".zip" takes 245 bytes
    for (int i = 0; i < 120; ++i) acute += "\u0301";
    // Twelve inputs give the suffix " 외 11개" of 10 bytes, plus 4 for ".zip". That leaves 240 - 14
    // = 226 bytes for the stem, so the stem is shortened and the count survives.
    std::vector<std::string> many(12, dir / std::string(250, 'n'));
    struct Case {
        std::vector<std::string> paths;
        std::string name;
    } cases[] = {
        {{dir / "notes.txt"}, "notes.zip"},
        {{dir / "photos.2024"}, "photos.2024.zip"},
        {{dir / "photos.2024/"}, "photos.2024.zip"},
        {{dir / ".profile"}, ".profile.zip"},
        {{dir / "보고서.hwp", dir / "notes.txt", dir / "photos.2024"}, "보고서 외 2개.zip"},
        {{dir / "a:b.tar.gz"}, "a_b.tar.zip"},
        {{dir / (kHangulNfd + ".txt")}, kHangul + ".zip"},
        {{dir / (kHangul + ".d")}, kHangul + ".d.zip"},  // a folder stored decomposed, given composed
        {{dir / (std::string(250, 'n') + ".txt")}, std::string(236, 'n') + ".zip"},
        {many, std::string(226, 'n') + " 외 11개.zip"},
        {{dir / acute}, "압축 파일.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = Packer::zipName(c.paths);
        EXPECT_EQ(name, c.name);
        EXPECT_LE(name.size(), 240u);
    }
}

// The steps build on each other: each archive stays in out, and a later one that wants a taken
// name gets a number. Reordering them changes the expected names.
TEST(Packer, ArchiveNameAndPlacement) {
    TempDir dir;
    write_file(dir / "a.txt", "a");
    make_dirs(dir / "out");
    Job job;
    // A typed name wins; one that gives nothing falls back to the automatic name.
    EXPECT_EQ(pack({dir / "a.txt"}, job, dir / "out", " Holiday.ZIP ").path, dir / "out/Holiday.zip");
    // Holiday.zip exists from the step before, and a typed name does not overwrite it.
    EXPECT_EQ(pack({dir / "a.txt"}, job, dir / "out", " Holiday ").path, dir / "out/Holiday 2.zip");
    EXPECT_EQ(pack({dir / "a.txt"}, job, dir / "out", ".zip").path, dir / "out/a.zip");
    // The slash at the end of the folder must not be doubled in the resulting path. The number
    // comes from a.zip, made just above.
    EXPECT_EQ(pack({dir / "a.txt"}, job, dir / "out/").path, dir / "out/a 2.zip");
    EXPECT_TRUE(workingNames(dir / "out").empty());
    // The same source packed twice gives the same bytes: neither the archive's own name nor the
    // moment of packing finds its way into it.
    EXPECT_EQ(read_file(dir / "out/Holiday.zip"), read_file(dir / "out/Holiday 2.zip"));
}

TEST(Packer, NothingToPack) {
    TempDir dir;
    write_file(dir / ".DS_Store", "");
    // Opening a pipe for reading normally waits for a writer, so it has to be recognised by its
    // type and left out before it is opened.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    Job job;
    EXPECT_EQ(failure([&] { pack({}, job); }), PocletError::nothingToPack());
    EXPECT_EQ(failure([&] { pack({dir / ".DS_Store", dir / "pipe"}, job); }), PocletError::nothingToPack());
    // A path that is not there is a read error that names it, unlike inputs that exist but are all
    // left out.
    EXPECT_EQ(failure([&] { pack({dir / "missing"}, job); }), PocletError::cannotRead("missing"));
    EXPECT_TRUE(workingNames(dir.path()).empty());
}

TEST(Packer, UnusablePasswordsAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    write_file(dir / "a.txt", "a");
    // The explicit length keeps the zero byte inside the second password; built from the literal
    // alone it would end after "a". An empty password is a given one, distinct from nullopt, and
    // so is refused instead of making an open archive.
    for (const std::string& password : {std::string(), std::string("a\0b", 3)}) {
        Job job;
        EXPECT_EQ(failure([&] { pack({dir / "a.txt"}, job, std::nullopt, std::nullopt, password); }),
                  PocletError::encrypted());
    }
    // The source is the one thing left: neither an archive nor a working file was created.
    EXPECT_EQ(tree(dir.path()), (std::map<std::string, std::string>{{"a.txt", "a"}}));
}

// Root may write into any folder, so these run as an unprivileged user.
TEST(Packer, UnwritableFolderFallsBackAndFailuresLeaveNoWorkingFile) {
    TempDir dir;
    make_dirs(dir / "ro");
    make_dirs(dir / "fallback");
    make_dirs(dir / "rw");
    write_file(dir / "ro/a.txt", "a");
    write_file(dir / "rw/secret", "s");
    write_file(dir / "rw/open", "o");
    chmod((dir / "rw/secret").c_str(), 0);
    // Comes after a.txt was written into the folder. 0555 still lets others list and read it, so
    // only the writing of the archive fails.
    chmod((dir / "ro").c_str(), 0555);
    testsupport::RunOptions options;
    // As root, the probe runs as the unprivileged user, who must own the two folders it may write
    // to. ro stays with root. Without root the test's own user is already bound by the modes.
    if (geteuid() == 0) {
        for (const char* d : {"fallback", "rw"})
            ASSERT_EQ(testsupport::sh("chown -R " + std::to_string(testsupport::kNobody) + " '" + (dir / d) + "'").status, 0);
        // Undoes the recursive change for this one file, so the probe's user neither owns it nor
        // has any permission on it.
        chown((dir / "rw/secret").c_str(), 0, 0);
        options.uid = testsupport::kNobody;
    }
    // One run of the probe: its arguments and the exact text it must print. Failures are compared
    // by the description of the error, since that is what crosses the process boundary.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--fallback", dir / "fallback", dir / "ro/a.txt"}, "path " + (dir / "fallback/a.zip") + "\nfiles 1\n"},
        {{dir / "ro/a.txt"}, "error " + PocletError::cannotWrite("a.zip").description() + "\n"},
        // An explicit folder is used as it is, writable or not.
        {{"--folder", dir / "ro", "--fallback", dir / "fallback", dir / "ro/a.txt"},
         "error " + PocletError::cannotWrite("a.zip").description() + "\n"},
        // The fallback is only for an unwritable folder.
        {{"--fallback", dir / "fallback", dir / "rw/open"}, "path " + (dir / "rw/open.zip") + "\nfiles 1\n"},
        {{dir / "rw/open", dir / "rw/secret"}, "error " + PocletError::cannotRead("secret").description() + "\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{PACKER_PROBE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testsupport::RunResult run = testsupport::run(argv, options);
        EXPECT_EQ(run.out, c.out) << run.err;
    }
    // Looks at all three folders after all the runs, so a leftover in a folder that was tried and
    // then given up is caught too.
    for (const char* d : {"ro", "fallback", "rw"}) EXPECT_TRUE(workingNames(dir / d).empty()) << d;
    EXPECT_EQ(tree(dir / "ro").size(), 1u);
    // The name the last case would have given its archive; a failure on the second input must not
    // leave a partial one.
    EXPECT_FALSE(testsupport::exists(dir / "rw/open 외 1개.zip"));
}

TEST(Packer, CancelledWalkWritesNothing) {
    TempDir dir;
    make_dirs(dir / "big/sub");
    for (int i = 0; i < 50; ++i) write_file(dir / ("big/sub/" + std::to_string(i)), "x");
    Job job;
    // Cancelled before the walk begins, so the first check of the job has to stop it.
    job.cancel();
    EXPECT_EQ(failure([&] { pack({dir / "big"}, job); }), PocletError::cancelled());
    // The untouched tree: big, big/sub and the 50 files.
    EXPECT_EQ(tree(dir.path()).size(), 52u);
}

// The cancel comes while the archive is being written: a permission event
// holds the writer's open of the source until the job has been cancelled.
TEST(Packer, CancelWhileWritingLeavesNoWorkingFile) {
    TempDir dir;
    make_dirs(dir / "in");
    // Large beside the 5 bytes of first.txt, so nearly all the work lies behind the open that is
    // held back.
    std::string data(2 * 1024 * 1024, 'd');
    write_file(dir / "in/first.txt", "first");
    write_file(dir / "in/second.bin", data);
    // Permission events need a group of this class, and creating one takes privileges; without
    // them the test is skipped.
    int fan = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (fan < 0) GTEST_SKIP() << "fanotify is not allowed here";
    // The mark goes on after the file was written. Set earlier, it would also hold the open made
    // by write_file, with no thread yet to answer it.
    if (fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, (dir / "in/second.bin").c_str()) != 0) {
        close(fan);
        GTEST_SKIP() << "open permission events are not available here";
    }
    Job job;
    // The answer must come from a second thread, because the packing thread is blocked in the
    // kernel until the open is allowed.
    std::thread gate([&] {
        pollfd p{fan, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1) return;  // never opened: the test fails below
        // The kernel writes the event structure into this buffer, which is then read through a
        // cast, so it needs the alignment of that structure.
        alignas(fanotify_event_metadata) char buf[4096];
        ssize_t n = read(fan, buf, sizeof buf);
        if (n < static_cast<ssize_t>(sizeof(fanotify_event_metadata))) return;
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buf);
        // Cancel first, allow second. The other way round, the writer could run on and finish
        // before the job is cancelled.
        job.cancel();
        fanotify_response allow{event->fd, FAN_ALLOW};
        (void)!write(fan, &allow, sizeof allow);
        // The kernel opened this descriptor for the event, and it is the listener's to close, once
        // the answer that refers to it has been written.
        close(event->fd);
    });
    PocletError e = failure([&] { pack({dir / "in"}, job, dir.path()); });
    // Join before closing: the thread still uses fan until it has sent its answer.
    gate.join();
    close(fan);
    EXPECT_EQ(e, PocletError::cancelled());
    EXPECT_TRUE(workingNames(dir.path()).empty());
    EXPECT_FALSE(testsupport::exists(dir / "in.zip"));
    // second.bin makes up almost all of the data, so progress past the half would mean its content
    // was still being packed after the cancel.
    EXPECT_LE(job.fraction(), 0.5);
}

TEST(Packer, ArchivesPassThePeersAndExtractUnchanged) {
    TempDir dir;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::string noise(700'000, '\0');
    for (char& ch : noise) ch = static_cast<char>(gen());
    std::string text;
    while (text.size() < 600'000) text += "줄 " + std::to_string(text.size()) + ": some text that repeats\n";
    make_dirs(dir / "Mixed/empty folder");
    make_dirs(dir / ("Mixed/" + kHangulNfd + "/deep/er"));
    write_file(dir / "Mixed/noise.bin", noise);
    // Data that does not compress, under a name that announces a compressed format; text.txt below
    // is the opposite case, and the empty file has no data at all.
    write_file(dir / "Mixed/photo.jpg", noise.substr(0, 300'000));
    write_file(dir / "Mixed/text.txt", text);
    write_file(dir / "Mixed/empty", "");
    write_file(dir / "Mixed/what?.txt", "question");
    write_file(dir / ("Mixed/" + kHangulNfd + "/deep/er/" + kHangulNfd + ".txt"), "한글 내용");
    write_file(dir / "loose.md", "# loose");
    Job job;
    Packer::Result r = pack({dir / "Mixed", dir / "loose.md"}, job);
    // Five files directly in Mixed, one deep in the decomposed folder, and loose.md.
    EXPECT_EQ(r.files, 7);
    // One folder and one file carry the decomposed name. The folder counts once, however many
    // paths run through it.
    EXPECT_EQ(r.fixedNames, 2);
    EXPECT_EQ(r.replaced, std::vector<std::string>{"what?.txt → what_.txt"});

    // The tree as it must come out, with composed and safe names. A folder has "/" as its content,
    // so an empty folder differs from an empty file.
    std::map<std::string, std::string> expected{
        {"Mixed", "/"},
        {"Mixed/empty folder", "/"},
        {"Mixed/empty", ""},
        {"Mixed/noise.bin", noise},
        {"Mixed/photo.jpg", noise.substr(0, 300'000)},
        {"Mixed/text.txt", text},
        {"Mixed/what_.txt", "question"},
        {"Mixed/" + kHangul, "/"},
        {"Mixed/" + kHangul + "/deep", "/"},
        {"Mixed/" + kHangul + "/deep/er", "/"},
        {"Mixed/" + kHangul + "/deep/er/" + kHangul + ".txt", "한글 내용"},
        {"loose.md", "# loose"},
    };
    ziptools::expectPeersAccept(r.path);
    for (const ziptools::Peer& p : ziptools::peers()) {
        SCOPED_TRACE(p.tool);
        if (!testsupport::have_tool(p.tool)) continue;
        // Each tool gets its own folder, so files left by one cannot hide what another failed to
        // extract.
        const std::string out = dir / (std::string("x-") + p.tool);
        testsupport::RunResult run = testsupport::run(p.extract(r.path, out), ziptools::utf8());
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        std::map<std::string, std::string> got = tree(out);
        // The size catches entries that should not be there; the loop below catches missing and
        // altered ones.
        EXPECT_EQ(got.size(), expected.size());
        for (const auto& [path, content] : expected) {
            auto it = got.find(path);
            ASSERT_NE(it, got.end()) << path;
            // Compares inside EXPECT_TRUE, so a mismatch prints the path and not hundreds of
            // thousands of bytes.
            EXPECT_TRUE(it->second == content) << path;
        }
    }

    // The core's own reader sees the same tree, with nothing to repair.
    make_dirs(dir / "x-core");
    Unpacker::Result counts;
    auto read = ziptools::coreRead(r.path, dir / "x-core", &counts);
    // A default Result has nothing counted: the reader had no name to fix, replace or leave out.
    EXPECT_EQ(counts, Unpacker::Result{});
    EXPECT_EQ(read.size(), expected.size());
    for (const auto& [path, content] : expected) {
        auto it = read.find(path);
        ASSERT_NE(it, read.end()) << path;
        EXPECT_TRUE(it->second.data == content) << path;
        EXPECT_FALSE(it->second.entry.fixedName) << path;
    }
}

// Modes and times survive the round trip through the core's reader: the
// time to the even second below it, the execute bits as they were.
TEST(Packer, ModesAndTimesReadBackThroughTheCoreReader) {
    TempDir dir;
    make_dirs(dir / "Tools/lib");
    write_file(dir / "Tools/run.sh", "#!/bin/sh\n");
    write_file(dir / "Tools/lib/data.txt", "data");
    chmod((dir / "Tools/run.sh").c_str(), 0755);
    chmod((dir / "Tools/lib/data.txt").c_str(), 0600);
    // An odd second on purpose. DOS times count in steps of two seconds, so 5:06:07 is stored as
    // 5:06:06.
    const std::int64_t odd = localTime(2022, 3, 4, 5, 6, 7);
    setTime(dir / "Tools/run.sh", odd);
    // Before 1980, where DOS dates begin, so it must be raised to the earliest one instead of
    // wrapping to a later year.
    setTime(dir / "Tools/lib/data.txt", localTime(1970, 1, 2, 0, 0, 0));
    Job job;
    Packer::Result r = pack({dir / "Tools"}, job);
    make_dirs(dir / "out");
    auto read = ziptools::coreRead(r.path, dir / "out");
    // The folders Tools and Tools/lib and the two files in them.
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read["Tools"].entry.mode, 040755);
    EXPECT_EQ(read["Tools/run.sh"].entry.mode, 0100755);
    EXPECT_EQ(read["Tools/lib/data.txt"].entry.mode, 0100600);
    struct stat st;
    ASSERT_EQ(stat(read["Tools/run.sh"].file.c_str(), &st), 0);
    // Checks the extracted file itself, not just the mode recorded in its entry.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_mtim.tv_sec, odd - 1);
    ASSERT_EQ(stat(read["Tools/lib/data.txt"].file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, localTime(1980, 1, 1, 0, 0, 0));  // the earliest DOS time
}

// What a Windows user's 7-Zip shows: composed, safe names, folders marked,
// the modification time in local time (to the even second) and the modes.
TEST(Packer, WindowsPeerView) {
    REQUIRE_TOOL("7zz");
    // Set before the first localTime and in force until the test ends, so that stamping, packing
    // and listing share one zone. A zip's DOS time has no zone of its own.
    testsupport::Zone zone("Asia/Seoul");
    TempDir dir;
    make_dirs(dir / ("Docs/" + kHangulNfd));
    write_file(dir / "Docs/run.sh", "#!/bin/sh\n");
    write_file(dir / ("Docs/" + kHangulNfd + "/a|b.txt"), "pipe");
    chmod((dir / "Docs/run.sh").c_str(), 0755);
    chmod((dir / ("Docs/" + kHangulNfd)).c_str(), 0750);
    setTime(dir / "Docs/run.sh", localTime(2023, 11, 5, 14, 30, 23));
    setTime(dir / ("Docs/" + kHangulNfd + "/a|b.txt"), localTime(1975, 1, 1, 12, 0, 0));
    setTime(dir / ("Docs/" + kHangulNfd), localTime(2001, 2, 3, 4, 5, 6));
    // The outer folder's time is set once everything inside exists; a file created later would
    // replace it with the current time.
    setTime(dir / "Docs", localTime(2099, 12, 31, 23, 59, 59));
    Job job;
    Packer::Result r = pack({dir / "Docs"}, job);
    // The technical listing prints one "Key = value" per line and leaves names whole, which the
    // loop below relies on.
    testsupport::RunResult run = testsupport::run({"7zz", "l", "-slt", r.path}, ziptools::utf8());
    ASSERT_EQ(run.status, 0) << run.out;

    struct Row {
        std::string path, folder, modified, attributes;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    // Starts at the dashed line that precedes the entries. The lines above it describe the archive
    // itself and include a "Path = " that would otherwise become a row.
    std::istringstream lines(run.out.substr(run.out.find("----------")));
    for (std::string line; std::getline(lines, line);) {
        auto value = [&](const char* key) { return line.substr(std::string(key).size()); };
        // A path opens a new row, and the keys after it fill that row until the next path.
        if (line.starts_with("Path = ")) rows.push_back({value("Path = "), "", "", ""});
        else if (rows.empty()) continue;
        else if (line.starts_with("Folder = ")) rows.back().folder = value("Folder = ");
        else if (line.starts_with("Modified = ")) rows.back().modified = value("Modified = ");
        else if (line.starts_with("Attributes = ")) rows.back().attributes = value("Attributes = ");
    }
    // Seconds 59 and 23 appear as 58 and 22, and the year 1975 as the start of 1980. The
    // attributes begin with D for a folder and are followed by the Unix mode.
    std::vector<Row> expected{
        {"Docs", "+", "2099-12-31 23:59:58", "D drwxr-xr-x"},
        {"Docs/run.sh", "-", "2023-11-05 14:30:22", " -rwxr-xr-x"},
        {"Docs/" + kHangul, "+", "2001-02-03 04:05:06", "D drwxr-x---"},
        {"Docs/" + kHangul + "/a_b.txt", "-", "1980-01-01 00:00:00", " -rw-r--r--"},
    };
    EXPECT_EQ(rows.size(), expected.size());
    // A wrong number of rows does not end the test, so the loop stops at the shorter list and the
    // rows that exist are still compared.
    for (std::size_t i = 0; i < std::min(rows.size(), expected.size()); ++i) {
        EXPECT_EQ(rows[i].path, expected[i].path);
        EXPECT_EQ(rows[i].folder, expected[i].folder) << rows[i].path;
        EXPECT_EQ(rows[i].modified, expected[i].modified) << rows[i].path;
        EXPECT_EQ(rows[i].attributes, expected[i].attributes) << rows[i].path;
    }
}

// A password sends the entries to the real engine, which writes AES-256
// entries that 7-Zip opens with that password and no other.
TEST(Packer, PasswordArchiveGoesThroughTheEngine) {
    REQUIRE_TOOL("7zz");
    // Must come before the first pack with a password, which starts this program.
    ArchiveEngine::setExecutable(POCLET_ENGINE);
    TempDir dir;
    make_dirs(dir / ("Secret/" + kHangulNfd));
    make_dirs(dir / "Secret/empty");
    std::string text;
    while (text.size() < 400'000) text += "secret line " + std::to_string(text.size()) + "\n";
    write_file(dir / "Secret/notes.txt", text);
    write_file(dir / ("Secret/" + kHangulNfd + "/a:b.txt"), "inside");
    write_file(dir / "Secret/.DS_Store", "junk");
    const std::string password = "비밀 pass";
    Job job;
    Packer::Result r = pack({dir / "Secret"}, job, std::nullopt, std::nullopt, password);
    // notes.txt and a:b.txt are the files, the decomposed folder is the fixed name, and .DS_Store
    // is the clutter. Names are treated as in an archive without a password.
    EXPECT_EQ(r, (Packer::Result{dir / "Secret.zip", 2, 1, 1, {"a:b.txt → a_b.txt"}, {}}));
    EXPECT_TRUE(workingNames(dir.path()).empty());

    // The password follows -p directly, without a space, and so keeps the tool from asking for
    // one.
    testsupport::RunResult listing = testsupport::run({"7zz", "l", "-slt", "-p" + password, r.path}, ziptools::utf8());
    ASSERT_EQ(listing.status, 0) << listing.out;
    EXPECT_NE(listing.out.find("Path = Secret/" + kHangul + "/a_b.txt\n"), std::string::npos) << listing.out;
    // The repetitive text compresses well, so its entry is listed with Deflate beside the
    // encryption.
    EXPECT_NE(listing.out.find("Method = AES-256 Deflate"), std::string::npos) << listing.out;

    // Tests the archive with another password, which has to fail; opening with the right one alone
    // would not show that the data is protected.
    testsupport::RunResult wrong = testsupport::run({"7zz", "t", "-pwrong", r.path}, ziptools::utf8());
    EXPECT_NE(wrong.status, 0);
    testsupport::RunResult right = testsupport::run({"7zz", "x", "-y", "-p" + password, "-o" + (dir / "out"), r.path},
                                                    ziptools::utf8());
    ASSERT_EQ(right.status, 0) << right.out << right.err;
    // Compares the complete tree, so the empty folder must be present and .DS_Store absent.
    EXPECT_EQ(tree(dir / "out"), (std::map<std::string, std::string>{
                                     {"Secret", "/"},
                                     {"Secret/empty", "/"},
                                     {"Secret/notes.txt", text},
                                     {"Secret/" + kHangul, "/"},
                                     {"Secret/" + kHangul + "/a_b.txt", "inside"},
                                 }));

    // Folders alone make no protected archive; the engine's refusal leaves
    // no working file behind.
    EXPECT_EQ(failure([&] { pack({dir / "Secret/empty"}, job, std::nullopt, std::nullopt, password); }),
              PocletError::emptyEncrypted());
    // Without a given folder the archive goes beside its input, so a leftover would lie in Secret,
    // next to empty.
    EXPECT_TRUE(workingNames(dir / "Secret").empty());
}

}  // namespace
