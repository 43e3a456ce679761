// A URL's path is percent-decoded by hand rather than through toLocalFile(),
// which would turn bytes that are not UTF-8 into replacement characters and
// so name another file.
#include "model/FileUrl.hpp"

#include "PocletCore/Disk.hpp"

#include <vector>

namespace FileUrl {

namespace {

std::string standardized(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

}  // namespace

std::optional<std::string> path(const QUrl& url) {
    if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.contains('\0') || !bytes.startsWith('/')) return std::nullopt;
    return standardized(bytes.toStdString());
}

QString name(const QUrl& url) {
    if (const auto p = path(url)) {
        const std::string last = Disk::last(*p);
        return QString::fromUtf8(last.data(), qsizetype(last.size()));
    }
    return url.adjusted(QUrl::StripTrailingSlash).fileName();
}

}  // namespace FileUrl
