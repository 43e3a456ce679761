// GNOME's file manager offers x-special/gnome-copied-files (and not always a
// URI list), other programs text/uri-list; the URI list wins when both are
// there, as it is the standard one.
#include "platform/Clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace Clipboard {

namespace {
const QString kGnome = QStringLiteral("x-special/gnome-copied-files");

QList<QUrl> fileUrlsOnly(const QList<QUrl>& urls) {
    QList<QUrl> out;
    for (const QUrl& url : urls)
        if (url.isValid() && url.isLocalFile()) out << url;
    return out;
}
}  // namespace

void writeFiles(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    QByteArray gnome = "copy";
    for (const QUrl& url : urls) gnome += '\n' + url.toEncoded();
    data->setData(kGnome, gnome);
    QGuiApplication::clipboard()->setMimeData(data);
}

QList<QUrl> files() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return {};
    if (data->hasUrls()) return fileUrlsOnly(data->urls());
    if (!data->hasFormat(kGnome)) return {};
    QList<QByteArray> lines = data->data(kGnome).split('\n');
    if (!lines.isEmpty()) lines.removeFirst();  // "copy" or "cut"
    QList<QUrl> urls;
    for (const QByteArray& line : lines)
        if (!line.trimmed().isEmpty()) urls << QUrl::fromEncoded(line.trimmed(), QUrl::StrictMode);
    return fileUrlsOnly(urls);
}

}  // namespace Clipboard
