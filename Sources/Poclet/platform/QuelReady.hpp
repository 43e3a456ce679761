// The hub's ready notification, "com.qmor.quellmark.ready.v1": on this desktop
// a D-Bus signal on the session bus, fixed here once for the link and the hub.
// The hub's "anchor" is a point in Qt's global coordinates (top left origin,
// device-independent pixels), which is what a menu pops up at.
#pragma once

#include <QObject>
#include <QString>

namespace QuelReadySignal {
inline constexpr const char* name = "com.qmor.quellmark.ready.v1";  // what it means
inline constexpr const char* path = "/com/qmor/quellmark";
inline constexpr const char* interface = "com.qmor.quellmark";
inline constexpr const char* member = "Ready";  // no arguments
}  // namespace QuelReadySignal

// Listens for the signal, from any sender, on a session-bus connection of its
// own (made from DBUS_SESSION_BUS_ADDRESS when set), and emits ready() on the
// main thread for each one. Without a bus it simply never fires.
class QuelReady : public QObject {
    Q_OBJECT
public:
    explicit QuelReady(QObject* parent = nullptr);
    ~QuelReady() override;

    // The match is in place: a signal posted from now on is seen.
    bool isListening() const { return listening_; }

signals:
    void ready();

private slots:
    void deliver();

private:
    QString connection_;
    bool listening_ = false;
};
