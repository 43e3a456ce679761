// The worker holds the connection's shared state, not the connection: when
// the owner lets go, the worker finishes its step, closes the socket (the one
// place it is closed) and stops, and nobody joins it. Everything it hands to
// the main thread goes through one mailbox, in the order it happened.
#include "model/QuelConnection.hpp"

#include "model/Mailbox.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

bool QuelLines::feed(std::string_view bytes, const std::function<bool(std::string_view)>& line) {
    buffer_.append(bytes);
    std::size_t start = 0;
    for (;;) {
        const std::size_t newline = buffer_.find('\n', std::max(start, scanned_));
        if (newline == std::string::npos) break;
        if (newline - start > limit) return false;
        if (!line(std::string_view(buffer_).substr(start, newline - start))) return false;
        start = newline + 1;
    }
    buffer_.erase(0, start);
    scanned_ = buffer_.size();
    return buffer_.size() <= limit;
}

struct QuelConnection::Shared {
    Shared(QuelFd socket, Receive receive, QuelConnection* owner)
        : wire(std::move(socket)), receive(std::move(receive)), owner(owner) {}

    QuelWire wire;
    const Receive receive;
    QuelConnection* const owner;  // alive while the mailbox is open
    const std::shared_ptr<Mailbox> mailbox = Mailbox::make();

    std::mutex mutex;
    std::deque<QuelMessage> outbox;  // guarded by mutex
    bool released = false;           // guarded by mutex: the owner let go
    bool ended = false;              // guarded by mutex: the socket is closed

    void deliver(std::optional<QuelMessage> message, const std::shared_ptr<Shared>& self) {
        mailbox->post([self, message = std::move(message)] { self->receive(*self->owner, message); });
    }
};

namespace {

bool write(QuelWire& wire, const QuelMessage& message) {
    auto bytes = message.encode();
    if (!bytes || bytes->size() > QuelLines::limit) return false;
    bytes->push_back('\n');
    return wire.sendAll(*bytes, std::chrono::steady_clock::now() + QuelSocket::sendBound);
}

}  // namespace

QuelConnection::QuelConnection(QuelFd socket, Receive receive)
    : shared_(std::make_shared<Shared>(std::move(socket), std::move(receive), this)) {
    try {
        std::thread(run, shared_).detach();
    } catch (const std::system_error&) {
        shared_->wire.close();
        shared_->ended = true;
        shared_->deliver(std::nullopt, shared_);
    }
}

QuelConnection::~QuelConnection() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->released = true;
        shared_->outbox.clear();
    }
    shared_->mailbox->close();
    shared_->wire.wake();
}

void QuelConnection::send(const QuelMessage& message) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->released || shared_->ended) return;
        shared_->outbox.push_back(message);
    }
    shared_->wire.wake();
}

void QuelConnection::run(const std::shared_ptr<Shared>& shared) {
    QuelLines lines;
    std::vector<char> chunk(readSize);
    const auto take = [&](std::string_view line) {
        auto message = QuelMessage::decode(line);
        if (!message) return false;
        shared->deliver(std::move(message), shared);
        return true;
    };
    bool going = shared->wire.ok();
    while (going) {
        const QuelWire::Ready ready = shared->wire.wait();
        std::deque<QuelMessage> sends;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->released) break;
            sends.swap(shared->outbox);
        }
        for (const QuelMessage& message : sends)
            if (!(going = write(shared->wire, message))) break;
        if (!going || !ready.readable) continue;
        const std::ptrdiff_t n = shared->wire.receive(chunk.data(), chunk.size());
        if (n < 0) continue;
        going = n > 0 && lines.feed(std::string_view(chunk.data(), std::size_t(n)), take);
    }
    shared->wire.close();
    {
        std::lock_guard lock(shared->mutex);
        shared->ended = true;
        shared->outbox.clear();
    }
    shared->deliver(std::nullopt, shared);
}
