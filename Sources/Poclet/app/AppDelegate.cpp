// The launch handler keeps the order the shell has always had: menus, the
// tray item, the hub link, the Services, the shortcut, the queue's hook, and
// the first-launch window last, so anything that came with files before it
// (documents, a Service) keeps that window away. Menu actions run queued,
// after their menu has closed, since most of them open a modal panel. The
// way out always goes through the queue: with a job running, the process
// leaves only once the core has stopped it and removed its work files.
#include "app/AppDelegate.hpp"

#include "model/AppInfo.hpp"
#include "model/FinderShortcut.hpp"
#include "model/QuelLink.hpp"
#include "platform/Defaults.hpp"
#include "platform/LoginItem.hpp"
#include "ui/MainWindow.hpp"
#include "ui/Panels.hpp"
#include "ui/QuitAlert.hpp"
#include "ui/StatusItem.hpp"

#include "PocletCore/Disk.hpp"
#include "PocletCore/Names.hpp"
#include "PocletCore/QuickAction.hpp"
#include "PocletCore/Text.hpp"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

constexpr const char* firstLaunchKey = "didFirstLaunch";

// How long a process the bus started waits for the call it was started for
// before it takes the first-launch step anyway (a bare start of the name
// brings no call).
constexpr int callWaitMs = 5000;

// The tray item as the hub link sees it.
class TrayQuelItem : public QuelItem {
public:
    explicit TrayQuelItem(StatusItem& item) : item_(item) {}
    bool isVisible() const override { return item_.isVisible(); }
    void setVisible(bool on) override { item_.setVisible(on); }
    bool showMenu(QPoint at) override {
        // The link opens the window when there is no menu to show.
        if (!item_.menu()) return false;
        item_.menu()->popup(at);
        return true;
    }

private:
    StatusItem& item_;
};

// A menu item whose action runs after the menu has closed.
QAction* item(QMenu* menu, const QString& title, const QKeySequence& key, QObject* context,
              std::function<void()> run) {
    QAction* action = menu->addAction(title);
    if (!key.isEmpty()) action->setShortcut(key);
    QObject::connect(action, &QAction::triggered, context, std::move(run), Qt::QueuedConnection);
    return action;
}

// An editing item without a target: it goes to whatever has the keyboard
// focus, when that widget has the slot.
void editing(QMenu* menu, const QString& title, const QKeySequence& key, const char* slot) {
    QAction* action = menu->addAction(title);
    action->setShortcut(key);
    QObject::connect(action, &QAction::triggered, action, [slot] {
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
            QMetaObject::invokeMethod(focus, slot);
    });
}

// The lower-cased extension of a file URL's path, as the core reads it.
std::string extension(const QUrl& url) {
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return Text::lower(Names::pathExtension(Disk::last(path.toStdString())));
}

}  // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {
    MainWindow& main = MainWindow::shared();
    connect(&main, &MainWindow::created, this, [this, &main] { installMainMenu(main.window()); });
}

AppDelegate::~AppDelegate() {
    dropIntakes();
    Works::shared().onChange = nullptr;
    // The link goes before the item it points at.
    quelLink_.reset();
    quelItem_.reset();
}

void AppDelegate::setTerminate(std::function<void()> terminate) { terminate_ = std::move(terminate); }

