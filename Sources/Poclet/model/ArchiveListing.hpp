// Reading an archive's listing for the preview sheet, off the main thread and
// outside the work queue: Unpacker::contents runs on a detached thread of its
// own (nothing can cancel it, and neither the sheet nor the exit waits for
// it), and its outcome comes back to the main thread only while the task that
// started it still wants it. A sheet that closes mid-listing stops the task,
// and the outcome goes nowhere.
#pragma once

#include "PocletCore/Unpacker.hpp"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace ArchiveListing {

// How a listing ended.
struct Outcome {
    enum class Kind {
        listed,         // members (and their search keys) hold the listing
        needsPassword,  // the listing needs a password, or the one given was wrong
        failed,         // failure holds the error's description
    };
    Kind kind = Kind::failed;
    std::vector<Unpacker::Member> members;  // in the core's order
    std::vector<std::string> keys;          // MemberSearch keys of the members' paths, in the same order
    QString failure;
};

// Lists the archive at `path` (blocking) and folds the paths for searching.
// Never throws: every error becomes an outcome.
Outcome read(const std::string& path, const std::optional<std::string>& password, bool turkic);

// One sheet's listing: at most one read at a time, its outcome handed to the
// main thread.
class Task {
public:
    using Done = std::function<void(Outcome)>;

    Task();
    // Drops an outcome still on its way.
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Main thread: reads the archive on a new detached thread and calls
    // `done` with the outcome on the main thread, unless the task is dropped
    // or stopped (or started again) first.
    void start(std::string path, std::optional<std::string> password, Done done);
    // Main thread: no outcome arrives after this.
    void stop();

    // Reads still running in this process, whether or not anyone still
    // wants their outcome (for waiting on them).
    static int running();

private:
    struct Slot;
    void finish();

    std::shared_ptr<Slot> slot_;
    QSocketNotifier* wake_ = nullptr;
    Done done_;
};

}  // namespace ArchiveListing
