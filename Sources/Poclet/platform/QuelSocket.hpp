// The socket side of the hub link: where the hub listens, one connection
// attempt with the check of the process at the other end, and the connected
// descriptor as the connection's worker uses it. Every system call of the link
// lives here, so the model above holds only logic; every check fails closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Owns one descriptor of the hub link (a socket, a pidfd or the wake-up
// counter); reset() is the only place such a descriptor is closed.
class QuelFd {
public:
    QuelFd() = default;
    explicit QuelFd(int fd) : fd_(fd) {}
    ~QuelFd() { reset(); }
    QuelFd(QuelFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    QuelFd& operator=(QuelFd&& other) noexcept;
    QuelFd(const QuelFd&) = delete;
    QuelFd& operator=(const QuelFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

namespace QuelSocket {

// The longest socket path the link connects to, in UTF-8 bytes (the kernel
// would take a few more; the hub's family agreed on this one).
inline constexpr std::size_t pathLimit = 103;

// How long one message may take to write, and a connect to wait.
inline constexpr std::chrono::seconds sendBound{2};

// The socket's path for a runtime folder: the folder, "/" and
// "quellmark-v1.sock"; empty when the folder is unset or not absolute.
std::string pathIn(const char* runtimeDir);

// pathIn($XDG_RUNTIME_DIR), computed once per process. Empty: no hub link.
const std::string& path();

// The hub's installed executable as the build sets it; empty by default,
// and empty accepts no hub.
const std::string& hubExecutable();

// How the peer's process is pinned while its executable is read: through the
// socket's own pidfd (SO_PEERPIDFD, falling back where the kernel lacks it),
// or always through pidfd_open on the pid with the start-time check.
enum class Route { automatic, fallback };

// Where and whom the link connects to.
struct Hub {
    std::string path;        // the socket
    std::string executable;  // the hub's executable; empty accepts no hub
    Route route = Route::automatic;
};

// path(), hubExecutable() and the automatic route.
Hub configured();

// The peer check of a connected socket: the peer runs under our effective
// uid, its process is pinned by a pidfd, its running executable is a regular
// file owned by root, not writable by group or others, and is the file at the
// path it names. Answers that path (as /proc/<pid>/exe names it), or nothing
// when any step fails.
std::optional<std::string> identity(int fd, Route route = Route::automatic);

// One blocking attempt: a socket (close-on-exec from creation), the connect
// (bounded like a send), and identity() equal to hub.executable. Answers the
// connected descriptor, or an empty one; a refused socket is closed.
QuelFd attempt(const Hub& hub);

}  // namespace QuelSocket

// A connected hub socket as the connection's worker uses it: waiting for bytes
// or a wake-up, reading, and writing one message within one deadline. Only the
// worker touches the socket; wake() may be called from any thread for as long
// as the object lives.
class QuelWire {
public:
    explicit QuelWire(QuelFd socket);
    QuelWire(const QuelWire&) = delete;
    QuelWire& operator=(const QuelWire&) = delete;

    // False when the wake-up counter could not be made: the connection ends.
    bool ok() const { return socket_ && wake_; }

    struct Ready {
        bool readable = false;  // bytes, the end or an error wait on the socket
        bool woken = false;     // wake() was called since the last wait
    };
    // Blocks until the socket is readable or wake() was called.
    Ready wait();
    void wake();

    // Reads at most `size` bytes: the count, 0 at the end of the stream or on
    // an error that ends it, -1 when there was nothing to read after all.
    std::ptrdiff_t receive(char* data, std::size_t size);

    // Writes all of `bytes` before `deadline`, however the writes split them;
    // false when the peer is gone or the deadline passed first.
    bool sendAll(std::string_view bytes, std::chrono::steady_clock::time_point deadline);

    // Closes the socket (the wake-up counter lives on with the object).
    void close() { socket_.reset(); }

private:
    QuelFd socket_;
    QuelFd wake_;
};
