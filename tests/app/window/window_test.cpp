// The main window offscreen over the real queue, core and engine: drops and
// clicks on every target start what they should (and refused drops start
// nothing), rows in each state show exactly their buttons, the row actions
// reach the job, the clipboard and the file manager, the window is made
// once and placed once, paste waits for an open sheet, and the sheet
// presentation follows Works::sheet. Panels are answered from a timer, the
// way a user would answer them; jobs are held by the engine, never a clock.
#include "window_support.hpp"

#include "PocletCore/PocletError.hpp"
#include "model/FinderKey.hpp"
#include "platform/Clipboard.hpp"
#include "platform/Defaults.hpp"
#include "platform/LoginItem.hpp"
#include "platform/MainWindowShow.hpp"
#include "support/app_support.hpp"
#include "ui/Controls.hpp"
#include "ui/ElidedLabel.hpp"
#include "ui/DropZone.hpp"
#include "ui/MainView.hpp"
#include "ui/MainWindow.hpp"
#include "ui/Panels.hpp"
#include "ui/WorkRow.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace windowtest;
using testsupport::make_dirs;
using testsupport::write_file;
using workstest::fileUrl;
using workstest::fileUrls;

namespace {

// Decodes the string as UTF-8, so the Korean file names kept here as std::string compare equal
// with the titles and paths the window and the queue hold as QString.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Both the fixture's visible area and the placement expected in
// ShowMakesOneWindowPlacedOnceAndKeepsWhereTheUserPutIt come from this one rectangle, so changing
// it moves the two together.
const QRect kScreen(0, 0, 1280, 800);

// A queue, a shortcut and a window of the test's own, shown on a 1280 x 800
// screen; the queue brings up this window.
class Window : public ::testing::Test {
protected:
    // Stored settings are cleared before the queue, the shortcut and the window exist, so none of
    // them can start from a switch or a key that an earlier test stored. The window object is made
    // here but its QMainWindow is not yet shown; view() or an explicit show() does that.
    Window() {
        apptest::clearDefaults();
        works_ = std::make_unique<Works>();
        shortcut_ = std::make_unique<FinderShortcut>();
        window_ = std::make_unique<MainWindow>(*works_, *shortcut_);
        // The area is handed in, not asked of the display, so placement and size do not depend on
        // the machine the tests run on.
        window_->setVisibleArea([] { return std::optional<QRect>(kScreen); });
        // The hook is shared by the whole process and its lambda holds `this`, so it must be
        // emptied before the fixture dies; the destructor does that first.
        MainWindowShow::set([this] { window_->show(); });
    }
    // By now the locals of the test body, its TempDir and HeldEngine among them, are already gone,
    // so a test whose job still needs them has to wait for idle itself. The wait here keeps queue
    // and window alive until the last job has reported. Then the window goes, ahead of the
    // shortcut and the queue it was given by reference.
    ~Window() override {
        MainWindowShow::set({});
        EXPECT_TRUE(waitIdle(*works_));
        window_.reset();
    }

