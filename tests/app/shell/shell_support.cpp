// A session sets its folders in the environment before it makes its bus, so
// the bus daemon (and every process it starts, the application first of all)
// has them; it puts the environment back when it goes. X is asked with the
// standard tools (xdotool, xprop, xwininfo, import), the way a user's eyes
// would see it, never through the application.
#include "shell_support.hpp"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace shelltest {

using testsupport::run;
using testsupport::RunOptions;

namespace {

constexpr const char* kName = "com.qmor.Poclet";
// The freedesktop application interface derives the object path from the bus name, dots turned
// into slashes, so the two constants change together.
constexpr const char* kPath = "/com/qmor/Poclet";

// xprop and friends print UTF-8 only in a UTF-8 locale.
RunOptions utf8() {
    RunOptions options;
    options.env = {"LC_ALL=C.UTF-8"};
    return options;
}

// Blank lines are dropped, so a tool that prints nothing gives an empty vector and not one empty
// entry.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gone, or a zombie its parent has not reaped yet.
bool ended(pid_t pid) {
    const std::string file = "/proc/" + std::to_string(pid) + "/stat";
    if (!exists(file)) return true;
    std::string stat;
    try {
        stat = testsupport::read_file(file);
    } catch (const std::runtime_error&) {
        // The process can vanish between the check and the read, which also means it has ended.
        return true;
    }
    // The state letter follows the command name, which stands in parentheses and may itself hold
    // spaces or a ')'. Searching from the right copes with that: in "42 (a) b) Z 1" the last ')'
    // is the one before " Z", and two places on is the state.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

// The installed shape ----------------------------------------------------------

Installed::Installed() {
    make_dirs(dir_ / "bin");
    make_dirs(dir_ / "libexec/poclet");
    std::filesystem::copy_file(POCLET_BINARY, poclet());
    std::filesystem::permissions(poclet(), std::filesystem::perms::owner_all);
    const std::string engine = dir_ / "libexec/poclet/poclet-engine";
    // The wrapper sits where the program looks for its engine. The real engine finishes before
    // 'hold' is looked at, so once 'held' exists the extracted files are written but the program
    // still has no answer. Each run keeps its answer in a temporary file of its own, so runs at
    // the same time do not mix, and the real exit status is passed on. A request counts as an
    // extraction when it contains the quoted word "output".
    write_file(engine,
               "#!/bin/sh\n"
               "# The real engine; while 'hold' exists, a run that extracts waits for\n"
               "# 'release' once its work is done.\n"
               "dir='" + dir_.path() + "'\n"
               "request=$(cat)\n"
               "answer=$(mktemp \"$dir/answer.XXXXXX\")\n"
               "printf '%s' \"$request\" | '" POCLET_ENGINE "' > \"$answer\"\n"
               "status=$?\n"
               "if [ -e \"$dir/hold\" ]; then\n"
               "  case \"$request\" in *'\"output\"'*)\n"
               "    touch \"$dir/held\"\n"
               "    while [ ! -e \"$dir/release\" ]; do sleep 0.02; done ;;\n"
               "  esac\n"
               "fi\n"
               "cat \"$answer\"\n"
               "rm -f \"$answer\"\n"
               "exit $status\n");
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
}

// One copy serves the whole test process, made at first use. Its marker files are therefore shared
// between sessions, which is why a new session resets them.
const Installed& Installed::get() {
    static const Installed installed;
    return installed;
}

// The wrapper looks for this file after the engine's work, so it must exist before the run to be
// held gets that far.
void Installed::hold() const { write_file(dir_ / "hold", ""); }

bool Installed::waitHeld(int ms) const {
    return waitFor([this] { return exists(dir_ / "held"); }, ms);
}

void Installed::release() const { write_file(dir_ / "release", ""); }

void Installed::reset() const {
    // Any leftover would spoil the next test: 'hold' stops a run nobody releases, 'held' makes
    // waitHeld return at once, and 'release' lets a held run straight through.
    for (const char* name : {"hold", "held", "release"}) std::filesystem::remove(dir_ / name);
}

// The server starts at the first call and is shared by the tests of this process; whether it came
// up has to be asked with ok().
const testsupport::XServer& display() {
    static const testsupport::XServer server(testsupport::XServer::Options{.tray = true});
    return server;
}

QString uri(const std::string& path) {
    return QString::fromLatin1(QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded());
}

QStringList uris(const std::vector<std::string>& paths) {
    QStringList out;
    for (const std::string& path : paths) out << uri(path);
    return out;
}

// The session ---------------------------------------------------------------

Session::Session(const std::string& exec) : config_(dir_ / "config") {
    // The tests run on the offscreen platform; the application they start
    // must not.
    unsetenv("QT_QPA_PLATFORM");
    // Leaving here keeps bus_ null, which the destructor checks before it asks the bus anything.
    if (!display().ok()) return;
    Installed::get().reset();
    make_dirs(config_);
    make_dirs(files());
    make_dirs(dir_ / "home");
    const std::string runtime = dir_ / "run";
    make_dirs(runtime);
    // The runtime folder has to belong to its owner alone, or programs may refuse to use it.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"XDG_CONFIG_HOME", config_}, {"XDG_RUNTIME_DIR", runtime}, {"HOME", dir_ / "home"}}) {
        const char* was = getenv(name.c_str());
        // A variable that was not set is kept as nullopt, so the destructor unsets it again and
        // does not leave it set to an empty text.
        saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    bus_ = std::make_unique<testsupport::SessionBus>();
    if (!bus_->ok()) return;
    // With the service registered, the first call to the name makes the bus start the application
    // from `exec`.
    bus_->addService(kName, exec);
    fileManager_ = std::make_unique<apptest::FakeFileManager>(*bus_);
    static int sessions = 0;
    // Qt keeps bus connections by name and hands back an existing one for a known name, so every
    // session takes a new number: shell-session-1, then shell-session-2.
    connection_ = QStringLiteral("shell-session-%1").arg(++sessions);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), connection_);
    // The bus reads the two service files now, not on a file notice of its
    // own some time after the first call.
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
}

