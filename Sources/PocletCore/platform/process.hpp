// Starting a child process and a handle on it, held through a pidfd so that
// signals and waits always reach that process and never another one that was
// given its id after it ended. The engine client starts one per engine run
// and registers it in the job; cancelling the job terminates it.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

namespace platform {

// Starts the executable `path` with no arguments and this process's
// environment, its standard input and output on `input` and `output`,
// standard error on /dev/null and no other descriptor open, with default
// signal handling and nothing blocked. The child is killed (SIGKILL) when the
// thread that started it ends, alone or with the whole process, so an engine
// never works on for an application that was killed; a caller therefore
// waits for the child on the thread that started it. Returns the unreaped
// child's id, or -1 with errno set when it could not be started (the
// executable missing or not executable included).
pid_t spawn(const std::string& path, int input, int output);

class ChildProcess {
public:
    // Takes over a started child that has not been waited for yet (so its id
    // cannot have been reused) and opens a pidfd on it. Null when the pidfd
    // cannot be opened; the caller then still holds an unreaped child, which
    // it may signal and wait for by its id until it has waited.
    static std::shared_ptr<ChildProcess> adopt(pid_t pid);

    // Takes ownership of an open pidfd for the child `pid`.
    ChildProcess(pid_t pid, int pidfd);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_; }

    // True while the process has not ended. Never reaps it.
    bool running() const;

    // Asks the process to end (SIGTERM). A process that has ended, even one
    // already reaped, receives nothing. Safe from any thread.
    void terminate() const;

    // Waits until the process has ended, reaps it and returns its wait status
    // (as waitpid gives it), or -1 when it was reaped already.
    int wait();

private:
    pid_t pid_;
    int pidfd_;
};

}  // namespace platform
