// The queue end to end: unpack, pack and rename jobs through Works with the
// real core and engine on archives the real tools made, checked by the rows a
// user sees, what the file manager was asked to select, and when the main
// window came up. Jobs that must stay running are held by HeldEngine, never
// by a clock.
#include "works_support.hpp"

#include "PocletCore/Text.hpp"
#include "model/ByteCount.hpp"
#include "platform/Clipboard.hpp"
#include "platform/Reveal.hpp"

#include <QFileInfo>
#include <QSet>
#include <QMimeData>
#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace workstest;

namespace {

// Reads the bytes as UTF-8, so the Korean paths and titles in these tests survive the step from
// std::string to Qt.
QString q(const std::string& s) { return QString::fromStdString(s); }

// An archive `name` in `dir` holding one file "<stem>.txt": a ZIP (read
// in-process) or a 7z (through the engine), by the name's extension.
std::string oneFileArchive(const TempDir& dir, const std::string& name) {
    // Everything before the first dot: "held.7z" gives "held", and the file inside becomes
    // "held.txt". The finished row is later looked up by that inner name.
    const std::string stem = name.substr(0, name.find('.'));
    // Each stem has a source folder of its own. With a shared one, b.zip would also pack the a.txt
    // left there by the call before.
    const std::string src = dir / ("src-" + stem);
    make_dirs(src);
    write_file(src + "/" + stem + ".txt", "contents of " + stem + "\n");
    // Only a name ending in ".7z" gets the 7z tool; any other name becomes a ZIP. The choice
    // matters to tests that use HeldEngine: a ZIP is read in-process and would run straight past
    // the hold.
    archive(name.ends_with(".7z") ? "7zz a -bd" : "zip -q -r", src, dir / name);
    return dir / name;
}

// Follows three one-file ZIPs from the moment they are queued to the single reveal at the end.
// Rows are listed newest first while jobs run oldest first, so the expected titles and the
// expected start order are mirror images.
TEST(Queue, UnpacksRunOldestFirstWithTheNewestRowOnTopAndRevealTogether) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    const std::vector<std::string> archives = {oneFileArchive(dir, "a.zip"), oneFileArchive(dir, "b.zip"),
                                               oneFileArchive(dir, "c.zip")};
    Queue queue;
    queue.works.start(Action::unpack, fileUrls(archives), Works::Options());

    // At once: three rows, c's on top; a's job runs, the others wait.
    ASSERT_EQ(queue.titles(), (QStringList{"c.zip", "b.zip", "a.zip"}));
    // Index 2 is the bottom row, the oldest, and its job is the one that starts. The top row at
    // index 0 belongs to c.zip and waits for both others.
    EXPECT_EQ(queue.works.list()[2].detail, QStringLiteral("압축 풀기 중…"));
    EXPECT_EQ(queue.works.list()[0].detail, QStringLiteral("기다리는 중…"));
    EXPECT_NE(queue.works.job(), nullptr);
    // Each row has an id of its own, a random UUID of the standard variant.
    QSet<QUuid> ids;
    for (const Work& work : queue.works.list()) {
        EXPECT_EQ(work.id.version(), QUuid::Random);
        EXPECT_EQ(work.id.variant(), QUuid::DCE);
        ids.insert(work.id);
    }
    // The set folds equal ids together, so three entries left in it mean three different ids.
    EXPECT_EQ(ids.size(), 3);

    ASSERT_TRUE(queue.waitIdle());
    EXPECT_EQ(queue.started, (QStringList{"a.zip", "b.zip", "c.zip"}));
    // A finished unpack row is titled after what came out, no longer after the archive: "a.zip"
    // has become "a.txt". The order of the rows stays.
    ASSERT_EQ(queue.titles(), (QStringList{"c.txt", "b.txt", "a.txt"}));
    for (const Work& work : queue.works.list()) {
        EXPECT_EQ(work.state, Work::State::done);
        EXPECT_EQ(work.detail, QStringLiteral("파일 1개"));
        EXPECT_TRUE(work.notes.isEmpty());
        EXPECT_EQ(work.action, Action::unpack);
    }
    // row() is given the new title here, since "a.zip" no longer names a row once the job is done.
    EXPECT_EQ(queue.row("a.txt").results(), QStringList{q(dir / "a.txt")});
    EXPECT_EQ(read_file(dir / "b.txt"), "contents of b\n");
    // One selection of every result, in the order the jobs ran.
    EXPECT_EQ(revealed(), (std::vector<QStringList>{{q(dir / "a.txt"), q(dir / "b.txt"), q(dir / "c.txt")}}));
    // With every row done and free of notes, selecting the files is enough and the main window
    // stays down.
    EXPECT_EQ(queue.shown, 0);
}

