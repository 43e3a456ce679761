// The handler rings the Wakeup and nothing else: a write to a non-blocking
// eventfd that keeps errno as it found it, so it is safe in any signal
// handler and never holds anything up; the eventfd is close-on-exec, so the
// engine children never hold it.
#include "platform/StopSignals.hpp"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>

namespace {

// Set before the handlers are installed and cleared after they are removed;
// a lock-free atomic, so a handler on any thread may read it.
std::atomic<const Wakeup*> handlerWakeup{nullptr};
static_assert(std::atomic<const Wakeup*>::is_always_lock_free);

extern "C" void onSignal(int) {
    if (const Wakeup* wakeup = handlerWakeup.load()) wakeup->ring();
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (wakeup_.error() != 0)
        qFatal("the process cannot make its signal eventfd: %s", std::strerror(wakeup_.error()));
    notifier_ = wakeup_.watch(this, [this] { drain(); });
    handlerWakeup = &wakeup_;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

StopSignals::~StopSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
    handlerWakeup = nullptr;
    delete notifier_;
}

void StopSignals::drain() {
    const std::uint64_t count = wakeup_.take();
    for (std::uint64_t i = 0; i < count; ++i) emit received();
}
