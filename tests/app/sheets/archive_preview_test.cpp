// The archive preview as a person uses it, over archives the real archivers
// make: the list of a plain archive, the password prompt of an archive whose
// listing is encrypted, an archive whose entries alone are encrypted, files
// that cannot be read, the search and the selection, a sheet closed while
// its listing still runs, and a listing of twenty thousand entries. Every
// extract button queues into a real work queue, whose job really unpacks;
// what lands in the destination shows what the sheet asked for.
#include "sheets_support.hpp"

#include "model/ArchiveListing.hpp"
#include "model/ByteCount.hpp"
#include "platform/PasswordPrompt.hpp"
#include "ui/ArchivePreview.hpp"
#include "ui/Destination.hpp"
#include "ui/ElidedLabel.hpp"
#include "ui/MemberList.hpp"

#include "PocletCore/PocletError.hpp"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace sheetstest;
using Body = ArchivePreview::Body;

namespace {

// Drives the archive preview through its widgets and checks what the work queue then does. A test
// builds an archive from kFiles, opens it in a Sheet, waits in loaded() for the listing to end,
// and then types, selects and clicks. Extraction runs in the Queue, so the destination must be set
// before an extract button is pressed and waitDone() must return before the output folder is read.
// Prompts stands in for the queue's own password dialog, which shows whether the sheet handed its
// password on.
const std::string kPassword = "맞는 암호";

// The files of the test archives: a name in capitals, nested folders, a name
// spelt in jamo as a Mac writes it.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"ABC.txt", "abc\n"},
    {"문서/보고서.txt", "report\n"},
    {"문서/2024/요약.txt", "summary\n"},
    {kDecomposed + ".txt", "hangul\n"},
    {"사진/바다.jpg", std::string(2456000, 's')},
};

// A sheet over the archive, shown, with its widgets at hand.
struct Sheet {
    // The sheet has no parent, so this struct owns it until it closes. Widgets are looked up by
    // object name on each call, which means the getters need a sheet that still exists.
    Sheet(const std::string& archive, Works& works)
        : sheet(new ArchivePreview(fileUrl(archive), works, nullptr)) {
        // Closing schedules the deletion for a later turn of the event loop. After a close the
        // QPointer may be null or still point at a hidden sheet, so the tests accept both.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
    }
    // The pointer is null if the sheet has already deleted itself, and deleting null does nothing.
    ~Sheet() { delete sheet.data(); }

    // Runs the event loop until the listing has ended; answers the body.
    Body loaded() {
        // A sheet that disappears also ends the wait. The answer is then Body::loading, which
        // fails the caller's assertion instead of dereferencing null.
        EXPECT_TRUE(apptest::waitFor([this] { return !sheet || sheet->body() != Body::loading; }));
        return sheet ? sheet->body() : Body::loading;
    }
    template <typename T>
    T* get(const char* name) const { return child<T>(sheet.data(), name); }
    QListView* list() const { return get<QListView>("members"); }
    int rows() const { return list()->model()->rowCount(); }
    // The paths of the rows shown, in order.
    QStringList paths() const {
        QStringList out;
        for (int r = 0; r < rows(); ++r) out << list()->model()->index(r, 0).data().toString();
        return out;
    }
    // Gives -1 for a path that is not shown, for instance one the search has filtered out.
    int row(const QString& path) const { return int(paths().indexOf(path)); }
    // Ctrl-clicks a row, as a person adds it to the selection.
    void choose(const QString& path) const {
        const QModelIndex index = list()->model()->index(row(path), 0);
        // The click lands at viewport coordinates, so the row has to be scrolled into view before
        // its rectangle is taken. With Ctrl held, a second click on the same row would take it out
        // of the selection again.
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, list()->visualRect(index).center());
    }
    int chosen() const { return int(list()->selectionModel()->selectedIndexes().size()); }
    // The text has to come first: the button is disabled while the field is empty, and click() on
    // a disabled button does nothing.
    void password(const std::string& text) {
        type(get<QLineEdit>("password"), QString::fromStdString(text));
        get<QPushButton>("openList")->click();
    }

    QPointer<ArchivePreview> sheet;
};

