// The thread gets copies of everything it reads (the path, the password, the
// locale's folding rule), so it shares nothing with the sheet but the mailbox,
// whose lock makes "still wanted" and the hand-over one step.
#include "model/ArchiveListing.hpp"

#include "model/Mailbox.hpp"
#include "model/MemberSearch.hpp"

#include "PocletCore/PocletError.hpp"

#include <atomic>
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

Task::Task() : mailbox_(Mailbox::make()) {}

Task::~Task() { stop(); }

void Task::start(std::string path, std::optional<std::string> password, Done done) {
    const bool turkic = MemberSearch::turkic();
    // Shared, so a thread that cannot be made still has it to report with.
    auto callback = std::make_shared<Done>(std::move(done));
    ++reads;
    try {
        std::thread([mailbox = mailbox_, path = std::move(path), password = std::move(password), turkic, callback] {
            auto outcome = std::make_shared<Outcome>(read(path, password, turkic));
            mailbox->post([callback, outcome] { (*callback)(std::move(*outcome)); });
            --reads;
        }).detach();
    } catch (const std::system_error& e) {
        --reads;
        // No thread to read on: the outcome comes back the same way, later.
        mailbox_->post([callback, text = std::string(e.what())] { (*callback)(failure(text.c_str())); });
    }
}

void Task::stop() { mailbox_->close(); }

int Task::running() { return reads.load(); }

}  // namespace ArchiveListing