    // Shows the window on first use only. A closed window still has its QMainWindow, so calling
    // this after a close does not bring it back, which the sheet test relies on when it looks for
    // a sheet behind a closed window.
    MainView* view() {
        if (!window_->window()) window_->show();
        return window_->view();
    }
    // Looks below the main view by object name. A missing widget is recorded with EXPECT because
    // gtest's ASSERT macros need a function returning void; the caller then gets null.
    template <class T = QWidget>
    T* find(const char* name) {
        T* widget = view()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Searches the rows that have widgets at the moment, which in a long list are just those near
    // the visible part, and answers the first with this title. A title can change when a job ends,
    // so keep the pointer, not the title, across that moment.
    WorkRow* row(const QString& title) {
        for (WorkRow* r : view()->rows())
            if (r->work().title == title) return r;
        ADD_FAILURE() << "no row " << title.toStdString();
        return nullptr;
    }
    // In the list's own order, newest first. It reads the queue and not the widgets, so it also
    // sees rows that have none.
    QList<Action> actions() const {
        QList<Action> out;
        for (const Work& w : works_->list()) out << w.action;
        return out;
    }

    // Members are destroyed in reverse order, so even without the explicit reset the window would
    // go before the shortcut and the queue it refers to. Keep the queue first.
    std::unique_ptr<Works> works_;
    std::unique_ptr<FinderShortcut> shortcut_;
    std::unique_ptr<MainWindow> window_;
};

// The caller owns the result. Drag events only carry the pointer, so the data has to outlive each
// event it is put into.
QMimeData* urlData(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// A drag entering `target` and then dropping there; answers whether the
// enter and the drop were accepted.
std::pair<bool, bool> drop(QWidget* target, const QList<QUrl>& urls) {
    // Held here until both events are delivered; sendEvent is synchronous, so nothing reads the
    // data after the function returns. The drop is sent whatever the enter answered, so a target
    // that refused the drag must leave the drop untaken too.
    std::unique_ptr<QMimeData> data(urlData(urls));
    const QPointF at = QRectF(target->rect()).center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return {enter.isAccepted(), dropped.isAccepted()};
}

// Asks for visibility relative to the row, so a row that is scrolled out of sight or in a closed
// window still reports the buttons it would show. The texts come in child order, and the tests
// compare that order too.
QStringList visibleButtons(WorkRow* row) {
    QStringList out;
    for (QPushButton* b : row->findChildren<QPushButton*>())
        if (b->isVisibleTo(row)) out << b->text();
    return out;
}

// Finds hidden buttons as well, by their present text. The copy button changes its text when
// clicked, so a test that follows it must keep this pointer and not look it up again.
QPushButton* button(WorkRow* row, const QString& text) {
    for (QPushButton* b : row->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Answers the next modal file panel from the event loop, as a user would:
// it opens `dir`, selects `names` there and presses the accept button, or
// cancels when `names` is empty. What the panel showed is kept.
struct PanelAnswer {
    // The order of `names` matters: they are selected one after the other, and the panel's
    // selectedFiles() must come back in that same order before the accept is pressed.
    PanelAnswer(QString dir, QStringList names) : dir(std::move(dir)), names(std::move(names)) {}
    QString dir;
    QStringList names;
    // Filled in from the panel.
    bool seen = false;
    // Title and filter are read as soon as the panel is found, so a cancelled panel has them too.
    // The accept text is read just before the click and stays empty after a cancel.
    QString title, accept, filter;
    bool stayedOpen = false;  // still open after the accept (it stepped into a folder)

    // Must be called before the code that opens the panel, because that call blocks until the
    // panel closes; the timer then fires inside the panel's own event loop. The timer holds
    // `this`, so the object has to live until the panel has been seen.
    void schedule() {
        QTimer::singleShot(10, [this] { poll(); });
    }

private:
    void poll() {
        // Null while no modal widget is up, and the cast is null for a modal widget that is no
        // file panel; in both cases it looks again 10 ms later.
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel) {
            schedule();
            return;
        }
        seen = true;
        title = panel->windowTitle();
        filter = panel->nameFilters().join(QLatin1Char(';'));
        // "buttonBox" here and "treeView" and "listView" below are object names inside Qt's own
        // file dialog. A native platform panel has no such children, so this works with the Qt one
        // alone.
        auto* box = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QAbstractButton* ok = nullptr;
        // Chosen by role, not by text, since the text is one of the things being tested and can
        // change with the selection.
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) ok = b;
        if (names.isEmpty()) {
            panel->reject();
            return;
        }
        panel->setDirectory(dir);
        // One limit of 30 seconds for all that follows: waiting for the listing and picking again
        // share it, because pick() does not set it anew. Once it has passed, pick() goes on with
        // what it has and the checks tell what was wrong.
        deadline = QDeadlineTimer(30000);
        pick(panel, ok);
    }

    // Picks the names as a user does, from what the panel lists: once its
    // listing of the folder (which comes from a thread of its own) holds them
    // all. The listing sorts what it shows, and a selection made before it
    // came would be put into the listing's order; should a late sort still
    // have done that, the names are picked again.
    void pick(QFileDialog* panel, QAbstractButton* ok) {
        auto* model = panel->findChild<QFileSystemModel*>();
        const QModelIndex root = model->index(dir);
        // The names the model has loaded so far. With {"a.txt", "folder"} asked for and only
        // "folder" listed yet, the method returns and tries again in 10 ms.
        QStringList listed;
        for (int row = 0; row < model->rowCount(root); ++row) listed << model->fileName(model->index(row, 0, root));
        const bool all = std::all_of(names.begin(), names.end(), [&](const QString& name) { return listed.contains(name); });
        if (!all && !deadline.hasExpired()) {
            // The panel is the timer's context object, so a panel destroyed meanwhile takes the
            // pending call with it and pick() is not run on a dead dialog.
            QTimer::singleShot(10, panel, [this, panel, ok] { pick(panel, ok); });
            return;
        }
        // The dialog has both a detailed tree and a plain list, and shows one of them at a time.
        // The selection is made in the one on screen, as a user would make it.
        QAbstractItemView* view = nullptr;
        for (const char* name : {"treeView", "listView"}) {
            auto* v = panel->findChild<QAbstractItemView*>(QString::fromLatin1(name));
            if (v && v->isVisible()) view = v;
        }
        ASSERT_NE(view, nullptr);
        // A second pass, or the panel itself, may have left something selected; what follows only
        // adds to the selection, so it has to start empty.
        view->selectionModel()->clearSelection();
        QStringList wanted;
        for (const QString& name : names) {
            const QModelIndex index = model->index(QDir(dir).filePath(name));
            ASSERT_TRUE(index.isValid()) << name.toStdString();
            // The Rows flag selects the whole line in the tree's columns and not just the name
            // cell. Selecting one name at a time keeps the order of `names`.
            view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            wanted << model->filePath(index);
        }
        // The accept button's title, once the selection has settled it.
        QTimer::singleShot(20, panel, [this, panel, ok, wanted] {
            // Compares order as well as content. Qt's listing puts folders before files here, so a
            // late sort would turn {a.txt, folder} into {folder, a.txt}; that counts as a mismatch
            // and the names are picked once more.
            if (panel->selectedFiles() != wanted && !deadline.hasExpired()) {
                pick(panel, ok);
                return;
            }
            accept = ok->text();
            ok->click();
            // A click that chose something closes the panel, and one that opened a folder leaves
            // it up. In the second case the panel is rejected, since otherwise the blocked call
            // that opened it would not return.
            QTimer::singleShot(20, panel, [this, panel] {
                if (panel->isVisible()) {
                    stayedOpen = true;
                    panel->reject();
                }
            });
        });
    }

    QDeadlineTimer deadline;
};

}  // namespace

// Drops ------------------------------------------------------------------------

TEST_F(Window, DropsOnEveryTargetStartExactlyWhatTheyShould) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    write_file(dir / "a.txt", "a");
    make_dirs(dir / "folder");
    write_file(dir / "folder/b.txt", "b");
    const Files files(dir);
    const QUrl text = fileUrl(dir / "a.txt"), folder = fileUrl(dir / "folder"),
               zip = fileUrl(files.photos), other = fileUrl(files.documents),
               web = QUrl(QStringLiteral("https://example.com/a.zip"));
    // `taken` is expected of the enter and of the drop alike. `rows` is compared with the complete
    // list, which works because the history is cleared after each case.
    struct Case {
        const char* target;
        QList<QUrl> urls;
        bool taken;
        QList<Action> rows;                // the actions of the rows it added
        std::optional<WorkSheet> sheet;
    };
    // One web address spoils a whole drop, and it stands last in some cases and first in another,
    // so a check of the first item alone would not pass. An empty drop is refused as well, and the
    // list button takes exactly one archive: two good ones are turned away.
    const Case cases[] = {
        {"dropZone", {text}, true, {Action::pack}, {}},
        {"dropZone", {zip}, true, {Action::unpack}, {}},
        {"dropZone", {text, web}, false, {}, {}},
        {"dropZone", {}, false, {}, {}},
        // Not tested against the action: an archive dropped on pack is packed.
        {"packButton", {zip}, true, {Action::pack}, {}},
        {"packButton", {web, text}, false, {}, {}},
        {"unpackButton", {zip, other}, true, {Action::unpack, Action::unpack}, {}},
        {"unpackButton", {zip, web}, false, {}, {}},
        {"renameLink", {folder}, true, {Action::rename}, {}},
        {"renameLink", {web}, false, {}, {}},
        {"listButton", {zip}, true, {}, WorkSheet::preview(zip)},
        {"listButton", {zip, other}, false, {}, {}},
        {"listButton", {web}, false, {}, {}},
        {"optionsLink", {text, folder}, true, {}, WorkSheet::pack({text, folder})},
        {"optionsLink", {text, web}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " with " + std::to_string(c.urls.size()) + " items");
        const auto [entered, dropped] = drop(find(c.target), c.urls);
        EXPECT_EQ(entered, c.taken);
        EXPECT_EQ(dropped, c.taken);
        // Read straight after the drop without waiting, so the rows have to be in the list by the
        // time the drop has been handled, whether or not their jobs have run.
        EXPECT_EQ(actions(), c.rows);
        EXPECT_EQ(works_->sheet(), c.sheet);
        // The dialog's object name is the sheet's id, which ties what is on screen to what was
        // asked for. Rejecting it must clear the queue's request at once; a sheet left open would
        // still be there in the next case.
        if (c.sheet) {
            ASSERT_NE(view()->sheetDialog(), nullptr);
            EXPECT_EQ(view()->sheetDialog()->objectName(), c.sheet->id());
            view()->sheetDialog()->reject();
            EXPECT_EQ(works_->sheet(), std::nullopt);
        } else {
            EXPECT_EQ(view()->sheetDialog(), nullptr);
        }
        // Waits first, so that no job is still running when the list is cleared and the next case
        // starts from an empty one.
        ASSERT_TRUE(waitIdle(*works_));
        works_->clearHistory();
    }
}

TEST_F(Window, TheDropZoneLooksStrongerWhileFilesHoverOverIt) {
    DropZone* zone = view()->dropZone();
    // Lets the pending layout run, so the zone has its final size before a point in it is worked
    // out.
    QApplication::processEvents();
    // The same pixel is read three times, calm, hovered and left, so the colours can be compared
    // directly. It lies a fifth of the way across, off the centre.
    const QPoint inside(zone->width() / 5, zone->height() / 2);
    const QColor calm = zone->grab().toImage().pixelColor(inside);
    EXPECT_EQ(zone->symbol(), QStringLiteral("shippingbox"));

    std::unique_ptr<QMimeData> web(urlData({QUrl(QStringLiteral("https://example.com/x"))}));
    // A drag that is refused must not change the look either: the zone reacts to the files it
    // would take, not to just any drag over it.
    QDragEnterEvent refused(inside, Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &refused);
    EXPECT_FALSE(zone->over());

    std::unique_ptr<QMimeData> files(urlData({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))}));
    QDragEnterEvent enter(inside, Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &enter);
    EXPECT_TRUE(zone->over());
    EXPECT_EQ(zone->symbol(), QStringLiteral("tray.and.arrow.down.fill"));
    const QColor hover = zone->grab().toImage().pixelColor(inside);
    // The fill takes more of the accent: further from the window's colour.
    const QColor window = zone->palette().color(QPalette::Window);
    // The sum of the differences in red, green and blue. From a window colour of (240, 240, 240),
    // a calm (230, 235, 240) is 15 away and a hovered (200, 220, 240) is 60 away, well past the
    // margin of 10 that keeps rounding from deciding the test.
    auto distance = [&](const QColor& c) {
        return std::abs(c.red() - window.red()) + std::abs(c.green() - window.green()) +
               std::abs(c.blue() - window.blue());
    };
    EXPECT_GT(distance(hover), distance(calm) + 10);

    QDragLeaveEvent leave;
    QApplication::sendEvent(zone, &leave);
    EXPECT_FALSE(zone->over());
    EXPECT_EQ(zone->symbol(), QStringLiteral("shippingbox"));
    // Exactly the calm colour again, so nothing of the hover is left behind.
    EXPECT_EQ(zone->grab().toImage().pixelColor(inside), calm);
}

