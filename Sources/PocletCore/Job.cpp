// Each member takes the lock once for a few field accesses. cancel() copies the
// child out under the lock and signals it only after releasing it, so a slow
// or ended child can never hold up the worker or the interface.
#include "PocletCore/Job.hpp"

#include "PocletCore/PocletError.hpp"

#include <utility>

double Job::fraction() const {
    std::int64_t done, total;
    {
        std::lock_guard<std::mutex> hold(lock);
        done = _done;
        total = _total;
    }
    if (total <= 0) return 0.0;
    double f = static_cast<double>(done) / static_cast<double>(total);
    return f > 1.0 ? 1.0 : f;
}

void Job::cancel() {
    std::shared_ptr<platform::ChildProcess> taken;
    {
        std::lock_guard<std::mutex> hold(lock);
        _cancelled = true;
        taken = child;
    }
    if (taken && taken->running()) taken->terminate();
}

void Job::setTotal(std::int64_t total) {
    std::lock_guard<std::mutex> hold(lock);
    _total = total;
}

void Job::advance(std::int64_t done) {
    bool cancelled;
    {
        std::lock_guard<std::mutex> hold(lock);
        _done += done;
        cancelled = _cancelled;
    }
    if (cancelled) throw PocletError::cancelled();
}

bool Job::isCancelled() const {
    std::lock_guard<std::mutex> hold(lock);
    return _cancelled;
}

void Job::check() const {
    if (isCancelled()) throw PocletError::cancelled();
}

bool Job::attach(std::shared_ptr<platform::ChildProcess> process) {
    std::shared_ptr<platform::ChildProcess> earlier;
    bool cancelled;
    {
        std::lock_guard<std::mutex> hold(lock);
        earlier = std::exchange(child, std::move(process));
        cancelled = _cancelled;
    }
    // The earlier handle, if any, is released here, outside the lock.
    return cancelled;
}

void Job::detach() {
    std::shared_ptr<platform::ChildProcess> earlier;
    {
        std::lock_guard<std::mutex> hold(lock);
        earlier = std::move(child);
        child.reset();
    }
}