// Counts the work queue's password prompts and answers each with `answer`.
struct Prompts {
    // The fake's callback keeps this object's address, so a Prompts must not be moved. fake is
    // declared after asked, so it is destroyed first and cannot write to a list that is gone.
    explicit Prompts(std::optional<QString> answer = std::nullopt)
        : fake([this, answer](const QString& message, const QString&) -> std::optional<QString> {
              asked << message;
              return answer;
          }) {}
    QStringList asked;
    PasswordPrompt::Fake fake;
};

// The archive's stem, "plain", is also the folder a multi-item unpack creates, and callers pass it
// to unpacked().
std::string plainZip(const TempDir& dir) { return makeArchive(dir, "plain.zip", "zip -q -r", kFiles); }

// Every file placed under `out`, with the archive's own folder ("plain/...")
// taken off, since a multi-item unpack places everything in one.
std::vector<std::string> unpacked(const std::string& out, const std::string& folder) {
    // With folder "plain", "plain/ABC.txt" loses its first 6 characters and becomes "ABC.txt". A
    // file outside that folder fails the expectation.
    std::vector<std::string> files;
    for (const std::string& f : filesUnder(out)) {
        EXPECT_TRUE(f.starts_with(folder + "/")) << f;
        files.push_back(f.substr(folder.size() + 1));
    }
    return files;
}

