// QStandardPaths reads user-dirs.dirs on every call, so a folder the user
// moves is found without a restart; existence is checked because the core
// would otherwise fall back into a folder that is not there.
#include "platform/Downloads.hpp"

#include <QFileInfo>
#include <QStandardPaths>

namespace Downloads {

std::optional<QString> folder() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty() || !QFileInfo(path).isDir()) return std::nullopt;
    return path;
}

}  // namespace Downloads