// The order matters. The application is stopped while the bus still runs, because its process id
// is asked from the bus; the connection and the file manager go before the bus they use; the
// environment comes back last.
Session::~Session() {
    if (bus_ && bus_->ok()) {
        stopApplication();
        QDBusConnection::disconnectFromBus(connection_);
    }
    Installed::get().release();  // a held engine must not outlive its test
    fileManager_.reset();
    bus_.reset();
    for (const auto& [name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
}

// The call blocks without running the test's event loop, so nothing that needs that loop happens
// in this process until the reply or the timeout. If the application is not running, the bus
// starts it first.
QDBusMessage Session::call(const QString& interface, const QString& method, const QVariantList& args) const {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(kName), QString::fromLatin1(kPath), interface, method);
    message.setArguments(args);
    // Long enough for the bus to start a sanitizer build of the application.
    return QDBusConnection(connection_).call(message, QDBus::Block, 120000);
}

namespace {
// Success and failure share one string: a failed call gives "error: " and the D-Bus error name, a
// reply without arguments gives an empty string.
QString answer(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage) return QStringLiteral("error: ") + reply.errorName();
    return reply.arguments().value(0).toString();
}
}  // namespace

QString Session::service(const QString& method, const QStringList& uris) const {
    return answer(call(QStringLiteral("com.qmor.Poclet.Services"), method, {uris}));
}

QString Session::performService(const QString& title, const QStringList& uris) const {
    return answer(call(QStringLiteral("com.qmor.Poclet.Services"), QStringLiteral("PerformService"), {title, uris}));
}