std::vector<std::string> allFiles() {
    std::vector<std::string> out;
    for (const auto& [path, contents] : kFiles)
        out.push_back(path == kDecomposed + ".txt" ? "한글.txt" : path);  // unpacking composes the name
    // Sorting has to follow the renaming. In UTF-8 the jamo spelling starts with byte E1 and sorts
    // before 문서 (EB), while the composed 한글 starts with ED and sorts after 사진 (EC).
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(ArchivePreview, APlainArchiveIsListedAtOnceAndUnpacksWhole) {
    REQUIRE_TOOL("zip");
    Queue queue;
    Prompts prompts;
    TempDir dir;
    const std::string archive = plainZip(dir);
    Sheet s(archive, queue.works);
    EXPECT_EQ(s.sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(s.get<ElidedLabel>("archiveName")->text(), QStringLiteral("plain.zip"));
    ASSERT_EQ(s.loaded(), Body::list);

    // Folders and files (the decomposed name composed), in the archive's
    // order, which is zip's walk of the folder.
    QStringList paths = s.paths();
    paths.sort();
    QStringList expected = {QStringLiteral("ABC.txt"), QStringLiteral("문서"), QStringLiteral("문서/보고서.txt"),
                            QStringLiteral("문서/2024"), QStringLiteral("문서/2024/요약.txt"),
                            QStringLiteral("한글.txt"), QStringLiteral("사진"), QStringLiteral("사진/바다.jpg")};
    // Both sides are sorted because the order of zip's walk depends on the file system. The eight
    // rows are the five files of kFiles plus the folders 문서, 문서/2024 and 사진.
    expected.sort();
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(s.get<QLabel>("count")->text(), QStringLiteral("항목 %1개").arg(paths.size()));
    const QModelIndex sea = s.list()->model()->index(s.row(QStringLiteral("사진/바다.jpg")), 0);
    EXPECT_EQ(sea.data(Qt::ToolTipRole).toString(), QStringLiteral("사진/바다.jpg"));
    // The number is the length of the 사진/바다.jpg contents in kFiles; the two must change together.
    EXPECT_EQ(sea.data(preview::MemberList::SizeRole).toString(), ByteCount::file(2456000));
    EXPECT_EQ(sea.data(preview::MemberList::SymbolRole).toString(), QStringLiteral("doc"));
    const QModelIndex photos = s.list()->model()->index(s.row(QStringLiteral("사진")), 0);
    EXPECT_EQ(photos.data(preview::MemberList::SymbolRole).toString(), QStringLiteral("folder.fill"));
    EXPECT_TRUE(photos.data(preview::MemberList::SizeRole).toString().isEmpty()) << "a folder shows no size";

    // The selection button waits for a choice; "모두 풀기" needs none.
    auto* chosenButton = s.get<QPushButton>("unpackChosen");
    EXPECT_EQ(chosenButton->text(), QStringLiteral("선택 풀기"));
    EXPECT_FALSE(chosenButton->isEnabled());
    const std::string out = dir / "out";
    make_dirs(out);
    // Set before the click, because the click closes the sheet and queues the job with the folder
    // it then has.
    s.get<Destination>("destination")->setFolder(QString::fromStdString(out));
    s.get<QPushButton>("unpackAll")->click();
    EXPECT_TRUE(!s.sheet || !s.sheet->isVisible()) << "the sheet closes";
    ASSERT_TRUE(queue.waitDone());
    // The job counts the five files and not the three folders, and reports the one name it
    // composed.
    EXPECT_EQ(queue.details(), QStringList{QStringLiteral("파일 5개 · 한글 이름 1개 살림")});
    EXPECT_EQ(unpacked(out, "plain"), allFiles());
    EXPECT_TRUE(prompts.asked.isEmpty());
}

TEST(ArchivePreview, AnEncryptedListingAsksForThePasswordAndBothButtonsPassIt) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    // -mhe=on encrypts the 7z headers, so even the names need the password. The quotes keep the
    // password, which contains a space, in one argument.
    const std::string archive =
        makeArchive(dir, "hidden.7z", "7zz a -bd -p'" + kPassword + "' -mhe=on", kFiles);
    // Each pass has a new queue and a new sheet over the same archive, so a password accepted in
    // the first pass cannot help the second.
    for (const bool chooseOne : {false, true}) {
        SCOPED_TRACE(chooseOne ? "선택 풀기" : "모두 풀기");
        Queue queue;
        Prompts prompts;
        Sheet s(archive, queue.works);
        ASSERT_EQ(s.loaded(), Body::password);
        auto* prompt = s.get<QLabel>("prompt");
        auto* field = s.get<QLineEdit>("password");
        auto* open = s.get<QPushButton>("openList");
        EXPECT_EQ(prompt->text(), QStringLiteral("목록을 보려면 암호를 입력하십시오."));
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("압축 파일 암호"));
        EXPECT_FALSE(open->isEnabled()) << "nothing typed";
        EXPECT_FALSE(s.get<QPushButton>("unpackAll")->isVisible());
        EXPECT_EQ(s.get<QLabel>("count")->text(), QStringLiteral("항목 0개"));

        s.password("틀린 암호");
        // Checked right after the click, with no wait between: the listing's outcome reaches the
        // sheet through the event loop, so the body is still loading here.
        EXPECT_EQ(s.sheet->body(), Body::loading);
        EXPECT_TRUE(field->text().isEmpty()) << "the field clears as the listing starts";
        ASSERT_EQ(s.loaded(), Body::password);
        EXPECT_EQ(prompt->text(), QStringLiteral("암호가 맞지 않습니다. 다시 입력하십시오."));
        EXPECT_TRUE(field->text().isEmpty());

        // The right one, with Return.
        type(field, QString::fromStdString(kPassword));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(s.loaded(), Body::list);
        // The wrong and the right password each started the listing again; the first listing, made
        // without one, is not counted.
        EXPECT_EQ(s.sheet->retries(), 2);

        const std::string out = dir / (chooseOne ? "one" : "all");
        make_dirs(out);
        s.get<Destination>("destination")->setFolder(QString::fromStdString(out));
        if (chooseOne) {
            s.choose(QStringLiteral("문서/보고서.txt"));
            s.get<QPushButton>("unpackChosen")->click();
        } else {
            s.get<QPushButton>("unpackAll")->click();
        }
        ASSERT_TRUE(queue.waitDone());
        // An empty list proves that the sheet passed on the password typed into it, since the
        // queue would otherwise have had to ask.
        EXPECT_TRUE(prompts.asked.isEmpty()) << "the job had the password";
        if (chooseOne) {
            // A single chosen file lands straight in the destination with its inner path, without
            // the "hidden" folder that the whole archive gets below.
            EXPECT_EQ(filesUnder(out), std::vector<std::string>{"문서/보고서.txt"});
            EXPECT_EQ(read_file(out + "/문서/보고서.txt"), "report\n");
        } else {
            EXPECT_EQ(unpacked(out, "hidden"), allFiles());
        }
    }
}

