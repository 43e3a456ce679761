// File and Disk on real folders: listing order, path splitting, placing
// under numbered names (also on a volume without exclusive rename, through
// the seam), stored names of composed and decomposed siblings, removal that
// never follows links, and full-disk errors on a small tmpfs.
#include "PocletCore/Disk.hpp"
#include "PocletCore/PocletError.hpp"

#include "core_support.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using coretest::failure;
using testsupport::TempDir;
using testsupport::exists;
using testsupport::read_file;
using testsupport::write_file;

// Runs Disk and File on real temporary folders and checks both the returned value and what is left
// on disk. Failures are caught by coretest::failure and compared as PocletError values. The
// placing tests pass their own platform::RenameCalls to refuse the exclusive rename or to let a
// rival act in the middle of a move. Steps within a test often build on the files that earlier
// steps left, so their order matters.
const std::string kComposed = "\uD55C\uAE00";                        // 한글
// Six jamo for two syllables. In UTF-8 they begin with byte E1 and the composed form with ED, so
// plain byte order would put this form first.
const std::string kDecomposed = "\u1112\u1161\u11AB\u1100\u1173\u11AF";

// Repeated and trailing slashes count as one or none: "//x//y//" splits into "/x" and "y". A bare
// name has the parent ".", and the root is its own parent and last part.
TEST(Disk, ParentAndLast) {
    const std::tuple<std::string, std::string, std::string> table[] = {
        // path, parent, last
        {"/a/b", "/a", "b"}, {"/a", "/", "a"}, {"a", ".", "a"}, {"/", "/", "/"}, {"", ".", ""},
        {"a/b/", "a", "b"}, {"a//b", "a", "b"}, {"//x//y//", "/x", "y"}, {"./x", ".", "x"},
    };
    for (const auto& [path, parent, last] : table) {
        EXPECT_EQ(Disk::parent(path), parent) << path;
        EXPECT_EQ(Disk::last(path), last) << path;
    }
    // A slash is added only where the folder does not already end in one.
    EXPECT_EQ(Disk::join("/a", "b"), "/a/b");
    EXPECT_EQ(Disk::join("/", "b"), "/b");
    EXPECT_EQ(Disk::join("a/", "b"), "a/b");
}

TEST(Disk, NamesAreSortedByComposedBytesWithHiddenNamesKept) {
    TempDir dir;
    // An empty folder gives no names at all, so "." and ".." are left out.
    EXPECT_TRUE(Disk::names(dir.path()).empty());
    // Byte order puts "." (2E) before "B" (42) before "a" (61), so capitals come ahead of small
    // letters.
    for (const std::string& n : {std::string("b"), std::string(".hidden"), std::string("B"), kDecomposed + "1",
                                 kComposed + "0", std::string("a")})
        write_file(dir / n, "");
    // 한글1 sorts after 한글0 although its decomposed bytes sort before.
    EXPECT_EQ(Disk::names(dir.path()),
              (std::vector<std::string>{".hidden", "B", "a", "b", kComposed + "0", kDecomposed + "1"}));

    // A missing folder and a plain file both throw, so neither can be mistaken for an empty
    // folder.
    EXPECT_EQ(failure([&] { Disk::names(dir / "missing"); }), PocletError::cannotRead("missing"));
    EXPECT_EQ(failure([&] { Disk::names(dir / "a"); }), PocletError::cannotRead("a"));
}

TEST(Disk, StoredNamePrefersTheSameBytesThenAnEquivalentName) {
    TempDir dir;
    write_file(dir / (kDecomposed + ".txt"), "decomposed");
    // Only the decomposed form exists: asking in composed form finds it.
    EXPECT_EQ(Disk::storedName(dir / (kComposed + ".txt")), kDecomposed + ".txt");
    // Both exist: each form finds itself, never its sibling.
    write_file(dir / (kComposed + ".txt"), "composed");
    EXPECT_EQ(Disk::storedName(dir / (kComposed + ".txt")), kComposed + ".txt");
    EXPECT_EQ(Disk::storedName(dir / (kDecomposed + ".txt")), kDecomposed + ".txt");
    // With no match the last part of the path comes back as asked, even when, as in the next
    // check, the folder itself is missing.
    EXPECT_EQ(Disk::storedName(dir / "none.txt"), "none.txt");
    EXPECT_EQ(Disk::storedName(dir / "missing/x"), "x");
}