QString Session::open(const QStringList& uris) const {
    // Open takes a map of platform data after the URIs; it is empty here but has to be sent for
    // the signature to match.
    return answer(call(QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"), {uris, QVariantMap()}));
}

bool Session::sync() const {
    // Preview without a file is refused with exactly this sentence, so getting it back shows that
    // the application is up and answers calls. Like any call, it starts the application when it is
    // not running.
    return service(QStringLiteral("Preview"), {}) == QStringLiteral("목록을 볼 압축 파일 한 개만 선택하십시오.");
}

bool Session::running() const {
    // This asks the bus and not the application, so unlike a call it does not start it.
    const QDBusReply<bool> reply =
        QDBusConnection(connection_).interface()->isServiceRegistered(QString::fromLatin1(kName));
    return reply.isValid() && reply.value();
}

bool Session::waitRunning(int ms) const {
    return waitFor([this] { return running(); }, ms);
}

pid_t Session::pid() const {
    const QDBusReply<uint> reply = QDBusConnection(connection_).interface()->servicePid(QString::fromLatin1(kName));
    // When nobody owns the name the reply is an error, and the answer is -1.
    return reply.isValid() ? pid_t(reply.value()) : -1;
}

bool Session::stopApplication(int ms) {
    const pid_t owner = pid();
    // This check also guards the signals below: kill() with 0 or -1 would reach a whole group of
    // processes, the test among them.
    if (owner <= 0) return true;
    ::kill(owner, SIGTERM);
    // True means that the application ended on SIGTERM within the time, or was not running at all.
    // One that had to be killed gives false, even though it is gone afterwards.
    if (waitFor([owner] { return ended(owner); }, ms)) return true;
    ::kill(owner, SIGKILL);
    waitFor([owner] { return ended(owner); }, 10000);
    return false;
}

testsupport::Child Session::launch(const std::vector<std::string>& args) const {
    // The first element is the program itself, as argv[0]; the caller's arguments follow it.
    std::vector<std::string> argv{Installed::get().poclet()};
    argv.reserve(args.size() + 1);
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Child(argv);
}

std::optional<std::string> Session::stored(const std::string& key) const {
    // The settings are read from the application's own file under the session's config folder, so
    // a test sees what was really written. A missing key gives nullopt, while a key stored empty
    // gives an empty string.
    const QSettings settings(QString::fromStdString(config_ + "/qmor/Poclet.conf"), QSettings::IniFormat);
    const QVariant value = settings.value(QString::fromStdString(key));
    if (!value.isValid()) return std::nullopt;
    return value.toString().toStdString();
}

// X --------------------------------------------------------------------------

std::vector<std::string> windows(bool shownOnly) {
    std::vector<std::string> args{"xdotool", "search"};
    if (shownOnly) args.push_back("--onlyvisible");
    // The pattern is anchored because xdotool matches a regular expression anywhere in the class.
    // The ids come back in decimal.
    args.insert(args.end(), {"--class", "^Poclet$"});
    return lines(run(args).out);
}

std::string property(const std::string& window, const std::string& name) {
    return run({"xprop", "-id", window, name}, utf8()).out;
}

std::string title(const std::string& window) {
    const std::string text = property(window, "_NET_WM_NAME");
    // xprop prints the title as NAME(TYPE) = "text". Taking the first and the last quote keeps
    // quotes inside the title, and a window without the property has none, so its title is empty.
    const auto first = text.find('"'), last = text.rfind('"');
    if (first == std::string::npos || last <= first) return {};
    return text.substr(first + 1, last - first - 1);
}

bool shown(const std::string& window) {
    // IsViewable needs the window and its ancestors to be mapped; a mapped window inside an
    // unmapped parent does not count as shown.
    return contains(run({"xwininfo", "-id", window}).out, "Map State: IsViewable");
}

// Hidden windows are searched too, so a main window that was closed to the tray can still be
// found; ask shown() whether it is visible. The title alone does not decide, so dialogs and
// windows of an override type are passed over.
std::string mainWindow() {
    // The tray's icon is a window of the application too, and as every
    // window without a title of its own it is titled with the name.
    for (const std::string& window : windows(false))
        if (const std::string type = property(window, "_NET_WM_WINDOW_TYPE");
            title(window) == "꾸담" && !contains(type, "DIALOG") && !contains(type, "OVERRIDE"))
            return window;
    return {};
}

std::vector<std::string> dialogs() {
    std::vector<std::string> out;
    for (const std::string& window : windows(true))
        if (contains(property(window, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG")) out.push_back(window);
    return out;
}

std::string trayIcon() {
    // The icon is the application's window inside the tray's.
    for (const std::string& tray : lines(run({"xdotool", "search", "--class", "^trayer$"}).out))
        for (const std::string& line : lines(run({"xwininfo", "-tree", "-id", tray}).out))
            if (contains(line, "(\"Poclet\" \"Poclet\")")) {
                std::istringstream in(line);
                std::string id;
                in >> id;
                // xwininfo prints ids in hexadecimal and xdotool in decimal. Converting lets
                // popups() compare this id with those from windows(): "0x1400007" becomes
                // "20971527".
                return std::to_string(std::stoul(id, nullptr, 16));
            }
    return {};
}

std::vector<std::string> popups() {
    const std::string icon = trayIcon();
    std::vector<std::string> out;
    // Menus and the like bypass the window manager, which X marks as override redirect. The tray
    // icon is left out by its id.
    for (const std::string& window : windows(true))
        if (window != icon && contains(run({"xwininfo", "-id", window}).out, "Override Redirect State: yes"))
            out.push_back(window);
    return out;
}

std::string screenshot(const std::string& name, const std::optional<Geometry>& part) {
    const std::string path = std::string(POCLET_SHOTS_DIR) + "/" + name;
    make_dirs(POCLET_SHOTS_DIR);
    std::vector<std::string> args{"import", "-window", "root"};
    // The crop is written as WxH+X+Y, so 300 by 200 at 10,20 gives "300x200+10+20"; +repage drops
    // the offset the crop would leave in the picture.
    if (part)
        args.insert(args.end(), {"-crop", std::to_string(part->width) + "x" + std::to_string(part->height) + "+" +
                                              std::to_string(part->x) + "+" + std::to_string(part->y),
                                 "+repage"});
    args.push_back(path);
    run(args);
    return path;
}

double contrast(const std::string& window) {
    const TempDir dir;
    const std::string picture = dir / "window.png";
    run({"import", "-window", window, picture});
    // The result is the gap between the lightest and darkest gray: 0 for a window of one flat
    // colour, 1 when it has both black and white. When convert prints nothing the answer is -1,
    // which no picture gives.
    const std::string level =
        run({"convert", picture, "-colorspace", "Gray", "-format", "%[fx:maxima-minima]", "info:"}).out;
    return level.empty() ? -1 : std::atof(level.c_str());
}

double saturation(const std::string& window) {
    const TempDir dir;
    const std::string picture = dir / "window.png";
    run({"import", "-window", window, picture});
    // After the change to HSL the second channel, still called G, holds the saturation. Its mean
    // runs from 0 for a purely gray window to 1, with -1 when nothing could be measured.
    const std::string level =
        run({"convert", picture, "-colorspace", "HSL", "-channel", "G", "-separate", "+channel", "-format",
             "%[fx:mean]", "info:"})
            .out;
    return level.empty() ? -1 : std::atof(level.c_str());
}

std::string tray() {
    // trayer's panel, the widest of its windows (each icon sits in a small one of its own).
    std::string panel;
    int widest = 0;
    for (const std::string& window : lines(run({"xdotool", "search", "--onlyvisible", "--class", "^trayer$"}).out))
        if (const int width = geometry(window).width; width > widest) {
            widest = width;
            panel = window;
        }
    return panel;
}

void drag(int x, int y, const std::string& target, const std::function<void()>& over, bool away) {
    const Geometry to = geometry(target);
    const int toX = to.x + to.width / 2, toY = to.y + to.height / 2;
    // Small steps with a pause between, so each one reaches the source and
    // the target as motion of its own, as a hand's would.
    auto moves = [](int fromX, int fromY, int toX, int toY) {
        std::vector<std::string> args{"xdotool"};
        constexpr int steps = 12;
        // Multiplying before dividing keeps the steps even and lands the last one exactly on the
        // target: from 100 to 220 the pointer passes 110, 120 and so on to 220. The whole path is
        // one xdotool run of at least 0.6 seconds.
        for (int i = 1; i <= steps; ++i)
            args.insert(args.end(), {"mousemove", std::to_string(fromX + (toX - fromX) * i / steps),
                                     std::to_string(fromY + (toY - fromY) * i / steps), "sleep", "0.05"});
        run(args);
    };
    // The button stays down after this run of xdotool ends, until the mouseup at the bottom.
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1", "mousedown", "1"});
    moves(x, y, toX, toY);
    // The callback runs with the button still held over the target, so it can look at the drag but
    // must not click.
    if (over) over();
    // Going back first makes the release happen where the drag began and not on the target.
    if (away) moves(toX, toY, x, y);
    run({"xdotool", "mouseup", "1"});
}

FileManagerWindow::FileManagerWindow(const std::string& folder) {
    const std::string runtime = home_ / "run";
    make_dirs(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // Settings in memory, and none of the desktop's other services
    // (accessibility, virtual file systems, volume monitors).
    nautilus_ = testsupport::Child(
        {"nautilus", "--new-window", folder},
        {"HOME=" + home_.path(), "XDG_CONFIG_HOME=" + (home_ / ".config"), "XDG_DATA_HOME=" + (home_ / ".local/share"),
         "XDG_CACHE_HOME=" + (home_ / ".cache"), "XDG_RUNTIME_DIR=" + runtime, "GSETTINGS_BACKEND=memory",
         "GTK_A11Y=none", "GIO_USE_VFS=local", "GIO_USE_VOLUME_MONITOR=unix"});
    // If no window shows within a minute, window_ stays empty.
    waitFor(
        [&] {
            const std::vector<std::string> found =
                lines(run({"xdotool", "search", "--onlyvisible", "--class", "^org.gnome.Nautilus$"}).out);
            if (!found.empty()) window_ = found[0];
            return !window_.empty();
        },
        60000);
}

std::optional<std::pair<int, int>> FileManagerWindow::selectAll() const {
    // The click and Ctrl+A are sent to whatever lies on top and has the focus, so the window has
    // to be in front.
    if (!testsupport::bringToFront(window_)) return std::nullopt;
    std::optional<std::pair<int, int>> middle;
    // The view fills in after the window shows, so try again until it has.
    waitFor(
        [&] {
            const Geometry g = geometry(window_);
            // The lower right of the view is empty: the items start at the top left.
            click(window_, g.width * 3 / 4, g.height * 3 / 4);
            type("ctrl+a");
            const TempDir dir;
            const std::string picture = dir / "window.png";
            run({"import", "-window", window_, picture});
            // The bounding box of the saturated pixels: "WxH+X+Y".
            const std::string box = run({"convert", picture, "-colorspace", "HSL", "-channel", "G", "-separate",
                                         "+channel", "-threshold", "40%", "-format", "%@", "info:"})
                                        .out;
            int width = 0, height = 0, x = 0, y = 0;
            // Selected items are drawn in a strong colour, so their box marks the selection. A box
            // under 16 pixels or at least half as wide as the window is taken as something else,
            // and the next round tries again.
            if (std::sscanf(box.c_str(), "%dx%d+%d+%d", &width, &height, &x, &y) != 4 || width < 16 || height < 16 ||
                width >= g.width / 2)
                return false;
            // The box is relative to the window, the result to the screen: a window at 100,50 with
            // the box 200x120+40+90 gives 240,200.
            middle = std::pair(g.x + x + width / 2, g.y + y + height / 2);
            return true;
        },
        30000);
    return middle;
}

DragSource::DragSource(const QStringList& uris) {
    std::vector<std::string> argv{DRAG_SOURCE};
    for (const QString& uri : uris) argv.push_back(uri.toStdString());
    child_ = testsupport::Child::logging(argv, dir_ / "log");
    // The source prints its id in decimal after "window ", seven characters that are cut off
    // below. window_ is set only once X shows the window, and stays empty when the program fails
    // to start.
    const std::string line = testsupport::firstLine(dir_ / "log", 30000);
    if (!line.starts_with("window ")) return;
    const std::string window = line.substr(7);
    if (waitFor([&] { return shown(window); })) window_ = window;
}

void DragSource::dragTo(const std::string& target, const std::function<void()>& over, bool away) const {
    // Nothing of another window may lie where the press goes.
    if (!testsupport::bringToFront(window_)) ADD_FAILURE() << "the drag source did not come to the front";
    // The source starts its drag on a left press anywhere in its window, so the middle will do.
    const Geometry g = geometry(window_);
    drag(g.x + g.width / 2, g.y + g.height / 2, target, over, away);
}

std::string DragSource::result(int ms) const {
    std::string out;
    waitFor(
        [&] {
            // The whole log is read again each round and the last matching line counts: "dropped
            // copy" gives "copy". An empty result means that the drag was not over in time.
            for (const std::string& line : lines(testsupport::read_file(dir_ / "log")))
                if (line.starts_with("dropped ")) out = line.substr(8);
            return !out.empty();
        },
        ms);
    return out;
}

Geometry geometry(const std::string& window) {
    Geometry g;
    for (const std::string& line : lines(run({"xwininfo", "-id", window}).out)) {
        // atoi skips the spaces after the key, so "Width: 640" gives 640. The search minds
        // capitals, which keeps the "Border width:" line from being taken for the width.
        auto value = [&line](const char* key) -> std::optional<int> {
            const auto at = line.find(key);
            if (at == std::string::npos) return std::nullopt;
            return std::atoi(line.c_str() + at + std::strlen(key));
        };
        // The absolute corner is counted from the screen's, as xdotool's mousemove expects, and
        // not from a parent window.
        if (auto v = value("Absolute upper-left X:")) g.x = *v;
        if (auto v = value("Absolute upper-left Y:")) g.y = *v;
        if (auto v = value("Width:")) g.width = *v;
        if (auto v = value("Height:")) g.height = *v;
    }
    return g;
}

void press(const std::string& window, const std::string& keys) {
    // xdotool sends the keys to the focused window and not to an id. A failure here is recorded
    // without ending the test, and the keys are still sent.
    if (!testsupport::bringToFront(window))
        ADD_FAILURE() << "window " << window << " did not come to the front; the active window is "
                      << run({"xdotool", "getactivewindow"}).out << ", the focus is on "
                      << run({"xdotool", "getwindowfocus"}).out;
    type(keys);
}

void type(const std::string& keys) {
    std::vector<std::string> args{"xdotool", "key", "--delay", "60"};
    std::istringstream in(keys);
    // Spaces separate key presses, while a plus joins one combination: "ctrl+a Return" is two
    // presses.
    for (std::string key; in >> key;) args.push_back(key);
    run(args);
}

void click(const std::string& window, int x, int y) {
    // A press within Qt's double-click interval (400 ms) of the last one at
    // the same spot makes a double click, which the tray icon takes for no
    // click at all: a click there waits until the last is a second old.
    static std::chrono::steady_clock::time_point last;
    // This starts far off the screen so that the first click does not wait.
    static std::pair<int, int> lastAt{-1000, -1000};
    const Geometry g = geometry(window);
    const std::pair<int, int> at{g.x + x, g.y + y};
    // Near means less than 10 pixels away in both directions: after a click at 500,300 one at
    // 505,300 waits, one at 510,300 does not.
    if (std::abs(at.first - lastAt.first) < 10 && std::abs(at.second - lastAt.second) < 10)
        std::this_thread::sleep_until(last + std::chrono::seconds(1));
    run({"xdotool", "mousemove", std::to_string(at.first), std::to_string(at.second), "click", "1"});
    // The time is taken after xdotool has returned, so the second is counted from the finished
    // click.
    last = std::chrono::steady_clock::now();
    lastAt = at;
}

HeldCombination::HeldCombination() {
    // Each step waits for the line its helper prints before the next begins: first the window is
    // up, then the grab is reported, and only then is the window brought to the front. ok_ takes
    // the result of that last step, so it is reached only when the two before it worked.
    window_ = testsupport::Child::logging({X_STAND_IN, "window", "org.gnome.Nautilus"}, dir_ / "window");
    const std::string mapped = testsupport::firstLine(dir_ / "window");
    if (!mapped.starts_with("window ")) return;
    other_ = testsupport::Child::logging({X_STAND_IN, "grab", "z"}, dir_ / "other");
    if (testsupport::firstLine(dir_ / "other") != "grabbed") return;
    ok_ = testsupport::bringToFront(mapped.substr(7));
}

}  // namespace shelltest
