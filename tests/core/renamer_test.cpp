// Renamer::fix on real folders with decomposed Korean names: children before
// their folder, composed and decomposed siblings both kept with their
// contents, links not followed, names that are not UTF-8 left alone, and an
// unlistable folder counted as failed (run as nobody, since root lists all).
#include "PocletCore/Renamer.hpp"
#include "PocletCore/PocletError.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;
using testsupport::exists;
using testsupport::read_file;
using testsupport::write_file;

// 한글, 사진 composed and decomposed (conjoining jamo), spelled out.
const std::string kHangul = "\uD55C\uAE00";
// Two syllables become six jamo, so this name takes 18 bytes of UTF-8 against 6 for the composed
// one. std::string compares bytes, so the expectations can tell the two forms apart.
const std::string kHangulNfd = "\u1112\u1161\u11AB\u1100\u1173\u11AF";
const std::string kPhoto = "\uC0AC\uC9C4";
const std::string kPhotoNfd = "\u1109\u1161\u110C\u1175\u11AB";

// Lists one level only, with names as the file system stores them. The sort is needed because
// directory_iterator yields entries in no fixed order.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Renamer, ChildrenAreRepairedBeforeTheirFolder) {
    TempDir dir;
    testsupport::make_dirs(dir / (kHangulNfd + "/" + kPhotoNfd));
    write_file(dir / (kHangulNfd + "/" + kPhotoNfd + "/" + kPhotoNfd + ".jpg"), "jpeg");
    write_file(dir / (kHangulNfd + "/plain.txt"), "plain");
    Job job;
    Renamer::Result r = Renamer::fix({dir / kHangulNfd}, job);
    // The outer folder, the inner folder and the .jpg are renamed; plain.txt is the fourth item
    // checked but needs no repair.
    EXPECT_EQ(r.fixed, 3);
    EXPECT_EQ(r.checked, 4);
    EXPECT_TRUE(r.failed.empty());
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(r.paths[0], dir / kHangul);  // byte for byte composed
    EXPECT_EQ(read_file(dir / (kHangul + "/" + kPhoto + "/" + kPhoto + ".jpg")), "jpeg");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{kHangul});
    EXPECT_EQ(job.fraction(), 0.0);
}

TEST(Renamer, ComposedNamesAreOnlyCounted) {
    TempDir dir;
    testsupport::make_dirs(dir / (kHangul + "/sub"));
    write_file(dir / (kHangul + "/sub/a"), "");
    write_file(dir / "file.txt", "");
    Job job;
    Renamer::Result r = Renamer::fix({dir / kHangul, dir / "file.txt"}, job);
    // Checked covers the folder, sub, sub/a and file.txt. An item that needs no repair still has
    // its path returned, in input order.
    EXPECT_EQ(r, (Renamer::Result{0, 4, {}, {dir / kHangul, dir / "file.txt"}}));
}

TEST(Renamer, InputGivenComposedIsHandledUnderItsStoredForm) {
    TempDir dir;
    write_file(dir / kHangulNfd, "x");
    Job job;
    // Only the decomposed name is on disk, so on a file system that compares bytes the path given
    // here matches nothing exactly; the item has to be found through the equivalent stored name.
    Renamer::Result r = Renamer::fix({dir / kHangul}, job);
    EXPECT_EQ(r.fixed, 1);
    EXPECT_EQ(r.paths, std::vector<std::string>{dir / kHangul});
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{kHangul});
}

TEST(Renamer, ComposedAndDecomposedSiblingsAreBothKept) {
    TempDir dir;
    testsupport::make_dirs(dir / "box");
    write_file(dir / ("box/" + kHangul), "composed");
    testsupport::make_dirs(dir / ("box/" + kHangulNfd));
    write_file(dir / ("box/" + kHangulNfd + "/" + kPhotoNfd), "inside");
    Job job;
    Renamer::Result r = Renamer::fix({dir / "box"}, job);
    // The decomposed folder keeps its name; its child is still repaired.
    EXPECT_EQ(r.fixed, 1);
    // The four are box, the composed file, the decomposed folder and the child inside it.
    EXPECT_EQ(r.checked, 4);
    // A clash is reported by the composed name that was already taken, without its folder,
    // although the item left unrenamed is the decomposed one.
    EXPECT_EQ(r.failed, std::vector<std::string>{kHangul});
    EXPECT_EQ(read_file(dir / ("box/" + kHangul)), "composed");
    EXPECT_EQ(read_file(dir / ("box/" + kHangulNfd + "/" + kPhoto)), "inside");

    // Asked for by either form, each sibling is itself.
    Renamer::Result composed = Renamer::fix({dir / ("box/" + kHangul)}, job);
    EXPECT_EQ(composed.fixed, 0);
    EXPECT_TRUE(composed.failed.empty());
    // An exact match on disk must win over the equivalent sibling. Otherwise this call would pick
    // the composed file and report no failure.
    Renamer::Result decomposed = Renamer::fix({dir / ("box/" + kHangulNfd)}, job);
    EXPECT_EQ(decomposed.failed, std::vector<std::string>{kHangul});
    EXPECT_EQ(decomposed.paths, std::vector<std::string>{dir / ("box/" + kHangulNfd)});
    EXPECT_EQ(read_file(dir / ("box/" + kHangul)), "composed");
}