// Clicks and panels -------------------------------------------------------------

TEST(Panels, ArchiveTypesInOrder) {
    // The unpack panel's filter text lists the patterns in this same order, so a change here has
    // to be followed in TheUnpackPanelOffersArchivesOnlyAndTakesNoFolder.
    EXPECT_EQ(UTType::pocletArchives(), (QStringList{"*.7z", "*.alz", "*.egg", "*.rar", "*.zip"}));
}

TEST_F(Window, OnePanelChoosesAFileAndAFolderTogether) {
    TempDir dir;
    write_file(dir / "a.txt", "a");
    make_dirs(dir / "folder");
    for (Action action : {Action::pack, Action::rename}) {
        // The file is named before the folder, against the order of the panel's listing, so the
        // final comparison also shows that the result keeps the order of picking.
        PanelAnswer answer{q(dir.path()), {"a.txt", "folder"}};
        answer.schedule();
        // Blocks until the panel is closed, so everything the answer recorded is complete when it
        // returns. It hands back the choice and starts no job.
        const std::optional<QList<QUrl>> urls = choose(action, window_->window());
        ASSERT_TRUE(answer.seen);
        EXPECT_EQ(answer.title, title(action) + QStringLiteral(": 파일을 고르십시오."));
        EXPECT_EQ(answer.accept, title(action));
        EXPECT_FALSE(answer.stayedOpen);
        ASSERT_TRUE(urls.has_value());
        EXPECT_EQ(*urls, (QList<QUrl>{fileUrl(dir / "a.txt"), fileUrl(dir / "folder")}));
    }
}

TEST_F(Window, TheUnpackPanelOffersArchivesOnlyAndTakesNoFolder) {
    TempDir dir;
    make_dirs(dir / "folder");
    PanelAnswer answer{q(dir.path()), {"folder"}};
    answer.schedule();
    // With a folder selected the accept opens that folder and the panel stays up; the answer then
    // rejects it, and that cancel is where the nullopt comes from.
    EXPECT_EQ(choose(Action::unpack, window_->window()), std::nullopt);
    EXPECT_EQ(answer.filter, QStringLiteral("압축 파일 (*.7z *.alz *.egg *.rar *.zip)"));
    EXPECT_EQ(answer.accept, QStringLiteral("압축 풀기"));
    // The accept stepped into the folder instead of choosing it.
    EXPECT_TRUE(answer.stayedOpen);
}

TEST_F(Window, ClicksOpenAPanelAndHandOnWhatWasChosen) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    write_file(dir / "a.txt", "a");
    const Files files(dir);
    const std::string zip = std::filesystem::path(files.photos).filename();
    struct Case {
        const char* target;
        QStringList chosen;  // empty: the panel is cancelled
        QList<Action> rows;
        std::optional<WorkSheet> sheet;
    };
    // A choice leads either to rows or to a sheet. The three cancelled cases, with nothing chosen,
    // must leave neither behind, whichever kind of target opened the panel.
    const Case cases[] = {
        {"packButton", {"a.txt"}, {Action::pack}, {}},
        {"unpackButton", {q(zip)}, {Action::unpack}, {}},
        {"renameLink", {"a.txt"}, {Action::rename}, {}},
        {"optionsLink", {"a.txt"}, {}, WorkSheet::pack({fileUrl(dir / "a.txt")})},
        {"listButton", {q(zip)}, {}, WorkSheet::preview(fileUrl(files.photos))},
        {"dropZone", {"a.txt"}, {Action::pack}, {}},
        {"packButton", {}, {}, {}},
        {"listButton", {}, {}, {}},
        {"dropZone", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.chosen.isEmpty() ? " cancelled" : " chosen"));
        PanelAnswer answer{q(dir.path()), c.chosen};
        answer.schedule();
        QWidget* target = find(c.target);
        // The click does not return before the panel is gone, so the list and the sheet can be
        // checked on the next lines without waiting.
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
        EXPECT_TRUE(answer.seen);
        EXPECT_EQ(actions(), c.rows);
        EXPECT_EQ(works_->sheet(), c.sheet);
        if (QDialog* sheet = view()->sheetDialog()) sheet->reject();
        ASSERT_TRUE(waitIdle(*works_));
        works_->clearHistory();
    }
}