// Packs the same three files twice, once into a single archive and once into one archive per file,
// and compares titles, details, archives on disk and the reveal.
TEST(Queue, PackMakesOneArchiveOfAllItemsOrOnePerItem) {
    REQUIRE_TOOL("unzip");
    struct Case {
        bool separate;
        QStringList startTitles, doneTitles;
        std::vector<std::string> archives;
    };
    // Together, one row stands for all three items: "a.txt 외 2개" counts the two besides the first,
    // and the archive drops the extension to become "a 외 2개.zip". Separately there are three rows,
    // newest on top, so the titles run c, b, a while `archives` follows the job order a, b, c.
    const Case cases[] = {
        {false, {"a.txt 외 2개"}, {"a 외 2개.zip"}, {"a 외 2개.zip"}},
        {true, {"c.txt", "b.txt", "a.txt"}, {"c.zip", "b.zip", "a.zip"}, {"a.zip", "b.zip", "c.zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.separate ? "separate" : "together");
        TempDir dir;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(dir / name, std::string(name) + "\n");
        Queue queue;
        Works::Options options;
        options.separate = c.separate;
        queue.works.start(Action::pack, fileUrls({dir / "a.txt", dir / "b.txt", dir / "c.txt"}), options);
        // Read before the event loop gets a turn, so start() itself must have added the rows with
        // their first titles.
        EXPECT_EQ(queue.titles(), c.startTitles);
        ASSERT_TRUE(queue.waitIdle());
        EXPECT_EQ(queue.titles(), c.doneTitles);
        QStringList archives;
        for (const std::string& name : c.archives) {
            const std::string path = dir / name;
            ASSERT_TRUE(exists(path)) << name;
            archives << q(path);
            const Work& work = queue.row(q(name));
            EXPECT_EQ(work.state, Work::State::done);
            EXPECT_EQ(work.path, q(path));
            // The count is per archive: 3 files in the joint one, 1 in each separate one. The size
            // is taken from the finished file on disk, so the row has to report the final size.
            EXPECT_EQ(work.detail, QStringLiteral("파일 %1개 · ").arg(c.separate ? 1 : 3) +
                                       ByteCount::file(QFileInfo(q(path)).size()));
            // unzip reads the whole archive and checks its checksums, an opinion independent of
            // the code that wrote it.
            EXPECT_EQ(testsupport::sh("unzip -tq '" + path + "'").status, 0) << name;
        }
        // One selection holds all archives of the case. `archives` was filled in job order, which
        // is the order the reveal must have.
        EXPECT_EQ(revealed(), std::vector<QStringList>{archives});
    }
}

// Checks the encryption from outside with 7zz as well as the wording of the row, since the row
// alone would not show that the file is really locked.
TEST(Queue, PackWithAPasswordWritesAnAesArchiveAndSaysSo) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    write_file(dir / "secret.txt", "not for everyone\n");
    Queue queue;
    Works::Options options;
    // Korean letters and a space, so the password has to arrive whole and in the same encoding 7zz
    // uses for its command line. The space is why the check below quotes it.
    options.password = QStringLiteral("비밀 1234");
    queue.works.start(Action::pack, {fileUrl(dir / "secret.txt")}, options);
    ASSERT_TRUE(queue.waitIdle());
    const std::string path = dir / "secret.zip";
    const Work& work = queue.row("secret.zip");
    EXPECT_EQ(work.detail, QStringLiteral("파일 1개 · AES-256 암호 ZIP · ") + ByteCount::file(QFileInfo(q(path)).size()));
    // The listing names the method of each entry and needs no password, because a ZIP encrypts the
    // contents of its entries and leaves its directory readable.
    EXPECT_NE(testsupport::sh("7zz l -slt '" + path + "'").out.find("AES-256"), std::string::npos);
    EXPECT_EQ(testsupport::sh("7zz t -p'비밀 1234' '" + path + "'").status, 0);
    // The counterpart of the check above: an archive that was not encrypted would pass with any
    // password, so the wrong one has to fail.
    EXPECT_NE(testsupport::sh("7zz t -pwrong '" + path + "'").status, 0);
}

// Covers an archive without a common top folder, where one row has to stand for several placed
// items.
TEST(Queue, AnUnpackThatPlacesSeveralItemsIsNamedAfterTheFirstAndRevealsThemAll) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    make_dirs(dir / "src/folder");
    write_file(dir / "src/one.txt", "1");
    write_file(dir / "src/two.txt", "2");
    write_file(dir / "src/folder/three.txt", "3");
    // zip runs inside src and names the three items itself, so they sit at the root of the archive
    // with no "src" around them.
    testsupport::sh("cd '" + (dir / "src") + "' && zip -q -r ../three.zip one.txt two.txt folder");
    make_dirs(dir / "out");
    Queue queue;
    Works::Options options;
    // With `here` the items land directly in the chosen folder, as the expected paths show:
    // "out/one.txt", with no folder named after the archive in between.
    options.placement = Unpacker::Placement::here;
    options.folder = q(dir / "out");
    queue.works.start(Action::unpack, {fileUrl(dir / "three.zip")}, options);
    ASSERT_TRUE(queue.waitIdle());
    const Work& work = queue.works.list().front();
    // Placed in name order, so the folder comes first.
    EXPECT_EQ(work.title, QStringLiteral("folder 외 2개"));
    // Title and detail count different things. The title counts placed items, "folder" and 2 more;
    // the detail counts files, including three.txt inside the folder. Both come to three here.
    EXPECT_EQ(work.detail, QStringLiteral("파일 3개"));
    const QStringList placed{q(dir / "out/folder"), q(dir / "out/one.txt"), q(dir / "out/two.txt")};
    EXPECT_EQ(work.extracted, placed);
    EXPECT_EQ(work.results(), placed);
    EXPECT_EQ(revealed(), std::vector<QStringList>{placed});
}