TEST(Disk, PlaceNumbersTakenNames) {
    TempDir dir;
    testsupport::make_dirs(dir / "out");
    write_file(dir / "out/x.txt", "1");
    write_file(dir / "out/x 2.txt", "2");
    write_file(dir / "src", "new");
    // x.txt and "x 2.txt" are taken, so the count reaches 3. For a file the number goes before the
    // extension.
    EXPECT_EQ(Disk::place(dir / "src", dir / "out", "x.txt", false), dir / "out/x 3.txt");
    EXPECT_EQ(read_file(dir / "out/x 3.txt"), "new");
    EXPECT_EQ(read_file(dir / "out/x.txt"), "1");

    testsupport::make_dirs(dir / "out/x.y");
    testsupport::make_dirs(dir / "folder/inner");
    // A folder's name has no extension to respect, so "x.y" becomes "x.y 2" and not "x 2.y". The
    // slash after "out" is not doubled in the result.
    EXPECT_EQ(Disk::place(dir / "folder", dir / "out/", "x.y", true), dir / "out/x.y 2");
    EXPECT_TRUE(exists(dir / "out/x.y 2/inner"));
}

TEST(Disk, PlaceGivesUpAfter9999) {
    TempDir dir;
    testsupport::make_dirs(dir / "out");
    write_file(dir / "out/r.txt", "");
    // With r.txt itself this takes all 9999 names that may be tried, as numbering starts at 2.
    for (int n = 2; n <= 9999; ++n) write_file(dir / ("out/r " + std::to_string(n) + ".txt"), "");
    write_file(dir / "src", "keep");
    EXPECT_EQ(failure([&] { Disk::place(dir / "src", dir / "out", "r.txt", false); }),
              PocletError::cannotWrite("r.txt"));
    // Giving up must leave the source where it was, as the last check still has to move it.
    EXPECT_EQ(read_file(dir / "src"), "keep");
    // One free number at the very end is still found.
    ASSERT_EQ(unlink((dir / "out/r 9999.txt").c_str()), 0);
    EXPECT_EQ(Disk::place(dir / "src", dir / "out", "r.txt", false), dir / "out/r 9999.txt");
}

TEST(Disk, PlaceStopsOnOtherFailures) {
    TempDir dir;
    write_file(dir / "src", "keep");
    // Only a taken name leads to the next number. A missing target folder, or a missing source
    // below, ends in cannotWrite with the wanted name.
    EXPECT_EQ(failure([&] { Disk::place(dir / "src", dir / "missing", "a", false); }), PocletError::cannotWrite("a"));
    EXPECT_EQ(failure([&] { Disk::place(dir / "gone", dir.path(), "a", false); }), PocletError::cannotWrite("a"));
}

// A volume without exclusive rename.
int unsupported(const std::string&, const std::string&) { return EINVAL; }
// The exclusive call comes first, the plain one second. The replacement returns the error number
// itself instead of setting errno.
const platform::RenameCalls kNoExclusive{unsupported, platform::renamePlain};

// The same, where another process takes the name just before the move.
int takenBefore(const std::string&, const std::string& to) {
    // Only these two exact names are taken. The numbered second try, "t 2.txt", ends differently
    // and stays free.
    if (to.ends_with("/t.txt")) write_file(to, "theirs");
    if (to.ends_with("/d")) mkdir(to.c_str(), 0755);
    return ENOTSUP;
}

// And where another process tries to take it between the check for the name
// and the plain rename, as exclusively as it can.
int racers = 0;
// Counts a racer only if it managed to create the target. mkdir and O_EXCL both fail on an
// existing name, so a count of zero means the name was already held. The real rename then follows.
int racedPlain(const std::string& from, const std::string& to) {
    struct stat st;
    lstat(from.c_str(), &st);
    // The racer creates the same kind as the source, because a rename can replace an empty folder
    // only with a folder and a file only with a file.
    if (S_ISDIR(st.st_mode)) {
        if (mkdir(to.c_str(), 0755) == 0) ++racers;
    } else if (int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); fd >= 0) {
        ++racers;
        close(fd);
    }
    return platform::renamePlain(from, to);
}

TEST(Disk, PlaceWithoutExclusiveRename) {
    TempDir dir;
    write_file(dir / "a.txt", "old");
    write_file(dir / "src", "new");
    // The fallback must still notice that a.txt is taken and go on to number 2.
    EXPECT_EQ(Disk::place(dir / "src", dir.path(), "a.txt", false, kNoExclusive), dir / "a 2.txt");
    EXPECT_EQ(read_file(dir / "a.txt"), "old");
    EXPECT_EQ(read_file(dir / "a 2.txt"), "new");
    // The source is gone: the file was moved, not copied.
    EXPECT_FALSE(exists(dir / "src"));

    testsupport::make_dirs(dir / "tree/sub");
    EXPECT_EQ(Disk::place(dir / "tree", dir.path(), "fresh", true, kNoExclusive), dir / "fresh");
    EXPECT_TRUE(exists(dir / "fresh/sub"));
}