// Rows ------------------------------------------------------------------------

TEST_F(Window, RowsInEveryStateShowExactlyTheirButtons) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const Files files(dir);
    make_dirs(dir / "이름 폴더");
    // The rename runs first and so ends up as the oldest row, at the bottom. The finished jobs
    // come next and the held ones last, which gives the order of the table below from its end to
    // its start.
    works_->start(Action::rename, {fileUrl(dir / "이름 폴더")}, Works::Options());
    ASSERT_TRUE(waitIdle(*works_));
    finishedRows(*works_, files);
    const std::unique_ptr<HeldEngine> held = runningRows(*works_, files);
    const QString album = q(std::filesystem::path(files.album).filename());
    struct Case {
        QString title;
        QString symbol;
        QStringList buttons;
        bool progress;
    };
    // Waiting and running rows share a symbol and differ in the stop button and the progress bar.
    // A failed row has no button. Of the finished rows only the pack offers the list and the copy,
    // as it is the one that made an archive.
    const Case cases[] = {
        {"회의 자료.zip", "arrow.up.bin", {}, false},  // waiting behind the running one
        {album, "arrow.up.bin", {"그만두기"}, true},
        {"망가진 파일.zip", "exclamationmark.triangle.fill", {}, false},
        {"여행 사진", "checkmark.circle.fill", {"Finder에서 보기"}, false},
        {"2024 보고서.zip", "checkmark.circle.fill", {"목록", "복사", "Finder에서 보기"}, false},
        {"이름 폴더", "checkmark.circle.fill", {"Finder에서 보기"}, false},
    };
    // Checked before the rows are looked up by title, so an additional row cannot go unnoticed.
    // The cast avoids comparing Qt's signed size with an unsigned one.
    ASSERT_EQ(std::size_t(view()->rows().size()), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        WorkRow* r = row(c.title);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->symbol(), c.symbol);
        EXPECT_EQ(visibleButtons(r), c.buttons);
        auto* bar = r->findChild<SlimProgress*>();
        EXPECT_EQ(bar->isVisibleTo(r), c.progress);
    }
    // The long name keeps its start and its end.
    const QString shown = row(album)->findChild<ElidedLabel*>()->shownText();
    EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("가족 앨범")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("묶음).7z")));

    // When the running one ends, the waiting row becomes the current one.
    WorkRow* running = row(album);
    held->release();
    ASSERT_TRUE(apptest::waitFor([&] { return running->work().state == Work::State::done; }));
    ASSERT_TRUE(waitIdle(*works_));
    EXPECT_EQ(visibleButtons(row(QStringLiteral("회의록.txt"))), QStringList{"Finder에서 보기"});
}

TEST_F(Window, TheProgressBarIsIndeterminateUntilTheFirstStep) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const Files files(dir);
    // Declared after the folder and the files, so it is destroyed before them. It has to exist
    // before the job starts for the job to be held at all.
    HeldEngine held("output");
    works_->start(Action::unpack, {fileUrl(files.album)}, Works::Options());
    WorkRow* r = view()->rows().first();
    auto* bar = r->findChild<SlimProgress*>();
    ASSERT_TRUE(r->current());
    EXPECT_EQ(works_->fraction(), 0);
    // A maximum of 0, equal to the minimum, is how a Qt progress bar is told to run without a
    // value.
    EXPECT_EQ(bar->maximum(), 0);
    ASSERT_TRUE(held.waitHeld());
    EXPECT_TRUE(bar->isVisibleTo(r));
    // A step of progress makes it a bar with a value, and none makes it run again.
    r->setFraction(0.25);
    EXPECT_GT(bar->maximum(), 0);
    // Compared as a share of the maximum, so the bar may use any scale that can hold a quarter
    // exactly.
    EXPECT_DOUBLE_EQ(bar->value() / double(bar->maximum()), 0.25);
    r->setFraction(0);
    EXPECT_EQ(bar->maximum(), 0);
    held.release();
    EXPECT_TRUE(waitIdle(*works_));  // before the hold's folder goes
}

TEST_F(Window, StopCancelsTheRunningJobAndLeavesNoWorkingNames) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const Files files(dir);
    const std::unique_ptr<HeldEngine> held = runningRows(*works_, files);
    const QString album = q(std::filesystem::path(files.album).filename());
    QPushButton* stop = button(row(album), QStringLiteral("그만두기"));
    ASSERT_NE(stop, nullptr);
    // The hold is not released before the click, so the job ends because it was stopped and not
    // because it was done. The row then keeps the archive's name as its title, which is why it is
    // found under `album` again.
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(waitIdle(*works_));
    const Work& stopped = row(album)->work();
    EXPECT_EQ(stopped.state, Work::State::failed);
    EXPECT_EQ(stopped.detail, q(PocletError::cancelled().description()));
    EXPECT_EQ(visibleButtons(row(album)), QStringList());
    EXPECT_TRUE(workstest::workingNames(dir.path()).empty());
    // The waiting one ran after it.
    EXPECT_EQ(row(QStringLiteral("회의록.txt"))->work().state, Work::State::done);
}

