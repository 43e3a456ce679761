// The application's display name, used in window and menu titles, the tray's
// tool tip and the icon's description.
#pragma once

#include <QString>

namespace AppInfo {

// Computed once: the build's display name when it sets one, else "꾸담".
const QString& name();

}  // namespace AppInfo
