// The queue runs one job at a time: next() takes the first entry, makes its
// Job and starts one worker thread that calls Works::run with copies of
// everything it needs. The worker never calls into Qt's cross-thread
// machinery: it leaves its outcome in the running record and rings a
// Wakeup, which the main thread watches; the main thread then joins the
// worker (which has nothing left to do) and reads the outcome. So the Job is
// the only object the two threads share while the job runs, and the join is
// the one hand-over of the result.
#include "model/Works.hpp"

#include "model/AppInfo.hpp"
#include "model/ByteCount.hpp"
#include "model/FileUrl.hpp"
#include "platform/Clipboard.hpp"
#include "platform/Defaults.hpp"
#include "platform/Downloads.hpp"
#include "platform/LoginItem.hpp"
#include "platform/MainWindowShow.hpp"
#include "platform/PasswordPrompt.hpp"
#include "platform/Reveal.hpp"

#include "PocletCore/Disk.hpp"
#include "PocletCore/Packer.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/QuickAction.hpp"
#include "PocletCore/Renamer.hpp"
#include "PocletCore/Text.hpp"

#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>

namespace {

// The list keeps at most this many finished rows.
constexpr qsizetype kKeptRows = 20;

QString u8(const std::string& bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

std::optional<std::string> bytes(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return text->toUtf8().toStdString();
}

// " 외 n개" for the n items beyond the first one shown.
QString others(std::size_t beyond) { return QStringLiteral(" 외 ") + QString::number(beyond) + QStringLiteral("개"); }

// The last path component in composed form.
QString composedName(const std::string& path) { return u8(Text::nfc(Disk::last(path))); }

// The row of the running job as it reads while it runs.
QString runningDetail(Action action) { return title(action) + QStringLiteral(" 중…"); }

// A fresh random (version 4) UUID for a row. From the process's own
// generator: QUuid::createUuid() asks the kernel for every one, which a
// call with ten thousand archives feels.
QUuid newId() {
    std::array<quint32, 4> r;
    QRandomGenerator::global()->fillRange(r.data(), r.size());
    auto byte = [&r](int i) { return uchar(r[std::size_t(2 + i / 4)] >> (8 * (i % 4))); };
    return QUuid(r[0], ushort(r[1] >> 16), ushort((r[1] & 0x0FFF) | 0x4000),  // version 4
                 uchar((byte(0) & 0x3F) | 0x80),                              // the RFC 4122 variant
                 byte(1), byte(2), byte(3), byte(4), byte(5), byte(6), byte(7));
}

}  // namespace

QString title(Action action) {
    switch (action) {
    case Action::pack: return QStringLiteral("윈도우용으로 압축");
    case Action::rename: return QStringLiteral("한글 이름 고치기");
    case Action::unpack: return QStringLiteral("압축 풀기");
    }
    return {};
}

QStringList Work::results() const {
    if (!extracted.isEmpty()) return extracted;
    if (path) return {*path};
    return {};
}

QString WorkSheet::id() const {
    switch (kind) {
    case Kind::preview: return QStringLiteral("preview");
    case Kind::pack: return QStringLiteral("pack");
    case Kind::protectedPack: return QStringLiteral("protectedPack");
    }
    return {};
}

// The running job: its queue entry, its progress tick, its worker, and the
// outcome the worker leaves before it signals.
struct Works::Running {
    // What the worker hands back: a finished row, or the error it threw.
    struct Outcome {
        std::optional<Work> work;
        std::optional<PocletError> error;  // a core error
        QString otherError;                // the description of any other error
    };

