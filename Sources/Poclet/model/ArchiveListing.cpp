// The thread gets copies of everything it reads (the path, the password, the
// locale's folding rule) and shares one slot with the task: it leaves the
// outcome there under the slot's lock and then rings the slot's Wakeup,
// which the main thread watches. So the thread never calls into Qt's
// cross-thread machinery, and the lock is the one hand-over of the outcome.
// The slot (and its Wakeup) lives until both sides have let go of it.
#include "model/ArchiveListing.hpp"

#include "model/MemberSearch.hpp"
#include "platform/Wakeup.hpp"

#include "PocletCore/PocletError.hpp"

#include <QSocketNotifier>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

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
    Wakeup wakeup;

    // Any thread: leaves the outcome and wakes the main thread.
    void deliver(Outcome value) {
        {
            std::lock_guard lock(mutex);
            outcome = std::move(value);
        }
        wakeup.ring();
    }
};

Task::Task() = default;

Task::~Task() { stop(); }

void Task::start(std::string path, std::optional<std::string> password, Done done) {
    stop();
    auto slot = std::make_shared<Slot>();
    if (slot->wakeup.error() != 0) {
        const std::error_code error(slot->wakeup.error(), std::generic_category());
        done(failure(error.message().c_str()));
        return;
    }
    slot_ = slot;
    done_ = std::move(done);
    wake_ = slot->wakeup.watch(nullptr, [this] { finish(); });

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
    slot_->wakeup.take();
    std::optional<Outcome> outcome;
    {
        std::lock_guard lock(slot_->mutex);
        outcome = std::move(slot_->outcome);
    }
    if (!outcome) return;
    // The notifier is the sender of this call: it stays, silent, until the
    // task is stopped or started again, and the slot keeps its Wakeup
    // for it meanwhile.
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