TEST_F(Window, CopyPutsTheArchiveOnTheClipboardAndItsTitleComesBack) {
    TempDir dir;
    write_file(dir / "편지.txt", "안녕하세요");
    works_->start(Action::pack, {fileUrl(dir / "편지.txt")}, Works::Options());
    ASSERT_TRUE(waitIdle(*works_));
    WorkRow* r = row(QStringLiteral("편지.zip"));
    QPushButton* copy = button(r, QStringLiteral("복사"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->toolTip(), QStringLiteral("메일이나 메신저에 붙여넣을 수 있습니다"));
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(Clipboard::files(), QList<QUrl>{Works::url(q(dir / "편지.zip"))});
    EXPECT_TRUE(r->copied());
    EXPECT_EQ(copy->text(), QStringLiteral("복사했습니다"));
    // A change of the list meanwhile keeps the row and its state.
    write_file(dir / "답장.txt", "네");
    // Puts a new row above this one while its button still says it copied. The pointer comparison
    // that follows shows that the list kept the widget; a row built anew would have lost that
    // state.
    works_->start(Action::pack, {fileUrl(dir / "답장.txt")}, Works::Options());
    EXPECT_EQ(row(QStringLiteral("편지.zip")), r);
    EXPECT_TRUE(r->copied());
    ASSERT_TRUE(apptest::waitFor([&] { return !r->copied(); }, 10000));
    EXPECT_EQ(copy->text(), QStringLiteral("복사"));
}

TEST_F(Window, ListAndRevealAndDragCarryTheRowsResults) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    write_file(dir / "편지.txt", "안녕하세요");
    make_dirs(dir / "src");
    for (const char* name : {"하나.txt", "둘.txt", "셋.txt"}) write_file(dir / ("src/" + std::string(name)), name);
    workstest::archive("zip -q -r", dir / "src", dir / "셋.zip");
    // With revealing off the finished jobs do not call the file manager themselves, so what is
    // recorded later comes from the clicks.
    works_->setReveal(false);
    works_->start(Action::pack, {fileUrl(dir / "편지.txt")}, Works::Options());
    Works::Options here;
    // Unpacks beside the archive without a folder around the entries, so the job has three results
    // and not one.
    here.placement = Unpacker::Placement::here;
    works_->start(Action::unpack, {fileUrl(dir / "셋.zip")}, here);
    ASSERT_TRUE(waitIdle(*works_));
    // Called for its effect: it empties the record, so that the comparison below holds exactly the
    // two clicks.
    workstest::revealed();

    WorkRow* packed = row(QStringLiteral("편지.zip"));
    const QUrl archive = Works::url(q(dir / "편지.zip"));
    QTest::mouseClick(button(packed, QStringLiteral("목록")), Qt::LeftButton);
    EXPECT_EQ(works_->sheet(), WorkSheet::preview(archive));
    ASSERT_NE(view()->sheetDialog(), nullptr);
    EXPECT_EQ(view()->sheetDialog()->objectName(), QStringLiteral("preview"));
    view()->sheetDialog()->reject();

    WorkRow* unpacked = view()->rows().first();
    ASSERT_EQ(unpacked->work().extracted.size(), 3);
    QTest::mouseClick(button(unpacked, QStringLiteral("Finder에서 보기")), Qt::LeftButton);
    QTest::mouseClick(button(packed, QStringLiteral("Finder에서 보기")), Qt::LeftButton);
    // In click order, the unpack first. Its three files go out as one request with three paths,
    // not as three requests.
    EXPECT_EQ(workstest::revealed(), (std::vector<QStringList>{unpacked->work().extracted, {q(dir / "편지.zip")}}));

    // Only a finished row with exactly one result can be dragged out.
    std::unique_ptr<QMimeData> one(packed->dragData());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->urls(), QList<QUrl>{archive});
    EXPECT_EQ(std::unique_ptr<QMimeData>(unpacked->dragData()), nullptr);
    works_->start(Action::unpack, {fileUrl(dir / "편지.txt")}, Works::Options());  // not an archive: fails
    ASSERT_TRUE(waitIdle(*works_));
    EXPECT_EQ(view()->rows().first()->work().state, Work::State::failed);
    EXPECT_EQ(std::unique_ptr<QMimeData>(view()->rows().first()->dragData()), nullptr);
}

// The work list -------------------------------------------------------------

TEST_F(Window, TheWorkListShowsItsHintOrItsRowsWithDividersBetween) {
    TempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(dir / name, name);
    // Counts the visible dividers that are direct children of the widget holding the rows. An
    // empty list has no first row to ask for that widget, so it counts as none. With n rows the
    // answer should be n - 1: one row gives 0 and three give 2.
    auto dividers = [&] {
        int n = 0;
        for (Divider* d : view()->rows().isEmpty() ? QList<Divider*>()
                                                   : view()->rows().first()->parentWidget()->findChildren<Divider*>(
                                                         QString(), Qt::FindDirectChildrenOnly))
            if (d->isVisibleTo(window_->window())) ++n;
        return n;
    };
    auto* hint = find<QLabel>("workHint");
    auto* clear = find<QPushButton>("clearHistory");
    EXPECT_TRUE(hint->isVisibleTo(window_->window()));
    EXPECT_FALSE(clear->isVisibleTo(window_->window()));
    EXPECT_EQ(clear->toolTip(), QStringLiteral("파일은 그대로 둡니다."));

    works_->start(Action::pack, {fileUrl(dir / "a.txt")}, Works::Options());
    ASSERT_TRUE(waitIdle(*works_));
    EXPECT_FALSE(hint->isVisibleTo(window_->window()));
    EXPECT_TRUE(clear->isVisibleTo(window_->window()));
    EXPECT_EQ(dividers(), 0);

    // Packed separately, the two files make two jobs and two rows, which with the first row makes
    // three.
    works_->start(Action::pack, fileUrls({dir / "b.txt", dir / "c.txt"}),
                  [] { Works::Options o; o.separate = true; return o; }());
    ASSERT_TRUE(waitIdle(*works_));
    EXPECT_EQ(view()->rows().size(), 3);
    EXPECT_EQ(dividers(), 2);

    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(works_->list().isEmpty());
    EXPECT_TRUE(hint->isVisibleTo(window_->window()));
    EXPECT_EQ(dividers(), 0);
}

