// Qt's tray icon uses the StatusNotifier protocol exactly when a watcher is on
// the session bus, so the watcher's presence also says which icon to hand it.
#include "platform/TrayHost.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace TrayHost {

bool recolours() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
    return reply.isValid() && reply.value();
}

}  // namespace TrayHost
