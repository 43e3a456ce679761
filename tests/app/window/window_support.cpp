// The scene's archives come from zip and 7zz at run time, with Korean names,
// so the rows show the texts the core really writes for them.
#include "window_support.hpp"

#include "support/app_support.hpp"

#include <gtest/gtest.h>


namespace windowtest {

using workstest::fileUrl;
using workstest::fileUrls;
using testsupport::make_dirs;
using testsupport::write_file;

// Builds the input files and drives the queue for the window scenes. Files fills the caller's
// directory; finishedRows runs three of its files to their end, then runningRows holds one job and
// starts another behind it. HeldCombination separately sets up a shortcut conflict on an X
// display.
Files::Files(const TempDir& dir)
    : report(dir / "2024 보고서.txt"),
      photos(dir / "여행 사진.zip"),
      broken(dir / "망가진 파일.zip"),
      album(dir / "가족 앨범 2023년 여름 휴가 제주도 바닷가와 한라산 등산 사진 모음 원본 파일 (보정 전 전체 묶음).7z"),
      documents(dir / "회의 자료.zip") {
    write_file(report, std::string(4000, 'x'));
    const std::string src = dir / "src";
    make_dirs(src + "/여행 사진");
    for (const char* name : {"바다.jpg", "산.jpg", "숲.jpg"})
        write_file(src + "/여행 사진/" + name, std::string(2000, 'p'));
    workstest::archive("zip -q -r", src, photos);
    // Plain text under a .zip name, so finishedRows gets its failed row from a real unpacking
    // error.
    write_file(broken, "this is not an archive\n");
    const std::string album_src = dir / "album";
    make_dirs(album_src);
    write_file(album_src + "/사진.jpg", std::string(3000, 'a'));
    workstest::archive("7zz a -bd", album_src, album);
    const std::string docs_src = dir / "docs";
    make_dirs(docs_src);
    write_file(docs_src + "/회의록.txt", "회의\n");
    workstest::archive("zip -q -r", docs_src, documents);
}

// The entry's name is 7 + 289 + 4 = 300 bytes, over the 255 that common Linux file systems allow,
// so Python writes it straight into the archive instead of packing a file from disk.
std::string longNameArchive(const TempDir& dir) {
    const std::string zip = dir / "긴 이름.zip";
    const auto made = testsupport::run({"python3", "-c",
                                        "import sys, zipfile\n"
                                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                        "    z.writestr('Report_' + 'x' * 289 + '.txt', 'long')\n",
                                        zip});
    EXPECT_EQ(made.status, 0) << made.err;
    return zip;
}

bool waitIdle(Works& works, int ms) { return apptest::waitFor([&] { return !works.job(); }, ms); }

void finishedRows(Works& works, const Files& files) {
    works.start(Action::pack, {fileUrl(files.report)}, Works::Options());
    EXPECT_TRUE(waitIdle(works));
    works.start(Action::unpack, {fileUrl(files.photos)}, Works::Options());
    EXPECT_TRUE(waitIdle(works));
    works.start(Action::unpack, {fileUrl(files.broken)}, Works::Options());
    EXPECT_TRUE(waitIdle(works));
}

// The caller must keep the returned object, since destroying it puts the plain engine back, and
// call release() before waiting for the queue to go idle.
std::unique_ptr<HeldEngine> runningRows(Works& works, const Files& files) {
    auto held = std::make_unique<HeldEngine>("output");
    works.start(Action::unpack, fileUrls({files.album}), Works::Options());
    // The second job starts only once the album's request is held, so the documents are the ones
    // left waiting.
    EXPECT_TRUE(held->waitHeld());
    works.start(Action::unpack, fileUrls({files.documents}), Works::Options());
    return held;
}

// Stops at the first step that fails and leaves the reason in problem_, which stays empty on
// success.
HeldCombination::HeldCombination() {
    if (!x_.ok()) {
        problem_ = "no X server (Xvfb, openbox)";
        return;
    }
    window_ = testsupport::Child::logging({X_STAND_IN, "window", "org.gnome.Nautilus"}, dir_ / "window");
    const std::string shown = testsupport::firstLine(dir_ / "window");
    if (shown.rfind("window ", 0) != 0) {
        problem_ = "the file manager's stand-in window did not appear";
        return;
    }
    other_ = testsupport::Child::logging({X_STAND_IN, "grab", "z"}, dir_ / "other");
    if (testsupport::firstLine(dir_ / "other") != "grabbed") {
        problem_ = "the other client could not hold Control+Super+Z";
        return;
    }
    if (!testsupport::bringToFront(shown.substr(7))) problem_ = "the file manager's stand-in did not come to the front";
}

}  // namespace windowtest
