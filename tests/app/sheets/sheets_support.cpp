// The engine is named before main, so every listing and every job of the
// test program runs the one built beside it.
#include "sheets_support.hpp"

#include "platform/MainWindowShow.hpp"

#include "PocletCore/ArchiveEngine.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace sheetstest {

namespace {
// The initializer runs with the program's other static objects, so the engine is set before any
// test body starts; the bool only gives the call a place to happen.
const bool ready = [] {
    ArchiveEngine::setExecutable(POCLET_ENGINE);
    return true;
}();
}  // namespace

const std::string kDecomposed = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF";

Queue::Queue() {
    (void)ready;
    works.setReveal(false);
    MainWindowShow::set([this] { ++shown; });
}

// The handler captures this, so it is taken back before the counter it raises goes away.
Queue::~Queue() { MainWindowShow::set({}); }

bool Queue::waitDone(int ms) {
    return apptest::waitFor([this] {
        // An empty list counts as not done; otherwise a wait begun before the first row appears
        // would succeed at once.
        if (works.job() || works.list().isEmpty()) return false;
        return std::none_of(works.list().begin(), works.list().end(),
                            [](const Work& w) { return w.state == Work::State::running; });
    }, ms);
}

QStringList Queue::details() const {
    QStringList out;
    for (const Work& w : works.list()) out << w.detail;
    return out;
}

void type(QLineEdit* field, const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void answerPanel(std::function<void(QFileDialog*)> answer) {
    // The timer fires once an event loop runs, which is the panel's own if it blocks, so this must
    // be called before the panel is opened.
    QTimer::singleShot(0, [answer = std::move(answer)] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(panel, nullptr) << "no folder panel is open";
        answer(panel);
    });
}

std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), folder).string());
    // Directory iteration has no fixed order; sorting lets a test compare the result with a
    // written list.
    std::sort(out.begin(), out.end());
    return out;
}

std::string makeArchive(const TempDir& dir, const std::string& name, const std::string& command,
                        const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string src = dir / "src";
    // Archives made in the same folder share "src", so files of an earlier call would otherwise be
    // packed again.
    std::filesystem::remove_all(src);
    for (const auto& [path, contents] : files) {
        make_dirs(std::filesystem::path(src + "/" + path).parent_path().string());
        write_file(src + "/" + path, contents);
    }
    const std::string out = dir / name;
    apptest::archive(command, src, out);
    return out;
}

}  // namespace sheetstest