// Without -mhe=on a 7z archive keeps its names readable, and zip's own encryption covers contents
// only. The sheet therefore never learns a password, and the first need for one arises in the job.
TEST(ArchivePreview, EncryptedEntriesUnderAPlainListingAreQueuedWithoutAPasswordAndTheQueueAsks) {
    REQUIRE_TOOL("7zz");
    REQUIRE_TOOL("zip");
    struct Case {
        const char* name;
        std::string command;
    } cases[] = {
        {"locked.7z", "7zz a -bd -p'" + kPassword + "'"},
        {"locked.zip", "zip -q -r -P '" + kPassword + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queue queue;
        // The fake answers with the right password, so the job can finish without anyone at the
        // dialog.
        Prompts prompts(QString::fromStdString(kPassword));
        TempDir dir;
        const std::string archive = makeArchive(dir, c.name, c.command, kFiles);
        Sheet s(archive, queue.works);
        ASSERT_EQ(s.loaded(), Body::list) << "the listing needs no password";
        const QModelIndex abc = s.list()->model()->index(s.row(QStringLiteral("ABC.txt")), 0);
        // An encrypted file shows the lock in place of the "doc" symbol that the plain archive's
        // file has.
        EXPECT_EQ(abc.data(preview::MemberList::SymbolRole).toString(), QStringLiteral("lock.fill"));

        const std::string out = dir / "out";
        make_dirs(out);
        s.get<Destination>("destination")->setFolder(QString::fromStdString(out));
        s.get<QPushButton>("unpackAll")->click();
        ASSERT_TRUE(queue.waitDone());
        // The list holds exactly one message: one answer serves all five encrypted files.
        EXPECT_EQ(prompts.asked, QStringList{QStringLiteral("암호가 필요한 압축 파일입니다")});
        // Both names begin with "locked", six characters, which is the folder the unpack creates.
        EXPECT_EQ(unpacked(out, std::string(c.name).substr(0, 6)), allFiles());
    }
}

TEST(ArchivePreview, AFileThatCannotBeListedShowsWhyAndOffersOnlyClose) {
    TempDir dir;
    // The file exists and can be read but has no zip structure, so it takes the notZip path; the
    // other two cases name files that were never made.
    write_file(dir / "noise.zip", std::string(4096, '\x5a'));
    struct Case {
        std::string path;
        std::string text;
    } cases[] = {
        {dir / "noise.zip", PocletError::notZip().description()},
        {dir / "gone.zip", PocletError::cannotRead("gone.zip").description()},
        // A long name without spaces wraps inside the sheet's width.
        {dir / (std::string(240, 'x') + ".zip"), PocletError::cannotRead(std::string(240, 'x') + ".zip").description()},
    };
    // Holds -1 until the first case sets it. That case must keep a short message, since the later
    // sheets are measured against its width.
    int shortWidth = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Queue queue;
        Sheet s(c.path, queue.works);
        ASSERT_EQ(s.loaded(), Body::failure);
        EXPECT_EQ(s.get<ElidedLabel>("failure")->text(), QString::fromStdString(c.text));
        EXPECT_FALSE(s.get<QLabel>("warning")->pixmap().isNull());
        EXPECT_GE(s.get<ElidedLabel>("failure")->parentWidget()->height(), 100);
        // Lets pending layout work finish, so the heights compared below are the final ones.
        QCoreApplication::processEvents();
        const auto* failure = s.get<ElidedLabel>("failure");
        // linesHeight() is what the wrapped text needs at the label's present width; a smaller
        // label would hide its last lines.
        EXPECT_GE(failure->height(), failure->linesHeight(failure->width())) << "the failure's lines are cut";
        if (shortWidth < 0) shortWidth = s.sheet->width();
        EXPECT_EQ(s.sheet->width(), shortWidth) << "the failure's text widened the sheet";
        EXPECT_FALSE(s.get<QPushButton>("unpackAll")->isVisible());
        EXPECT_FALSE(s.get<QPushButton>("unpackChosen")->isVisible());
        EXPECT_FALSE(s.get<QLineEdit>("query")->isVisible());
        EXPECT_TRUE(s.get<QPushButton>("close")->isVisible());
        QTest::keyClick(s.sheet.data(), Qt::Key_Escape);
        EXPECT_TRUE(!s.sheet || !s.sheet->isVisible());
        // Closing a failed sheet must leave no job behind.
        EXPECT_TRUE(queue.works.list().isEmpty());
    }
}