// Unpacks a ZIP whose names are stored decomposed and checks that they reach the disk composed and
// are counted in the row.
TEST(Queue, RestoredKoreanNamesAreCountedInTheUnpackRow) {
    REQUIRE_TOOL("python3");
    TempDir dir;
    // Decomposed Korean names, as a Mac writes them into a ZIP.
    const auto r = testsupport::run(
        {"python3", "-c",
         "import sys, zipfile, unicodedata\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
         "    for n in ('한글/문서.txt', '한글/사진.txt'):\n"
         "        z.writestr(unicodedata.normalize('NFD', n), 'x')\n",
         dir / "nfd.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    Queue queue;
    queue.works.start(Action::unpack, {fileUrl(dir / "nfd.zip")}, Works::Options());
    ASSERT_TRUE(queue.waitIdle());
    const Work& work = queue.works.list().front();
    EXPECT_EQ(work.title, QStringLiteral("한글"));
    // Two entries were restored, so the count is 2. The folder name "한글" was decomposed in both of
    // them and adds nothing of its own.
    EXPECT_EQ(work.detail, QStringLiteral("파일 2개 · 한글 이름 2개 살림"));
    // Linux compares file names byte by byte, so this composed path is found only if both the
    // folder and the file were written composed.
    EXPECT_TRUE(exists(dir / "한글/문서.txt"));
}

// A job can succeed and still have something to tell. Then the note has to be seen, so the window
// comes up and nothing is selected, whether the job began in the window or in the background.
TEST(Queue, ARowWithNotesBringsUpTheWindowInsteadOfTheFileManager) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    make_dirs(dir / "src");
    write_file(dir / "src/real.txt", "x");
    // The -y option stores the link itself; without it zip would follow the link and pack the file
    // behind it. The target is an absolute path outside the folder being unpacked to, which is
    // what the note below reports.
    testsupport::sh("cd '" + (dir / "src") + "' && ln -s /etc/passwd out && zip -q -y ../links.zip real.txt out");
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "from the window");
        Queue queue;
        Works::Options options;
        options.background = background;
        // Each round unpacks into a folder of its own, so the real.txt of the first round is not
        // in the way of the second.
        options.folder = QString::fromStdString(dir / (background ? "b" : "w"));
        make_dirs(options.folder->toStdString());
        queue.works.start(Action::unpack, {fileUrl(dir / "links.zip")}, options);
        ASSERT_TRUE(queue.waitIdle());
        const Work& work = queue.works.list().front();
        // A skipped link does not fail the job: real.txt was still unpacked, and the state says
        // done while the note says what was left out.
        EXPECT_EQ(work.state, Work::State::done);
        EXPECT_EQ(work.notes, QStringList{QStringLiteral("안전하지 않은 링크는 풀지 않았습니다: out")});
        EXPECT_EQ(queue.shown, 1);
        EXPECT_TRUE(revealed().empty());
    }
}