TEST_F(Window, AThousandWaitingRowsHaveWidgetsOnlyWhereTheListIsSeen) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const Files files(dir);
    make_dirs(dir / "src");
    write_file(dir / "src/x.txt", "x");
    workstest::archive("zip -q -r", dir / "src", dir / "0.zip");
    std::vector<std::string> waiting;
    for (int i = 0; i < 1000; ++i) {
        waiting.push_back(dir / (std::to_string(i) + ".zip"));
        // 0.zip was written by the line before the loop and is the source of the copies, so it is
        // only added to the list and not copied onto itself.
        if (i > 0) std::filesystem::copy_file(dir / "0.zip", waiting.back());
    }
    view();
    HeldEngine held("output");
    works_->start(Action::unpack, {fileUrl(files.album)}, Works::Options());
    // The album's job must be held before the thousand are added; from then on nothing finishes,
    // so the list cannot change while its rows are compared.
    ASSERT_TRUE(held.waitHeld());
    works_->start(Action::unpack, fileUrls(waiting), Works::Options());
    auto* body = find<QScrollArea>("body");
    auto* list = find("workList");
    // A reference to the queue's own list and not a copy: it is 1001 long here and 20 long at the
    // end without being fetched again.
    const QList<Work>& works = works_->list();
    ASSERT_EQ(works.size(), 1001);

    // The rows that have widgets are a run of the list's own, in its order,
    // at the places the list gives them, and only those near the view.
    auto checkRows = [&](const char* where) -> QList<WorkRow*> {
        SCOPED_TRACE(where);
        const QList<WorkRow*> rows = view()->rows();
        EXPECT_FALSE(rows.isEmpty());
        EXPECT_LT(rows.size(), 100);
        if (rows.isEmpty()) return rows;
        const qsizetype first = std::find_if(works.begin(), works.end(), [&](const Work& w) {
                                    return w.id == rows.first()->work().id;
                                }) - works.begin();
        // From the index of the first row with a widget, each later widget has to match the next
        // entry of the list, so a gap, a repeat or a swap shows up.
        for (qsizetype i = 0; i < rows.size() && first + i < works.size(); ++i) {
            EXPECT_EQ(rows[i]->work(), works[first + i]);
            if (i > 0) {
                // QRect::bottom() is the last pixel inside. A row at 0 that is 50 tall ends at 49,
                // the divider takes 50 and the next row starts at 51, which is 49 + 2.
                EXPECT_EQ(rows[i]->y(), rows[i - 1]->geometry().bottom() + 2);  // a divider between
            }
        }
        // The part of the list on screen, in the list's own coordinates, so that it can be
        // compared with the positions of the rows.
        const QRect seen(list->mapFrom(body->viewport(), QPoint(0, 0)), body->viewport()->size());
        const QRect covered(rows.first()->pos(), rows.last()->geometry().bottomRight());
        EXPECT_TRUE(covered.intersects(seen));
        return rows;
    };
    const QList<WorkRow*> top = checkRows("at the top");
    ASSERT_FALSE(top.isEmpty());
    EXPECT_EQ(top.first()->work().title, QStringLiteral("999.zip"));
    EXPECT_EQ(top.first()->y(), 0);

    // At the bottom: the oldest rows, the running one with its stop button.
    ASSERT_TRUE(apptest::waitFor([&] {
        body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
        const QList<WorkRow*> rows = view()->rows();
        return !rows.isEmpty() && rows.last()->work().id == works.last().id;
    }));
    const QList<WorkRow*> bottom = checkRows("at the bottom");
    ASSERT_FALSE(bottom.isEmpty());
    // The last row touches the end of the list, with no divider after it: bottom() plus 1 is the
    // first pixel below the row.
    EXPECT_EQ(bottom.last()->geometry().bottom() + 1, list->height());
    EXPECT_TRUE(bottom.last()->current());
    EXPECT_EQ(visibleButtons(bottom.last()), QStringList{"그만두기"});
    // Scrolling past a thousand rows made no widget for each of them.
    EXPECT_LT(list->findChildren<WorkRow*>().size(), 150);

    // All run; the list keeps its twenty newest rows and is as tall as they are.
    const int tall = list->height();
    held.release();
    ASSERT_TRUE(waitIdle(*works_, 120000));
    EXPECT_EQ(works.size(), 20);
    body->verticalScrollBar()->setValue(0);
    const QList<WorkRow*> done = checkRows("done");
    ASSERT_FALSE(done.isEmpty());
    EXPECT_EQ(done.first()->work(), works.first());
    EXPECT_EQ(done.first()->work().state, Work::State::done);
    // A twentieth of 1001 rows is about 50 rows' height, and 20 rows have to fit below that. The
    // list must therefore really shrink, with room for rows of differing height.
    EXPECT_LT(list->height(), tall / 20);
}

TEST_F(Window, LongAndMixedScriptNamesShowWholeAndTheWindowKeepsItsWidth) {
    REQUIRE_TOOL("python3");
    TempDir dir;
    write_file(dir / "가족_사진_gpjy.txt", "사진");
    write_file(dir / "bad:name?.txt", "x");
    view();
    // The size before any row exists. Long names must wrap or be shortened inside their rows and
    // may not push the window wider.
    const QSize window = window_->window()->size();
    for (const char* name : {"가족_사진_gpjy.txt", "bad:name?.txt"}) {
        works_->start(Action::pack, {fileUrl(dir / name)}, Works::Options());
        ASSERT_TRUE(waitIdle(*works_));
    }
    // An entry whose 300-byte name no disk takes: the row's detail holds it.
    works_->start(Action::unpack, {fileUrl(longNameArchive(dir))}, Works::Options());
    ASSERT_TRUE(waitIdle(*works_));
    // A row's height depends on its width, so the layout can need more than one round of events to
    // settle before it is measured.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();

    // The window and its body keep their width; the buttons stay inside.
    auto* body = find<QScrollArea>("body");
    EXPECT_EQ(window_->window()->size(), window);
    EXPECT_LE(body->widget()->width(), body->viewport()->width());
    for (const char* name : {"packButton", "unpackButton", "listButton"}) {
        const QRect button(find(name)->mapTo(window_->window(), QPoint(0, 0)), find(name)->size());
        EXPECT_TRUE(window_->window()->rect().contains(button)) << name;
    }
    const QList<WorkRow*> rows = view()->rows();
    ASSERT_EQ(rows.size(), 3);
    // Lays the shown text out apart from the label, in the same font and width, to learn how many
    // lines it needs and how tall they are. The label is then measured against that and not
    // against itself.
    auto lines = [](const ElidedLabel* label) {
        return apptest::laidOut(label->shownText(), label->font(), label->width());
    };
    const auto* detail = rows[0]->findChild<ElidedLabel*>(QStringLiteral("detail"));
    EXPECT_TRUE(detail->text().contains(QStringLiteral("Report_xxxx")));
    EXPECT_EQ(detail->shownText(), detail->text()) << "a detail is never cut";
    EXPECT_GE(lines(detail).count, 3) << "the name wraps inside itself";
    // "가족_사진_gpjy.zip" is set partly in the fallback font for Hangul:
    // its title is as tall as that line, so the underscores and the
    // descenders show.
    const auto* title = rows[2]->findChild<ElidedLabel*>(QStringLiteral("title"));
    EXPECT_EQ(title->text(), QStringLiteral("가족_사진_gpjy.zip"));
    EXPECT_GE(title->height(), lines(title).height);
    // Every row as tall as what it shows, the note of the renamed item too,
    // and each below the one before.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]->work().title.toStdString());
        // The layout says how tall the row must be at its present width, so wrapped text is
        // neither cut off nor followed by empty space.
        EXPECT_EQ(rows[i]->height(), rows[i]->layout()->totalHeightForWidth(rows[i]->width()));
        for (const ElidedLabel* label : rows[i]->findChildren<ElidedLabel*>())
            if (label->isVisibleTo(rows[i])) {
                EXPECT_GE(label->height(), lines(label).height) << label->text().toStdString();
                EXPECT_LE(label->geometry().bottom(), rows[i]->height());
            }
        if (i > 0) {
            EXPECT_GT(rows[i]->y(), rows[i - 1]->geometry().bottom());
        }
    }
    EXPECT_EQ(rows[1]->findChildren<ElidedLabel*>(QStringLiteral("note")).size(), 1);
}

