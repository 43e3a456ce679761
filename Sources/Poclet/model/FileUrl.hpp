// File URLs as the core wants them: file-system bytes. Every place that hands
// a URL to the core goes through here, so the queue and the sheets agree on
// which URLs name a file and on the path each one names.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace FileUrl {

// The path of a standardized file URL, byte for byte (percent-decoded, so a
// name that is not UTF-8 still names its file; "." and ".." resolved, no
// empty components, no trailing "/"); none for any other URL and for a path
// holding a NUL byte, which names no file.
std::optional<std::string> path(const QUrl& url);

// The last component of the URL's path as text, for showing; "" when none.
QString name(const QUrl& url);

}  // namespace FileUrl