// Packs names that Linux allows and Windows does not, and checks how the note lists the
// replacements.
TEST(Queue, PackNotesListThreeNamesAndCountTheRest) {
    TempDir dir;
    make_dirs(dir / "names");
    for (const char* name : {"a<1.txt", "b?2.txt", "c*3.txt", "d|4.txt"}) write_file(dir / ("names/" + std::string(name)), name);
    write_file(dir / "one?name.txt", "x");
    write_file(dir / "bad:name?.txt", "x");
    struct Case {
        std::string input;
        QString note;
    };
    // The folder holds four such names. The note spells out the first three in name order and
    // counts the last, "d|4.txt", as "외 1개". A single name gets no count at all, and each
    // forbidden character becomes one "_", so "bad:name?.txt" turns into "bad_name_.txt".
    const Case cases[] = {
        {"names", QStringLiteral("윈도우에서 못 쓰는 이름을 바꿨습니다: ") +
                      "a<1.txt → a_1.txt, b?2.txt → b_2.txt, c*3.txt → c_3.txt 외 1개"},
        {"one?name.txt", QStringLiteral("윈도우에서 못 쓰는 이름을 바꿨습니다: one?name.txt → one_name.txt")},
        // The name as it is on disk, ":" and all, as the file manager shows it.
        {"bad:name?.txt", QStringLiteral("윈도우에서 못 쓰는 이름을 바꿨습니다: bad:name?.txt → bad_name_.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Queue queue;
        queue.works.start(Action::pack, {fileUrl(dir / c.input)}, Works::Options());
        ASSERT_TRUE(queue.waitIdle());
        const Work& work = queue.works.list().front();
        EXPECT_EQ(work.state, Work::State::done);
        // The list is compared whole, so all replacements of a job must share a single note.
        EXPECT_EQ(work.notes, QStringList{c.note});
        EXPECT_EQ(queue.shown, 1);
        EXPECT_TRUE(revealed().empty());
    }
}

// Renaming changes files where they are and yields no new result, so there is nothing to select
// and, without notes, no reason to raise the window.
TEST(Queue, RenameRowsSayWhatWasFixedAndNeverReveal) {
    TempDir dir;
    // Written as bytes because the letter typed in the source would be the composed form, and then
    // the job would find nothing to fix.
    const std::string decomposed = "\xe1\x84\x80\xe1\x85\xa1";  // 가 in NFD
    make_dirs(dir / "plain1/inner");
    make_dirs(dir / "plain2");
    make_dirs(dir / "mixed");
    write_file(dir / ("mixed/" + decomposed + ".txt"), "x");
    write_file(dir / ("mixed/" + decomposed + "2.txt"), "x");
    struct Case {
        std::vector<std::string> inputs;
        QString title, detail;
    };
    // Both folders of the first case share one row, titled like a joint pack: "plain1 외 1개". Their
    // names are plain ASCII, so the detail says there is nothing to fix. The second case holds two
    // decomposed file names, hence "이름 2개".
    const Case cases[] = {
        {{dir / "plain1", dir / "plain2"}, QStringLiteral("plain1 외 1개"),
         QStringLiteral("고칠 이름이 없습니다. 그대로 보내도 됩니다.")},
        {{dir / "mixed"}, QStringLiteral("mixed"), QStringLiteral("이름 2개를 고쳤습니다.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        Queue queue;
        queue.works.start(Action::rename, fileUrls(c.inputs), Works::Options());
        ASSERT_EQ(queue.titles(), QStringList{c.title});
        ASSERT_TRUE(queue.waitIdle());
        const Work& work = queue.works.list().front();
        // Unlike an unpack or pack row, a rename row keeps the title it started with.
        EXPECT_EQ(work.title, c.title);
        EXPECT_EQ(work.detail, c.detail);
        EXPECT_EQ(work.state, Work::State::done);
        // With several inputs the row's path is the first one.
        EXPECT_EQ(work.path, q(c.inputs.front()));
        EXPECT_EQ(queue.shown, 0);
        EXPECT_TRUE(revealed().empty());
    }
    // Found only under the composed spelling, so the rename really happened on disk and was not
    // merely reported.
    EXPECT_TRUE(exists(dir / "mixed/가.txt"));
}

// Makes every rename fail and checks that the job still ends as done, with the names it could not
// change in a note.
TEST(Queue, NamesThatCannotBeFixedAreListedInANote) {
    REQUIRE_TOOL("chattr");
    TempDir dir;
    make_dirs(dir / "stuck");
    // 가, 나, 다, 라 in NFD.
    for (const char* jamo : {"\xe1\x84\x80", "\xe1\x84\x82", "\xe1\x84\x83", "\xe1\x84\x85"})
        write_file(dir / ("stuck/" + std::string(jamo) + "\xe1\x85\xa1.txt"), "x");
    // Nothing can be renamed in an immutable directory, not even by root, which plain permissions
    // would not stop. The files have to be written before this line for the same reason. It is
    // declared after dir, so it is destroyed first.
    testsupport::Immutable frozen(dir / "stuck");
    // Setting the flag needs a privilege and a file system that knows it, so the test is skipped
    // where either is lacking.
    if (!frozen.ok()) GTEST_SKIP() << "chattr +i is not allowed here";
    Queue queue;
    queue.works.start(Action::rename, {fileUrl(dir / "stuck")}, Works::Options());
    ASSERT_TRUE(queue.waitIdle());
    const Work& work = queue.works.list().front();
    // The state is done although no name was changed; the detail and the note carry the bad news,
    // and the note brings up the window.
    EXPECT_EQ(work.state, Work::State::done);
    EXPECT_EQ(work.detail, QStringLiteral("이름을 고치지 못했습니다."));
    // Four names failed: three are written out in name order and the fourth, "라.txt", is only
    // counted. They appear composed although the disk still has them decomposed.
    EXPECT_EQ(work.notes, QStringList{QStringLiteral("이 디스크나 권한 때문에 고치지 못했습니다: 가.txt, 나.txt, 다.txt 외 1개")});
    EXPECT_EQ(queue.shown, 1);
    EXPECT_TRUE(revealed().empty());
}

// When the folder of the source cannot be written to, unpack and pack both fall back to the
// downloads folder and say so.
TEST(Queue, ResultsThatCannotGoBesideTheirSourceGoToDownloadsWithANote) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("chattr");
    TempDir dir;
    make_dirs(dir / "Downloads");
    // Points the desktop's downloads folder into the temporary one. Without it, the fallback would
    // depend on the account the tests run under.
    write_file(apptest::configHome().toStdString() + "/user-dirs.dirs",
               "XDG_DOWNLOAD_DIR=\"" + (dir / "Downloads") + "\"\n");
    make_dirs(dir / "locked");
    oneFileArchive(dir, "x.zip");
    // Both inputs must be in place before the folder is frozen on the next line, since nothing can
    // be added to it afterwards.
    testsupport::sh("cp '" + (dir / "x.zip") + "' '" + (dir / "locked") + "/' && echo hi > '" + (dir / "locked/note.txt") + "'");
    testsupport::Immutable frozen(dir / "locked");
    if (!frozen.ok()) GTEST_SKIP() << "chattr +i is not allowed here";

    struct Case {
        Action action;
        std::string input, placed;
    };
    const Case cases[] = {{Action::unpack, "locked/x.zip", "Downloads/x.txt"},
                          {Action::pack, "locked/note.txt", "Downloads/note.zip"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Queue queue;
        queue.works.start(c.action, {fileUrl(dir / c.input)}, Works::Options());
        ASSERT_TRUE(queue.waitIdle());
        const Work& work = queue.works.list().front();
        EXPECT_EQ(work.state, Work::State::done) << work.detail.toStdString();
        // The file keeps the name it would have had beside its source: x.zip gives "x.txt" and
        // note.txt gives "note.zip". Only the folder differs.
        EXPECT_EQ(work.path, q(dir / c.placed));
        EXPECT_EQ(work.notes, QStringList{QStringLiteral("원래 폴더에는 저장할 수 없어 다운로드에 두었습니다.")});
        EXPECT_EQ(queue.shown, 1);
        EXPECT_TRUE(revealed().empty());
    }
}

// Puts two archives that must fail in front of a good one, so the good row can only finish if
// neither failure stops the queue.
TEST(Queue, AFailedJobShowsItsErrorAndTheQueueGoesOn) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    write_file(dir / "bad.zip", "this is no archive at all\n");
    const std::string good = oneFileArchive(dir, "good.zip");
    Queue queue;
    // missing.zip is not created anywhere, while bad.zip exists but holds plain text. The two
    // reach different errors: one cannot be read, the other is read and turned down.
    queue.works.start(Action::unpack, fileUrls({dir / "bad.zip", dir / "missing.zip", good}), Works::Options());
    ASSERT_TRUE(queue.waitIdle());
    EXPECT_EQ(queue.row("bad.zip").state, Work::State::failed);
    EXPECT_EQ(queue.row("bad.zip").detail, QStringLiteral("zip 파일이 아니거나 앞부분만 받은 파일입니다."));
    EXPECT_EQ(queue.row("missing.zip").state, Work::State::failed);
    EXPECT_EQ(queue.row("missing.zip").detail,
              QStringLiteral("'missing.zip'을(를) 읽을 수 없습니다. 파일이 있는지, 권한이 있는지 확인하십시오."));
    EXPECT_EQ(queue.row("good.txt").state, Work::State::done);
    // A failure needs the user: the window, not the file manager.
    EXPECT_EQ(queue.shown, 1);
    // Even the good result is left unselected, because the queue as a whole ended on something the
    // user has to see. Two rows failed, yet the window was asked for once.
    EXPECT_TRUE(revealed().empty());
}

// A FIFO would hold the worker in open() until someone wrote to it, and the
// whole queue with it; what is no regular file fails its own row at once.
TEST(Queue, AnArchiveThatIsNoRegularFileFailsItsRowAndTheQueueGoesOn) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* extension : {".zip", ".7z", ".rar", ".egg"})
        for (const auto& special : testsupport::kSpecials) {
            // Kind and extension together form the name, so every pairing has its own path and its
            // own row to look up.
            paths.push_back(dir / (std::string(special.what) + extension));
            testsupport::make_special(paths.back(), special.kind);
        }
    paths.push_back(oneFileArchive(dir, "good.zip"));
    Queue queue;
    // quick() must choose unpacking from the names alone here; all of them carry archive
    // extensions.
    queue.works.quick(fileUrls(paths), false);
    ASSERT_TRUE(queue.waitIdle());
    // Stops one short of the end, because the last path is good.zip, which has to succeed and is
    // checked after the loop.
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
        const QString name = QFileInfo(q(paths[i])).fileName();
        EXPECT_EQ(queue.row(name).state, Work::State::failed) << paths[i];
        EXPECT_EQ(queue.row(name).detail, QString("'%1'을(를) 읽을 수 없습니다. 파일이 있는지, 권한이 있는지 확인하십시오.").arg(name));
    }
    EXPECT_EQ(queue.row("good.txt").state, Work::State::done);
    EXPECT_EQ(read_file(dir / "good.txt"), "contents of good\n");
    EXPECT_EQ(queue.shown, 1);
}

