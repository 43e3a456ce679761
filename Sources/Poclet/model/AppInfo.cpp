// The display name comes from the build rather than from a bundle: Linux has
// no per-application information dictionary to read it from.
#include "model/AppInfo.hpp"

namespace AppInfo {

const QString& name() {
#ifdef POCLET_DISPLAY_NAME
    static const QString value = QString::fromUtf8(POCLET_DISPLAY_NAME);
#else
    static const QString value = QStringLiteral("꾸담");
#endif
    return value;
}

}  // namespace AppInfo