TEST_F(Window, TheScrollingBodyEndsTwentyPointsBelowTheClosingNote) {
    TempDir dir;
    auto* body = find<QScrollArea>("body");
    auto* note = find("closingNote");
    // Once with an empty list and once with twelve rows, so the end of the body is checked both
    // for short content and for content that has grown.
    for (int rows : {0, 12}) {
        SCOPED_TRACE(rows);
        for (int i = 0; i < rows; ++i) write_file(dir / (std::to_string(i) + ".txt"), "x");
        for (int i = 0; i < rows; ++i) {
            works_->start(Action::pack, {fileUrl(dir / (std::to_string(i) + ".txt"))}, Works::Options());
            ASSERT_TRUE(waitIdle(*works_));
        }
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
        const int end = note->mapTo(body->widget(), QPoint(0, note->height())).y() + 20;
        // The content's end decides, but the body is never shorter than the viewport: an end at
        // 900 in a viewport of 700 gives 900, and an end at 500 gives 700.
        EXPECT_EQ(body->widget()->height(), std::max(end, body->viewport()->height()));
        EXPECT_EQ(body->widget()->mapTo(body->viewport(), QPoint(0, body->widget()->height())).y(),
                  body->viewport()->height())
            << "scrolled to the end, the body's end is the viewport's";
    }
}

TEST_F(Window, TheMessageLineShowsTheQueuesMessageUntilClosed) {
    auto* line = find("messageLine");
    EXPECT_FALSE(line->isVisibleTo(window_->window()));
    // Handing over no files at all is what brings up the message, so no job has to run for it.
    works_->quick({}, false);
    EXPECT_TRUE(line->isVisibleTo(window_->window()));
    EXPECT_EQ(find<QLabel>("messageText")->text(), QStringLiteral("Finder에서 복사한 파일이나 폴더가 없습니다."));
    QTest::mouseClick(find("messageClose"), Qt::LeftButton);
    // Closing the line clears the message in the queue itself, and does not merely hide the
    // widget.
    EXPECT_EQ(works_->message(), std::nullopt);
    EXPECT_FALSE(line->isVisibleTo(window_->window()));
}

TEST_F(Window, KeyTextsAreWrittenTheWayQtWritesThem) {
    const std::pair<const char*, const char*> titles[] = {
        {"pasteButton", "파일 붙여넣기  Ctrl+V"},
        {"packButton", "바로 압축  Ctrl+N"},
        {"unpackButton", "압축 풀기  Ctrl+E"},
        {"listButton", "압축 목록  Ctrl+O"},
        {"optionsLink", "암호·이름·위치 지정 및 개별 압축…  Ctrl+Shift+N"},
        {"renameLink", "한글 이름 고치기…"},
    };
    for (const auto& [name, text] : titles) EXPECT_EQ(find<QPushButton>(name)->text(), QString::fromUtf8(text));
    auto* picker = find<QComboBox>("finderKeyPicker");
    QStringList items;
    for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
    // The order counts: ThePickerSetsTheShortcutAndTheConflictLineFollowsIt chooses index 1 and
    // expects the J key.
    EXPECT_EQ(items, (QStringList{"Ctrl+Super+Z", "Ctrl+Super+J", "Ctrl+Super+P", "사용 안 함"}));
}

// Settings --------------------------------------------------------------------

TEST_F(Window, ThePickerSetsTheShortcutAndTheConflictLineFollowsIt) {
    // Comes first, because DISPLAY has to point at this display before the shortcut is installed.
    // Where the display or the other client's grab cannot be set up, the test is skipped and not
    // failed.
    HeldCombination held;
    if (!held.problem().empty()) GTEST_SKIP() << held.problem();
    auto* picker = find<QComboBox>("finderKeyPicker");
    auto* conflict = find<QLabel>("conflictLine");
    EXPECT_EQ(picker->currentText(), QStringLiteral("Ctrl+Super+Z"));
    EXPECT_FALSE(conflict->isVisibleTo(window_->window()));

    // The file manager is in front and another client holds Control+Super+Z.
    shortcut_->install();
    ASSERT_TRUE(shortcut_->conflict());
    EXPECT_TRUE(conflict->isVisibleTo(window_->window()));
    EXPECT_EQ(conflict->text(), QStringLiteral("다른 앱과 겹칩니다. 단축키를 바꾸십시오."));
    EXPECT_TRUE(picker->isVisibleTo(window_->window()));

    picker->setCurrentIndex(1);
    // Setting the index in code does not send activated(), which Qt keeps for a choice made by the
    // user, so the test sends it itself.
    emit picker->activated(1);
    EXPECT_EQ(shortcut_->key(), FinderKey::j);
    EXPECT_EQ(Defaults::text(QStringLiteral("finderKey")), QStringLiteral("Ctrl+Super+J"));
    EXPECT_FALSE(shortcut_->conflict());
    EXPECT_FALSE(conflict->isVisibleTo(window_->window()));

    // A key set elsewhere (the tray menu) shows in the picker.
    shortcut_->setKey(FinderKey::off);
    EXPECT_EQ(picker->currentText(), QStringLiteral("사용 안 함"));
}

TEST_F(Window, TheExtensionButtonShowsTheInstalledModuleOnly) {
    TempDir dir;
    auto* settings = find<QPushButton>("extensionButton");
    // The path is set while the file is missing, then set again once it exists: the test hands it
    // over anew so that the button is judged against the disk as it is now.
    view()->setExtensionModule(q(dir / "libPocletFinder.so"));
    EXPECT_FALSE(settings->isEnabled());
    write_file(dir / "libPocletFinder.so", "module");
    view()->setExtensionModule(q(dir / "libPocletFinder.so"));
    EXPECT_TRUE(settings->isEnabled());
    workstest::revealed();
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(workstest::revealed(), std::vector<QStringList>{{q(dir / "libPocletFinder.so")}});
}

TEST_F(Window, TheTogglesShowTheQueuesSettings) {
    auto* reveal = find<Switch>("revealSwitch");
    auto* login = find<Switch>("loginSwitch");
    EXPECT_TRUE(reveal->isChecked());
    QTest::mouseClick(reveal, Qt::LeftButton);
    EXPECT_FALSE(works_->reveal());
    EXPECT_EQ(Defaults::boolean(QStringLiteral("reveal")), false);
    // The other direction: a change made in the queue has to reach the switch without a click.
    works_->setReveal(true);
    EXPECT_TRUE(reveal->isChecked());

    // A refused login item (its folder is a file) springs back to off.
    const QString autostart = apptest::configHome() + QStringLiteral("/autostart");
    QDir(autostart).removeRecursively();
    // A plain file where the autostart folder belongs, so no entry can be written into it. The
    // file is removed again below, and the same click then succeeds.
    write_file(autostart.toStdString(), "not a folder");
    EXPECT_FALSE(login->isChecked());
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_FALSE(works_->launchAtLogin());
    EXPECT_FALSE(login->isChecked());
    QFile::remove(autostart);

    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_TRUE(LoginItem::enabled());
    EXPECT_TRUE(login->isChecked());
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_FALSE(LoginItem::enabled());
    EXPECT_FALSE(login->isChecked());
}

