// The progress and cancellation token of one running job, shared by the work
// queue and the core operation running on the worker (and the ZIP writer's
// own workers, which count what they read). One lock guards the
// counters, the cancelled flag and the engine child; every step below holds it
// for a few field reads and writes only, never across a call into the child.
#pragma once

#include "PocletCore/platform/process.hpp"

#include <cstdint>
#include <memory>
#include <mutex>

class Job {
public:
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // For the application ------------------------------------------------

    // done / total, capped at 1; 0 while the total is 0 or less.
    double fraction() const;

    // Sets the cancelled flag, then terminates the child if one is running.
    // Any thread, any number of times.
    void cancel();

    // Locked steps for the core ------------------------------------------

    // Sets the total, once, before any data is copied.
    void setTotal(std::int64_t total);

    // Adds to the work done; throws cancelled when the job was cancelled.
    void advance(std::int64_t done);

    // True once cancel() was called.
    bool isCancelled() const;

    // Throws cancelled when the job was cancelled.
    void check() const;

    // Registers the running engine process (replacing any earlier one) and
    // returns whether the job was already cancelled; when it was, the caller
    // terminates the child itself, since cancel() may have run before it was
    // registered.
    [[nodiscard]] bool attach(std::shared_ptr<platform::ChildProcess> child);

    // Forgets the child, before the engine client returns or throws.
    void detach();

private:
    mutable std::mutex lock;
    std::int64_t _done = 0;
    std::int64_t _total = 0;
    bool _cancelled = false;
    std::shared_ptr<platform::ChildProcess> child;
};
