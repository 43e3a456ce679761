// The Services that other programs (the file manager's extension first of
// all) call over the bus: each takes the file URIs it was given, keeps only
// the file:// URIs of absolute local paths, and either queues the work or
// opens a sheet, answering at once; a refusal is the one fixed text the
// caller shows. Nothing here touches an archive.
#include "app/AppDelegate.hpp"

#include "ui/MainWindow.hpp"

#include "PocletCore/QuickAction.hpp"

namespace {

const QString archivesText = QStringLiteral("ZIP·ALZ·EGG·RAR·7z 파일을 선택하십시오.");

}  // namespace

QList<QUrl> AppDelegate::files(const QStringList& uris) {
    QList<QUrl> urls;
    for (const QString& uri : uris) {
        const QUrl url(uri, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("file")) continue;
        // Another machine's file, or a query or fragment, names no local file.
        if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) continue;
        if (url.hasQuery() || url.hasFragment()) continue;
        const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!path.startsWith('/') || path.contains('\0')) continue;
        urls << url;
    }
    return urls;
}

QString AppDelegate::start(Action action, const QStringList& uris) {
    openedWithFiles_ = true;
    const QList<QUrl> urls = files(uris);
    MainWindow::shared().show();
    Works::shared().start(action, urls, Works::Options());
    return {};
}

QString AppDelegate::extract(Unpacker::Placement placement, const QStringList& uris) {
    const QList<QUrl> urls = files(uris);
    std::vector<std::string> texts;
    for (const QUrl& url : urls) texts.push_back(url.toEncoded().toStdString());
    if (urls.isEmpty() || QuickAction::decide(texts).kind != QuickAction::Kind::unpack) return archivesText;
    openedWithFiles_ = true;
    Works::Options options;
    options.background = true;
    options.placement = placement;
    Works::shared().start(Action::unpack, urls, options);
    return {};
}

QString AppDelegate::packService(const QStringList& uris) { return start(Action::pack, uris); }
QString AppDelegate::renameService(const QStringList& uris) { return start(Action::rename, uris); }
QString AppDelegate::unpackService(const QStringList& uris) { return start(Action::unpack, uris); }

QString AppDelegate::unpackHereService(const QStringList& uris) { return extract(Unpacker::Placement::here, uris); }

QString AppDelegate::unpackFolderService(const QStringList& uris) {
    return extract(Unpacker::Placement::namedFolder, uris);
}

QString AppDelegate::protectedPackService(const QStringList& uris) {
    const QList<QUrl> urls = files(uris);
    if (urls.isEmpty()) return QStringLiteral("파일이나 폴더를 선택하십시오.");
    openedWithFiles_ = true;
    MainWindow::shared().show();
    if (Works::shared().sheet()) return QStringLiteral("꾸담에서 열린 작업을 마친 다음 다시 시도하십시오.");
    Works::shared().setSheet(WorkSheet::protectedPack(urls));
    return {};
}

QString AppDelegate::previewService(const QStringList& uris) {
    const QList<QUrl> urls = files(uris);
    if (urls.size() != 1) return QStringLiteral("목록을 볼 압축 파일 한 개만 선택하십시오.");
    openedWithFiles_ = true;
    MainWindow::shared().show();
    Works::shared().setSheet(WorkSheet::preview(urls.first()));
    return {};
}

QString AppDelegate::service(ApplicationBus::Service service, const QStringList& uris) {
    using Service = ApplicationBus::Service;
    switch (service) {
    case Service::pack: return packService(uris);
    case Service::rename: return renameService(uris);
    case Service::unpack: return unpackService(uris);
    case Service::unpackHere: return unpackHereService(uris);
    case Service::unpackFolder: return unpackFolderService(uris);
    case Service::protectedPack: return protectedPackService(uris);
    case Service::preview: return previewService(uris);
    }
    return {};
}

std::optional<QString> AppDelegate::performService(const QString& title, const QStringList& uris) {
    // The extension's entries, by the titles it calls them with.
    if (title == QStringLiteral("꾸담: 여기에 풀기")) return unpackHereService(uris);
    if (title == QStringLiteral("꾸담: 폴더에 풀기")) return unpackFolderService(uris);
    if (title == QStringLiteral("꾸담: 암호 압축…")) return protectedPackService(uris);
    return std::nullopt;
}
