// The application's shell: the launch sequence (main menu, tray item and its
// menu, hub link, Services, the file manager's shortcut, the queue's change
// hook, the first-launch window), the menus' actions, documents opened with
// the application, a launch again, the Services, and quitting without losing
// anything. One instance lives as long as the process; everything here runs
// on the main thread.
#pragma once

#include "model/Works.hpp"
#include "platform/ApplicationBus.hpp"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QMainWindow;
class QMenu;
class QuelItem;
class QuelLink;
class StatusItem;

class AppDelegate : public QObject, public ApplicationBus::Receiver {
    Q_OBJECT

public:
    // The main menu rides on the main window's menu bar, so from here on any
    // window made (also for documents that come before the launch handler)
    // gets it.
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch handler, once. `startedForCall`: the bus started this
    // process for a call, so the first-launch step waits until that call has
    // been handled (with files, it then shows nothing).
    void applicationDidFinishLaunching(bool startedForCall);

    // Documents opened with the application: archives of the five kinds are
    // unpacked; anything else is ignored.
    void openUrls(const QList<QUrl>& urls);
    // The user launched the application again.
    void reopen();

    enum class Termination { now, cancel, later };
    // Asks while a job runs; "그만두고 종료" stops the work and answers later,
    // the termination then following once the job has stopped.
    Termination shouldTerminate();
    // The quit items: shouldTerminate(), and out at once when it says now.
    void quit();
    // SIGTERM and the end of the session: the same stopping path without the
    // question (open dialogs are dismissed so nothing waits on the user).
    void stop();
    // The last step before the process leaves its event loop for good: a job
    // still running is stopped and waited for, so its work files go.
    void finishWork();
    // How the process leaves (QCoreApplication::exit(0) unless replaced).
    void setTerminate(std::function<void()> terminate);

    // The Services. Each answers its refusal, "" when it took the work,
    // through `answer`. The unpacking ones take a long list of files a slice
    // per turn of the event loop (the extract Services answer once they have
    // looked at all of them), so the window keeps drawing while thousands of
    // archives are queued; a call that comes meanwhile waits its turn.
    void packService(const QStringList& uris, const Answer& answer);
    void renameService(const QStringList& uris, const Answer& answer);
    void unpackService(const QStringList& uris, const Answer& answer);
    void unpackHereService(const QStringList& uris, const Answer& answer);
    void unpackFolderService(const QStringList& uris, const Answer& answer);
    void protectedPackService(const QStringList& uris, const Answer& answer);
    void previewService(const QStringList& uris, const Answer& answer);
    // The file:// URIs of absolute local paths, in order, as URLs; anything
    // else (other schemes, relative or remote paths, a NUL byte) is left out.
    static QList<QUrl> files(const QStringList& uris);

    // ApplicationBus::Receiver.
    void activate() override;
    void open(const QStringList& uris) override;
    void service(ApplicationBus::Service service, const QStringList& uris, Answer answer) override;
    bool performService(const QString& title, const QStringList& uris, Answer answer) override;
    void handled() override;

    // The main menu on `window`'s menu bar (four menus).
    void installMainMenu(QMainWindow* window);
    // The tray menu's items, rebuilt on every opening.
    void menuNeedsUpdate(QMenu* menu);

    StatusItem* statusItem() const { return statusItem_.get(); }
    QuelLink* quelLink() const { return quelLink_.get(); }
    bool openedWithFiles() const { return openedWithFiles_; }

private:
    // The menu actions.
    void choose(Action action);
    void options();
    void preview();
    void openWindow();
    void toggleLogin();

    QString start(Action action, const QStringList& uris);
    // The files of one unpacking Service call on their way into the queue.
    struct Intake {
        QStringList uris;
        Works::Options options;
        bool check = false;    // the extract Services: only what the quick action unpacks
        Answer answer;         // empty once answered
        qsizetype looked = 0;  // the URIs looked at so far
        QList<QUrl> urls;      // the file URLs among them
        qsizetype queued = 0;  // the URLs handed to the queue so far
    };
    void take(std::unique_ptr<Intake> intake);
    // The extract Services, differing only in the placement.
    void extract(Unpacker::Placement placement, const QStringList& uris, const Answer& answer);
    void takeSlice();
    void dropIntakes();
    void firstLaunch();
    void terminate();
    QWidget* window() const;

    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<QuelItem> quelItem_;
    std::unique_ptr<QuelLink> quelLink_;
    std::deque<std::unique_ptr<Intake>> intakes_;  // the Services' files on their way in
    bool sliceDue_ = false;
    bool openedWithFiles_ = false;
    bool firstLaunchPending_ = false;
    bool asking_ = false;    // the quit question is open
    bool stopping_ = false;  // on the way out; no second question
    std::function<void()> terminate_;
};
