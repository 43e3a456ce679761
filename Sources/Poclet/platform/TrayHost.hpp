// Which kind of tray the desktop offers. A StatusNotifier host (the panels
// that speak org.kde.StatusNotifierWatcher) draws an icon from the theme by
// name and recolours a symbolic one to the panel's colour; the older XEmbed
// trays show the pixmap they are given as it is.
#pragma once

namespace TrayHost {

// A StatusNotifier host is on the session bus now (the same question Qt asks
// when it chooses how to show a tray icon). Asks the bus daemon only.
bool recolours();

}  // namespace TrayHost
