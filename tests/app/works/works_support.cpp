// The bus is made when the test program starts, before anything in it can
// open a session bus connection (Qt keeps the first one for the process).
#include "works_support.hpp"

#include "PocletCore/ArchiveEngine.hpp"
#include "platform/MainWindowShow.hpp"
#include "platform/Reveal.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace workstest {

namespace {

// Stopped at exit, after the application object is gone.
struct Desktop {
    // The manager is built from the bus, so the bus must be declared first. Members are destroyed
    // in reverse order, so the manager is gone before its bus stops.
    testsupport::SessionBus bus;
    apptest::FakeFileManager manager{bus};
};

Desktop& desktop() {
    static Desktop d;
    return d;
}

// Before main: the engine, and the bus in the environment.
const bool ready = [] {
    ArchiveEngine::setExecutable(POCLET_ENGINE);
    // Called only for its side effect: the static inside is built here, during static
    // initialization.
    desktop();
    return true;
}();

}  // namespace

apptest::FakeFileManager& fileManager() { return desktop().manager; }

std::vector<QStringList> revealed() {
    // A new number for each call keeps a marker from being mistaken for an earlier one.
    static int markers = 0;
    const QUrl marker = QUrl::fromLocalFile(QStringLiteral("/poclet-test-marker-%1").arg(++markers));
    Reveal::showItems({marker});
    std::vector<QStringList> out;
    const bool arrived = apptest::waitFor([&] {
        const auto calls = fileManager().calls();
        return !calls.empty() && calls.back() == QStringList{QString::fromLatin1(marker.toEncoded())};
    });
    // A non-fatal check, since ASSERT cannot be used in a function that returns a value; the calls
    // that did arrive are still returned.
    EXPECT_TRUE(arrived) << "the file manager never received the marker";
    for (const QStringList& call : fileManager().calls())
        if (!call.first().startsWith(QLatin1String("file:///poclet-test-marker-"))) out.push_back(paths(call));
    fileManager().clear();
    return out;
}

Mirror::Mirror(Works& works) : rows_(works.list()) {
    QObject::connect(&works, &Works::rowsInserted, [this, &works](qsizetype count) {
        // New rows sit at the top of the list. Going backwards keeps their order: for a count of
        // 2, list()[1] is prepended first and then list()[0], which ends on top.
        for (qsizetype i = count - 1; i >= 0; --i) rows_.prepend(works.list()[i]);
    });
    QObject::connect(&works, &Works::rowChanged, [this, &works](qsizetype index) {
        ASSERT_LT(index, rows_.size());
        rows_[index] = works.list()[index];
    });
    QObject::connect(&works, &Works::rowsRemoved, [this](qsizetype first, qsizetype count) {
        ASSERT_LE(first + count, rows_.size());
        rows_.remove(first, count);
    });
    QObject::connect(&works, &Works::listChanged, [this, &works] {
        if (rows_ == works.list()) return;
        ADD_FAILURE() << "the finer signals told of " << rows_.size() << " rows, the list holds " << works.list().size();
    });
}

Queue::Queue() {
    revealed();  // whatever an earlier test left on its way
    MainWindowShow::set([this] { ++shown; });
    works.onChange = [this] {
        ++changes;
        // The search runs from the bottom row up and records at most one title per change. A job
        // that reports several changes has its title recorded several times.
        for (auto it = works.list().rbegin(); it != works.list().rend(); ++it)
            if (it->state == Work::State::running && it->detail == title(it->action) + QStringLiteral(" 중…")) {
                started << it->title;
                return;
            }
    };
}

// The handler set in the constructor captures this, so it must be replaced before the queue goes
// away.
Queue::~Queue() { MainWindowShow::set({}); }

bool Queue::waitIdle(int ms) { return apptest::waitFor([this] { return !works.job(); }, ms); }

const Work& Queue::row(const QString& title) const {
    for (const Work& work : works.list())
        if (work.title == title) return work;
    ADD_FAILURE() << "no row titled " << title.toStdString() << " among " << titles().join(", ").toStdString();
    // A static, so the returned reference stays valid when the test goes on after the failure.
    static const Work none;
    return none;
}

QStringList Queue::titles() const {
    QStringList out;
    for (const Work& work : works.list()) out << work.title;
    return out;
}

QStringList paths(const QStringList& uris) {
    QStringList out;
    // Percent escapes are decoded here, and a URI that is not a file URL gives an empty string.
    for (const QString& uri : uris) out << QUrl(uri).toLocalFile();
    return out;
}

}  // namespace workstest
