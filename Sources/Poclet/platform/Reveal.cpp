// A plain send: the bus still starts the file manager for the call, and an
// error reply (no file manager installed) is dropped, as a reveal that does
// not happen needs no answer.
#include "platform/Reveal.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

namespace Reveal {

void showItems(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    QStringList uris;
    for (const QUrl& url : urls) uris << QString::fromLatin1(url.toEncoded());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    QDBusConnection::sessionBus().send(call);
}

}  // namespace Reveal