    QUuid id;
    Action action;
    std::vector<std::string> paths;
    Options options;
    QTimer* timer = nullptr;
    std::thread worker;
    Outcome outcome;
};

Works& Works::shared() {
    static Works* instance = new Works;
    return *instance;
}

Works::Works(QObject* parent) : QObject(parent) {
    reveal_ = Defaults::boolean(QStringLiteral("reveal")).value_or(true);
    launchAtLogin_ = LoginItem::enabled();
    if (wakeup_.error() != 0)
        qFatal("the work queue cannot make its eventfd: %s", std::strerror(wakeup_.error()));
    wake_ = wakeup_.watch(this, [this] { complete(); });
}

Works::~Works() {
    if (running_ && running_->worker.joinable()) {
        if (job_) job_->cancel();
        running_->worker.join();
    }
    delete wake_;
}

// Fields ---------------------------------------------------------------------

void Works::setReveal(bool on) {
    Defaults::setBoolean(QStringLiteral("reveal"), on);
    if (reveal_ == on) return;
    reveal_ = on;
    emit revealChanged();
}

void Works::setMessage(const std::optional<QString>& text) {
    if (message_ == text) return;
    message_ = text;
    emit messageChanged();
}

void Works::setSheet(const std::optional<WorkSheet>& sheet) {
    if (sheet_ == sheet) return;
    sheet_ = sheet;
    emit sheetChanged();
}

void Works::setFraction(double value) {
    if (fraction_ == value) return;
    fraction_ = value;
    emit fractionChanged();
}

void Works::setLaunchAtLoginField(bool on) {
    if (launchAtLogin_ == on) return;
    launchAtLogin_ = on;
    emit launchAtLoginChanged();
}

qsizetype Works::row(const QUuid& id) const {
    // Outward from where the last row was found: jobs run from the bottom
    // up, so the next job's row is the one just above the last one, however
    // many finished rows lie below it and waiting rows above.
    const qsizetype count = list_.size();
    const qsizetype at = std::clamp<qsizetype>(found_, 0, std::max<qsizetype>(count - 1, 0));
    for (qsizetype d = 0; at - d >= 0 || at + d < count; ++d) {
        if (at - d >= 0 && list_[at - d].id == id) return found_ = at - d;
        if (d > 0 && at + d < count && list_[at + d].id == id) return found_ = at + d;
    }
    return -1;
}

void Works::changed(qsizetype index) {
    emit rowChanged(index);
    emit listChanged();
}

void Works::finish(qsizetype index, Work::State state) {
    Work& work = list_[index];
    if (work.state == Work::State::running && state != Work::State::running) ++finished_;
    work.state = state;
}

void Works::removeFinished(qsizetype from) {
    qsizetype left = finished_;  // finished rows at `from` or later
    for (qsizetype i = 0; i < from && i < list_.size(); ++i) left -= list_[i].state != Work::State::running;
    // From the bottom up, so the indexes of the runs still to go stay put.
    for (qsizetype i = list_.size() - 1; i >= from && left > 0;) {
        if (list_[i].state == Work::State::running) {
            --i;
            continue;
        }
        const qsizetype end = i + 1;
        while (i >= from && list_[i].state != Work::State::running) --i;
        const qsizetype first = i + 1, count = end - first;
        list_.remove(first, count);
        finished_ -= count;
        left -= count;
        emit rowsRemoved(first, count);
    }
}

// Operations -----------------------------------------------------------------

void Works::quick(const QList<QUrl>& urls, bool background) {
    std::vector<std::string> texts;
    for (const QUrl& url : urls) texts.push_back(url.toEncoded().toStdString());
    const QuickAction decision = QuickAction::decide(texts);
    switch (decision.kind) {
    case QuickAction::Kind::pack:
    case QuickAction::Kind::unpack: {
        Options options;
        options.background = background;
        start(decision.kind == QuickAction::Kind::pack ? Action::pack : Action::unpack, urls, options);
        return;
    }
    case QuickAction::Kind::empty:
        setMessage(QStringLiteral("Finder에서 복사한 파일이나 폴더가 없습니다."));
        MainWindowShow::show();
        return;
    case QuickAction::Kind::unsupported:
        setMessage(u8(decision.extension) +
                   QStringLiteral(" 풀기는 지원하지 않습니다. ZIP·ALZ·EGG·RAR·7z를 선택하십시오."));
        MainWindowShow::show();
        return;
    }
}

void Works::start(Action action, const QList<QUrl>& urls, const Options& options) {
    setMessage(std::nullopt);
    std::vector<std::string> paths;
    for (const QUrl& url : urls)
        if (auto path = FileUrl::path(url)) paths.push_back(std::move(*path));
    if (paths.empty()) return;

    std::vector<std::vector<std::string>> groups;
    if (action == Action::unpack || (action == Action::pack && options.separate)) {
        for (const std::string& path : paths) groups.push_back({path});
    } else {
        groups.push_back(paths);
    }
    for (auto& group : groups) {
        QString name = composedName(group.front());
        if (group.size() > 1) name += others(group.size() - 1);
        Work work;
        work.id = newId();
        work.action = action;
        work.title = name;
        work.detail = QStringLiteral("기다리는 중…");
        list_.prepend(work);
        queue_.push_back({work.id, action, std::move(group), options});
    }
    found_ += qsizetype(groups.size());
    emit rowsInserted(qsizetype(groups.size()));
    // Finished rows beyond the first twenty go; running and waiting rows stay.
    removeFinished(kKeptRows);
    emit listChanged();
    next();
}

void Works::next() {
    // Once stopAll has been called, nothing starts again: the application is
    // on its way out, and a job it started now would be cut off midway.
    if (job_ || queue_.empty() || onStop_) {
        if (onChange) onChange();
        return;
    }
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    job_ = std::make_shared<Job>();

    if (entry.options.background) {
        // Still running a second later (this same job): the user should see it.
        QTimer::singleShot(1000, this, [this, started = std::weak_ptr<Job>(job_)] {
            const std::shared_ptr<Job> job = started.lock();
            if (job && job_ == job) MainWindowShow::show();
        });
    }
    setFraction(0);
    if (const qsizetype at = row(entry.id); at >= 0) {
        list_[at].detail = runningDetail(entry.action);
        changed(at);
    }
    if (onChange) onChange();

    auto running = std::make_unique<Running>();
    running->timer = new QTimer(this);
    running->timer->setInterval(100);
    connect(running->timer, &QTimer::timeout, this,
            [this, job = std::weak_ptr<Job>(job_)] {
                if (const std::shared_ptr<Job> j = job.lock()) setFraction(j->fraction());
            });
    running->timer->start();

    std::optional<std::string> downloads = bytes(Downloads::folder());
    running->id = entry.id;
    running->action = entry.action;
    running->paths = entry.paths;
    running->options = entry.options;
    Running::Outcome* outcome = &running->outcome;
    running->worker = std::thread([outcome, action = entry.action, paths = std::move(entry.paths),
                                   options = std::move(entry.options), downloads = std::move(downloads),
                                   job = job_, wakeup = &wakeup_] {
        try {
            outcome->work = run(action, paths, downloads, *job, options);
        } catch (const PocletError& error) {
            outcome->error = error;
        } catch (const std::exception& error) {
            outcome->otherError = QString::fromUtf8(error.what());
        } catch (...) {
            outcome->otherError = QStringLiteral("알 수 없는 오류가 생겼습니다.");
        }
        wakeup->ring();
    });
    running_ = std::move(running);
}

// The completion of the running job, on the main thread.
void Works::complete() {
    // Only a worker that has signalled is joined: the main thread never waits
    // on one that still runs.
    if (wakeup_.take() == 0 || !running_) return;
    running_->worker.join();
    const std::unique_ptr<Running> r = std::move(running_);
    delete r->timer;

    if (const std::optional<Work>& w = r->outcome.work) {
        if (const qsizetype at = row(r->id); at >= 0) {
            Work& work = list_[at];
            work.title = w->title;
            work.detail = w->detail;
            work.notes = w->notes;
            work.path = w->path;
            work.extracted = w->extracted;
            finish(at, Work::State::done);
            changed(at);
        }
        if (reveal_ && r->action != Action::rename) completed_ += w->results();
        if (!w->notes.isEmpty() || (r->options.background && !reveal_)) needsAttention_ = true;
        endOfJob();
        return;
    }

    const std::optional<PocletError>& error = r->outcome.error;
    const bool password = r->action == Action::unpack && error &&
                          (error->kind() == PocletError::Kind::encrypted ||
                           error->kind() == PocletError::Kind::wrongPassword) &&
                          !onStop_;
    if (!password) {
        needsAttention_ = true;
        if (const qsizetype at = row(r->id); at >= 0) {
            list_[at].detail = error ? u8(error->description()) : r->outcome.otherError;
            finish(at, Work::State::failed);
            changed(at);
        }
        endOfJob();
        return;
    }

    if (const qsizetype at = row(r->id); at >= 0) {
        list_[at].detail = QStringLiteral("암호를 기다리는 중…");
        changed(at);
    }
    // The prompt is modal; job_ stays present meanwhile, so nothing else starts.
    const std::optional<QString> answer =
        askPassword(r->paths.front(), error->kind() == PocletError::Kind::wrongPassword);
    if (answer) {
        Options options = r->options;
        options.password = answer;
        queue_.push_front(Entry{r->id, Action::unpack, r->paths, std::move(options)});
    } else if (const qsizetype at = row(r->id); at >= 0) {
        list_[at].detail = QStringLiteral("압축 풀기를 취소했습니다.");
        finish(at, Work::State::failed);
        changed(at);
    }
    job_.reset();
    if (onStop_) {
        const std::function<void()> stop = onStop_;
        stop();
        return;
    }
    if (!queue_.empty()) {
        next();  // with an answer: the retry, at once, in the same row
        return;
    }
    needsAttention_ = true;
    endOfJob();
}

void Works::endOfJob() {
    job_.reset();
    if (onStop_) {
        const std::function<void()> stop = onStop_;
        stop();
        return;
    }
    if (queue_.empty()) {
        if (needsAttention_) {
            MainWindowShow::show();
        } else if (!completed_.isEmpty()) {
            QList<QUrl> urls;
            for (const QString& path : completed_) urls << url(path);
            Reveal::showItems(urls);
        }
        completed_.clear();
        needsAttention_ = false;
        if (const qsizetype extra = list_.size() - kKeptRows; extra > 0) {
            for (qsizetype i = kKeptRows; i < list_.size(); ++i) finished_ -= list_[i].state != Work::State::running;
            list_.resize(kKeptRows);
            emit rowsRemoved(kKeptRows, extra);
            emit listChanged();
        }
    }
    next();
}

std::optional<QString> Works::askPassword(const std::string& path, bool retry) {
    MainWindowShow::show();
    return PasswordPrompt::ask(
        retry ? QStringLiteral("암호가 맞지 않습니다") : QStringLiteral("암호가 필요한 압축 파일입니다"),
        u8(Disk::last(path)) + QStringLiteral("\n이 파일을 풀 암호를 입력하십시오."));
}

void Works::stopAll(std::function<void()> completion) {
    queue_.clear();
    onStop_ = std::move(completion);
    if (job_) job_->cancel();
}

void Works::setLaunchAtLogin(bool on) {
    if (const std::optional<QString> reason = LoginItem::setEnabled(on, AppInfo::name())) {
        std::fprintf(stderr, "login item: %s\n", reason->toUtf8().constData());
        std::fflush(stderr);
    }
    setLaunchAtLoginField(LoginItem::enabled());
}

void Works::pasteFiles() { quick(Clipboard::files(), false); }

void Works::clearHistory() {
    const qsizetype before = list_.size();
    removeFinished(0);
    if (list_.size() != before) emit listChanged();
}

QUrl Works::url(const QString& path) {
    // The characters a URL path allows, less ";", "?", "#" and "%".
    auto allowed = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("!$&'()*+,-./:=@_~").find(char(c)) != std::string_view::npos;
    };
    QByteArray encoded;
    if (path.isValidUtf16()) {
        for (const char byte : path.toUtf8()) {
            const auto c = static_cast<unsigned char>(byte);
            if (allowed(c)) {
                encoded += char(c);
            } else {
                encoded += '%';
                encoded += "0123456789ABCDEF"[c >> 4];
                encoded += "0123456789ABCDEF"[c & 15];
            }
        }
    }
    const QUrl parsed(QString::fromLatin1("file://" + encoded), QUrl::StrictMode);
    if (parsed.isValid()) return parsed;
    return QUrl::fromLocalFile(path);
}

