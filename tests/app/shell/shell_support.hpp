// What the shell's tests stand on: the built Poclet in a tree of the
// installed shape (bin/Poclet beside libexec/poclet/poclet-engine), whose
// engine is the real one behind a script that can hold its answer; one Xvfb
// display with openbox and a tray for the whole program; and for each test a
// session of its own: fresh settings, a private bus on which that Poclet is
// activatable as com.qmor.Poclet (so the first call starts it, as on a
// desktop), and the fake file manager. The tests see the application only
// from outside: over the bus, through X, and in the files it makes.
#pragma once

#include "support/app_support.hpp"
#include "support/desktop.hpp"
#include "support/file_manager.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace shelltest {

using apptest::archive;
using apptest::waitFor;
using apptest::workingNames;
using testsupport::exists;
using testsupport::make_dirs;
using testsupport::TempDir;
using testsupport::write_file;

// The built program, copied into a tree of the installed shape, so it finds
// the engine (a script around the real one) where the installed one does.
class Installed {
public:
    static const Installed& get();

    std::string poclet() const { return dir_ / "bin/Poclet"; }

    // From now on, an engine run that writes entries (an extraction) is held
    // once its work is done, until release(): the files are in place and the
    // job still runs.
    void hold() const;
    bool waitHeld(int ms = 60000) const;
    void release() const;
    // Nothing held, nothing released.
    void reset() const;

private:
    Installed();
    TempDir dir_;
};

// The program's display: Xvfb with openbox and trayer, made on first use.
const testsupport::XServer& display();

// The file:// URI of a path.
QString uri(const std::string& path);
QStringList uris(const std::vector<std::string>& paths);

// One test's desktop session. The application it starts (through the bus or
// launch()) is stopped when it goes.
class Session {
public:
    // `exec` is what the bus starts for com.qmor.Poclet; by default the
    // built program in its installed shape.
    explicit Session(const std::string& exec = Installed::get().poclet());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ok() const { return bus_ && bus_->ok(); }
    const std::string& config() const { return config_; }
    // A folder for the test's files.
    std::string files() const { return dir_ / "files"; }
    apptest::FakeFileManager& fileManager() const { return *fileManager_; }

    // A call to /com/qmor/Poclet on com.qmor.Poclet (which starts the
    // application when nobody serves the name).
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args) const;
    // A Service: its reply text, or "error: <name>" for an error reply.
    QString service(const QString& method, const QStringList& uris) const;
    QString performService(const QString& title, const QStringList& uris) const;
    // org.freedesktop.Application.Open, without waiting for the answer's effects.
    QString open(const QStringList& uris) const;
    // A call with no effect (Preview of nothing, refused) whose answer says
    // the application's event loop has run past everything it was sent before.
    bool sync() const;

    // The name has an owner now / within `ms`.
    bool running() const;
    bool waitRunning(int ms = 60000) const;
    // The process that owns the name; -1 when none.
    pid_t pid() const;
    // Ends the application as the session would (SIGTERM) and waits until it
    // has gone; answers whether it went on its own.
    bool stopApplication(int ms = 60000);

    // Poclet started directly, as a launcher or a terminal starts it.
    testsupport::Child launch(const std::vector<std::string>& args) const;

    // "didFirstLaunch" as the settings file holds it; nothing when absent.
    std::optional<std::string> stored(const std::string& key) const;

private:
    TempDir dir_;
    std::string config_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::unique_ptr<testsupport::SessionBus> bus_;
    std::unique_ptr<apptest::FakeFileManager> fileManager_;
    QString connection_;
};

// X windows of the application (WM_CLASS "Poclet"), all or only those shown.
std::vector<std::string> windows(bool shownOnly);
// One property of a window as xprop prints it (UTF-8).
std::string property(const std::string& window, const std::string& name);
// The window's title (_NET_WM_NAME).
std::string title(const std::string& window);
bool shown(const std::string& window);

// The main window: the one titled with the application's name. Empty when
// it was never made (it is made the first time it is shown).
std::string mainWindow();
// Dialogs shown over the main window (transient for it).
std::vector<std::string> dialogs();
// The tray icon's window: the application's window inside the tray's.
std::string trayIcon();
// Windows of the application shown without a window manager's frame
// (override-redirect: menus), by their ids; the tray icon, embedded in the
// tray, is not one of them.
std::vector<std::string> popups();

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;  // on the screen
};
Geometry geometry(const std::string& window);
// Brings the window to the front and types `keys` (xdotool's names) into it.
void press(const std::string& window, const std::string& keys);
// Types into whatever has the keyboard now (an open menu grabs it).
void type(const std::string& keys);
// A click of the first button at a point of the window; never so soon after
// the last one at that spot that the two make a double click.
void click(const std::string& window, int x, int y);

// A window of the file manager's class in front, and another client holding
// Control+Super+Z: the application started now cannot register its
// shortcut, which is a real conflict.
class HeldCombination {
public:
    HeldCombination();
    bool ok() const { return ok_; }

private:
    TempDir dir_;
    testsupport::Child window_;
    testsupport::Child other_;
    bool ok_ = false;
};

// The whole screen (or only the part given) as a PNG in the tests'
// screenshot folder; answers the path.
std::string screenshot(const std::string& name, const std::optional<Geometry>& part = std::nullopt);
// The spread between the brightest and the darkest grey level (0 to 1) of a
// window's picture: the icon's contrast with its dark edge.
double contrast(const std::string& window);
// The mean colour saturation (0 to 1) of a window's picture: the mark and
// the tray are greys, the highlight is the accent colour.
double saturation(const std::string& window);
// The tray: trayer's panel.
std::string tray();

// A drag with the first button, as a hand makes it: pressed at (x, y) on the
// screen, moved over `target` in steps, held there while `over` runs, and let
// go there, or first moved back to where it began when `away`.
void drag(int x, int y, const std::string& target, const std::function<void()>& over, bool away = false);

// The real file manager (Nautilus) on the program's display, in one window
// on `folder`, with a home and settings of its own.
class FileManagerWindow {
public:
    explicit FileManagerWindow(const std::string& folder);
    bool ok() const { return !window_.empty(); }
    // Brings the window to the front and selects everything in its view;
    // answers the middle of the selection's box on the screen (found by its
    // accent colour, the one saturated thing in the window), none when
    // nothing showed selected.
    std::optional<std::pair<int, int>> selectAll() const;

private:
    TempDir home_;
    testsupport::Child nautilus_;
    std::string window_;
};

// The tests' drag source (drag_source.cpp): a window of its own that drags
// `uris`, offering copy and move, when pressed.
class DragSource {
public:
    explicit DragSource(const QStringList& uris);
    bool ok() const { return !window_.empty(); }
    // drag() from the middle of the source's window.
    void dragTo(const std::string& target, const std::function<void()>& over, bool away = false) const;
    // What the drag came to: "copy" or "move" when a target took it, "none"
    // when nobody did; empty when it had not ended within the bound.
    std::string result(int ms = 30000) const;

private:
    TempDir dir_;
    testsupport::Child child_;
    std::string window_;
};


}  // namespace shelltest
