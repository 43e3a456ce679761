// The thread gets copies of everything it reads (the path, the password, the
// locale's folding rule) and shares one slot with the task: it leaves the
// outcome there under the slot's lock and then writes the slot's eventfd,
// which the main thread watches. So the thread never calls into Qt's
// cross-thread machinery, and the lock is the one hand-over of the outcome.
// The slot (and its eventfd) lives until both sides have let go of it.
#include "model/ArchiveListing.hpp"

#include "model/MemberSearch.hpp"

#include "PocletCore/PocletError.hpp"

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ArchiveListing {

namespace {

std::atomic<int> reads{0};

Outcome failure(const char* text) {
    Outcome out;
    out.failure = QString::fromUtf8(text);
    return out;
}

}  // namespace

Outcome read(const std::string& path, const std::optional<std::string>& password, bool turkic) {
    try {
        Outcome out;
        out.members = Unpacker::contents(path, password);
        out.keys.reserve(out.members.size());
        for (const Unpacker::Member& member : out.members) out.keys.push_back(MemberSearch::key(member.path, turkic));
        out.kind = Outcome::Kind::listed;
        return out;
    } catch (const PocletError& e) {
        if (e.kind() == PocletError::Kind::encrypted || e.kind() == PocletError::Kind::wrongPassword) {
            Outcome out;
            out.kind = Outcome::Kind::needsPassword;
            return out;
        }
        return failure(e.what());
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}

struct Task::Slot {
    std::mutex mutex;
    std::optional<Outcome> outcome;
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    ~Slot() {
        if (fd >= 0) ::close(fd);
    }
    // Any thread: leaves the outcome and wakes the main thread.
    void deliver(Outcome value) {
        {
            std::lock_guard lock(mutex);
            outcome = std::move(value);
        }
        const std::uint64_t one = 1;
        while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
};

Task::Task() = default;

Task::~Task() { stop(); }

void Task::start(std::string path, std::optional<std::string> password, Done done) {
    stop();
    auto slot = std::make_shared<Slot>();
    if (slot->fd < 0) {
        const std::error_code error(errno, std::generic_category());
        done(failure(error.message().c_str()));
        return;
    }
    slot_ = slot;
    done_ = std::move(done);
    wake_ = new QSocketNotifier(slot->fd, QSocketNotifier::Read);
    QObject::connect(wake_, &QSocketNotifier::activated, wake_, [this] { finish(); });

    const bool turkic = MemberSearch::turkic();
    ++reads;
    try {
        std::thread([slot, path = std::move(path), password = std::move(password), turkic] {
            slot->deliver(read(path, password, turkic));
            --reads;
        }).detach();
    } catch (const std::system_error& e) {
        --reads;
        // No thread to read on: the outcome comes back the same way.
        slot->deliver(failure(e.what()));
    }
}

void Task::finish() {
    std::uint64_t count = 0;
    while (::read(slot_->fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::optional<Outcome> outcome;
    {
        std::lock_guard lock(slot_->mutex);
        outcome = std::move(slot_->outcome);
    }
    if (!outcome) return;
    // The notifier is the sender of this call: it stays, silent, until the
    // task is stopped or started again, and the slot keeps its descriptor
    // open for it meanwhile.
    wake_->setEnabled(false);
    Done done = std::move(done_);
    done_ = {};
    done(std::move(*outcome));
}

void Task::stop() {
    delete wake_;
    wake_ = nullptr;
    slot_.reset();
    done_ = {};
}

int Task::running() { return reads.load(); }

}  // namespace ArchiveListing
