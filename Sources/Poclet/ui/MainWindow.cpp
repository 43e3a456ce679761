// Placement happens once, when the window is made: later shows keep wherever
// the user moved it. The window is a QMainWindow so the shell can give it
// the main menu as its menu bar; closing it is a hide, never a delete, and
// the application does not quit when it goes.
#include "ui/MainWindow.hpp"

#include "model/AppInfo.hpp"
#include "platform/MainWindowShow.hpp"
#include "ui/MainView.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>

namespace {

// The window of the main view: it hides on close and says so.
class WorkWindow : public QMainWindow {
public:
    explicit WorkWindow(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (onClose_) onClose_();
    }

private:
    std::function<void()> onClose_;
};

std::optional<QRect> primaryArea() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
    return std::nullopt;
}

}  // namespace

MainWindow& MainWindow::shared() {
    static MainWindow* instance = [] {
        auto* window = new MainWindow(Works::shared(), FinderShortcut::shared());
        MainWindowShow::set([window] { window->show(); });
        return window;
    }();
    return *instance;
}

MainWindow::MainWindow(Works& works, FinderShortcut& shortcut, QObject* parent)
    : QObject(parent), works_(works), shortcut_(shortcut), area_(primaryArea) {}

MainWindow::~MainWindow() { delete window_; }

void MainWindow::setVisibleArea(VisibleArea area) { area_ = area ? std::move(area) : VisibleArea(primaryArea); }

QRect MainWindow::placement(const QRect& visible, const QSize& frame) {
    const int height = std::min(frame.height(), visible.height() - 40);
    const int width = frame.width();
    const int x = visible.x() + qRound(visible.width() * 0.5 - width * 0.5);
    // Measured from the top: 40 % of the free height above the window.
    const int y = visible.y() + qRound((visible.height() - height) * 0.4);
    return {x, y, width, height};
}

void MainWindow::build() {
    // The window closing leaves the application running in its tray item.
    QApplication::setQuitOnLastWindowClosed(false);
    window_ = new WorkWindow([this] { emit closed(); });
    window_->setObjectName(QStringLiteral("mainWindow"));
    window_->setWindowTitle(AppInfo::name());
    window_->setWindowIcon(QIcon(QStringLiteral(":/icons/com.qmor.Poclet.svg")));
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    view_ = new MainView(works_, shortcut_, window_);
    window_->setCentralWidget(view_);

    paste_ = new QAction(QStringLiteral("붙여넣기"), window_);
    paste_->setObjectName(QStringLiteral("paste"));
    paste_->setShortcut(QKeySequence::Paste);
    paste_->setShortcutContext(Qt::WindowShortcut);
    connect(paste_, &QAction::triggered, this, &MainWindow::pasteUnlessSheet);
    window_->addAction(paste_);

    emit created(window_);

    // Not resizable: the content scrolls where the screen is too short. A
    // menu bar the shell gave the window comes on top of the content.
    const int menu = window_->menuWidget() ? window_->menuWidget()->sizeHint().height() : 0;
    window_->setFixedSize(contentSize + QSize(0, menu));
    if (const std::optional<QRect> visible = area_()) {
        window_->winId();  // the frame's margins, where the platform knows them before mapping
        const QMargins frame = window_->windowHandle() ? window_->windowHandle()->frameMargins() : QMargins();
        const QSize outer(contentSize.width() + frame.left() + frame.right(),
                          window_->height() + frame.top() + frame.bottom());
        const QRect place = placement(*visible, outer);
        window_->setFixedSize(contentSize.width(), place.height() - frame.top() - frame.bottom());
        window_->move(place.topLeft());
    }
}

void MainWindow::show() {
    if (!window_) build();
    window_->show();
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
}

void MainWindow::pasteUnlessSheet() {
    if (view_->sheetDialog()) return;
    works_.pasteFiles();
}
