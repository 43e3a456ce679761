// The user's Downloads folder, where a result goes when the source folder
// cannot be written: the XDG user folder for downloads (user-dirs.dirs,
// else ~/Downloads), and only when it exists as a folder.
#pragma once

#include <QString>
#include <optional>

namespace Downloads {

std::optional<QString> folder();

}  // namespace Downloads