// Launch ---------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching(bool startedForCall) {
    // 1. The main menu is the main window's menu bar: installMainMenu() runs
    //    as the window is made (connected in the constructor).

    // 2, 3. The tray item, shown at once, and its menu, filled each time it opens.
    statusItem_ = std::make_unique<StatusItem>();
    connect(statusItem_.get(), &StatusItem::menuNeedsUpdate, this, &AppDelegate::menuNeedsUpdate);
    statusItem_->show();

    // 4. The hub link: it listens for the hub's ready signal and makes its
    //    first attempt now.
    const QPointer<AppDelegate> self(this);
    // Files dropped on the hub's item or on the tray icon.
    const auto drop = [self](const QList<QUrl>& urls) {
        if (!self) return;
        MainWindow::shared().show();
        Works::shared().quick(urls, false);
    };
    quelItem_ = std::make_unique<TrayQuelItem>(*statusItem_);
    quelLink_ = std::make_unique<QuelLink>(
        *quelItem_, [] { return QuelLink::Status::forWork(Works::shared().job() != nullptr); }, drop,
        [self] {
            if (self) MainWindow::shared().show();
        });

    // 5. The icon and the tool tip are the item's own (StatusItem), and so is
    //    the drop target, where the tray lets the icon take drops.
    statusItem_->setOnDrop(drop);

    // 6. The Services are on the bus already: the process claimed its name
    //    before this handler, so a second launch is turned away first. Their
    //    calls wait in the event queue until this handler returns.

    // 7. The file manager's shortcut.
    FinderShortcut::shared().setOutlet({
        .quick = [](const QList<QUrl>& urls, bool background) { Works::shared().quick(urls, background); },
        .setMessage = [](const QString& text) { Works::shared().setMessage(text); },
        .showWindow = [] { MainWindow::shared().show(); },
    });
    FinderShortcut::shared().install();

    // 8. The queue's change hook: greyed while a job runs, and the hub told.
    Works::shared().onChange = [self] {
        if (!self) return;
        self->statusItem_->setGreyed(Works::shared().job() != nullptr);
        self->quelLink_->sendStatus();
    };
    // A job that documents started before this handler is shown at once.
    Works::shared().onChange();

    // 9. The first launch.
    if (startedForCall) {
        firstLaunchPending_ = true;
        QTimer::singleShot(callWaitMs, this, [this] { handled(); });
    } else {
        firstLaunch();
    }
}

void AppDelegate::firstLaunch() {
    if (Defaults::boolean(QString::fromLatin1(firstLaunchKey)).value_or(false)) return;
    Defaults::setBoolean(QString::fromLatin1(firstLaunchKey), true);
    if (!openedWithFiles_) MainWindow::shared().show();
}

void AppDelegate::handled() {
    if (!firstLaunchPending_) return;
    firstLaunchPending_ = false;
    firstLaunch();
}

// Menus ----------------------------------------------------------------------