// The history is cut to twenty rows, but only finished ones may go. The first half starts 22 jobs
// at once, the second adds new jobs to a history that is already full.
TEST(Queue, KeepsTwentyFinishedRowsButNeverDropsARunningOne) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const std::string zip = oneFileArchive(dir, "x.zip");
    std::vector<std::string> many;
    for (int i = 0; i < 22; ++i) {
        const std::string copy = dir / ("copy" + std::to_string(i) + ".zip");
        testsupport::sh("cp '" + zip + "' '" + copy + "'");
        many.push_back(copy);
    }
    Queue queue;
    Works::Options options;
    // All copies hold the same x.txt and go to one folder, so the results are numbered: "x.txt",
    // "x 2.txt", up to "x 22.txt". The number tells which job a row belongs to.
    options.folder = q(dir / "out");
    make_dirs(dir / "out");
    // 22 rows at once, all running or waiting: none is dropped.
    queue.works.start(Action::unpack, fileUrls(many), options);
    EXPECT_EQ(queue.works.list().size(), 22);
    ASSERT_TRUE(queue.waitIdle());
    // The queue ran empty: the oldest two finished rows went.
    ASSERT_EQ(queue.works.list().size(), 20);
    EXPECT_EQ(queue.works.list().front().extracted, QStringList{q(dir / "out/x 22.txt")});
    // The last row left is the third job's. The two dropped ones are "x.txt" and "x 2.txt", the
    // oldest.
    EXPECT_EQ(queue.works.list().back().extracted, QStringList{q(dir / "out/x 3.txt")});

    // A held job and three more waiting: the finished rows beyond twenty go,
    // the waiting ones stay on top.
    oneFileArchive(dir, "held.7z");
    // Must exist before the job is started, or the job could run through before there is anything
    // to hold it.
    HeldEngine engine("output");
    queue.works.start(Action::unpack, {fileUrl(dir / "held.7z")}, Works::Options());
    ASSERT_TRUE(engine.waitHeld());
    queue.works.start(Action::unpack, fileUrls({many[0], many[1], many[2]}), options);
    // Four new rows joined the twenty, so four more finished ones went: 16 finished and 4
    // unfinished remain.
    ASSERT_EQ(queue.works.list().size(), 20);
    int running = 0;
    for (const Work& work : queue.works.list()) running += work.state == Work::State::running;
    // The held job and the three behind it. A waiting row is also in the state running; only its
    // detail tells the two apart.
    EXPECT_EQ(running, 4);
    // Three newer rows lie above the held one, so it is fourth from the top.
    EXPECT_EQ(queue.works.list()[3].title, QStringLiteral("held.7z"));
    EXPECT_EQ(queue.works.list()[3].detail, QStringLiteral("압축 풀기 중…"));
    engine.release();
    ASSERT_TRUE(queue.waitIdle());
    EXPECT_EQ(queue.works.list().size(), 20);
    for (const Work& work : queue.works.list()) EXPECT_EQ(work.state, Work::State::done);
}

// Clears once while one job is held and another waits, then again when all is finished.
TEST(Queue, ClearHistoryKeepsWhatStillRuns) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const std::string zip = oneFileArchive(dir, "x.zip");
    write_file(dir / "bad.zip", "no");
    oneFileArchive(dir, "held.7z");
    Queue queue;
    // Leaves one done and one failed row, so the first clearing has both kinds of finished row to
    // remove.
    queue.works.start(Action::unpack, fileUrls({zip, dir / "bad.zip"}), Works::Options());
    ASSERT_TRUE(queue.waitIdle());
    HeldEngine engine("output");
    // The ZIP is queued behind the held job and cannot start before the release, so the clearing
    // meets one running and one waiting row.
    queue.works.start(Action::unpack, fileUrls({dir / "held.7z", zip}), Works::Options());
    ASSERT_TRUE(engine.waitHeld());
    queue.works.clearHistory();
    EXPECT_EQ(queue.titles(), (QStringList{"x.zip", "held.7z"}));
    engine.release();
    ASSERT_TRUE(queue.waitIdle());
    queue.works.clearHistory();
    EXPECT_TRUE(queue.works.list().isEmpty());
}

// stopAll -------------------------------------------------------------------------

