// A desktop for the application's tests, made by the test itself: a private
// session bus (dbus-daemon with a services folder of the test's own) and an X
// server (Xvfb, optionally with openbox and a trayer tray). Each sets its
// address in this process's environment for its lifetime, so Qt, GIO and the
// tools the test starts all find it, and stops everything it started.
#pragma once

#include "support/support.hpp"

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// A child process that lives as long as the object: killed (SIGTERM, then
// SIGKILL) and reaped on destruction.
class Child {
public:
    Child() = default;
    // Starts argv with the current environment plus `env` (NAME=value).
    explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    // The same, with standard output on `outFd` (which the caller closes).
    static Child withOutput(const std::vector<std::string>& argv, int outFd);
    // The same, with standard input from `inFd` and standard output on
    // `outFd` (both the caller's to close): a child the test drives.
    static Child withPipes(const std::vector<std::string>& argv, int inFd, int outFd);
    // The same, with standard output into the file `log` (made afresh).
    static Child logging(const std::vector<std::string>& argv, const std::string& log);
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to `ms` for the process to exit on its own; answers its status
    // (-1 when it did not end or was killed by a signal).
    int wait(int ms);
    void stop();

private:
    pid_t pid_ = -1;
};

// The first line a program wrote to `log`, waited for up to `ms`; empty when
// none came.
std::string firstLine(const std::string& log, int ms = 10000);

// dbus-daemon --session on a private socket. Service files the test writes
// into services() are activatable on it (a call to their name starts them,
// with the daemon's environment). DBUS_SESSION_BUS_ADDRESS points at it.
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ok() const { return !address_.empty(); }
    const std::string& address() const { return address_; }
    std::string services() const { return dir_ / "services"; }
    // Writes services()/<name>.service that starts `exec` (a command line).
    void addService(const std::string& name, const std::string& exec) const;

private:
    TempDir dir_;
    Child daemon_;
    std::string address_;
    std::string old_;
    bool hadOld_ = false;
};

// Xvfb on a free display, with a window manager and a tray when asked.
// DISPLAY points at it; XDG_SESSION_TYPE is set to x11.
class XServer {
public:
    struct Options {
        int width = 1280;
        int height = 800;
        bool windowManager = true;  // openbox
        bool tray = false;          // trayer, a system tray on the panel
    };
    XServer();
    explicit XServer(const Options& options);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    // Runs xdotool with the given arguments on this display; answers stdout.
    std::string xdotool(const std::vector<std::string>& args) const;

private:
    Child xvfb_;
    Child wm_;
    Child tray_;
    std::string display_;
    std::string old_;
    bool hadOld_ = false;
};

// Brings the window to the front of the display in DISPLAY: asks the window
// manager (xdotool windowactivate) again every two seconds until the window
// is the active one and has the keyboard focus. A busy window manager can act
// late or not at all on a request, and xdotool's own --sync gives up at once
// when no window is active for a moment. False when it never came in `ms`.
bool bringToFront(const std::string& window, int ms = 30000);
// The same for taking the window away from the front: it is minimized until
// it is no longer the active window.
bool sendAway(const std::string& window, int ms = 30000);

}  // namespace testsupport

#define REQUIRE_DESKTOP_TOOLS(...)                                                \
    do {                                                                          \
        for (const char* tool : {__VA_ARGS__})                                    \
            if (!::testsupport::have_tool(tool)) GTEST_SKIP() << tool << " is not installed"; \
    } while (0)
