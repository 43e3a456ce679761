// The tray item's drop target on a stand-in for the window Qt embeds in an
// XEmbed tray: a widget of the same class name, which is all the item goes
// by. It covers what a drag over X cannot bring about (a drop with no file
// URL, a window made again) and when the drop's work starts; the shell's
// tests drop on the real tray icon.
#include "ui/StatusItem.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QSystemTrayIcon>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

// Qt's class of that name is internal to its library, so this one clashes
// with nothing.
class QSystemTrayIconSys : public QWidget {
    Q_OBJECT

public:
    QSystemTrayIconSys() { resize(22, 26); }
};

namespace {

const QString kInvitation = QStringLiteral("꾸담: 파일을 여기에 놓으십시오");
const QString kClick = QStringLiteral("꾸담: 눌러서 파일을 압축하거나 푸십시오");

QUrl local(const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); }
QUrl web(const char* address) { return QUrl(QString::fromUtf8(address)); }

// How far the middle of the window's picture is from grey: the highlight is
// the accent colour, the stand-in paints its plain window colour.
int tint(QWidget& window) {
    const QColor c = window.grab().toImage().pixelColor(window.width() / 2, window.height() / 2);
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
}

class TrayDrop : public ::testing::Test {
protected:
    void SetUp() override {
        item = std::make_unique<StatusItem>();
        item->setOnDrop([this](const QList<QUrl>& urls) { delivered.push_back(urls); });
        window = std::make_unique<QSystemTrayIconSys>();
        window->show();
        QApplication::processEvents();
    }
    std::unique_ptr<StatusItem> item;
    std::unique_ptr<QSystemTrayIconSys> window;
    std::vector<QList<QUrl>> delivered;
};

TEST(TrayToolTip, InvitesDropsOnlyOnceTheTrayLetsTheIconTakeThem) {
    // The offscreen platform has no tray: nothing takes drops for the item.
    const StatusItem item;
    EXPECT_FALSE(item.takesDrops());
    EXPECT_EQ(item.tray()->toolTip(), kClick);

    QSystemTrayIconSys window;
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(item.takesDrops());
    EXPECT_EQ(item.tray()->toolTip(), kInvitation);
    EXPECT_TRUE(window.acceptDrops());
}

TEST_F(TrayDrop, OnlyDragsWithFileUrlsAreTakenAndTheirFileUrlsGoOutAfterTheDrop) {
    const int calm = tint(*window);
    struct Case {
        const char* what;
        QList<QUrl> urls;
        Qt::DropActions offered;
        QList<QUrl> out;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"two files", {local("/tmp/가.txt"), local("/tmp/나 b.txt")}, Qt::CopyAction | Qt::MoveAction,
         {local("/tmp/가.txt"), local("/tmp/나 b.txt")}},
        {"a file and a web address", {web("https://example.com/a.zip"), local("/tmp/a.zip")}, Qt::CopyAction,
         {local("/tmp/a.zip")}},
        {"a web address", {web("https://example.com/a.zip")}, Qt::CopyAction, {}},
        {"another machine's share", {web("smb://server/a.zip")}, Qt::CopyAction, {}},
        {"no URL at all", {}, Qt::CopyAction, {}},
        {"a file that may only be linked", {local("/tmp/a.txt")}, Qt::LinkAction, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delivered.clear();
        QMimeData data;
        if (c.urls.isEmpty()) data.setText(QStringLiteral("글"));
        else data.setUrls(c.urls);
        const QPoint middle = window->rect().center();
        const bool taken = !c.out.isEmpty();

        QDragEnterEvent enter(middle, c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), taken);
        if (taken) {
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        }
        EXPECT_EQ(tint(*window) > calm + 20, taken) << "the highlight";
        QDragMoveEvent move(middle + QPoint(1, 0), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &move);
        EXPECT_EQ(move.isAccepted(), taken);

        QDropEvent drop(QPointF(middle), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        EXPECT_EQ(drop.isAccepted(), taken);
        EXPECT_EQ(tint(*window), calm) << "still highlighted after the drop";
        EXPECT_TRUE(delivered.empty()) << "the work started while the drop was being answered";
        QApplication::processEvents();
        EXPECT_EQ(delivered, taken ? std::vector<QList<QUrl>>{c.out} : std::vector<QList<QUrl>>{});
    }
}

// Qt hands a drop only to the widget that took the drag's enter; the data
// it carries may still turn out to hold no file URL.
TEST_F(TrayDrop, ADropThatHoldsNoFileUrlAfterAllIsRefusedAndStartsNothing) {
    QMimeData files, none;
    files.setUrls({local("/tmp/a.txt")});
    none.setUrls({web("https://example.com/a.txt")});
    const QPoint middle = window->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &none, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    QApplication::processEvents();
    EXPECT_TRUE(delivered.empty());
}

TEST_F(TrayDrop, ADragThatLeavesTakesTheHighlightAlongAndDropsNothing) {
    const int calm = tint(*window);
    QMimeData data;
    data.setUrls({local("/tmp/a.txt")});
    QDragEnterEvent enter(window->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_GT(tint(*window), calm + 20);
    QDragLeaveEvent leave;
    QApplication::sendEvent(window.get(), &leave);
    EXPECT_EQ(tint(*window), calm);
    QApplication::processEvents();
    EXPECT_TRUE(delivered.empty());
}

TEST_F(TrayDrop, AWindowShownAgainOrMadeAgainTakesDropsWithOneViewOverIt) {
    auto views = [](QWidget& w) {
        return w.findChildren<QWidget*>(QStringLiteral("dropView"), Qt::FindDirectChildrenOnly).size();
    };
    window->hide();
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(views(*window), 1);

    // Hiding the tray item deletes Qt's window; showing it makes a new one.
    window = std::make_unique<QSystemTrayIconSys>();
    window->resize(30, 30);
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(views(*window), 1);
    const QWidget* view = window->findChild<QWidget*>(QStringLiteral("dropView"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), window->rect()) << "the view does not cover the window";

    QMimeData data;
    data.setUrls({local("/tmp/a.txt")});
    QDragEnterEvent enter(window->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QDropEvent drop(QPointF(window->rect().center()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    QApplication::processEvents();
    EXPECT_EQ(delivered, (std::vector<QList<QUrl>>{{local("/tmp/a.txt")}}));
}

}  // namespace

#include "status_item_test.moc"