TEST(Queue, StopAllCancelsTheRunningJobLeavesNoWorkingNamesAndStartsNothingMore) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    make_dirs(dir / "src/inner");
    write_file(dir / "src/one.txt", std::string(300000, 'x'));
    write_file(dir / "src/inner/two.txt", "two");
    archive("7zz a -bd", dir / "src", dir / "tree.7z");
    write_file(dir / "next.txt", "next");
    struct Case {
        const char* what;
        std::string heldKey;
        Action action;
        std::string input;
        Works::Options options;
    };
    // The pack case carries a password and is held by the engine like the unpack case; waitHeld()
    // below would fail if such a pack did not go through it.
    Works::Options protectedPack;
    protectedPack.password = QStringLiteral("pw");
    const Case cases[] = {
        {"unpack", "output", Action::unpack, "tree.7z", Works::Options()},
        {"pack", "inputs", Action::pack, "src", protectedPack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Queue queue;
        HeldEngine engine(c.heldKey);
        queue.works.start(c.action, {fileUrl(dir / c.input)}, c.options);
        // This row lands on top at index 0 and pushes the held job to index 1, which is how the
        // checks below tell them apart.
        queue.works.start(Action::pack, {fileUrl(dir / "next.txt")}, Works::Options());
        ASSERT_TRUE(engine.waitHeld());
        // The engine has written its part under a working name by now.
        EXPECT_FALSE(workingNames(dir.path()).empty());
        int stopped = 0;
        // The callback only counts. It has to be called once, after the cancelled job has wound
        // up, and not again when more work is offered later.
        queue.works.stopAll([&] { ++stopped; });
        ASSERT_TRUE(queue.waitIdle());
        EXPECT_EQ(stopped, 1);
        // Cancelling must also remove the partial output seen under a working name a few lines
        // above.
        EXPECT_EQ(workingNames(dir.path()), std::vector<std::string>{});
        const Work& cancelled = queue.works.list()[1];
        EXPECT_EQ(cancelled.state, Work::State::failed);
        EXPECT_EQ(cancelled.detail, QStringLiteral("그만두었습니다."));
        // The waiting row stays as it was, and its job never runs, not even
        // when more work arrives.
        EXPECT_EQ(queue.works.list()[0].detail, QStringLiteral("기다리는 중…"));
        queue.works.start(Action::pack, {fileUrl(dir / "next.txt")}, Works::Options());
        // The queue stays closed after stopAll(): start() is called again, yet no job is created.
        EXPECT_EQ(queue.works.job(), nullptr);
        EXPECT_FALSE(exists(dir / "next.zip"));
        EXPECT_EQ(stopped, 1);
        // Elsewhere a failed row raises the window. A row that failed because everything was told
        // to stop does not.
        EXPECT_EQ(queue.shown, 0);
        EXPECT_TRUE(revealed().empty());
    }
}

// Background jobs --------------------------------------------------------------

TEST(Queue, ABackgroundJobThatEndsQuicklyShowsNoWindowAndReveals) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    const std::string zip = oneFileArchive(dir, "quick.zip");
    Queue queue;
    queue.works.quick({fileUrl(zip)}, true);
    ASSERT_TRUE(queue.waitIdle());
    // Past the one-second check: it finds the job gone.
    apptest::waitFor([] { return false; }, 1500);
    // The job was over before the check, and its row has no notes, so the result is only selected.
    EXPECT_EQ(queue.shown, 0);
    EXPECT_EQ(revealed(), std::vector<QStringList>{{q(dir / "quick.txt")}});
}

// Holds a background job past one second, so the window has to come up while it is still at work.
TEST(Queue, ABackgroundJobStillRunningAfterASecondShowsTheWindowOnce) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    oneFileArchive(dir, "slow.7z");
    Queue queue;
    HeldEngine engine("output");
    queue.works.quick({fileUrl(dir / "slow.7z")}, true);
    ASSERT_TRUE(engine.waitHeld());
    // The hold is still on during this wait, so it is the delayed check that brings up the window,
    // not the end of the job.
    ASSERT_TRUE(apptest::waitFor([&] { return queue.shown > 0; }));
    engine.release();
    ASSERT_TRUE(queue.waitIdle());
    // Leaves time for a second, unwanted request to arrive before the count is read.
    apptest::waitFor([] { return false; }, 300);
    EXPECT_EQ(queue.shown, 1);
    // Having shown the window does not cancel the reveal at the end.
    EXPECT_EQ(revealed(), std::vector<QStringList>{{q(dir / "slow.txt")}});
}

TEST(Queue, TheOneSecondCheckLooksAtItsOwnJobOnly) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const std::string zip = oneFileArchive(dir, "first.zip");
    oneFileArchive(dir, "second.7z");
    Queue queue;
    // Only jobs that go through the engine are held, so the ZIP finishes at once and the 7z stays
    // open.
    HeldEngine engine("output");
    Works::Options background;
    background.background = true;
    // The background job ends at once; the job running a second later is
    // another one, started from the window.
    queue.works.start(Action::unpack, {fileUrl(zip)}, background);
    queue.works.start(Action::unpack, {fileUrl(dir / "second.7z")}, Works::Options());
    // Jobs run one at a time, so once this one is held the background job before it has ended.
    ASSERT_TRUE(engine.waitHeld());
    apptest::waitFor([] { return false; }, 1500);
    // The check falls due while second.7z is running. Had it only asked whether some job is
    // running, it would have raised the window for a job that was not started in the background.
    EXPECT_EQ(queue.shown, 0);
    engine.release();
    ASSERT_TRUE(queue.waitIdle());
    EXPECT_EQ(queue.shown, 0);
}

