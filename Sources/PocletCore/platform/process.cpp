// The child is started with vfork and execve rather than posix_spawn, which
// cannot ask for a parent-death signal: between the two the child sets
// PR_SET_PDEATHSIG and then checks that its parent is still the process that
// started it (a parent killed before the signal was set has already handed
// it on). Until execve the child shares the parent's memory, so it runs only
// async-signal-safe calls on values prepared before vfork, with every signal
// blocked until their handlers are reset; a failed start is reported through
// a close-on-exec pipe, which also works where vfork is a plain fork.
// The handle: pidfd_open, pidfd_send_signal and waitid(P_PIDFD): the pidfd
// stays open as long as the handle lives, so the kernel refuses to signal a
// reaped process instead of hitting whatever process now has its id.
#include "PocletCore/platform/process.hpp"

#include "PocletCore/platform/syscall.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// Everything the child needs, made before vfork: the child allocates
// nothing and writes no memory the parent goes on using.
struct Start {
    const char* path;
    char* const* argv;
    char* const* envp;
    int input, output;  // above 2, so moving them onto 0 and 1 clobbers neither
    int report;         // write end of the close-on-exec report pipe, above 2
    pid_t parent;
    int descriptors;    // the descriptor limit, for closing without close_range
};

// The child's side: never returns. Kept out of line so that its locals lie
// below the parent's frame, which the parent finds again as it was.
[[gnu::noinline]] [[noreturn]] void startChild(const Start& start) {
    int err = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) err = errno;
    else if (::getppid() != start.parent) err = ESRCH;
    if (!err && (::dup2(start.input, 0) < 0 || ::dup2(start.output, 1) < 0)) err = errno;
    if (!err) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0) err = errno;
        else if (null != 2 && (::dup2(null, 2) < 0 || ::close(null) != 0)) err = errno;
    }
    if (!err) {
        const unsigned report = static_cast<unsigned>(start.report);
        const bool closed =
            (report == 3 || ::close_range(3, report - 1, 0) == 0) && ::close_range(report + 1, ~0u, 0) == 0;
        if (!closed)
            for (int fd = 3; fd < start.descriptors; ++fd)
                if (fd != start.report) ::close(fd);
    }
    // The parent's handlers must not run here, and what it ignores the
    // engine must not; the mask comes off last.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!err) {
        ::execve(start.path, start.argv, start.envp);
        err = errno;
    }
    retry([&] { return ::write(start.report, &err, sizeof err); });
    ::_exit(127);
}

// The descriptor itself, or a close-on-exec copy above 2 (the original is
// then closed). -1 when no copy can be made.
int above2(int fd) {
    if (fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// Called through syscall(2): the glibc header of these wrappers lacks C
// linkage for C++ callers in this release.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfdSendSignal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

}  // namespace

pid_t spawn(const std::string& path, int input, int output) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    const int reportRead = above2(fds[0]), reportWrite = above2(fds[1]);
    // The caller keeps its own descriptors; low ones are copied for the child.
    const int in = input > 2 ? input : ::fcntl(input, F_DUPFD_CLOEXEC, 3);
    const int out = output > 2 ? output : ::fcntl(output, F_DUPFD_CLOEXEC, 3);
    auto release = [&] {
        for (int fd : {reportRead, reportWrite})
            if (fd >= 0) ::close(fd);
        if (in != input && in >= 0) ::close(in);
        if (out != output && out >= 0) ::close(out);
    };
    if (reportRead < 0 || reportWrite < 0 || in < 0 || out < 0) {
        const int err = errno;
        release();
        errno = err;
        return -1;
    }
    rlimit limit{};
    const int descriptors = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                                ? static_cast<int>(limit.rlim_cur)
                                : 65536;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const Start start{path.c_str(), argv, environ, in, out, reportWrite, ::getpid(), descriptors};

    sigset_t all, saved;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = ::vfork();
    if (pid == 0) startChild(start);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);

    ::close(reportWrite);
    int childError = 0;
    ssize_t got = 0;
    if (pid > 0) got = retry([&] { return ::read(reportRead, &childError, sizeof childError); });
    const int readError = errno;
    ::close(reportRead);
    if (in != input) ::close(in);
    if (out != output) ::close(out);
    if (pid < 0) {
        errno = forkError;
        return -1;
    }
    // Nothing to read: execve closed the pipe, the child runs.
    if (got == 0) return pid;
    // It failed before execve, or its report was lost: it must not go on
    // unseen. Still unreaped, so the id is its own.
    if (got != static_cast<ssize_t>(sizeof childError)) ::kill(pid, SIGKILL);
    int ignored;
    retry([&] { return ::waitpid(pid, &ignored, 0); });
    errno = got == static_cast<ssize_t>(sizeof childError) ? childError : got < 0 ? readError : EIO;
    return -1;
}

std::shared_ptr<ChildProcess> ChildProcess::adopt(pid_t pid) {
    int fd = pidfdOpen(pid);
    if (fd < 0) return nullptr;
    return std::make_shared<ChildProcess>(pid, fd);
}

ChildProcess::ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

ChildProcess::~ChildProcess() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool ChildProcess::running() const {
    // A pidfd becomes readable when its process ends.
    pollfd p{pidfd_, POLLIN, 0};
    int r = retry([&] { return ::poll(&p, 1, 0); });
    return r == 0;
}

void ChildProcess::terminate() const { pidfdSendSignal(pidfd_, SIGTERM); }

int ChildProcess::wait() {
    siginfo_t info{};
    if (retry([&] { return ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED); }) != 0)
        return -1;
    // The status waitpid would have given, so the W* macros read it.
    if (info.si_code == CLD_EXITED) return W_EXITCODE(info.si_status, 0);
    if (info.si_code == CLD_DUMPED) return (info.si_status & 0x7f) | 0x80;
    return info.si_status & 0x7f;
}

}  // namespace platform