TEST(ArchivePreview, TheSearchNarrowsTheListAndEmptiesTheSelectionAtEachChange) {
    REQUIRE_TOOL("zip");
    Queue queue;
    TempDir dir;
    Sheet s(plainZip(dir), queue.works);
    ASSERT_EQ(s.loaded(), Body::list);
    const QStringList all = s.paths();
    // Taken before any search, as the value the label must keep while rows are filtered out.
    const QString count = s.get<QLabel>("count")->text();
    auto* query = s.get<QLineEdit>("query");
    auto* nothing = s.get<QLabel>("nothingFound");
    auto* selectShown = s.get<QPushButton>("selectShown");
    auto* chosenButton = s.get<QPushButton>("unpackChosen");

    struct Case {
        QString query;
        QStringList shown;
    } cases[] = {
        {QStringLiteral("abc"), {QStringLiteral("ABC.txt")}},
        {QStringLiteral("한글"), {QStringLiteral("한글.txt")}},
        {QString::fromStdString(kDecomposed), {QStringLiteral("한글.txt")}},
        {QStringLiteral("2024/"), {QStringLiteral("문서/2024/요약.txt")}},
        {QStringLiteral("계약"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        query->clear();
        // Every case begins with the full list and one chosen row, so that the emptied selection
        // checked below is a real change. Clearing comes first because the row must be visible to
        // be clicked.
        s.choose(all.first());
        ASSERT_EQ(s.chosen(), 1);
        type(query, c.query);
        EXPECT_EQ(s.chosen(), 0) << "a new search empties the selection";
        EXPECT_EQ(chosenButton->text(), QStringLiteral("선택 풀기"));
        EXPECT_FALSE(chosenButton->isEnabled());
        EXPECT_EQ(s.paths(), c.shown);
        EXPECT_EQ(nothing->isVisible(), c.shown.isEmpty());
        EXPECT_EQ(nothing->text(), QStringLiteral("해당하는 항목이 없습니다."));
        EXPECT_EQ(selectShown->isEnabled(), !c.shown.isEmpty());
        EXPECT_EQ(s.get<QLabel>("count")->text(), count) << "the count is of all members";
    }

    // Clearing the search shows everything again; "표시된 항목 선택" takes
    // what shows and nothing else.
    query->clear();
    EXPECT_EQ(s.paths(), all);
    EXPECT_FALSE(nothing->isVisible());
    type(query, QStringLiteral("문서"));
    selectShown->click();
    // 문서 matches four rows: the folder itself, 문서/보고서.txt, 문서/2024 and 문서/2024/요약.txt. The
    // button's number counts folders too.
    EXPECT_EQ(s.chosen(), s.rows());
    EXPECT_EQ(chosenButton->text(), QStringLiteral("선택 %1개 풀기").arg(s.rows()));
}

TEST(ArchivePreview, ThreeChosenMembersAreExactlyWhatIsUnpacked) {
    REQUIRE_TOOL("zip");
    Queue queue;
    Prompts prompts;
    TempDir dir;
    Sheet s(plainZip(dir), queue.works);
    ASSERT_EQ(s.loaded(), Body::list);
    // Each click adds to the selection, so the three rows from different folders end up chosen
    // together.
    for (const char* p : {"ABC.txt", "문서/2024/요약.txt", "사진/바다.jpg"}) s.choose(QString::fromUtf8(p));
    auto* chosenButton = s.get<QPushButton>("unpackChosen");
    EXPECT_EQ(chosenButton->text(), QStringLiteral("선택 3개 풀기"));
    EXPECT_TRUE(chosenButton->isEnabled());
    const std::string out = dir / "out";
    make_dirs(out);
    s.get<Destination>("destination")->setFolder(QString::fromStdString(out));
    // Return in the search field starts the extraction of the chosen rows, so this covers the
    // keyboard route instead of the button.
    QTest::keyClick(s.get<QLineEdit>("query"), Qt::Key_Return);
    ASSERT_TRUE(queue.waitDone());
    EXPECT_EQ(queue.details(), QStringList{QStringLiteral("파일 3개")});
    // Several chosen members get the archive's own folder, as a whole unpack does, and keep their
    // inner paths.
    EXPECT_EQ(unpacked(out, "plain"), (std::vector<std::string>{"ABC.txt", "문서/2024/요약.txt", "사진/바다.jpg"}));
}

TEST(ArchivePreview, ASheetClosedWhileItsListingRunsNeverShowsTheOutcome) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const std::string archive = makeArchive(dir, "held.7z", "7zz a -bd", kFiles);
    // The first pass frees the sheet while its listing is still held, so a late outcome has no
    // object to reach. The second keeps it alive to show that the outcome is dropped even then.
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "closed and deleted" : "closed and kept");
        Queue queue;
        HeldEngine engine("format");
        // Made directly and not through Sheet, which would set WA_DeleteOnClose; here Escape only
        // hides the sheet and the test decides when it is deleted.
        auto* sheet = new ArchivePreview(fileUrl(archive), queue.works, nullptr);
        QPointer<ArchivePreview> watched(sheet);
        sheet->show();
        // Waits until the listing is really held in the engine; otherwise it might end before the
        // sheet is closed and the test would prove nothing.
        ASSERT_TRUE(engine.waitHeld());
        // The listing blocks its own thread only: the sheet still answers keys.
        EXPECT_EQ(sheet->body(), Body::loading);
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet->isVisible());
        if (deleted) delete sheet;
        engine.release();
        // The engine has to be released before this wait, since the held task cannot end by
        // itself. Afterwards no listing thread is left that could still send an outcome.
        ASSERT_TRUE(apptest::waitFor([] { return ArchiveListing::Task::running() == 0; }));
        // Two turns, so that an outcome already queued, and anything its delivery posts in turn,
        // arrives before the checks.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (!deleted) {
            EXPECT_EQ(watched->body(), Body::loading) << "the outcome went nowhere";
            delete sheet;
        }
        EXPECT_TRUE(queue.works.list().isEmpty());
    }
}