// With the reveal turned off, a background job would end without any sign, so the window takes its
// place.
TEST(Queue, ABackgroundJobWithRevealOffBringsUpTheWindowWhenDone) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    const std::string zip = oneFileArchive(dir, "quiet.zip");
    Queue queue;
    queue.works.setReveal(false);
    queue.works.quick({fileUrl(zip)}, true);
    ASSERT_TRUE(queue.waitIdle());
    EXPECT_EQ(queue.shown, 1);
    EXPECT_TRUE(revealed().empty());
    // Leaves the setting on, which the tests that expect a selection count on.
    queue.works.setReveal(true);
}

// Entry points ------------------------------------------------------------------

TEST(Queue, QuickDecidesBetweenUnpackPackAndAMessage) {
    TempDir dir;
    write_file(dir / "a.zip", "");
    write_file(dir / "b.rar", "");
    write_file(dir / "notes.txt", "x");
    write_file(dir / "a.tar", "");
    const QString nothing = QStringLiteral("Finder에서 복사한 파일이나 폴더가 없습니다.");
    struct Case {
        QList<QUrl> urls;
        QStringList rows;  // the titles at once
        std::optional<QString> message;
        int shown;         // the empty archives fail, so their rows need the user
    };
    // Archives alone are unpacked, one row each. One ordinary file among them turns everything
    // into a single pack. An empty list and a web address beside a local file give the same
    // message and no row, and a TAR beside a ZIP refuses both with a message of its own.
    const Case cases[] = {
        {fileUrls({dir / "a.zip", dir / "b.rar"}), {"b.rar", "a.zip"}, std::nullopt, 1},
        {fileUrls({dir / "a.zip", dir / "notes.txt"}), {"a.zip 외 1개"}, std::nullopt, 0},
        {{}, {}, nothing, 1},
        {{fileUrl(dir / "a.zip"), QUrl("https://example.com/a.zip")}, {}, nothing, 1},
        {fileUrls({dir / "a.zip", dir / "a.tar"}), {},
         QStringLiteral("TAR 풀기는 지원하지 않습니다. ZIP·ALZ·EGG·RAR·7z를 선택하십시오."), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.join(",").toStdString() + " " + c.message.value_or("").toStdString());
        Queue queue;
        queue.works.quick(c.urls, false);
        EXPECT_EQ(queue.titles(), c.rows);
        // Read before waiting: the message is set by quick() itself, not by a job.
        EXPECT_EQ(queue.works.message(), c.message);
        ASSERT_TRUE(queue.waitIdle());
        // The window is needed for a message and for the failed empty archives, but not for the
        // pack, which takes a.zip as an ordinary file and succeeds.
        EXPECT_EQ(queue.shown, c.shown);
        revealed();
    }
}

TEST(Queue, StartKeepsFileUrlsOnlyAndDropsPathsHoldingANul) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    const std::string zip = oneFileArchive(dir, "real.zip");
    // Built from encoded text so that "%00" decodes to a NUL inside the path. The part before it
    // is the real archive, so C functions, which stop at the first NUL, would open real.zip under
    // a longer name.
    const QUrl nul = QUrl::fromEncoded(QByteArray("file://") + QUrl::toPercentEncoding(q(zip), "/") + "%00.txt");
    ASSERT_TRUE(nul.isValid());
    // Shows that Qt accepts the URL as a local file. A filter that asked only this would let it
    // through.
    ASSERT_TRUE(nul.isLocalFile());

    // Nothing usable: the message goes, and nothing else happens.
    {
        Queue queue;
        queue.works.setMessage(QStringLiteral("earlier"));
        queue.works.start(Action::unpack, {QUrl("https://example.com/a.zip"), nul}, Works::Options());
        // The old message is cleared even though none of the URLs can be used.
        EXPECT_EQ(queue.works.message(), std::nullopt);
        EXPECT_TRUE(queue.works.list().isEmpty());
        EXPECT_EQ(queue.changes, 0);
        EXPECT_EQ(queue.works.job(), nullptr);
    }
    // Beside a real file, only the real file becomes a row; from every entry point.
    const auto fromClipboard = [&](Works& works, const QList<QUrl>& urls) {
        auto* data = new QMimeData;
        data->setUrls(urls);
        // The clipboard takes ownership of the data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        works.pasteFiles();
    };
    const std::function<void(Works&, const QList<QUrl>&)> entries[] = {
        [](Works& works, const QList<QUrl>& urls) { works.start(Action::unpack, urls, Works::Options()); },
        [](Works& works, const QList<QUrl>& urls) { works.quick(urls, false); },
        fromClipboard,
    };
    for (const auto& enter : entries) {
        Queue queue;
        // The URL with the NUL comes first and ends in ".txt". If it were counted, quick() would
        // see an ordinary file and pack, or the title would speak of a second item.
        enter(queue.works, {nul, fileUrl(zip)});
        EXPECT_EQ(queue.titles(), QStringList{"real.zip"});
        ASSERT_TRUE(queue.waitIdle());
        revealed();
    }
}

TEST(Queue, StartStandardizesThePathsItIsGiven) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    const std::string zip = oneFileArchive(dir, "std.zip");
    make_dirs(dir / "sub");
    Queue queue;
    // "sub/./../std.zip" leads back to the archive in dir. The folder sub exists, so the path also
    // works as written, and only the result's path shows whether it was tidied.
    queue.works.start(Action::unpack, {QUrl::fromLocalFile(q(dir / "sub/./../std.zip"))}, Works::Options());
    ASSERT_TRUE(queue.waitIdle());
    EXPECT_EQ(queue.works.list().front().path, q(dir / "std.txt"));
    revealed();
}

