// The work queue: the one place where files become jobs. Every entry point
// hands its files to Works, which shows each piece of work as a row, runs one
// job at a time on a worker thread that calls the core, turns each result into
// row texts, asks for a password and retries when an archive needs one, and
// when the queue runs empty reveals the results or brings up the main window.
// It also holds the settings the main view shows (reveal, launch at login).
// Everything here runs on the main thread except the worker's Works::run.
#pragma once

#include "platform/Wakeup.hpp"

#include "PocletCore/Job.hpp"
#include "PocletCore/Unpacker.hpp"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

// The three kinds of work, in this order; the index is also the tag of the
// menu items that start them.
enum class Action { pack = 0, rename = 1, unpack = 2 };

inline constexpr std::array<Action, 3> allActions{Action::pack, Action::rename, Action::unpack};

// "윈도우용으로 압축", "한글 이름 고치기", "압축 풀기".
QString title(Action action);

// One row of the work list.
struct Work {
    // running covers both a row waiting in the queue and the row of the job
    // that runs.
    enum class State { running, done, failed };

    QUuid id;                     // also identifies the row's queue entry
    Action action = Action::pack;
    QString title;
    QString detail;               // the row's state line
    QStringList notes;
    State state = State::running;
    std::optional<QString> path;  // the main result
    QStringList extracted;        // every top-level path an unpack placed

    // extracted when not empty, else path when present, else nothing.
    QStringList results() const;

    bool operator==(const Work&) const = default;
};

// A sheet the main window presents; its id depends on the case alone.
struct WorkSheet {
    enum class Kind { preview, pack, protectedPack };

    Kind kind = Kind::preview;
    QList<QUrl> urls;  // preview: the one archive

    static WorkSheet preview(const QUrl& archive) { return {Kind::preview, {archive}}; }
    static WorkSheet pack(const QList<QUrl>& files) { return {Kind::pack, files}; }
    static WorkSheet protectedPack(const QList<QUrl>& files) { return {Kind::protectedPack, files}; }

    // "preview", "pack" or "protectedPack".
    QString id() const;
    // The archive of a preview; empty for the other cases.
    QUrl url() const { return kind == Kind::preview && !urls.isEmpty() ? urls.first() : QUrl(); }

    bool operator==(const WorkSheet&) const = default;
};

