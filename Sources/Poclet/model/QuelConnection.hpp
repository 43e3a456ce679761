// One connection to the hub: a worker thread of its own reads, frames,
// decodes and writes, in that one serial order, and hands every message and
// finally the end notice to the main thread. The main thread never touches
// the socket, so nothing there can wait on a hub that stops reading.
#pragma once

#include "model/QuelMessage.hpp"
#include "platform/QuelSocket.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Newline framing with bounds: a line may hold at most `limit` bytes, and so
// may the bytes that wait for their newline, so a peer cannot make this side
// buffer without end.
class QuelLines {
public:
    static constexpr std::size_t limit = 4 * 1024 * 1024;

    // Adds `bytes` and hands each complete line (without its newline) to
    // `line`, in order. False, and nothing more handed on, at a line over the
    // limit, at a line `line` refuses, or when more than the limit is left
    // waiting without a newline.
    bool feed(std::string_view bytes, const std::function<bool(std::string_view)>& line);

    std::size_t pending() const { return buffer_.size(); }

private:
    std::string buffer_;
    std::size_t scanned_ = 0;  // the first bytes of buffer_, known to hold no newline
};

class QuelConnection {
public:
    // Main thread: a message, or nothing once the connection has ended (after
    // its last message, and only while the connection object exists).
    using Receive = std::function<void(QuelConnection&, std::optional<QuelMessage>)>;

    static constexpr std::size_t readSize = 16384;

    // Takes the connected socket and starts reading at once.
    QuelConnection(QuelFd socket, Receive receive);
    // Ends the connection without waiting for the worker: it closes the
    // socket as soon as it is done with what it is doing.
    ~QuelConnection();
    QuelConnection(const QuelConnection&) = delete;
    QuelConnection& operator=(const QuelConnection&) = delete;

    // Any thread; returns at once. The worker writes the message with its
    // newline within the send bound, or ends the connection.
    void send(const QuelMessage& message);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};
