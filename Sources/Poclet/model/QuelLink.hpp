// The link to the product family's hub: it connects when the application
// starts and whenever the hub says it is ready, lets the hub stand in for the
// status item, open the window, pop up the menu and hand over drops, and tells
// the hub whether a job runs. Everything here is quiet: a failure or a broken
// rule of the protocol only ends the connection, which is tried again once.
#pragma once

#include "model/QuelConnection.hpp"
#include "model/QuelMessage.hpp"
#include "platform/QuelSocket.hpp"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Mailbox;
class QuelReady;

// The application's status item as the link needs it; the application hands
// in its tray icon behind this.
class QuelItem {
public:
    virtual ~QuelItem() = default;
    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
    // Pops the item's menu up at `at` (global coordinates); false when the
    // item has no menu to show.
    virtual bool showMenu(QPoint at) = 0;
};

class QuelLink {
public:
    // What the status message tells the hub.
    struct Status {
        QString badge;
        bool warning = false;
        // "작업 중" while a job runs, else nothing; never a warning.
        static Status forWork(bool running);
    };
    using StatusSource = std::function<Status()>;
    using Drop = std::function<void(const QList<QUrl>&)>;  // may be empty: drops are ignored
    using Open = std::function<void()>;

    // Main thread, with the application object made (and the link destroyed
    // before it). Listens for the hub's ready notification for the life of
    // the link, then makes the first attempt. `hub` says where and whom to
    // connect to (the build's settings unless a test names its own).
    QuelLink(QuelItem& item, StatusSource status, Drop drop, Open open,
             QuelSocket::Hub hub = QuelSocket::configured());
    ~QuelLink();
    QuelLink(const QuelLink&) = delete;
    QuelLink& operator=(const QuelLink&) = delete;

    // Starts an attempt off the main thread, unless one is under way or a
    // connection exists: then one more is asked for.
    void connect();

    // A message of `connection`, or its end (no message). Calls for a
    // connection other than the current one are ignored.
    void handle(QuelConnection& connection, std::optional<QuelMessage> message);

    // The status message: badge and warning from the status source, `hidden`
    // when the item is not visible.
    QuelMessage statusMessage() const;

    // Sends statusMessage() when connected; the work queue's change hook
    // calls it after every change.
    void sendStatus();

    bool isConnected() const { return connection_ != nullptr; }
    bool isConnecting() const { return connecting_; }
    QuelConnection* connection() const { return connection_.get(); }

private:
    void finish(QuelFd socket);

    QuelItem& item_;
    const StatusSource status_;
    const Drop drop_;
    const Open open_;
    const QuelSocket::Hub hub_;
    std::unique_ptr<QuelConnection> connection_;
    std::unique_ptr<QuelReady> ready_;  // the registration, kept for the link's life
    bool connecting_ = false;
    bool retry_ = false;
    bool hiddenByHub_ = false;
    std::optional<QPointF> anchor_;
    const std::shared_ptr<Mailbox> mailbox_;
};
