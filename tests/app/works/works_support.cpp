// The bus is made when the test program starts, before anything in it can
// open a session bus connection (Qt keeps the first one for the process).
#include "works_support.hpp"

#include "PocletCore/ArchiveEngine.hpp"
#include "platform/MainWindowShow.hpp"
#include "platform/Reveal.hpp"

#include <filesystem>

namespace workstest {

namespace {

// Stopped at exit, after the application object is gone.
struct Desktop {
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
    desktop();
    return true;
}();

}  // namespace

apptest::FakeFileManager& fileManager() { return desktop().manager; }

std::vector<QStringList> revealed() {
    static int markers = 0;
    const QUrl marker = QUrl::fromLocalFile(QStringLiteral("/poclet-test-marker-%1").arg(++markers));
    Reveal::showItems({marker});
    std::vector<QStringList> out;
    const bool arrived = apptest::waitFor([&] {
        const auto calls = fileManager().calls();
        return !calls.empty() && calls.back() == QStringList{QString::fromLatin1(marker.toEncoded())};
    });
    EXPECT_TRUE(arrived) << "the file manager never received the marker";
    for (const QStringList& call : fileManager().calls())
        if (!call.first().startsWith(QLatin1String("file:///poclet-test-marker-"))) out.push_back(paths(call));
    fileManager().clear();
    return out;
}

QUrl fileUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

QList<QUrl> fileUrls(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    for (const std::string& p : paths) urls << fileUrl(p);
    return urls;
}

Queue::Queue() {
    revealed();  // whatever an earlier test left on its way
    MainWindowShow::set([this] { ++shown; });
    works.onChange = [this] {
        ++changes;
        for (auto it = works.list().rbegin(); it != works.list().rend(); ++it)
            if (it->state == Work::State::running && it->detail == title(it->action) + QStringLiteral(" 중…")) {
                started << it->title;
                return;
            }
    };
}

Queue::~Queue() { MainWindowShow::set({}); }

bool Queue::waitIdle(int ms) { return apptest::waitFor([this] { return !works.job(); }, ms); }

const Work& Queue::row(const QString& title) const {
    for (const Work& work : works.list())
        if (work.title == title) return work;
    ADD_FAILURE() << "no row titled " << title.toStdString() << " among " << titles().join(", ").toStdString();
    static const Work none;
    return none;
}

QStringList Queue::titles() const {
    QStringList out;
    for (const Work& work : works.list()) out << work.title;
    return out;
}

HeldEngine::HeldEngine(const std::string& key) {
    const std::string script = dir_ / "engine";
    testsupport::write_file(script,
        "#!/bin/sh\n"
        "request=$(cat)\n"
        "printf '%s' \"$request\" | '" POCLET_ENGINE "' > '" + (dir_ / "answer") + "'\n"
        "status=$?\n"
        "case \"$request\" in *'\"" + key + "\"'*)\n"
        "  touch '" + (dir_ / "held") + "'\n"
        "  while [ ! -e '" + (dir_ / "release") + "' ]; do sleep 0.02; done ;;\n"
        "esac\n"
        "cat '" + (dir_ / "answer") + "'\n"
        "exit $status\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ArchiveEngine::setExecutable(script);
}

HeldEngine::~HeldEngine() {
    release();
    ArchiveEngine::setExecutable(POCLET_ENGINE);
}

bool HeldEngine::waitHeld(int ms) const {
    return apptest::waitFor([this] { return testsupport::exists(dir_ / "held"); }, ms);
}

void HeldEngine::release() const { testsupport::write_file(dir_ / "release", ""); }

QStringList paths(const QStringList& uris) {
    QStringList out;
    for (const QString& uri : uris) out << QUrl(uri).toLocalFile();
    return out;
}

}  // namespace workstest
