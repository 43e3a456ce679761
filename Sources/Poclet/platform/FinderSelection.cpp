// The bus answers at once when no one owns the extension's name (there is no
// service file to start it), and the call's own timeout covers an extension
// that takes the call but never answers.
#include "platform/FinderSelection.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace FinderSelection {

void read(std::chrono::milliseconds bound, QObject* context,
          std::function<void(std::optional<QStringList> uris)> done) {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(service), QLatin1String(path), QLatin1String(interface), QLatin1String(method));
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, int(bound.count()));
    auto* watcher = new QDBusPendingCallWatcher(pending, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         // The typed reply checks the signature: anything but "as" is an error.
                         const QDBusPendingReply<QStringList> reply = *finished;
                         if (reply.isError()) done(std::nullopt);
                         else done(reply.value());
                     });
}

}  // namespace FinderSelection