TEST(Disk, PlaceWithoutExclusiveRenameNeverReplacesWhatAppearsMeanwhile) {
    TempDir dir;
    const platform::RenameCalls before{takenBefore, platform::renamePlain};
    write_file(dir / "src", "ours");
    // The exclusive call creates t.txt and then reports that it is not supported. The fallback has
    // to find the name taken at that point and move on to "t 2.txt".
    EXPECT_EQ(Disk::place(dir / "src", dir.path(), "t.txt", false, before), dir / "t 2.txt");
    EXPECT_EQ(read_file(dir / "t.txt"), "theirs");
    EXPECT_EQ(read_file(dir / "t 2.txt"), "ours");

    // An empty folder is what a plain rename of a folder would replace.
    testsupport::make_dirs(dir / "tree/sub");
    EXPECT_EQ(Disk::place(dir / "tree", dir.path(), "d", true, before), dir / "d 2");
    // The rival's folder is still there and still empty, so our tree did not land in it.
    EXPECT_TRUE(Disk::names(dir / "d").empty());
    EXPECT_TRUE(exists(dir / "d 2/sub"));

    // The name is already reserved when the plain rename runs, so nobody can
    // slip a file or an empty folder in that the rename would then replace.
    const platform::RenameCalls raced{unsupported, racedPlain};
    // The counter is shared by the whole process, so it starts from zero here.
    racers = 0;
    // The earlier place moved src away, so it is made anew, and so is the tree below.
    write_file(dir / "src", "ours");
    // The plain rename replaces the placeholder that holds the name, so the result keeps the
    // wanted name without a number.
    EXPECT_EQ(Disk::place(dir / "src", dir.path(), "r.txt", false, raced), dir / "r.txt");
    testsupport::make_dirs(dir / "tree/sub");
    EXPECT_EQ(Disk::place(dir / "tree", dir.path(), "rd", true, raced), dir / "rd");
    EXPECT_EQ(racers, 0);
    EXPECT_EQ(read_file(dir / "r.txt"), "ours");
    EXPECT_TRUE(exists(dir / "rd/sub"));
}

TEST(Disk, RemoveTakesTreesAndNeverFollowsLinks) {
    TempDir dir;
    testsupport::make_dirs(dir / "outside/keep");
    write_file(dir / "outside/keep/file", "precious");
    testsupport::make_dirs(dir / "work/a/b");
    write_file(dir / "work/a/b/f", "x");
    write_file(dir / "work/.hidden", "x");
    // The link has to be made before its folder loses write permission below.
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "work/a/link").c_str()), 0);
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "tolink").c_str()), 0);
    // Mode 0 hides what b contains, and 0500 forbids deleting from a. An owner who is not root has
    // to change both before the tree can go.
    ASSERT_EQ(chmod((dir / "work/a/b").c_str(), 0), 0);
    ASSERT_EQ(chmod((dir / "work/a").c_str(), 0500), 0);

    Disk::remove(dir / "work");
    EXPECT_FALSE(exists(dir / "work"));
    // A link given as the path itself is removed as a link. The folder it points to keeps its
    // file, as the next check shows.
    Disk::remove(dir / "tolink");
    EXPECT_FALSE(exists(dir / "tolink"));
    EXPECT_EQ(read_file(dir / "outside/keep/file"), "precious");

    Disk::remove(dir / "missing");  // nothing happens
    write_file(dir / "plain", "");
    Disk::remove(dir / "plain");
    EXPECT_FALSE(exists(dir / "plain"));
}

