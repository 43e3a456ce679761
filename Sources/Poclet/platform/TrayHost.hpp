// Which kind of tray the desktop offers. A StatusNotifier host (the panels
// that speak org.kde.StatusNotifierWatcher) draws an icon from the theme by
// name and recolours a symbolic one to the panel's colour, and carries no
// drops; the older XEmbed trays show the pixmap they are given as it is, in a
// window of the application's own, which can take drops.
#pragma once

#include <functional>

class QObject;

namespace TrayHost {

// A StatusNotifier host is on the session bus now (the same question Qt asks
// when it chooses how to show a tray icon). Asks the bus daemon only.
bool recolours();

// On an XEmbed tray Qt shows the tray icon as a top-level widget of its own.
// `shown` is told that widget (a QWidget) each time Qt shows it: when the icon
// is first shown, again after it was hidden and shown (Qt makes a new one),
// and when a tray comes only after the icon was shown. It is never told on a
// StatusNotifier host. The watch lasts as long as `context`; the application
// has one tray icon, so every such widget is that icon's.
void watchIconWindow(QObject* context, std::function<void(QObject* icon)> shown);

}  // namespace TrayHost
