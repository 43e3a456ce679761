// The destination row with its real folder panel (Qt's own dialog on the
// offscreen platform, answered as a person would), and the dialog each sheet
// value gets.
#include "sheets_support.hpp"

#include "ui/ArchivePreview.hpp"
#include "ui/Destination.hpp"
#include "ui/ElidedLabel.hpp"
#include "ui/PackOptions.hpp"
#include "ui/Sheets.hpp"

#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace sheetstest;

// One row goes through three states in order: no folder, a chosen folder, and no folder again.
// Each block starts from the state the block before it left, so the blocks can't be reordered.
// Both folders exist on disk before the panel is sent to them.
TEST(Destination, AChosenFolderShowsWithAWayBackAndACancelledPanelChangesNothing) {
    TempDir dir;
    const QString first = QString::fromStdString(dir / "첫 폴더");
    const QString second = QString::fromStdString(dir / "둘째 폴더");
    make_dirs(first.toStdString());
    make_dirs(second.toStdString());

    Destination row;
    row.show();
    // The count is cumulative over the whole test: 1 after the choice, still 1 after the cancelled
    // panel, 2 after the reset.
    QSignalSpy changed(&row, &Destination::folderChanged);
    auto* path = child<ElidedLabel>(&row, "destinationPath");
    auto* reset = child<QPushButton>(&row, "defaultLocation");
    auto* choose = child<QPushButton>(&row, "chooseFolder");
    EXPECT_EQ(row.folder(), std::nullopt);
    EXPECT_EQ(path->text(), QStringLiteral("원본과 같은 폴더"));
    EXPECT_FALSE(reset->isVisible()) << "no folder chosen: nothing to go back from";
    EXPECT_EQ(choose->text(), QStringLiteral("폴더 선택…"));

    // The panel picks folders, may make new ones, and says "선택".
    answerPanel([&](QFileDialog* panel) {
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(panel->testOption(QFileDialog::ShowDirsOnly));
        EXPECT_FALSE(panel->testOption(QFileDialog::ReadOnly));
        EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("선택"));
        panel->setDirectory(first);
        // accept() is virtual, so calling it through QDialog still runs the file dialog's own
        // version.
        static_cast<QDialog*>(panel)->accept();  // the panel's own accept() is protected
    });
    // The answer must be set up before this click, and the checks below rely on the panel having
    // closed by the time click() returns.
    choose->click();
    EXPECT_EQ(row.folder(), first);
    EXPECT_EQ(path->text(), first);
    EXPECT_TRUE(reset->isVisible());
    EXPECT_EQ(reset->text(), QStringLiteral("기본 위치"));
    EXPECT_EQ(changed.count(), 1);

    // Cancelling keeps the choice, even after moving elsewhere in the panel.
    answerPanel([&](QFileDialog* panel) {
        EXPECT_EQ(QDir(panel->directory()).absolutePath(), first) << "the panel opens at the chosen folder";
        // Moving to the second folder first makes the cancel meaningful: a row that read the
        // panel's directory whatever the outcome would now show the wrong folder.
        panel->setDirectory(second);
        panel->reject();
    });
    choose->click();
    EXPECT_EQ(row.folder(), first);
    EXPECT_EQ(changed.count(), 1);

    // Going back to the default is a change like any other, so it emits folderChanged too.
    reset->click();
    EXPECT_EQ(row.folder(), std::nullopt);
    EXPECT_EQ(path->text(), QStringLiteral("원본과 같은 폴더"));
    EXPECT_FALSE(reset->isVisible());
    EXPECT_EQ(changed.count(), 2);
}

TEST(Sheets, EachSheetValueGetsItsOwnWindowModalDialog) {
    // The window is the parent of each dialog, yet a unique_ptr owns them. Each dialog is deleted
    // at the end of its pass and leaves its parent then, so the window's destructor finds nothing
    // left to delete twice.
    QWidget window;
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"));
    struct Case {
        WorkSheet sheet;
        const char* id;
        bool preview;
        // Compared only for the two pack sheets; the preview has no pack form to hold it.
        bool requirePassword;
    } cases[] = {
        {WorkSheet::preview(QUrl::fromLocalFile(QStringLiteral("/tmp/a.zip"))), "preview", true, false},
        {WorkSheet::pack({file}), "pack", false, false},
        {WorkSheet::protectedPack({file}), "protectedPack", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<QDialog> dialog(Sheets::make(c.sheet, &window));
        EXPECT_EQ(dialog->objectName(), QString::fromLatin1(c.id));
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(qobject_cast<ArchivePreview*>(dialog.get()) != nullptr, c.preview);
        if (auto* pack = qobject_cast<PackOptions*>(dialog.get())) {
            EXPECT_EQ(pack->form().requirePassword, c.requirePassword);
            EXPECT_EQ(pack->form().urls, QList<QUrl>{file});
        }
    }
}
