// What the work queue's tests stand on: a private session bus with the fake
// file manager for the whole test program, the real engine (and a way to
// hold its answer so a job stays running as long as a test needs), a Works
// of each test's own with the main window counted, and small fixture makers
// that run the real archivers.
#pragma once

#include "model/Works.hpp"
#include "support/app_support.hpp"
#include "support/file_manager.hpp"
#include "support/held_engine.hpp"

#include <QList>
#include <QUrl>
#include <string>
#include <vector>

namespace workstest {

using apptest::archive;
using apptest::fileUrl;
using apptest::fileUrls;
using testsupport::exists;
using testsupport::make_dirs;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// The program's fake file manager on its private bus.
apptest::FakeFileManager& fileManager();

// The ShowItems calls that reached the file manager before this moment (a
// marker call is sent and waited for, so none is still on its way), as
// local paths; the marker is not among them and the record is cleared.
std::vector<QStringList> revealed();

// A copy of a queue's list kept up to date from the finer signals alone
// (rows inserted, one row changed, rows removed); at every listChanged it
// must equal the list, or the test fails: a view that follows those signals
// shows what the list holds.
class Mirror {
public:
    explicit Mirror(Works& works);

private:
    QList<Work> rows_;
};

// A Works of the test's own. The main window is a counter, and each
// onChange records the title of the row whose job runs (empty when none).
// Its list is mirrored from the finer signals throughout (Mirror).
class Queue {
public:
    Queue();
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Runs the event loop until no job runs.
    bool waitIdle(int ms = 60000);
    // The row with this title (the first from the top); fails the test when none.
    const Work& row(const QString& title) const;
    QStringList titles() const;

    Works works;
    Mirror mirror{works};
    int shown = 0;
    QStringList started;  // the running row's title at each onChange that found one
    int changes = 0;      // onChange calls
};

// The real engine behind a script that holds the answers to the requests
// holding `key` until released (apptest::HeldEngine).
class HeldEngine : public apptest::HeldEngine {
public:
    explicit HeldEngine(const std::string& key) : apptest::HeldEngine(POCLET_ENGINE, key) {}
};

using apptest::workingNames;

// The URIs a call carried, as local paths.
QStringList paths(const QStringList& uris);

}  // namespace workstest
