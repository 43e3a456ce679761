// Hands work from any thread to the main thread for as long as its owner
// lives. The hub link's worker threads use it for every result they send back:
// the owner closes its mailbox when it goes, and work that was posted but has
// not run by then is dropped instead of reaching an object that is gone.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

class Mailbox : public std::enable_shared_from_this<Mailbox> {
public:
    static std::shared_ptr<Mailbox> make() { return std::shared_ptr<Mailbox>(new Mailbox); }

    // Any thread: `work` runs on the main thread later, in the order of the
    // posts, unless the mailbox is closed by then. Its captures are released
    // either way.
    void post(std::function<void()> work);

    // Main thread, from the owner's destructor.
    void close();

private:
    Mailbox() = default;
    bool isOpen();

    std::mutex mutex_;
    bool open_ = true;
};
