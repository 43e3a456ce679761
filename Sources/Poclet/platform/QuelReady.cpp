// A connection of its own rather than the shared session bus: the listener
// then reads the bus address when it is made (libdbus remembers the first one
// it saw), and closing it drops the match with it.
#include "platform/QuelReady.hpp"

#include <QDBusConnection>
#include <QtGlobal>

#include <atomic>

QuelReady::QuelReady(QObject* parent) : QObject(parent) {
    static std::atomic<int> serial{0};
    connection_ = QStringLiteral("poclet-quel-ready-%1").arg(++serial);
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection_)
                                            : QDBusConnection::connectToBus(address, connection_);
    if (!bus.isConnected()) return;
    listening_ = bus.connect(QString(), QString::fromLatin1(QuelReadySignal::path),
                             QString::fromLatin1(QuelReadySignal::interface), QString::fromLatin1(QuelReadySignal::member),
                             this, SLOT(deliver()));
}

QuelReady::~QuelReady() { QDBusConnection::disconnectFromBus(connection_); }

void QuelReady::deliver() { emit ready(); }