TEST(Queue, CopyPutsTheFileOnTheClipboardTheWayFileManagersPasteIt) {
    // A space, "#", "%" and Korean letters all need care in a URL: an unescaped "#" would begin a
    // fragment and "%b." would be taken for a broken escape. The test does not create the file.
    const QString path = QStringLiteral("/tmp/보관 #1/a%b.zip");
    Works works;
    works.copy(path);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), QList<QUrl>{Works::url(path)});
    // GNOME's format has the action on the first line and the encoded URL on the next, with no
    // line break at the end.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\n" + Works::url(path).toEncoded());
    // The way back must give the same path, or a paste would look for another file.
    EXPECT_EQ(Works::url(path).toLocalFile(), path);
}

TEST(Queue, PasteReadsFileUrlsFromEitherClipboardFormat) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    const std::string zip = oneFileArchive(dir, "pasted.zip");
    const QByteArray uri = fileUrl(zip).toEncoded();
    struct Case {
        const char* format;
        QByteArray data;
        bool row;
    };
    // Covers both formats, with and without a closing line break. "cut" is read just like "copy".
    // A web address gives no row, and neither does a path offered as plain text, though the file
    // exists.
    const Case cases[] = {
        {"text/uri-list", uri + "\r\n", true},
        {"x-special/gnome-copied-files", "copy\n" + uri, true},
        {"x-special/gnome-copied-files", "cut\n" + uri + "\n", true},
        {"text/uri-list", "https://example.com/pasted.zip\r\n", false},
        {"text/plain", QByteArray::fromStdString(zip), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.data.toStdString());
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(c.format), c.data);
        QGuiApplication::clipboard()->setMimeData(data);
        Queue queue;
        queue.works.pasteFiles();
        if (c.row) {
            EXPECT_EQ(queue.titles(), QStringList{"pasted.zip"});
            EXPECT_EQ(queue.works.message(), std::nullopt);
        } else {
            EXPECT_TRUE(queue.works.list().isEmpty());
            // An unusable clipboard gets the same message as an empty quick().
            EXPECT_EQ(queue.works.message(), QStringLiteral("Finder에서 복사한 파일이나 폴더가 없습니다."));
            EXPECT_EQ(queue.shown, 1);
        }
        ASSERT_TRUE(queue.waitIdle());
        revealed();
    }
}

// Runs the same archive twice in one queue, so the second round can show that the progress of the
// first is gone.
TEST(Queue, ProgressIsCopiedFromTheRunningJobAndStartsAtZeroForEachJob) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    oneFileArchive(dir, "p.7z");
    Queue queue;
    std::vector<double> seen;
    // Records the value at each signal over both rounds; the order of the entries is checked at
    // the end.
    QObject::connect(&queue.works, &Works::fractionChanged, [&] { seen.push_back(queue.works.fraction()); });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        HeldEngine engine("output");
        queue.works.start(Action::unpack, {fileUrl(dir / "p.7z")}, Works::Options());
        // In the second round this is the real test: start() must have reset the value before it
        // returned.
        EXPECT_EQ(queue.works.fraction(), 0.0);
        ASSERT_TRUE(engine.waitHeld());
        // The core counts on the job; the tick carries it over.
        queue.works.job()->setTotal(8);
        // 2 of 8 is 0.25 and 6 of 8 is 0.75. Both are exact in binary, so the checks can compare
        // with ==.
        queue.works.job()->advance(round == 0 ? 2 : 6);
        const double expected = round == 0 ? 0.25 : 0.75;
        ASSERT_TRUE(apptest::waitFor([&] { return queue.works.fraction() == expected; }));
        // Reads the value again through Qt's property system, where a misspelled or missing
        // property would give 0.
        EXPECT_EQ(queue.works.property("fraction").toDouble(), expected);
        engine.release();
        ASSERT_TRUE(queue.waitIdle());
        revealed();
    }
    ASSERT_GE(seen.size(), 3u);
    // The first job starts from 0 with the value already 0, so no signal is sent for that and the
    // first entry is the 0.25.
    EXPECT_EQ(seen.front(), 0.25);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0.0), seen.end());  // reset for the second job
    // Not an exact match, because the job may count further between the release and its end.
    EXPECT_GE(seen.back(), 0.75);
}

TEST(Queue, FieldsAnnounceEachChange) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    const std::string zip = oneFileArchive(dir, "seen.zip");
    Queue queue;
    int listChanges = 0, messageChanges = 0, sheetChanges = 0;
    QObject::connect(&queue.works, &Works::listChanged, [&] { ++listChanges; });
    QObject::connect(&queue.works, &Works::messageChanged, [&] { ++messageChanges; });
    QObject::connect(&queue.works, &Works::sheetChanged, [&] { ++sheetChanges; });
    queue.works.setSheet(WorkSheet::preview(fileUrl(zip)));
    // Setting an equal value again must stay silent; the count below is still 1.
    queue.works.setSheet(WorkSheet::preview(fileUrl(zip)));
    EXPECT_EQ(sheetChanges, 1);
    EXPECT_EQ(queue.works.property("sheet").value<std::optional<WorkSheet>>(), WorkSheet::preview(fileUrl(zip)));
    queue.works.setSheet(std::nullopt);
    EXPECT_EQ(sheetChanges, 2);
    // An empty list produces the "nothing copied" message, which the next start() then has to
    // clear.
    queue.works.quick({}, false);
    EXPECT_EQ(messageChanges, 1);
    queue.works.start(Action::unpack, {fileUrl(zip)}, Works::Options());
    EXPECT_EQ(messageChanges, 2);  // cleared
    ASSERT_TRUE(queue.waitIdle());
    EXPECT_EQ(listChanges, 3);     // added, running, done
    // The list has to be readable as a property with the same contents as the plain getter
    // returns.
    EXPECT_EQ(queue.works.property("list").value<QList<Work>>(), queue.works.list());
    revealed();
}

// Compares addresses, so two equal but separate objects would not pass.
TEST(Queue, SharedIsOneInstance) { EXPECT_EQ(&Works::shared(), &Works::shared()); }

}  // namespace