TEST(Renamer, LinksAreRenamedNotFollowed) {
    TempDir dir;
    testsupport::make_dirs(dir / "real");
    write_file(dir / ("real/" + kPhotoNfd), "");
    ASSERT_EQ(symlink((dir / "real").c_str(), (dir / kHangulNfd).c_str()), 0);
    Job job;
    Renamer::Result r = Renamer::fix({dir / kHangulNfd}, job);
    EXPECT_EQ(r.fixed, 1);
    // A count of 1 shows that the walk did not enter the linked folder.
    EXPECT_EQ(r.checked, 1);
    struct stat st;
    // stat would follow the link and describe the folder, so the S_ISLNK check below needs lstat.
    ASSERT_EQ(lstat((dir / kHangul).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(exists(dir / ("real/" + kPhotoNfd)));
}

TEST(Renamer, NamesThatAreNotUtf8AreLeftAlone) {
    TempDir dir;
    // The byte 0xFF never occurs in valid UTF-8, so the whole name is invalid even though the part
    // before it could be composed.
    const std::string odd = kHangulNfd + "\xFF";
    write_file(dir / odd, "x");
    Job job;
    Renamer::Result r = Renamer::fix({dir.path()}, job);
    EXPECT_EQ(r.fixed, 0);
    // The temporary folder is itself the input and counts beside the file.
    EXPECT_EQ(r.checked, 2);
    EXPECT_TRUE(r.failed.empty());
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{odd});
}

TEST(Renamer, MissingInputStopsWithEarlierInputsRepaired) {
    TempDir dir;
    write_file(dir / kHangulNfd, "");
    Job job;
    try {
        Renamer::fix({dir / kHangulNfd, dir / (kPhoto + ".txt")}, job);
        FAIL() << "expected cannotRead";
    } catch (const PocletError& e) {
        // The error carries only the last path component. No Result comes back, but the rename
        // already made for the first input stays.
        EXPECT_EQ(e, PocletError::cannotRead(kPhoto + ".txt"));
    }
    EXPECT_TRUE(exists(dir / kHangul));
    // An empty input list is no error and gives a default Result.
    EXPECT_EQ(Renamer::fix({}, job), Renamer::Result{});
}

TEST(Renamer, CancelledJobStopsBeforeTheFirstItem) {
    TempDir dir;
    write_file(dir / kHangulNfd, "");
    Job job;
    job.cancel();
    try {
        Renamer::fix({dir / kHangulNfd}, job);
        FAIL() << "expected cancelled";
    } catch (const PocletError& e) {
        EXPECT_EQ(e, PocletError::cancelled());
    }
    EXPECT_TRUE(exists(dir / kHangulNfd));
}

TEST(Renamer, UnlistableFolderIsFailedAndStillRenamed) {
    TempDir dir;
    const std::string root = dir / "own";
    testsupport::make_dirs(root + "/" + kHangulNfd + "/inner");
    write_file(root + "/" + kPhotoNfd, "");
    // Mode 0 prevents listing the folder, but renaming it depends on write permission in its
    // parent, so the repair can still rename it.
    ASSERT_EQ(chmod((root + "/" + kHangulNfd).c_str(), 0), 0);

    testsupport::RunOptions options;
    // Started as root, the test hands the tree to the unprivileged user, who must be able to
    // rename entries in it. Otherwise the probe runs as the current user, who already owns it.
    if (geteuid() == 0) {
        ASSERT_EQ(testsupport::sh("chown -R " + std::to_string(testsupport::kNobody) + " '" + root + "'").status, 0);
        options.uid = testsupport::kNobody;
    }
    auto run = testsupport::run({RENAMER_PROBE, root}, options);
    // The probe exits with 1 only when a PocletError is thrown, so a failed entry alone leaves the
    // status at 0.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Checked counts own, the locked folder and the photo file, but not inner, which could not be
    // seen. The failure is reported under the folder's name before its rename.
    EXPECT_EQ(run.out, "fixed 2\nchecked 3\nfailed " + kHangulNfd + "\npath " + root + "\n");
    // Without search permission on the folder, a user other than root could not see inner in the
    // next check.
    chmod((root + "/" + kHangul).c_str(), 0755);
    EXPECT_TRUE(exists(root + "/" + kHangul + "/inner"));
    EXPECT_TRUE(exists(root + "/" + kPhoto));
}

}  // namespace
