// pidfd_open, pidfd_send_signal and waitid(P_PIDFD): the pidfd stays open as
// long as the handle lives, so the kernel refuses to signal a reaped process
// instead of hitting whatever process now has its id.
#include "PocletCore/platform/process.hpp"

#include "PocletCore/platform/syscall.hpp"

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// Called through syscall(2): the glibc header of these wrappers lacks C
// linkage for C++ callers in this release.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfdSendSignal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

}  // namespace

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
