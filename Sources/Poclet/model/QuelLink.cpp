// The link's state belongs to the main thread; the blocking attempt runs on a
// detached thread so neither the interface nor the exit ever waits for it, and
// its outcome comes back through the link's mailbox (a socket whose link is
// gone is closed by its owner as the outcome is dropped).
#include "model/QuelLink.hpp"

#include "model/Mailbox.hpp"
#include "platform/QuelReady.hpp"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

namespace {

// A menu point from the hub's numbers, kept in a range an int holds.
QPoint menuPoint(QPointF anchor) {
    const auto coordinate = [](double v) { return int(std::lround(std::clamp(v, -1e9, 1e9))); };
    return QPoint(coordinate(anchor.x()), coordinate(anchor.y()));
}

}  // namespace

QuelLink::Status QuelLink::Status::forWork(bool running) {
    return Status{running ? QStringLiteral("작업 중") : QString(), false};
}

QuelLink::QuelLink(QuelItem& item, StatusSource status, Drop drop, Open open, QuelSocket::Hub hub)
    : item_(item),
      status_(std::move(status)),
      drop_(std::move(drop)),
      open_(std::move(open)),
      hub_(std::move(hub)),
      ready_(std::make_unique<QuelReady>()),
      mailbox_(Mailbox::make()) {
    QObject::connect(ready_.get(), &QuelReady::ready, ready_.get(), [this] { connect(); });
    connect();
}

QuelLink::~QuelLink() {
    mailbox_->close();
    connection_.reset();
}

void QuelLink::connect() {
    if (connection_ || connecting_) {
        retry_ = true;
        return;
    }
    connecting_ = true;
    try {
        std::thread([hub = hub_, mailbox = mailbox_, this] {
            // Shared so the socket is closed wherever the outcome is dropped.
            auto socket = std::make_shared<QuelFd>(QuelSocket::attempt(hub));
            mailbox->post([this, socket] { finish(std::move(*socket)); });
        }).detach();
    } catch (const std::system_error&) {
        finish(QuelFd());
    }
}

void QuelLink::finish(QuelFd socket) {
    connecting_ = false;
    if (socket) {
        retry_ = false;
        connection_ = std::make_unique<QuelConnection>(
            std::move(socket), [this](QuelConnection& connection, std::optional<QuelMessage> message) {
                handle(connection, std::move(message));
            });
        return;
    }
    if (retry_) {
        retry_ = false;
        connect();
    }
}

void QuelLink::handle(QuelConnection& connection, std::optional<QuelMessage> message) {
    if (connection_.get() != &connection) return;
    if (!message) {
        connection_.reset();
        anchor_.reset();
        if (hiddenByHub_) item_.setVisible(true);
        retry_ = false;
        hiddenByHub_ = false;
        connect();
        return;
    }
    if (message->anchor) anchor_ = message->anchor;
    switch (message->kind) {
    case QuelMessage::Kind::configure:
        if (message->hide) {
            if (item_.isVisible()) {
                item_.setVisible(false);
                hiddenByHub_ = true;
            }
        } else {
            if (hiddenByHub_) item_.setVisible(true);
            hiddenByHub_ = false;
        }
        sendStatus();
        break;
    case QuelMessage::Kind::status:
        break;
    case QuelMessage::Kind::open:
        if (open_) open_();
        break;
    case QuelMessage::Kind::menu:
        if (!anchor_ || !item_.showMenu(menuPoint(*anchor_)))
            if (open_) open_();
        break;
    case QuelMessage::Kind::drop: {
        const auto absolute = [](const QString& path) { return path.startsWith(QLatin1Char('/')); };
        if (message->paths.isEmpty() || !std::all_of(message->paths.begin(), message->paths.end(), absolute) || !drop_)
            break;
        QList<QUrl> urls;
        for (const QString& path : message->paths) urls.append(QUrl::fromLocalFile(path));
        drop_(urls);
        break;
    }
    }
}

QuelMessage QuelLink::statusMessage() const {
    const Status status = status_ ? status_() : Status{};
    QuelMessage message;
    message.kind = QuelMessage::Kind::status;
    message.badge = status.badge;
    message.warning = status.warning;
    message.hidden = !item_.isVisible();
    return message;
}

void QuelLink::sendStatus() {
    if (connection_) connection_->send(statusMessage());
}
