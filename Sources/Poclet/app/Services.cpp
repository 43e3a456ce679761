// The Services that other programs (the file manager's extension first of
// all) call over the bus: each takes the file URIs it was given, keeps only
// the file:// URIs of absolute local paths, and either queues the work or
// opens a sheet; a refusal is the one fixed text the caller shows. Nothing
// here touches an archive. A selection of thousands of archives is looked at
// and queued a slice per turn of the event loop, and the extract Services
// refuse it whole when one slice would not unpack: whether the core's quick
// action unpacks a list is whether it unpacks every part of it.
#include "app/AppDelegate.hpp"

#include "ui/MainWindow.hpp"

#include "PocletCore/QuickAction.hpp"

#include <QTimer>

#include <utility>

namespace {

const QString archivesText = QStringLiteral("ZIP·ALZ·EGG·RAR·7z 파일을 선택하십시오.");

// How many files one turn of the event loop looks at or queues: a few
// milliseconds of work.
constexpr qsizetype kSlice = 500;

// Whether the core's quick action unpacks these file URLs.
bool unpacks(const QList<QUrl>& urls) {
    std::vector<std::string> texts;
    texts.reserve(std::size_t(urls.size()));
    for (const QUrl& url : urls) texts.push_back(url.toEncoded().toStdString());
    return QuickAction::decide(texts).kind == QuickAction::Kind::unpack;
}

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

void AppDelegate::take(std::unique_ptr<Intake> intake) {
    intakes_.push_back(std::move(intake));
    // A short list goes in at once, unless an earlier call is still on its way.
    if (intakes_.size() == 1) takeSlice();
}

void AppDelegate::takeSlice() {
    sliceDue_ = false;
    if (intakes_.empty()) return;
    if (stopping_) {
        dropIntakes();
        return;
    }
    Intake& in = *intakes_.front();
    auto done = [this] {
        intakes_.pop_front();
        if (!intakes_.empty() && !sliceDue_) {
            sliceDue_ = true;
            QTimer::singleShot(0, this, &AppDelegate::takeSlice);
        }
    };
    if (in.looked < in.uris.size()) {
        const QList<QUrl> urls = files(in.uris.mid(in.looked, kSlice));
        in.looked = std::min(in.looked + kSlice, in.uris.size());
        if (in.check && !urls.isEmpty() && !unpacks(urls)) {
            std::exchange(in.answer, {})(archivesText);
            done();
            return;
        }
        in.urls += urls;
    }
    if (in.looked < in.uris.size()) {
        sliceDue_ = true;
        QTimer::singleShot(0, this, &AppDelegate::takeSlice);
        return;
    }
    if (in.answer) {
        if (in.check && in.urls.isEmpty()) {
            std::exchange(in.answer, {})(archivesText);
            done();
            return;
        }
        openedWithFiles_ = true;
        std::exchange(in.answer, {})(QString());
    }
    // Queued a slice at a time too; start() with nothing still clears the
    // message line, as a call without files does.
    const QList<QUrl> slice = in.urls.mid(in.queued, kSlice);
    in.queued += slice.size();
    Works::shared().start(Action::unpack, slice, in.options);
    if (in.queued < in.urls.size()) {
        sliceDue_ = true;
        QTimer::singleShot(0, this, &AppDelegate::takeSlice);
        return;
    }
    done();
}

void AppDelegate::dropIntakes() {
    // On the way out: what is not queued yet stays out, and no caller is
    // left without its answer.
    std::deque<std::unique_ptr<Intake>> dropped = std::move(intakes_);
    intakes_.clear();
    for (const std::unique_ptr<Intake>& intake : dropped)
        if (intake->answer) intake->answer(QString());
}

void AppDelegate::packService(const QStringList& uris, const Answer& answer) {
    answer(start(Action::pack, uris));
}

void AppDelegate::renameService(const QStringList& uris, const Answer& answer) {
    answer(start(Action::rename, uris));
}

void AppDelegate::unpackService(const QStringList& uris, const Answer& answer) {
    openedWithFiles_ = true;
    MainWindow::shared().show();
    answer(QString());
    auto intake = std::make_unique<Intake>();
    intake->uris = uris;
    take(std::move(intake));
}

void AppDelegate::extract(Unpacker::Placement placement, const QStringList& uris, const Answer& answer) {
    auto intake = std::make_unique<Intake>();
    intake->uris = uris;
    intake->options.background = true;
    intake->options.placement = placement;
    intake->check = true;
    intake->answer = answer;
    take(std::move(intake));
}

void AppDelegate::unpackHereService(const QStringList& uris, const Answer& answer) {
    extract(Unpacker::Placement::here, uris, answer);
}

void AppDelegate::unpackFolderService(const QStringList& uris, const Answer& answer) {
    extract(Unpacker::Placement::namedFolder, uris, answer);
}

void AppDelegate::protectedPackService(const QStringList& uris, const Answer& answer) {
    const QList<QUrl> urls = files(uris);
    if (urls.isEmpty()) return answer(QStringLiteral("파일이나 폴더를 선택하십시오."));
    openedWithFiles_ = true;
    MainWindow::shared().show();
    if (Works::shared().sheet()) return answer(QStringLiteral("꾸담에서 열린 작업을 마친 다음 다시 시도하십시오."));
    Works::shared().setSheet(WorkSheet::protectedPack(urls));
    answer(QString());
}

void AppDelegate::previewService(const QStringList& uris, const Answer& answer) {
    const QList<QUrl> urls = files(uris);
    if (urls.size() != 1) return answer(QStringLiteral("목록을 볼 압축 파일 한 개만 선택하십시오."));
    openedWithFiles_ = true;
    MainWindow::shared().show();
    Works::shared().setSheet(WorkSheet::preview(urls.first()));
    answer(QString());
}

void AppDelegate::service(ApplicationBus::Service service, const QStringList& uris, Answer answer) {
    using Service = ApplicationBus::Service;
    switch (service) {
    case Service::pack: return packService(uris, answer);
    case Service::rename: return renameService(uris, answer);
    case Service::unpack: return unpackService(uris, answer);
    case Service::unpackHere: return unpackHereService(uris, answer);
    case Service::unpackFolder: return unpackFolderService(uris, answer);
    case Service::protectedPack: return protectedPackService(uris, answer);
    case Service::preview: return previewService(uris, answer);
    }
}

bool AppDelegate::performService(const QString& title, const QStringList& uris, Answer answer) {
    // The extension's entries, by the titles it calls them with.
    if (title == QStringLiteral("꾸담: 여기에 풀기")) {
        unpackHereService(uris, answer);
    } else if (title == QStringLiteral("꾸담: 폴더에 풀기")) {
        unpackFolderService(uris, answer);
    } else if (title == QStringLiteral("꾸담: 암호 압축…")) {
        protectedPackService(uris, answer);
    } else {
        return false;
    }
    return true;
}