void Works::copy(const QString& path) { Clipboard::writeFiles({url(path)}); }

// The worker ------------------------------------------------------------------

Work Works::run(Action action, const std::vector<std::string>& paths, const std::optional<std::string>& downloads,
                Job& job, const Options& options) {
    Work w;
    w.id = newId();
    w.action = action;

    // The first three names, then " 외 n개" for the rest.
    auto list = [](const std::vector<std::string>& names) {
        QStringList shown;
        for (std::size_t i = 0; i < names.size() && i < 3; ++i) shown << u8(names[i]);
        QString text = shown.join(QStringLiteral(", "));
        if (names.size() > 3) text += others(names.size() - 3);
        return text;
    };
    // The note for a result the core had to put in the Downloads folder.
    auto moved = [&options](const std::string& input, const std::string& result) {
        QStringList notes;
        if (!options.folder && Disk::parent(input) != Disk::parent(result))
            notes << QStringLiteral("원래 폴더에는 저장할 수 없어 다운로드에 두었습니다.");
        return notes;
    };

    std::string base;
    switch (action) {
    case Action::rename: {
        const Renamer::Result r = Renamer::fix(paths, job);
        if (!r.paths.empty()) w.path = u8(r.paths.front());
        if (r.fixed >= 1)
            w.detail = QStringLiteral("이름 ") + QString::number(r.fixed) + QStringLiteral("개를 고쳤습니다.");
        else if (!r.failed.empty())
            w.detail = QStringLiteral("이름을 고치지 못했습니다.");
        else
            w.detail = QStringLiteral("고칠 이름이 없습니다. 그대로 보내도 됩니다.");
        if (!r.failed.empty())
            w.notes << QStringLiteral("이 디스크나 권한 때문에 고치지 못했습니다: ") + list(r.failed);
        base = r.paths.empty() ? paths.front() : r.paths.front();
        break;
    }
    case Action::unpack: {
        const Unpacker::Result u = Unpacker::unpack(paths.front(), bytes(options.folder), downloads, options.selection,
                                                    bytes(options.password), options.placement, job);
        for (const std::string& p : u.paths) w.extracted << u8(p);
        w.path = u8(u.path);
        QStringList parts{QStringLiteral("파일 ") + QString::number(u.files) + QStringLiteral("개")};
        if (u.fixedNames >= 1)
            parts << QStringLiteral("한글 이름 ") + QString::number(u.fixedNames) + QStringLiteral("개 살림");
        w.detail = parts.join(QStringLiteral(" · "));
        if (!u.skipped.empty())
            w.notes << QStringLiteral("안전하지 않은 링크는 풀지 않았습니다: ") + list(u.skipped);
        w.notes << moved(paths.front(), u.path);
        base = u.path;
        break;
    }
    case Action::pack: {
        const Packer::Result p = Packer::pack(paths, bytes(options.folder), downloads, bytes(options.name),
                                              bytes(options.password), job);
        w.path = u8(p.path);
        QStringList parts{QStringLiteral("파일 ") + QString::number(p.files) + QStringLiteral("개")};
        if (p.fixedNames >= 1)
            parts << QStringLiteral("이름 ") + QString::number(p.fixedNames) + QStringLiteral("개 고침");
        if (p.junk >= 1) parts << QStringLiteral("맥 전용 파일 ") + QString::number(p.junk) + QStringLiteral("개 뺌");
        w.detail = parts.join(QStringLiteral(" · "));
        if (options.password) w.detail += QStringLiteral(" · AES-256 암호 ZIP");
        struct stat st;
        if (::stat(p.path.c_str(), &st) == 0) w.detail += QStringLiteral(" · ") + ByteCount::file(st.st_size);
        if (!p.replaced.empty())
            w.notes << QStringLiteral("윈도우에서 못 쓰는 이름을 바꿨습니다: ") + list(p.replaced);
        if (!p.skipped.empty()) w.notes << QStringLiteral("넣지 못한 항목이 있습니다: ") + list(p.skipped);
        w.notes << moved(paths.front(), p.path);
        base = p.path;
        break;
    }
    }

    w.title = composedName(base);
    if (w.extracted.size() > 1) w.title += others(std::size_t(w.extracted.size() - 1));
    if (action == Action::rename && paths.size() > 1) w.title += others(paths.size() - 1);
    return w;
}