TEST(ArchivePreview, TwentyThousandEntriesListAndScroll) {
    TempDir dir;
    const std::string archive = dir / "many.zip";
    // writestr() adds entries straight from memory, with no files on disk. It writes no entry for
    // the folder "f" itself, which is why 20000 rows are expected and not 20001.
    const auto made = testsupport::run({"python3", "-c",
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for i in range(20000): z.writestr('f/%05d.txt' % i, '')\n",
        archive});
    ASSERT_EQ(made.status, 0) << made.err;
    Queue queue;
    Sheet s(archive, queue.works);
    ASSERT_EQ(s.loaded(), Body::list);
    EXPECT_EQ(s.rows(), 20000);
    EXPECT_EQ(s.get<QLabel>("count")->text(), QStringLiteral("항목 20000개"));

    // Scrolled to the end, the last member is on screen.
    QListView* list = s.list();
    list->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    // A point 4 pixels in from the lower left corner falls on the bottom row. Rows count from 0 in
    // the order written, so row 19999 is f/19999.txt.
    const QModelIndex last = list->indexAt(QPoint(4, list->viewport()->height() - 4));
    EXPECT_EQ(last.row(), 19999);
    EXPECT_EQ(last.data().toString(), QStringLiteral("f/19999.txt"));

    type(s.get<QLineEdit>("query"), QStringLiteral("1999"));
    EXPECT_EQ(s.rows(), 12);  // 01999, 11999 and 19990 to 19999
    // Only the twelve filtered rows are taken, although the model behind them has twenty thousand
    // members.
    s.get<QPushButton>("selectShown")->click();
    EXPECT_EQ(s.get<QPushButton>("unpackChosen")->text(), QStringLiteral("선택 12개 풀기"));
}