TEST(Disk, RemoveOfAnUnlistableTreeAsAnOrdinaryUser) {
    // Root reads every folder; the ordinary user's case needs a child that drops to nobody.
    TempDir dir;
    testsupport::make_dirs(dir / "own/work/locked/deep");
    write_file(dir / "own/work/locked/deep/f", "x");
    ASSERT_EQ(chmod((dir / "own/work/locked").c_str(), 0), 0);
    if (geteuid() == 0) {
        // The parent folder "own" is handed over too, since deleting "work" needs write permission
        // in the folder that holds it.
        ASSERT_EQ(testsupport::sh("chown -R " + std::to_string(testsupport::kNobody) + " '" + dir / "own" + "'").status, 0);
    }
    // As nobody the locked folder must be opened up before it can be emptied.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it. Exit
        // code 2 means that the drop failed, 1 that something was left over.
        if (geteuid() == 0 && (setgid(testsupport::kNobody) != 0 || setuid(testsupport::kNobody) != 0)) _exit(2);
        Disk::remove(dir / "own/work");
        // _exit runs no destructors, so the child does not clean up the TempDir that the parent
        // still uses.
        _exit(exists(dir / "own/work") ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(File, ReadGivesExactlyTheBytesAsked) {
    TempDir dir;
    write_file(dir / "f.bin", "0123456789");
    File f = File::reading(dir / "f.bin");
    EXPECT_EQ(f.name, "f.bin");
    // Takes offset, then count: four bytes from offset 3 are "3456".
    auto bytes = f.read(3, 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "3456");
    // Reading nothing succeeds even far past the end of the file.
    EXPECT_TRUE(f.read(100, 0).empty());
    // Offset 8 plus 3 bytes is 11, one more than the file has. That is an error, never a shorter
    // result.
    EXPECT_EQ(failure([&] { f.read(8, 3); }), PocletError::damaged("f.bin"));
    EXPECT_EQ(failure([&] { File::reading(dir / "none.bin"); }), PocletError::cannotRead("none.bin"));
    // Positioned reads leave the position alone.
    char c;
    // The position is still 0 after the reads above, so a plain read gets the first byte.
    ASSERT_EQ(::read(f.fd, &c, 1), 1);
    EXPECT_EQ(c, '0');
}

TEST(File, ReadingTakesOnlyARegularFileAndNeverWaits) {
    TempDir dir;
    testsupport::make_dirs(dir / "folder.zip");
    std::vector<std::string> names = {"folder.zip"};
    for (const auto& special : testsupport::kSpecials) {
        // Each special file gets a .zip name, so a fitting extension alone must not be enough.
        names.push_back(std::string(special.what) + ".zip");
        testsupport::make_special(dir / names.back(), special.kind);
    }
    for (const std::string& name : names)
        EXPECT_EQ(failure([&] { File::reading(dir / name); }), PocletError::cannotRead(name)) << name;
    // A link to a regular file is that file.
    write_file(dir / "real.zip", "PK");
    // The target is relative and is looked up from the link's own folder.
    ASSERT_EQ(::symlink("real.zip", (dir / "link.zip").c_str()), 0);
    EXPECT_EQ(File::reading(dir / "link.zip").read(0, 2), (std::vector<std::uint8_t>{'P', 'K'}));
}

TEST(File, CreatingIsExclusiveAndNeverFollowsLinks) {
    TempDir dir;
    write_file(dir / "taken", "keep");
    // The link's target does not exist. An ordinary create would follow the link and make it,
    // which the check for "target" would show.
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    // The second argument is the name used in errors, independent of the path on disk.
    EXPECT_EQ(failure([&] { File::creating(dir / "taken", "보여줄 이름", 0644); }),
              PocletError::cannotWrite("보여줄 이름"));
    EXPECT_EQ(failure([&] { File::creating(dir / "link", "shown", 0644); }), PocletError::cannotWrite("shown"));
    EXPECT_FALSE(exists(dir / "target"));
    EXPECT_EQ(read_file(dir / "taken"), "keep");

    {
        // The block ends the life of f before the file is read back.
        File f = File::creating(dir / "new", "new", 0640);
        const std::uint8_t data[] = {'a', 'b', 'c', 'd'};
        f.write(data);
        // Overwrites from offset 1 with "ab", which turns "abcd" into "aabd" and leaves the length
        // alone.
        f.write(1, std::span<const std::uint8_t>(data, 2));
        EXPECT_EQ(fcntl(f.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    EXPECT_EQ(read_file(dir / "new"), "aabd");
    // umask can be read only by setting it, so the old value is put back at once.
    mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
    // The requested mode is still cut by the umask: with 077, 0640 becomes 0600.
    EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask);
}

TEST(File, FullDiskIsNoSpace) {
    testsupport::SmallFs fs(256 * 1024);
    if (!fs.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here";
    auto before = Disk::freeSpace(fs.path());
    ASSERT_TRUE(before);
    EXPECT_GT(*before, 0);
    EXPECT_LE(*before, 256 * 1024);

    File f = File::creating(fs.path() + "/fill", "fill", 0644);
    std::vector<std::uint8_t> chunk(64 * 1024, 'x');
    PocletError e = failure([&] {
        // 64 chunks of 64 KiB are 4 MiB, sixteen times the volume, so the loop has to run into the
        // full disk.
        for (int i = 0; i < 64; ++i) f.write(chunk);
    });
    EXPECT_EQ(e, PocletError::noSpace());
    auto after = Disk::freeSpace(fs.path());
    ASSERT_TRUE(after);
    EXPECT_LT(*after, *before);
    // No value, rather than zero, when neither the path nor its parent exists.
    EXPECT_FALSE(Disk::freeSpace(fs.path() + "/missing/x"));
}

TEST(Disk, Uuid) {
    std::string a = Disk::uuid(), b = Disk::uuid();
    EXPECT_NE(a, b);
    // 32 hex digits and four hyphens. An assertion, as the index 14 below relies on this length.
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(a[i], '-');
        else EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'A' && a[i] <= 'F')) << a;
    }
    // The first digit of the third group is the version, and 4 stands for a random UUID.
    EXPECT_EQ(a[14], '4');
}

}  // namespace
