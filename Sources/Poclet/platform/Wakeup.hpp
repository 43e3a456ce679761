// A wake-up handed to the main thread by a worker thread or a signal handler:
// an eventfd that counts the wake-ups, watched by the main loop. The ringing
// side is one write(2), so it never calls into Qt's cross-thread machinery and
// is safe in a signal handler; the main thread's watch calls back and takes
// the count.
#pragma once

#include <cstdint>
#include <functional>

class QObject;
class QSocketNotifier;

class Wakeup {
public:
    // Makes the eventfd (close-on-exec, non-blocking); error() says when it could not.
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // The errno that kept the eventfd from being made, or 0.
    int error() const { return error_; }

    // Any thread, or a signal handler: one wake-up more. Keeps errno as it found it.
    void ring() const noexcept;
    // Main thread: the wake-ups since the last take, and none again until the next ring (0: none).
    std::uint64_t take() const;

    // Main thread: a notifier (a child of `parent`, if given) that calls `woken`
    // while a wake-up waits to be taken. It must go before the Wakeup does.
    QSocketNotifier* watch(QObject* parent, std::function<void()> woken) const;

private:
    int fd_ = -1;
    int error_ = 0;
};