// The window ------------------------------------------------------------------

TEST_F(Window, ShowMakesOneWindowPlacedOnceAndKeepsWhereTheUserPutIt) {
    window_->show();
    QMainWindow* first = window_->window();
    ASSERT_NE(first, nullptr);
    const QRect frame = first->frameGeometry();
    EXPECT_EQ(first->size(), MainWindow::contentSize);
    // With a frame exactly 640 wide, the left edge is (1280 - 640) * 0.5 = 320. The frame is
    // measured, not the content, so the result holds with any decoration.
    EXPECT_EQ(frame.left(), qRound((kScreen.width() - frame.width()) * 0.5));
    EXPECT_EQ(frame.top(), qRound((kScreen.height() - frame.height()) * 0.4));

    // A second show must neither make another window nor place it again, hence the comparison of
    // both pointer and frame.
    window_->show();
    EXPECT_EQ(window_->window(), first);
    EXPECT_EQ(first->frameGeometry(), frame);
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w)) ++windows;
    EXPECT_EQ(windows, 1);

    // Moved, closed and shown again: the same window where the user left it.
    first->move(100, 120);
    // Read back and not assumed to be (100, 120), since the platform has a say in where a window
    // ends up.
    const QPoint moved = first->pos();
    bool closed = false;
    QObject::connect(window_.get(), &MainWindow::closed, [&] { closed = true; });
    first->close();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(first->isVisible());
    window_->show();
    EXPECT_EQ(window_->window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), moved);

    first->showMinimized();
    window_->show();
    EXPECT_FALSE(first->isMinimized());
}

TEST(WindowPlacement, TheWindowSitsAboveTheMiddleAndFitsTheScreen) {
    struct Case {
        const char* name;
        QRect area;
        bool shortened;  // the area is not 40 taller than the window
    };
    Works works;
    FinderShortcut shortcut;
    const Case cases[] = {
        {"1280x800", QRect(0, 0, 1280, 800), false},
        {"under a top panel", QRect(0, 32, 1280, 768), false},
        {"short", QRect(0, 0, 1280, 600), true},
        {"just short", QRect(100, 0, 1024, 700), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, because one window is placed just the first time it is
        // shown. The queue and the shortcut are shared by all of them.
        MainWindow window(works, shortcut);
        window.setVisibleArea([&] { return std::optional<QRect>(c.area); });
        window.show();
        const QRect frame = window.window()->frameGeometry();
        const int decoration = frame.height() - window.window()->height();
        if (c.shortened) {
            // On the area 600 tall the frame becomes 560, and on the one 700 tall it becomes 660.
            // The free height is 40 in both, so the top edge lies 16 below the area's top.
            EXPECT_EQ(frame.height(), c.area.height() - 40);
        } else {
            EXPECT_EQ(window.window()->size(), MainWindow::contentSize);
            EXPECT_EQ(frame.height(), MainWindow::contentSize.height() + decoration);
        }
        // 40 % of the free height above the window, centred across.
        EXPECT_EQ(frame.top(), c.area.top() + qRound((c.area.height() - frame.height()) * 0.4));
        EXPECT_EQ(frame.center().x(), c.area.center().x());
        EXPECT_EQ(window.window()->width(), 640);
        // Whatever does not fit scrolls.
        QApplication::processEvents();
        auto* body = window.view()->findChild<QScrollArea*>(QStringLiteral("body"));
        EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
    }
    // Without a screen: the content size where the platform puts it.
    MainWindow window(works, shortcut);
    window.setVisibleArea([] { return std::nullopt; });
    window.show();
    EXPECT_EQ(window.window()->size(), MainWindow::contentSize);
}

TEST_F(Window, CtrlVPastesFilesUnlessASheetIsOpen) {
    TempDir dir;
    write_file(dir / "a.txt", "a");
    Clipboard::writeFiles({fileUrl(dir / "a.txt")});
    window_->show();
    QMainWindow* w = window_->window();
    // Shortcuts go to the active window, so a key sent too early would be lost and the empty list
    // checked below would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));

    works_->setSheet(WorkSheet::pack({fileUrl(dir / "a.txt")}));
    ASSERT_NE(view()->sheetDialog(), nullptr);
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    // The action is triggered directly as well, since that way in does not pass through the key
    // handling that an open sheet might already block.
    window_->pasteAction()->trigger();  // as the menu's Paste item would
    QApplication::processEvents();
    EXPECT_TRUE(works_->list().isEmpty());

    view()->sheetDialog()->reject();
    // Closing the sheet need not make the main window active again by itself, and the second
    // Ctrl+V has to reach it.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(actions(), QList<Action>{Action::pack});
}

// Sheets ----------------------------------------------------------------------

TEST_F(Window, ASheetFollowsWorksSheetAndANewPreviewShowsTheNewArchive) {
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/tmp/a.zip")), b = QUrl::fromLocalFile(QStringLiteral("/tmp/b.zip"));
    works_->setSheet(WorkSheet::preview(a));
    // A QPointer, because a replaced or closed dialog may be deleted at any time after; it then
    // turns null, where a plain pointer would dangle. The checks accept either a deleted or a
    // hidden dialog.
    QPointer<QDialog> first = view()->sheetDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), QStringLiteral("preview"));
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->parentWidget(), window_->window());

    // The same id with another archive: the sheet shows the new archive, and
    // the one it replaces does not clear the request on its way out.
    works_->setSheet(WorkSheet::preview(b));
    QDialog* second = view()->sheetDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_EQ(second->objectName(), QStringLiteral("preview"));
    EXPECT_EQ(view()->presentedSheet(), WorkSheet::preview(b));
    EXPECT_EQ(works_->sheet(), WorkSheet::preview(b));
    EXPECT_TRUE(second->isVisible());

    // Dismissed: the request goes.
    second->reject();
    EXPECT_EQ(works_->sheet(), std::nullopt);
    EXPECT_EQ(view()->sheetDialog(), nullptr);

    // Cleared elsewhere: the sheet closes.
    works_->setSheet(WorkSheet::protectedPack({a}));
    QPointer<QDialog> third = view()->sheetDialog();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->objectName(), QStringLiteral("protectedPack"));
    works_->setSheet(std::nullopt);
    EXPECT_EQ(view()->sheetDialog(), nullptr);
    EXPECT_TRUE(third.isNull() || !third->isVisible());

    // Asked for while the window is closed: shown with the window.
    window_->window()->close();
    works_->setSheet(WorkSheet::pack({a}));
    EXPECT_EQ(view()->sheetDialog(), nullptr);
    window_->show();
    ASSERT_NE(view()->sheetDialog(), nullptr);
    EXPECT_EQ(view()->sheetDialog()->objectName(), QStringLiteral("pack"));
    view()->sheetDialog()->reject();
}