void AppDelegate::installMainMenu(QMainWindow* window) {
    QMenuBar* bar = window->menuBar();
    bar->clear();
    const QString name = AppInfo::name();
    auto command = [this](QMenu* menu, const QString& title, const QKeySequence& key, Action action) {
        item(menu, title, key, this, [this, action] { choose(action); });
    };

    QMenu* app = bar->addMenu(name);
    item(app, name + QStringLiteral(" 종료"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, [this] { quit(); });

    QMenu* file = bar->addMenu(QStringLiteral("파일"));
    command(file, QStringLiteral("윈도우용으로 압축…"), QKeySequence(Qt::CTRL | Qt::Key_N), Action::pack);
    item(file, QStringLiteral("압축 옵션…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this, [this] { options(); });
    item(file, QStringLiteral("압축 파일 목록 보기…"), QKeySequence(Qt::CTRL | Qt::Key_O), this, [this] { preview(); });
    command(file, QStringLiteral("압축 풀기…"), QKeySequence(Qt::CTRL | Qt::Key_E), Action::unpack);
    file->addSeparator();
    item(file, QStringLiteral("창 닫기"), QKeySequence(Qt::CTRL | Qt::Key_W), window, [window] { window->close(); });

    QMenu* edit = bar->addMenu(QStringLiteral("편집"));
    editing(edit, QStringLiteral("실행 취소"), QKeySequence(Qt::CTRL | Qt::Key_Z), "undo");
    editing(edit, QStringLiteral("잘라내기"), QKeySequence(Qt::CTRL | Qt::Key_X), "cut");
    editing(edit, QStringLiteral("복사"), QKeySequence(Qt::CTRL | Qt::Key_C), "copy");
    // The window's own paste action (files as a quick action unless a sheet
    // is open), so Ctrl+V has one meaning.
    if (QAction* paste = MainWindow::shared().pasteAction()) edit->addAction(paste);
    editing(edit, QStringLiteral("모두 선택"), QKeySequence(Qt::CTRL | Qt::Key_A), "selectAll");

    QMenu* windows = bar->addMenu(QStringLiteral("윈도우"));
    item(windows, QStringLiteral("최소화"), QKeySequence(Qt::CTRL | Qt::Key_M), window,
         [window] { window->showMinimized(); });
}

void AppDelegate::menuNeedsUpdate(QMenu* menu) {
    menu->clear();
    const QString name = AppInfo::name();
    if (FinderShortcut::shared().conflict())
        item(menu, QStringLiteral("\u26A0\uFE0E Finder 단축키 바꾸기…"), {}, this, [this] { openWindow(); });
    item(menu, QStringLiteral("압축 파일 목록 보기…"), {}, this, [this] { preview(); });
    item(menu, QStringLiteral("암호·이름·위치를 정해 압축…"), {}, this, [this] { options(); });
    menu->addSeparator();
    for (const Action action : allActions)
        item(menu, title(action) + QStringLiteral("…"), {}, this, [this, action] { choose(action); });
    menu->addSeparator();
    item(menu, name + QStringLiteral(" 열기…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), this, [this] { openWindow(); });
    QAction* login = item(menu, QStringLiteral("로그인할 때 자동 실행"), {}, this, [this] { toggleLogin(); });
    login->setCheckable(true);
    login->setChecked(LoginItem::enabled());
    menu->addSeparator();
    item(menu, name + QStringLiteral(" 종료"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, [this] { quit(); });
}

QWidget* AppDelegate::window() const { return MainWindow::shared().window(); }

void AppDelegate::choose(Action action) {
    MainWindow::shared().show();
    if (const std::optional<QList<QUrl>> urls = ::choose(action, window()))
        Works::shared().start(action, *urls, Works::Options());
}

void AppDelegate::options() {
    MainWindow::shared().show();
    if (const std::optional<QList<QUrl>> urls = ::choose(Action::pack, window()))
        Works::shared().setSheet(WorkSheet::pack(*urls));
}

void AppDelegate::preview() {
    MainWindow::shared().show();
    openArchive(Works::shared(), window());
}

void AppDelegate::openWindow() { MainWindow::shared().show(); }

void AppDelegate::toggleLogin() { Works::shared().setLaunchAtLogin(!LoginItem::enabled()); }

// Documents and a launch again ------------------------------------------------

void AppDelegate::openUrls(const QList<QUrl>& urls) {
    openedWithFiles_ = true;
    QList<QUrl> archives;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && QuickAction::formats().contains(extension(url))) archives << url;
    if (archives.isEmpty()) return;
    MainWindow::shared().show();
    Works::shared().start(Action::unpack, archives, Works::Options());
}

void AppDelegate::reopen() { MainWindow::shared().show(); }

void AppDelegate::activate() {
    // The Activate that made the bus start this process is its launch, not a
    // launch again: only the first-launch step may bring up the window.
    if (firstLaunchPending_) return;
    reopen();
}

void AppDelegate::open(const QStringList& uris) { openUrls(files(uris)); }

// Quitting -------------------------------------------------------------------

AppDelegate::Termination AppDelegate::shouldTerminate() {
    if (stopping_) return Termination::later;
    if (!Works::shared().job()) return Termination::now;
    if (asking_) return Termination::cancel;
    asking_ = true;
    const QuitAlert::Answer answer = QuitAlert::ask(window());
    asking_ = false;
    // A signal may have taken the stopping path while the question was open.
    if (stopping_) return Termination::later;
    if (answer == QuitAlert::Answer::keepWorking) return Termination::cancel;
    if (!Works::shared().job()) return Termination::now;
    stopping_ = true;
    Works::shared().stopAll([this] { terminate(); });
    return Termination::later;
}

void AppDelegate::quit() {
    if (shouldTerminate() == Termination::now) terminate();
}

void AppDelegate::stop() {
    if (stopping_) return;
    stopping_ = true;
    dropIntakes();
    if (!Works::shared().job()) {
        terminate();
        return;
    }
    Works::shared().stopAll([this] { terminate(); });
    // A prompt or a panel left open would hold the job's end (a password
    // prompt) or the way out; nobody is there to answer them.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
}

void AppDelegate::finishWork() {
    if (!Works::shared().job()) return;
    bool stopped = false;
    Works::shared().stopAll([&stopped] { stopped = true; });
    QEventLoop loop;
    while (!stopped) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

void AppDelegate::terminate() {
    if (terminate_) {
        terminate_();
        return;
    }
    // exit() rather than quit(): it leaves every event loop at once (a modal
    // panel's too) and asks no window whether it may close.
    QCoreApplication::exit(0);
}
