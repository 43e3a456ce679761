// The eventfd's counter is the count of wake-ups: each ring adds one, a take
// reads and clears it. Both ends are non-blocking, so a ring never waits and a
// take with nothing rung answers 0; the core's retry repeats what a signal
// interrupts.
#include "platform/Wakeup.hpp"

#include "PocletCore/platform/syscall.hpp"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) error_ = errno;
}

Wakeup::~Wakeup() {
    if (fd_ >= 0) ::close(fd_);
}

void Wakeup::ring() const noexcept {
    const int saved = errno;
    const std::uint64_t one = 1;
    platform::retry([&] { return ::write(fd_, &one, sizeof one); });
    errno = saved;
}

std::uint64_t Wakeup::take() const {
    std::uint64_t count = 0;
    const ssize_t got = platform::retry([&] { return ::read(fd_, &count, sizeof count); });
    return got == sizeof count ? count : 0;
}

QSocketNotifier* Wakeup::watch(QObject* parent, std::function<void()> woken) const {
    auto* notifier = new QSocketNotifier(fd_, QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, std::move(woken));
    return notifier;
}
