// The peer check pins the peer's process with a pidfd before it reads the
// executable and proves afterwards that the same process is still there, so a
// pid reused in between never passes. Writes poll against one deadline per
// message: the socket's own send timeout would restart with every partial
// write and let a slow reader hold the link for any length of time.
#include "platform/QuelSocket.hpp"

#include "PocletCore/platform/syscall.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

// Linux 6.5 added it; Debian 12's headers predate it (the generic value).
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

using platform::retry;

namespace {

// Debian 12's <sys/pidfd.h> declares these without C linkage, so the calls go
// to the kernel directly.
int pidfd_open(pid_t pid, unsigned flags) { return int(syscall(SYS_pidfd_open, pid, flags)); }
int pidfd_send_signal(int pidfd, int signal, siginfo_t* info, unsigned flags) {
    return int(syscall(SYS_pidfd_send_signal, pidfd, signal, info, flags));
}

}  // namespace

QuelFd& QuelFd::operator=(QuelFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void QuelFd::reset() {
    // Linux releases the descriptor even when close() is interrupted, so it is
    // never repeated.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace QuelSocket {

namespace {

timeval asTimeval(std::chrono::seconds s) { return timeval{static_cast<time_t>(s.count()), 0}; }

// Clock ticks since boot, the unit of a process's start time in /proc.
std::optional<std::uint64_t> bootTicks() {
    timespec now{};
    const long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
    return std::uint64_t(now.tv_sec) * std::uint64_t(hz) + std::uint64_t(now.tv_nsec) * std::uint64_t(hz) / 1000000000u;
}

// Field 22 of /proc/<pid>/stat. The command name before it may hold spaces
// and parentheses, so the fields are counted from the last ')'.
std::optional<std::uint64_t> startTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(field.c_str(), &end, 10);
    if (errno != 0 || end == field.c_str() || *end != '\0') return std::nullopt;
    return value;
}

// The pid a pidfd stands for, from its fdinfo; -1 once the process is gone.
pid_t pidOf(int pidfd) {
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(pidfd));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Pid:", 0) != 0) continue;
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(line.c_str() + 4, &end, 10);
        if (errno != 0 || end == line.c_str() + 4 || value <= 0 || value > INT_MAX) return -1;
        return pid_t(value);
    }
    return -1;
}

// Signal 0 through the pidfd: the pinned process still exists (a pid reused
// by another process does not count, the pidfd keeps naming the old one).
bool alive(int pidfd) { return pidfd_send_signal(pidfd, 0, nullptr, 0) == 0; }

// The running executable of `pid`: the image the process runs must be a
// regular file owned by root, not writable by group or others, and the file
// now at the path the kernel names for it.
std::optional<std::string> executableOf(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const QuelFd image(retry([&] { return ::open(link.c_str(), O_PATH | O_CLOEXEC); }));
    struct stat running{};
    if (!image || fstat(image.get(), &running) != 0) return std::nullopt;
    if (!S_ISREG(running.st_mode) || running.st_uid != 0 || (running.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    char buffer[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || std::size_t(n) >= sizeof buffer) return std::nullopt;
    std::string path(buffer, std::size_t(n));
    struct stat named{};
    if (path.front() != '/' || stat(path.c_str(), &named) != 0) return std::nullopt;
    if (named.st_dev != running.st_dev || named.st_ino != running.st_ino) return std::nullopt;
    return path;
}

// `startedBy`: the boot-time tick at which the connection was made; the
// listener existed then, so a process started later only took over its pid.
std::optional<std::string> check(int fd, Route route, std::uint64_t startedBy) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return std::nullopt;
    if (peer.uid != geteuid() || peer.pid <= 0) return std::nullopt;

    if (route == Route::automatic) {
        int pidfd = -1;
        length = sizeof pidfd;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0) {
            const QuelFd pinned(pidfd);
            if (!pinned || length != sizeof pidfd || pidOf(pinned.get()) != peer.pid) return std::nullopt;
            auto executable = executableOf(peer.pid);
            if (!executable || !alive(pinned.get())) return std::nullopt;
            return executable;
        }
        // Only a kernel that does not know the option takes the other road.
        if (errno != ENOPROTOOPT) return std::nullopt;
    }

    const QuelFd pinned(pidfd_open(peer.pid, 0));
    if (!pinned) return std::nullopt;
    const auto started = startTime(peer.pid);
    if (!started || *started > startedBy) return std::nullopt;
    auto executable = executableOf(peer.pid);
    if (!executable || !alive(pinned.get()) || startTime(peer.pid) != started) return std::nullopt;
    return executable;
}

}  // namespace

std::string pathIn(const char* runtimeDir) {
    if (runtimeDir == nullptr || runtimeDir[0] != '/') return {};
    std::string path = runtimeDir;
    if (path.back() != '/') path += '/';
    return path + "quellmark-v1.sock";
}

const std::string& path() {
    static const std::string value = pathIn(std::getenv("XDG_RUNTIME_DIR"));
    return value;
}

const std::string& hubExecutable() {
#ifdef POCLET_HUB_EXECUTABLE
    static const std::string value = POCLET_HUB_EXECUTABLE;
#else
    static const std::string value;
#endif
    return value;
}

Hub configured() { return Hub{path(), hubExecutable(), Route::automatic}; }

std::optional<std::string> identity(int fd, Route route) {
    const auto now = bootTicks();
    if (!now) return std::nullopt;
    return check(fd, route, *now);
}

QuelFd attempt(const Hub& hub) {
    if (hub.executable.empty()) return {};
    if (hub.path.empty() || hub.path.size() > pathLimit || hub.path.find('\0') != std::string::npos) return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, hub.path.data(), hub.path.size());

    QuelFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return {};
    // A listener whose backlog is full would hold the connect forever.
    const timeval bound = asTimeval(sendBound);
    if (setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0) return {};
    const auto before = bootTicks();
    if (!before) return {};
    // An interrupted connect is not repeated: the attempt just fails quietly.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    const auto peer = check(socket.get(), hub.route, *before);
    if (!peer || *peer != hub.executable) return {};
    return socket;
}

}  // namespace QuelSocket

QuelWire::QuelWire(QuelFd socket) : socket_(std::move(socket)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    const timeval bound = QuelSocket::asTimeval(QuelSocket::sendBound);
    if (socket_) setsockopt(socket_.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
}

QuelWire::Ready QuelWire::wait() {
    pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    Ready ready;
    if (::poll(fds, 2, -1) < 0) {
        // Anything but an interruption: let the read find the error and end.
        ready.readable = errno != EINTR;
        return ready;
    }
    ready.readable = (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        ready.woken = ::read(wake_.get(), &count, sizeof count) == sizeof count;
    }
    return ready;
}

void QuelWire::wake() {
    const std::uint64_t one = 1;
    retry([&] { return ::write(wake_.get(), &one, sizeof one); });
}

std::ptrdiff_t QuelWire::receive(char* data, std::size_t size) {
    const ssize_t n = ::recv(socket_.get(), data, size, MSG_DONTWAIT);
    if (n > 0) return n;
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
    return 0;
}

bool QuelWire::sendAll(std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    while (!bytes.empty()) {
        const ssize_t n = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(std::size_t(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd out{socket_.get(), POLLOUT, 0};
        const int r = ::poll(&out, 1, int(std::min<long long>(left, INT_MAX)));
        if (r < 0 && errno != EINTR) return false;
        if (r > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
}