class Works : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Work> list READ list NOTIFY listChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY fractionChanged)
    Q_PROPERTY(bool reveal READ reveal WRITE setReveal NOTIFY revealChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(std::optional<QString> message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(std::optional<WorkSheet> sheet READ sheet WRITE setSheet NOTIFY sheetChanged)

public:
    // What a caller passes into one job; Options() are the defaults.
    struct Options {
        std::optional<QString> folder;                     // destination folder
        std::optional<QString> name;                       // archive name for a pack
        bool separate = false;                             // one archive per item
        std::optional<Unpacker::Selection> selection;      // entries to extract; none: all
        bool background = false;                           // started without showing the window
        std::optional<QString> password;                   // pack: protect with; unpack: decrypt with
        Unpacker::Placement placement = Unpacker::Placement::automatic;
    };

    // The one instance, made on first use and kept for the life of the process.
    static Works& shared();

    // A queue of its own; the application uses shared(). Reads "reveal" from
    // the defaults and the login item's state.
    explicit Works(QObject* parent = nullptr);
    // Cancels a running job and waits for its worker.
    ~Works() override;

    // Observable fields -------------------------------------------------------

    // Newest first.
    const QList<Work>& list() const { return list_; }
    // The running job's progress, 0 to 1.
    double fraction() const { return fraction_; }
    // The "reveal" default when stored as a boolean, else true. Assigning
    // writes it back.
    bool reveal() const { return reveal_; }
    void setReveal(bool on);
    // Whether the login item is enabled, as last read; see setLaunchAtLogin.
    bool launchAtLogin() const { return launchAtLogin_; }
    // The main window's message line.
    const std::optional<QString>& message() const { return message_; }
    void setMessage(const std::optional<QString>& text);
    // The sheet the main window presents.
    const std::optional<WorkSheet>& sheet() const { return sheet_; }
    void setSheet(const std::optional<WorkSheet>& sheet);

    // The running job; present exactly while a job runs (during a password
    // prompt too).
    const std::shared_ptr<Job>& job() const { return job_; }

    // Called without arguments whenever a job starts or the queue was looked
    // at and nothing started; set once by the application delegate.
    std::function<void()> onChange;

    // Operations ---------------------------------------------------------------

    // The quick action of drops, paste, the shortcut and hub drops: unpack or
    // pack as the core decides, or a message and the main window.
    void quick(const QList<QUrl>& urls, bool background);
    // Adds rows and queue entries for the file URLs (any other URL, and any
    // path holding a NUL byte, is dropped) and starts the next job if none runs.
    void start(Action action, const QList<QUrl>& urls, const Options& options);
    // Empties the queue and cancels the running job, whose end then calls
    // `completion` instead of going on (the quit confirmation calls this
    // while a job runs); no job starts after this.
    void stopAll(std::function<void()> completion);
    // Registers or removes the login item; a refusal logs "login item: <reason>".
    // launchAtLogin then shows the item's real state.
    void setLaunchAtLogin(bool on);
    // quick() with the file URLs on the clipboard, not in the background.
    void pasteFiles();
    // Removes every row that is not running.
    void clearHistory();
    // The file URL of a path, with ";", "?", "#" and "%" percent-encoded.
    static QUrl url(const QString& path);
    // Puts the one file URL url(path) on the clipboard.
    void copy(const QString& path);

signals:
    // Every change of the list. Each also comes as one of the finer signals
    // below first, which say what changed, so a view can follow a list of
    // thousands of rows at the cost of the change alone.
    void listChanged();
    // `count` new rows at the top of the list (index 0 up to count - 1).
    void rowsInserted(qsizetype count);
    // The row at `index` has new texts or a new state.
    void rowChanged(qsizetype index);
    // The rows from `first` up to first + count - 1 have left the list; the
    // rows after them moved up.
    void rowsRemoved(qsizetype first, qsizetype count);
    void fractionChanged();
    void revealChanged();
    void launchAtLoginChanged();
    void messageChanged();
    void sheetChanged();

private:
    struct Entry {
        QUuid id;
        Action action;
        std::vector<std::string> paths;  // never empty; file-system bytes
        Options options;
    };
    struct Running;

    void next();
    void complete();
    void endOfJob();
    static Work run(Action action, const std::vector<std::string>& paths, const std::optional<std::string>& downloads,
                    Job& job, const Options& options);
    std::optional<QString> askPassword(const std::string& path, bool retry);

    // The index of the row with this id, or -1. The running job's row is
    // near the bottom, so the search starts there.
    qsizetype row(const QUuid& id) const;
    // Announces a change of the row at `index`.
    void changed(qsizetype index);
    // A row leaves the running state for `state`.
    void finish(qsizetype index, Work::State state);
    // Removes the rows from `from` on that are not running (keeping the
    // order of the rest), and announces each run of them.
    void removeFinished(qsizetype from);
    void setFraction(double value);
    void setLaunchAtLoginField(bool on);

    QList<Work> list_;
    double fraction_ = 0;
    bool reveal_ = true;
    bool launchAtLogin_ = false;
    std::optional<QString> message_;
    std::optional<WorkSheet> sheet_;
    qsizetype finished_ = 0;      // rows of the list that are not running
    mutable qsizetype found_ = 0;  // where row() last found a row
    std::deque<Entry> queue_;
    QStringList completed_;
    bool needsAttention_ = false;
    std::shared_ptr<Job> job_;
    std::function<void()> onStop_;

    std::unique_ptr<Running> running_;  // the worker of the running job
    Wakeup wakeup_;                     // the worker's "done" signal
    QSocketNotifier* wake_ = nullptr;   // its watch
};
