// Qt's tray icon uses the StatusNotifier protocol exactly when a watcher is on
// the session bus, so the watcher's presence also says which icon to hand it.
// Otherwise Qt embeds a widget of its own class in the tray, made when the icon
// is shown and deleted when it is hidden; Qt tells nobody, so the watch looks
// at every widget that is shown and picks that class by name.
#include "platform/TrayHost.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEvent>
#include <QWidget>

namespace TrayHost {

bool recolours() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
    return reply.isValid() && reply.value();
}

namespace {

// Qt's class for the tray icon's window on an XEmbed tray.
constexpr const char* iconClass = "QSystemTrayIconSys";

bool isIcon(QObject* object) {
    return object->isWidgetType() && object->inherits(iconClass) && static_cast<QWidget*>(object)->isWindow();
}

class IconWatch : public QObject {
public:
    IconWatch(QObject* context, std::function<void(QObject*)> shown) : QObject(context), shown_(std::move(shown)) {}
    void tell(QObject* icon) { shown_(icon); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && isIcon(watched)) tell(watched);
        return false;
    }

private:
    std::function<void(QObject*)> shown_;
};

}  // namespace

void watchIconWindow(QObject* context, std::function<void(QObject* icon)> shown) {
    auto* watch = new IconWatch(context, std::move(shown));
    qApp->installEventFilter(watch);
    // An icon shown before the watch began.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (isIcon(widget) && widget->isVisible()) watch->tell(widget);
}

}  // namespace TrayHost
