// The bus and the X server report their addresses on a pipe (--print-address,
// -displayfd), so no test guesses a display number or a socket name, and two
// test programs can run side by side.
#include "support/desktop.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

std::vector<char*> pointers(std::vector<std::string>& items) {
    std::vector<char*> out;
    for (auto& s : items) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd, int inFd = -1) {
    std::vector<std::string> args = argv;
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string var = *e;
        bool replaced = false;
        for (const auto& extra : env)
            if (var.substr(0, var.find('=') + 1) == extra.substr(0, extra.find('=') + 1)) replaced = true;
        if (!replaced) vars.push_back(var);
    }
    for (const auto& extra : env) vars.push_back(extra);
    auto argp = pointers(args);
    auto envp = pointers(vars);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inFd >= 0) posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!getenv("POCLET_TEST_VERBOSE")) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Reads one line from fd within `ms`.
std::string readLine(int fd, int ms) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now()).count());
        if (poll(&p, 1, left > 0 ? left : 0) <= 0) continue;
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

// Polls `done` every 20 ms for up to `ms`.
template <class Predicate>
bool waitUntil(Predicate done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The id xdotool prints for the active or the focused window ("getactivewindow",
// "getwindowfocus"); empty when there is none.
std::string xdotoolWindow(const char* query) {
    std::string out = run({"xdotool", query}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Repeats `command` on the window until `there` holds, giving the window
// manager two seconds each time.
template <class Predicate>
bool askUntil(const char* command, const std::string& window, Predicate there, int ms) {
    return waitUntil(
        [&] {
            run({"xdotool", command, window});
            return waitUntil(there, 2000);
        },
        ms);
}

void setEnv(const char* name, const std::string& value, std::string& old, bool& hadOld) {
    if (const char* was = getenv(name)) {
        old = was;
        hadOld = true;
    }
    setenv(name, value.c_str(), 1);
}

void restoreEnv(const char* name, const std::string& old, bool hadOld) {
    if (hadOld) setenv(name, old.c_str(), 1);
    else unsetenv(name);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    : pid_(spawn(argv, env, -1)) {}

Child Child::withOutput(const std::vector<std::string>& argv, int outFd) {
    Child child;
    child.pid_ = spawn(argv, {}, outFd);
    return child;
}

Child Child::withPipes(const std::vector<std::string>& argv, int inFd, int outFd) {
    Child child;
    child.pid_ = spawn(argv, {}, outFd, inFd);
    return child;
}

Child Child::logging(const std::vector<std::string>& argv, const std::string& log) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Child child = withOutput(argv, fd);
    if (fd >= 0) ::close(fd);
    return child;
}

std::string firstLine(const std::string& log, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = exists(log) ? read_file(log) : std::string();
        if (const auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

Child::~Child() { stop(); }

Child::Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

bool Child::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

int Child::wait(int ms) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Child::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (wait(3000) == -1 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

SessionBus::SessionBus() {
    make_dirs(services());
    const std::string config = dir_ / "session.conf";
    write_file(config,
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=" + dir_.path() + "</listen>\n"
               "  <servicedir>" + services() + "</servicedir>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    daemon_ = Child::withOutput({"dbus-daemon", "--nofork", "--config-file=" + config, "--print-address=1"}, fds[1]);
    close(fds[1]);
    if (daemon_.pid() <= 0) {
        close(fds[0]);
        return;
    }
    address_ = readLine(fds[0], 10000);
    close(fds[0]);
    if (address_.empty()) {
        daemon_.stop();
        return;
    }
    setEnv("DBUS_SESSION_BUS_ADDRESS", address_, old_, hadOld_);
}

SessionBus::~SessionBus() {
    daemon_.stop();
    if (!address_.empty()) restoreEnv("DBUS_SESSION_BUS_ADDRESS", old_, hadOld_);
}

void SessionBus::addService(const std::string& name, const std::string& exec) const {
    write_file(services() + "/" + name + ".service",
               "[D-BUS Service]\nName=" + name + "\nExec=" + exec + "\n");
}

XServer::XServer() : XServer(Options{}) {}

XServer::XServer(const Options& options) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // -displayfd wants a descriptor number the server can write to; give it 3.
    std::vector<std::string> argv = {"sh", "-c",
        "exec 3>&1 1>/dev/null; exec Xvfb -displayfd 3 -nolisten tcp -screen 0 " +
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x24"};
    xvfb_ = Child::withOutput(argv, fds[1]);
    close(fds[1]);
    if (xvfb_.pid() <= 0) {
        close(fds[0]);
        return;
    }
    const std::string number = readLine(fds[0], 15000);
    close(fds[0]);
    if (number.empty()) {
        xvfb_.stop();
        return;
    }
    display_ = ":" + number;
    setEnv("DISPLAY", display_, old_, hadOld_);
    setenv("XDG_SESSION_TYPE", "x11", 1);
    if (options.windowManager) {
        // The window manager has started once it has set its check window.
        // openbox gives up at once when its first connection is hung up on,
        // as it can be while many tests start and stop servers and a display
        // number is taken again: it is started again until it holds.
        waitUntil(
            [&] {
                if (!wm_.running()) wm_ = Child({"openbox", "--sm-disable"});
                return sh("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'").status == 0;
            },
            60000);
        // But openbox drops map requests that come while it is still starting
        // after that, and a window whose request was dropped never appears. It
        // is ready once a window mapped now gets shown in a frame of its own
        // (without one, a window shows without any window manager); a probe
        // that stays hidden is replaced by a new one.
        waitUntil(
            [&] {
                if (!wm_.running()) wm_ = Child({"openbox", "--sm-disable"});
                const Child probe({"xmessage", "-name", "poclet-wm-probe", "probe"});
                return waitUntil(
                    [] {
                        return sh("w=$(xdotool search --onlyvisible --classname poclet-wm-probe 2>/dev/null | head -n 1); "
                                  "[ -n \"$w\" ] && xprop -id \"$w\" _NET_FRAME_EXTENTS 2>/dev/null | grep -q =").status == 0;
                    },
                    1000);
            },
            60000);
    }
    if (options.tray) {
        tray_ = Child({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                       "--width", "200", "--height", "28", "--SetDockType", "true"});
        waitUntil([] { return sh("xdotool search --class trayer >/dev/null 2>&1").status == 0; }, 60000);
    }
}

XServer::~XServer() {
    tray_.stop();
    wm_.stop();
    xvfb_.stop();
    if (!display_.empty()) restoreEnv("DISPLAY", old_, hadOld_);
}

bool bringToFront(const std::string& window, int ms) {
    return askUntil("windowactivate", window, [&] {
        return xdotoolWindow("getactivewindow") == window && xdotoolWindow("getwindowfocus") == window;
    }, ms);
}

bool sendAway(const std::string& window, int ms) {
    return askUntil("windowminimize", window, [&] { return xdotoolWindow("getactivewindow") != window; }, ms);
}

std::string XServer::xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv).out;
}

}  // namespace testsupport
