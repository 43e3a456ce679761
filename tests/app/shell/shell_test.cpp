// The application as a desktop runs it: the built Poclet started by a private
// bus for a call, or launched as a launcher or a terminal launches it, on an
// Xvfb display with a window manager and a tray. Each case drives it from
// outside (bus calls, keys and clicks) and checks what a user would find:
// windows, files, the settings file, the process ending.
#include "shell_support.hpp"

#include <gtest/gtest.h>

#include <QUrl>

#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>

using namespace shelltest;

namespace {

const QString kArchives = QStringLiteral("ZIP·ALZ·EGG·RAR·7z 파일을 선택하십시오.");
const QString kFiles = QStringLiteral("파일이나 폴더를 선택하십시오.");
const QString kSheetOpen = QStringLiteral("꾸담에서 열린 작업을 마친 다음 다시 시도하십시오.");
const QString kOneArchive = QStringLiteral("목록을 볼 압축 파일 한 개만 선택하십시오.");

// An archive at `path` made by `command` from files that each hold their name.
std::string made(const std::string& command, const std::string& path, const std::vector<std::string>& names) {
    const TempDir source;
    for (const std::string& name : names) write_file(source / name, name + "\n");
    archive(command, source.path(), path);
    return path;
}

std::string zipped(const std::string& path, const std::vector<std::string>& names) {
    return made("zip -q -r", path, names);
}

std::string sevenZipped(const std::string& path, const std::vector<std::string>& names) {
    return made("7zz a -bd", path, names);
}

// The folder's entries, names only, sorted.
std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.insert(entry.path().filename());
    return out;
}

// The entry names of a ZIP archive, as unzip lists them.
std::set<std::string> zipEntries(const std::string& archive) {
    std::set<std::string> out;
    std::istringstream listing(testsupport::run({"unzip", "-Z1", archive}).out);
    for (std::string line; std::getline(listing, line);)
        if (!line.empty()) out.insert(line);
    return out;
}

QStringList paths(const QStringList& uris) {
    QStringList out;
    for (const QString& uri : uris) out << QUrl(uri).toLocalFile();
    return out;
}

// A panel's title as the desktop shows it: its message, then the
// application's name, as every window's title ends.
std::string panel(const std::string& message) { return message + " \u2014 꾸담"; }

// Past the one-second check of a background job that has ended.
void pastTheOneSecondCheck() { waitFor([] { return false; }, 1500); }

class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DESKTOP_TOOLS("Xvfb", "openbox", "trayer", "dbus-daemon", "xdotool", "xprop", "xwininfo", "import",
                              "convert", "zip", "unzip", "7zz");
        session = std::make_unique<Session>();
        ASSERT_TRUE(display().ok()) << "no X display";
        ASSERT_TRUE(session->ok()) << "no session bus";
    }
    void TearDown() override { session.reset(); }

    std::string files() const { return session->files(); }
    std::string file(const std::string& name) const { return files() + "/" + name; }

    // The main window once it is shown; empty when it is not within the bound.
    std::string waitForMainWindow(int ms = 60000) const {
        std::string window;
        waitFor([&] { return !(window = mainWindow()).empty() && shown(window); }, ms);
        return window;
    }

    // A panel (or "*": any dialog) comes up; it is checked and dismissed.
    void expectPanel(const std::string& panel) const {
        std::vector<std::string> open;
        ASSERT_TRUE(waitFor([&] { return (open = dialogs()).size() == 1; })) << "no panel";
        if (panel != "*") {
            EXPECT_EQ(title(open[0]), panel);
        }
        press(open[0], "Escape");
        ASSERT_TRUE(waitFor([] { return dialogs().empty(); }));
    }

    // Launches the application, not for the first time, into `app`; answers
    // its tray icon's window once the tray shows it, empty when it never does.
    std::string launchToTheTray(testsupport::Child& app) const {
        notFirstLaunch();
        app = session->launch({});
        std::string icon;
        if (!session->waitRunning()) return icon;
        waitFor([&] { return !(icon = trayIcon()).empty() && shown(icon); }, 60000);
        return icon;
    }

    // Marks the first launch as done, so the window stays away.
    void notFirstLaunch() const {
        make_dirs(session->config() + "/qmor");
        write_file(session->config() + "/qmor/Poclet.conf", "[General]\ndidFirstLaunch=true\n");
    }

    std::unique_ptr<Session> session;
};

// The bus starts the application ----------------------------------------------

TEST_F(Shell, AServiceCallStartsTheApplicationAndUnpackHereOnAFreshAccountShowsNoWindow) {
    const std::string report = zipped(file("보고서.zip"), {"1월.txt", "2월.txt"});
    const std::string photos = zipped(file("사진.zip"), {"바다.txt"});
    ASSERT_FALSE(session->running());

    EXPECT_EQ(session->service(QStringLiteral("UnpackHere"), uris({report, photos})), QString());
    EXPECT_TRUE(session->running());

    // Two background unpacks, each item placed right beside its archive, and
    // one reveal of everything when the queue ran empty.
    ASSERT_TRUE(session->fileManager().waitForCalls(1, 60000));
    ASSERT_EQ(session->fileManager().calls().size(), 1u);
    EXPECT_EQ(paths(session->fileManager().calls()[0]),
              (QStringList{QString::fromStdString(file("1월.txt")), QString::fromStdString(file("2월.txt")),
                           QString::fromStdString(file("바다.txt"))}));
    EXPECT_EQ(testsupport::read_file(file("2월.txt")), "2월.txt\n");
    EXPECT_EQ(entries(files()), (std::set<std::string>{"보고서.zip", "사진.zip", "1월.txt", "2월.txt", "바다.txt"}));

    pastTheOneSecondCheck();
    ASSERT_TRUE(session->sync());
    EXPECT_EQ(mainWindow(), "") << "a window was shown";
    EXPECT_EQ(session->stored("didFirstLaunch"), "true");
}

// Services -------------------------------------------------------------------

TEST_F(Shell, UnpackHereTakesAThousandArchivesInOneCallAndUnpacksThemInOrder) {
    // More archives than the application looks at in one turn of its loop.
    const int count = 1200;
    const std::string one = zipped(file("0.zip"), {"안.txt"});
    std::vector<std::string> archives{one};
    for (int i = 1; i < count; ++i) {
        archives.push_back(file(std::to_string(i) + ".zip"));
        std::filesystem::copy_file(one, archives.back());
    }
    notFirstLaunch();
    EXPECT_EQ(session->service(QStringLiteral("UnpackHere"), uris(archives)), QString());

    // One reveal when the queue ran empty, of every result in the order the
    // archives were given: the clashing names are numbered as they came.
    ASSERT_TRUE(session->fileManager().waitForCalls(1, 300000));
    const QStringList shown = paths(session->fileManager().calls()[0]);
    ASSERT_EQ(shown.size(), count);
    EXPECT_EQ(shown.first(), QString::fromStdString(file("안.txt")));
    EXPECT_EQ(shown[1], QString::fromStdString(file("안 2.txt")));
    const std::string last = file("안 " + std::to_string(count) + ".txt");
    EXPECT_EQ(shown.last(), QString::fromStdString(last));
    EXPECT_EQ(testsupport::read_file(last), "안.txt\n");
}

TEST_F(Shell, EveryRefusalAndEveryBadInputIsAnsweredAndStartsNoWork) {
    const std::string zip = zipped(file("a.zip"), {"안.txt"});
    const std::string note = file("note.txt");
    write_file(note, "메모\n");
    const std::string folder = file("folder");
    make_dirs(folder);
    const QString zipUri = uri(zip);
    const QString nul = QStringLiteral("file://") + QString::fromStdString(files()) + QStringLiteral("/a%00.zip");
    QStringList remote;
    for (int i = 0; i < 5000; ++i) remote << QStringLiteral("https://example.com/%1.zip").arg(i);
    const QStringList manyArchives(3000, zipUri);
    QStringList folderLast = manyArchives, folderFirst = manyArchives;
    folderLast << uri(folder);
    folderFirst.prepend(uri(folder));

    const QString services = QStringLiteral("com.qmor.Poclet.Services");
    const QString application = QStringLiteral("org.freedesktop.Application");
    const QString unknownMethod = QStringLiteral("error: org.freedesktop.DBus.Error.UnknownMethod");
    struct Case {
        const char* what;
        QString interface;
        QString method;
        QVariantList args;
        QString answer;
    };
    const std::vector<Case> cases = {
        {"nothing to extract", services, "UnpackHere", {QStringList{}}, kArchives},
        {"a folder", services, "UnpackHere", {uris({folder})}, kArchives},
        {"an archive and a text file", services, "UnpackHere", {uris({zip, note})}, kArchives},
        {"a text file into a folder", services, "UnpackFolder", {uris({note})}, kArchives},
        {"a relative path", services, "UnpackHere", {QStringList{"a.zip"}}, kArchives},
        {"a path that is no URI", services, "UnpackHere", {QStringList{QString::fromStdString(zip)}}, kArchives},
        {"another scheme", services, "UnpackHere", {QStringList{"https://example.com/a.zip"}}, kArchives},
        {"another machine's file", services, "UnpackFolder",
         {QStringList{"file://elsewhere" + QString::fromStdString(zip)}}, kArchives},
        {"a path holding NUL", services, "UnpackHere", {QStringList{nul}}, kArchives},
        {"a query on the URI", services, "UnpackHere", {QStringList{zipUri + "?x=1"}}, kArchives},
        {"five thousand remote URIs", services, "UnpackHere", {remote}, kArchives},
        // Refused whole, however far into the list the one that spoils it lies.
        {"three thousand archives and a folder", services, "UnpackHere", {folderLast}, kArchives},
        {"a folder and three thousand archives", services, "UnpackFolder", {folderFirst}, kArchives},
        {"nothing to protect", services, "ProtectedPack", {QStringList{}}, kFiles},
        {"no file to protect", services, "ProtectedPack", {QStringList{"smb://server/a.txt", "b.txt", nul}}, kFiles},
        {"nothing to list", services, "Preview", {QStringList{}}, kOneArchive},
        {"two to list", services, "Preview", {uris({zip, note})}, kOneArchive},
        {"three thousand to list", services, "Preview", {manyArchives}, kOneArchive},
        {"a NUL path to list", services, "Preview", {QStringList{nul}}, kOneArchive},
        {"the extension's here on a text file", services, "PerformService",
         {QStringLiteral("꾸담: 여기에 풀기"), uris({note})}, kArchives},
        {"the extension's folder on a folder", services, "PerformService",
         {QStringLiteral("꾸담: 폴더에 풀기"), uris({folder})}, kArchives},
        {"the extension's protection of nothing", services, "PerformService",
         {QStringLiteral("꾸담: 암호 압축…"), QStringList{}}, kFiles},
        {"a title no Service has", services, "PerformService", {QStringLiteral("꾸담: 목록 보기"), uris({zip})},
         QStringLiteral("error: org.freedesktop.DBus.Error.InvalidArgs")},
        {"a title without URIs", services, "PerformService", {QStringLiteral("꾸담: 여기에 풀기")}, unknownMethod},
        {"a number for the URIs", services, "UnpackHere", {7}, unknownMethod},
        {"one text for the URIs", services, "UnpackHere", {zipUri}, unknownMethod},
        {"a list of numbers for the URIs", services, "Pack", {QVariant::fromValue(QList<int>{1, 2})}, unknownMethod},
        {"Open without its platform data", application, "Open", {uris({zip})}, unknownMethod},
        {"Activate with a text", application, "Activate", {QStringLiteral("x")}, unknownMethod},
        // Taken, but there is nothing to do with them.
        {"packing only remote and relative items", services, "Pack",
         {QStringList{"https://example.com/a.txt", "note.txt"}}, QString()},
        {"unpacking a NUL path", services, "Unpack", {QStringList{nul}}, QString()},
        {"opening no archive", application, "Open", {QStringList{uri(note), uri(folder), nul}, QVariantMap()},
         QString()},
        {"an action the desktop file does not declare", application, "ActivateAction",
         {QStringLiteral("quit"), QVariantList(), QVariantMap()}, QString()},
    };
    // The first call starts the application; every later one meets the same process.
    pid_t first = -1;
    for (const Case& c : cases) {
        const QDBusMessage reply = session->call(c.interface, c.method, c.args);
        const QString answer = reply.type() == QDBusMessage::ReplyMessage
                                   ? reply.arguments().value(0).toString()
                                   : QStringLiteral("error: ") + reply.errorName();
        EXPECT_EQ(answer, c.answer) << c.what;
        if (first < 0) first = session->pid();
        EXPECT_EQ(session->pid(), first) << c.what << ": the application did not survive";
    }
    ASSERT_TRUE(session->sync());
    pastTheOneSecondCheck();
    ASSERT_TRUE(session->sync());
    EXPECT_EQ(entries(files()), (std::set<std::string>{"a.zip", "note.txt", "folder"}));
    EXPECT_TRUE(entries(folder).empty());
}

TEST_F(Shell, ProtectedPackWhileASheetIsOpenIsRefusedAndPreviewReplacesAnySheet) {
    const std::string first = zipped(file("첫째.zip"), {"가.txt"});
    const std::string second = zipped(file("둘째.zip"), {"나.txt"});
    const std::string note = file("메모.txt");
    write_file(note, "메모\n");

    EXPECT_EQ(session->service(QStringLiteral("Preview"), uris({first})), QString());
    std::vector<std::string> sheets;
    ASSERT_TRUE(waitFor([&] { return (sheets = dialogs()).size() == 1; }, 60000)) << "no sheet";
    const std::string preview = sheets[0];

    EXPECT_EQ(session->service(QStringLiteral("ProtectedPack"), uris({note})), kSheetOpen);
    ASSERT_TRUE(session->sync());
    EXPECT_EQ(dialogs(), std::vector<std::string>{preview}) << "the open sheet was replaced";
    EXPECT_TRUE(shown(waitForMainWindow())) << "the window did not come up";

    // A preview takes the place of whatever sheet is open.
    EXPECT_EQ(session->service(QStringLiteral("Preview"), uris({second})), QString());
    ASSERT_TRUE(waitFor([&] {
        sheets = dialogs();
        return sheets.size() == 1 && sheets[0] != preview;
    })) << "the sheet stayed";

    // Closed, the way is free for the protected pack's sheet.
    press(sheets[0], "Escape");
    ASSERT_TRUE(waitFor([] { return dialogs().empty(); }));
    EXPECT_EQ(session->service(QStringLiteral("ProtectedPack"), uris({note})), QString());
    EXPECT_TRUE(waitFor([] { return dialogs().size() == 1; }));
    EXPECT_FALSE(exists(file("메모.zip"))) << "packed before a password was given";
}

TEST_F(Shell, PackRenameAndUnpackBringUpTheWindowAndDoTheirWork) {
    notFirstLaunch();
    const std::string note = file("메모.txt");
    write_file(note, "메모\n");
    const std::string pair = zipped(file("두 개.zip"), {"하나.txt", "둘.txt"});
    // "한글" in decomposed form, as a Mac would have written it.
    const std::string decomposed = file("\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xb3\xe1\x86\xaf.txt");
    write_file(decomposed, "이름\n");

    struct Case {
        const char* method;
        std::string input;
        std::string result;
    };
    for (const Case& c : std::vector<Case>{{"Pack", note, file("메모.zip")},
                                           {"Unpack", pair, file("두 개") + "/둘.txt"},
                                           {"Rename", decomposed, file("한글.txt")}}) {
        EXPECT_EQ(session->service(QString::fromLatin1(c.method), uris({c.input})), QString()) << c.method;
        EXPECT_TRUE(waitFor([&] { return exists(c.result); }, 60000)) << c.method << ": no " << c.result;
        EXPECT_NE(waitForMainWindow(), "") << c.method << ": the window did not come up";
    }
    EXPECT_FALSE(exists(decomposed));
}

// Launching ------------------------------------------------------------------

TEST_F(Shell, ASecondLaunchHandsItsFilesToTheFirstInstanceAndLeaves) {
    notFirstLaunch();
    const std::string box = zipped(file("상자.zip"), {"물건.txt"});
    testsupport::Child first = session->launch({});
    ASSERT_TRUE(session->waitRunning());
    const pid_t owner = session->pid();
    ASSERT_TRUE(session->sync());

    // Given as a path relative to where it was launched.
    testsupport::Child second({"sh", "-c", "cd '" + files() + "' && exec '" + Installed::get().poclet() + "' 상자.zip"});
    EXPECT_EQ(second.wait(60000), 0);
    EXPECT_TRUE(waitFor([&] { return exists(file("물건.txt")); }, 60000)) << "the first instance did not unpack it";
    EXPECT_EQ(session->pid(), owner);
    const std::string window = waitForMainWindow();
    ASSERT_NE(window, "");

    // Closed, the window comes back for a plain launch again.
    press(window, "ctrl+w");
    ASSERT_TRUE(waitFor([&] { return !shown(window); })) << "Ctrl+W did not close the window";
    testsupport::Child third = session->launch({});
    EXPECT_EQ(third.wait(60000), 0);
    EXPECT_NE(waitForMainWindow(), "") << "the window did not come back";
    EXPECT_TRUE(first.running());
}

// How a first launch can come: from a launcher (directly, or over the bus as a
// launcher starts an application that the bus can start).
enum class Way { launcher, bus };

class FirstLaunch : public Shell, public ::testing::WithParamInterface<Way> {
protected:
    // Starts the application the chosen way, with `uris` as opened
    // documents, and waits until its event loop runs.
    void start(const QStringList& documents) {
        if (GetParam() == Way::launcher) {
            std::vector<std::string> args;
            for (const QString& d : documents) args.push_back(d.toStdString());
            app = session->launch(args);
            ASSERT_TRUE(session->waitRunning());
        } else if (documents.isEmpty()) {
            ASSERT_EQ(session->call(QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"),
                                    {QVariantMap()})
                          .type(),
                      QDBusMessage::ReplyMessage);
        } else {
            ASSERT_EQ(session->open(documents), QString());
        }
        ASSERT_TRUE(session->sync());
    }
    // Ends it as the session does and waits until it has gone.
    void end() {
        EXPECT_TRUE(session->stopApplication());
        app = testsupport::Child();
    }
    testsupport::Child app;
};

TEST_P(FirstLaunch, ShowsTheWindowOnceAndStoresTheKeyAndTheNextLaunchShowsNothing) {
    ASSERT_FALSE(exists(session->config() + "/qmor/Poclet.conf"));
    start({});
    EXPECT_NE(waitForMainWindow(), "");
    EXPECT_EQ(session->stored("didFirstLaunch"), "true");
    end();

    start({});
    EXPECT_EQ(mainWindow(), "") << "the window was shown again";
    end();
}

TEST_P(FirstLaunch, WithAnArchiveStoresTheKeyAndShowsTheWindowForTheUnpackOnly) {
    const std::string box = zipped(file("상자.zip"), {"물건.txt"});
    start(uris({box}));
    EXPECT_TRUE(waitFor([&] { return exists(file("물건.txt")); }, 60000));
    const std::string window = waitForMainWindow();
    EXPECT_NE(window, "");
    EXPECT_EQ(session->stored("didFirstLaunch"), "true");
    // One window, shown for the unpack (a second show would be the same one).
    ASSERT_TRUE(session->sync());
    std::vector<std::string> titled;
    for (const std::string& w : windows(false))
        if (title(w) == "꾸담" && property(w, "_NET_WM_WINDOW_TYPE").find("OVERRIDE") == std::string::npos)
            titled.push_back(w);  // not the tray's icon, titled with the name as every untitled window
    EXPECT_EQ(titled, std::vector<std::string>{window});
}

TEST_P(FirstLaunch, OpeningAFolderOrATextFileDoesNothing) {
    const std::string folder = file("폴더");
    make_dirs(folder);
    const std::string note = file("메모.txt");
    write_file(note, "메모\n");
    start(uris({folder, note}));
    pastTheOneSecondCheck();
    ASSERT_TRUE(session->sync());
    EXPECT_EQ(mainWindow(), "");
    EXPECT_EQ(entries(files()), (std::set<std::string>{"폴더", "메모.txt"}));
    EXPECT_EQ(session->stored("didFirstLaunch"), "true");
}

INSTANTIATE_TEST_SUITE_P(Ways, FirstLaunch, ::testing::Values(Way::launcher, Way::bus),
                         [](const auto& info) { return info.param == Way::launcher ? "Launcher" : "Bus"; });

// Quitting -------------------------------------------------------------------

// A 7z archive (the engine unpacks it, so a held engine holds the job), opened
// with the application by a launcher: the window comes up for the unpack.
class Quit : public Shell {
protected:
    void SetUp() override {
        Shell::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        notFirstLaunch();
        archive7z = sevenZipped(file("앨범.7z"), {"사진.txt", "영상.txt"});
    }
    // Launches with the archive and waits until the engine holds the job.
    void startHeldJob() {
        Installed::get().hold();
        app = session->launch({archive7z});
        ASSERT_TRUE(Installed::get().waitHeld()) << "the job did not reach the engine";
        window = waitForMainWindow();
        ASSERT_NE(window, "");
        ASSERT_FALSE(workingNames(files()).empty()) << "the held job has no working files";
    }
    // Ctrl+Q in the window, and the question that comes up.
    std::string askToQuit(const std::string& shot = {}) {
        press(window, "ctrl+q");
        std::vector<std::string> shown;
        waitFor([&] { return (shown = dialogs()).size() == 1; });
        if (shown.size() != 1) return {};
        if (!shot.empty()) screenshot(shot);
        return shown[0];
    }
    std::string result() const { return file("앨범"); }

    std::string archive7z;
    testsupport::Child app;
    std::string window;
};

TEST_F(Quit, KeepWorkingLeavesTheJobRunningToItsEnd) {
    startHeldJob();
    const std::string question = askToQuit("quit-alert.png");
    ASSERT_NE(question, "") << "no question";
    EXPECT_EQ(title(question), "꾸담");

    type("Escape");  // the default answer too: keep working
    ASSERT_TRUE(waitFor([] { return dialogs().empty(); }));
    EXPECT_TRUE(app.running());
    EXPECT_FALSE(workingNames(files()).empty());

    Installed::get().release();
    EXPECT_TRUE(waitFor([&] { return exists(result() + "/영상.txt"); }, 60000));
    EXPECT_TRUE(waitFor([&] { return workingNames(files()).empty(); }));
    // With nothing running, quitting asks nothing.
    press(window, "ctrl+q");
    EXPECT_EQ(app.wait(60000), 0);
    EXPECT_TRUE(dialogs().empty());
}

TEST_F(Quit, StopAndQuitLeavesOnlyAfterTheJobHasStopped) {
    startHeldJob();
    ASSERT_NE(askToQuit(), "") << "no question";
    type("Tab space");  // the other answer: "그만두고 종료"
    EXPECT_EQ(app.wait(60000), 0);
    EXPECT_EQ(workingNames(files()), std::vector<std::string>{});
    EXPECT_FALSE(exists(result()));
    EXPECT_EQ(entries(files()), std::set<std::string>{"앨범.7z"});
}

// SIGTERM (the end of the session, a service manager) takes the same way out
// without asking, wherever the application stands.
TEST_F(Quit, ASignalStopsTheWorkWithoutAskingAndLeavesNoWorkingNames) {
    struct Case {
        const char* what;
        std::function<void()> before;
    };
    const std::vector<Case> cases = {
        {"while the engine works", [this] { startHeldJob(); }},
        {"while the quit question is open",
         [this] {
             startHeldJob();
             ASSERT_NE(askToQuit(), "");
         }},
        {"while the password prompt is open",
         [this] {
             const TempDir source;
             write_file(source / "비밀.txt", "비밀\n");
             archive("7zz a -bd -psecret", source.path(), file("잠긴.7z"));
             app = session->launch({file("잠긴.7z")});
             ASSERT_TRUE(waitFor([] { return dialogs().size() == 1; }, 60000)) << "no prompt";
             EXPECT_EQ(title(dialogs()[0]), "꾸담");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installed::get().reset();
        c.before();
        if (HasFatalFailure()) return;
        ::kill(app.pid(), SIGTERM);
        EXPECT_EQ(app.wait(60000), 0);
        EXPECT_EQ(workingNames(files()), std::vector<std::string>{});
        EXPECT_FALSE(exists(result()));
        EXPECT_FALSE(exists(file("잠긴")));
        ASSERT_TRUE(waitFor([&] { return !session->running(); }));
    }
}

// The tray ---------------------------------------------------------------------

TEST_F(Shell, TheTrayIconShowsAndIsGreyedWhileAJobRuns) {
    const std::string album = sevenZipped(file("앨범.7z"), {"사진.txt"});
    testsupport::Child app;
    const std::string icon = launchToTheTray(app);
    ASSERT_NE(icon, "") << "no tray icon";
    const Geometry g = geometry(icon);
    EXPECT_GT(g.width, 8);
    EXPECT_GT(g.height, 8);
    const double idle = contrast(icon);
    EXPECT_GT(idle, 0.5) << "the mark does not stand out";

    Installed::get().hold();
    EXPECT_EQ(session->service(QStringLiteral("UnpackHere"), uris({album})), QString());
    ASSERT_TRUE(Installed::get().waitHeld());
    EXPECT_TRUE(waitFor([&] { return contrast(icon) < idle * 0.7; })) << "not greyed while the job runs";

    Installed::get().release();
    EXPECT_TRUE(waitFor([&] { return exists(file("사진.txt")); }, 60000));
    EXPECT_TRUE(waitFor([&] { return contrast(icon) > idle * 0.95; })) << "still greyed after the job";
}

// Drags onto the tray icon, each from the tests' drag source, one after the
// other on one running application: first those that must start nothing
// (while no window has been shown), then the drops.
TEST_F(Shell, FilesDroppedOnTheTrayIconAreHighlightedAndStartOneQuickActionWithTheWindowShown) {
    const std::string first = file("가.txt"), second = file("나.txt"), third = file("다.txt");
    for (const std::string& path : {first, second, third}) write_file(path, path + "\n");
    testsupport::Child app;
    const std::string icon = launchToTheTray(app);
    ASSERT_NE(icon, "") << "no tray icon";
    const double plain = saturation(icon);
    // Resting on the icon shows its tip, which invites the drop here.
    const Geometry at = geometry(icon);
    testsupport::run(
        {"xdotool", "mousemove", std::to_string(at.x + at.width / 2), std::to_string(at.y + at.height / 2)});
    EXPECT_TRUE(waitFor([] { return !popups().empty(); })) << "no tool tip";
    screenshot("tray-tool-tip.png");
    testsupport::run({"xdotool", "mousemove", "640", "400"});
    EXPECT_TRUE(waitFor([] { return popups().empty(); })) << "the tool tip stayed";
    auto highlighted = [&] { return saturation(icon) > plain + 0.1; };
    auto plainAgain = [&] { return saturation(icon) < plain + 0.02; };

    struct Case {
        const char* what;
        QStringList uris;
        bool away;                      // dragged over the icon and away again, let go elsewhere
        std::string result;             // what the drag source is told
        std::set<std::string> archive;  // the new archive's entries; none: nothing starts
        std::string name;               // that archive's name
        bool pictured = false;          // the tray's picture taken during the drag and after
    };
    const std::set<std::string> before{"가.txt", "나.txt", "다.txt"};
    const std::vector<Case> cases = {
        {"a web address", {QStringLiteral("https://example.com/가.zip")}, false, "none", {}, ""},
        {"two files dragged over and away", uris({first, second}), true, "none", {}, ""},
        {"two files", uris({first, second}), false, "copy", {"가.txt", "나.txt"}, "가 외 1개.zip", true},
        // Only the file URLs of a drag count.
        {"a file and a web address", {uri(third), QStringLiteral("https://example.com/라.txt")}, false, "copy",
         {"다.txt"}, "다.zip"},
    };
    std::set<std::string> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DragSource source(c.uris);
        ASSERT_TRUE(source.ok()) << "the drag source did not come up";
        bool lit = false;
        source.dragTo(
            icon,
            [&] {
                if (c.archive.empty() && !c.away) {
                    // Refused: nothing lights up, however long the drag stays.
                    ASSERT_TRUE(session->sync());
                    lit = highlighted();
                    return;
                }
                lit = waitFor(highlighted);
                if (c.pictured) screenshot("tray-drop-over.png", geometry(tray()));
            },
            c.away);
        EXPECT_EQ(lit, !c.archive.empty() || c.away) << "the highlight during the drag";
        EXPECT_EQ(source.result(), c.result);
        EXPECT_TRUE(waitFor(plainAgain)) << "still highlighted after the drag";
        if (c.pictured) screenshot("tray-drop-after.png", geometry(tray()));

        if (c.archive.empty()) {
            pastTheOneSecondCheck();
            ASSERT_TRUE(session->sync());
            EXPECT_EQ(mainWindow(), "") << "a window was shown";
            EXPECT_EQ(entries(files()), before) << "something was made";
            continue;
        }
        const std::string archive = file(c.name);
        EXPECT_TRUE(waitFor([&] { return exists(archive); }, 60000)) << "no " << c.name;
        made.insert(c.name);
        std::set<std::string> all = before;
        all.insert(made.begin(), made.end());
        EXPECT_TRUE(waitFor([&] { return entries(files()) == all; })) << "not one archive";
        EXPECT_EQ(zipEntries(archive), c.archive);
        EXPECT_NE(waitForMainWindow(), "") << "the window did not come up";
    }
}

TEST_F(Shell, AnArchiveDraggedFromTheRealFileManagerOntoTheTrayIconIsUnpacked) {
    REQUIRE_DESKTOP_TOOLS("nautilus");
    const std::string report = zipped(file("보고서.zip"), {"1월.txt"});
    testsupport::Child app;
    const std::string icon = launchToTheTray(app);
    ASSERT_NE(icon, "") << "no tray icon";

    const FileManagerWindow manager(files());
    ASSERT_TRUE(manager.ok()) << "Nautilus showed no window";
    const std::optional<std::pair<int, int>> item = manager.selectAll();
    ASSERT_TRUE(item) << "no item showed selected in Nautilus";
    drag(item->first, item->second, icon, nullptr);

    EXPECT_TRUE(waitFor([&] { return exists(file("1월.txt")); }, 60000)) << "not unpacked";
    EXPECT_EQ(testsupport::read_file(file("1월.txt")), "1월.txt\n");
    EXPECT_NE(waitForMainWindow(), "") << "the window did not come up";
    // Taken as a copy: the archive stays where it was.
    EXPECT_EQ(entries(files()), (std::set<std::string>{"보고서.zip", "1월.txt"}));
}

// Opens the tray icon's menu with a click; answers the menu's window.
std::string openStatusMenu() {
    // The tray takes the icon in before it shows it; a click on the tray
    // around it meanwhile opens nothing.
    std::string icon;
    if (!waitFor([&] { return !(icon = trayIcon()).empty() && shown(icon); }, 60000)) return {};
    const Geometry g = geometry(icon);
    click(icon, g.width / 2, g.height / 2);
    std::vector<std::string> open;
    waitFor([&] { return !(open = popups()).empty(); });
    return open.empty() ? std::string() : open[0];
}

// What choosing one item of the tray menu leads to.
struct Effect {
    const char* item;
    std::string dialog;  // the title of the panel that opens; "*" any panel; "" none
    bool window = true;  // the main window comes up
};

class StatusMenu : public Shell {
protected:
    // Opens the menu, goes `down` items down and chooses that one.
    void choose(int down) {
        ASSERT_NE(openStatusMenu(), "") << "the menu did not open";
        std::string keys;
        for (int i = 0; i < down; ++i) keys += "Down ";
        type(keys + "Return");
        ASSERT_TRUE(waitFor([] { return popups().empty(); })) << "the menu stayed open";
    }
    // The item `down` places down, from a closed window, has `effect`.
    void expect(int down, const Effect& effect) {
        SCOPED_TRACE(effect.item);
        if (const std::string window = mainWindow(); !window.empty() && shown(window)) {
            press(window, "ctrl+w");
            ASSERT_TRUE(waitFor([&] { return !shown(window); }));
        }
        choose(down);
        if (effect.window) {
            EXPECT_NE(waitForMainWindow(), "");
        }
        if (effect.dialog.empty()) {
            ASSERT_TRUE(session->sync());
            EXPECT_TRUE(dialogs().empty());
            return;
        }
        expectPanel(effect.dialog);
    }
    // Launches the application (not for the first time), and takes the
    // picture `shot` of its tray menu open.
    testsupport::Child launchAndShowTheMenu(const std::string& shot) {
        notFirstLaunch();
        testsupport::Child app = session->launch({});
        EXPECT_TRUE(session->waitRunning());
        EXPECT_TRUE(waitFor([] { return !trayIcon().empty(); }, 60000));
        EXPECT_NE(openStatusMenu(), "");
        screenshot(shot);
        type("Escape");
        EXPECT_TRUE(waitFor([] { return popups().empty(); }));
        return app;
    }
};

TEST_F(StatusMenu, EachItemDoesWhatItSaysInItsOrder) {
    testsupport::Child app = launchAndShowTheMenu("status-menu.png");
    ASSERT_FALSE(HasFailure());

    // The list's panel has no message: the name alone.
    expect(1, {"압축 파일 목록 보기…", "꾸담"});
    expect(2, {"암호·이름·위치를 정해 압축…", panel("윈도우용으로 압축: 파일을 고르십시오.")});
    expect(3, {"윈도우용으로 압축…", panel("윈도우용으로 압축: 파일을 고르십시오.")});
    expect(4, {"한글 이름 고치기…", panel("한글 이름 고치기: 파일을 고르십시오.")});
    expect(5, {"압축 풀기…", panel("압축 풀기: 파일을 고르십시오.")});
    expect(6, {"꾸담 열기…", ""});

    // The check mark's item switches the login item, read afresh each time.
    const std::string entry = session->config() + "/autostart/com.qmor.Poclet.desktop";
    expect(7, {"로그인할 때 자동 실행 (on)", "", false});
    EXPECT_TRUE(waitFor([&] { return exists(entry); }));
    std::filesystem::remove(entry);  // switched off elsewhere meanwhile
    expect(7, {"로그인할 때 자동 실행 (on again)", "", false});
    EXPECT_TRUE(waitFor([&] { return exists(entry); }));
    expect(7, {"로그인할 때 자동 실행 (off)", "", false});
    EXPECT_TRUE(waitFor([&] { return !exists(entry); }));

    choose(8);  // "꾸담 종료", with no job: at once
    EXPECT_EQ(app.wait(60000), 0);
}

TEST_F(StatusMenu, WhileTheShortcutConflictsItsItemComesFirst) {
    const HeldCombination combination;
    ASSERT_TRUE(combination.ok()) << "the stand-ins for the file manager and the other client did not come up";
    testsupport::Child app = launchAndShowTheMenu("status-menu-conflict.png");
    ASSERT_FALSE(HasFailure());

    expect(1, {"⚠︎ Finder 단축키 바꾸기…", ""});
    expect(2, {"압축 파일 목록 보기…", "*"});
}

// The main menu ----------------------------------------------------------------

TEST_F(Shell, TheWindowsMenuBarCarriesTheMainMenuAndItsKeys) {
    testsupport::Child app = session->launch({});
    const std::string window = waitForMainWindow();
    ASSERT_NE(window, "") << "the first launch showed no window";
    screenshot("main-window.png");

    // "파일", the second title of the menu bar, opened with the mouse.
    click(window, 58, 11);
    ASSERT_TRUE(waitFor([] { return !popups().empty(); })) << "the File menu did not open";
    screenshot("main-menu-file.png");
    type("Escape");
    ASSERT_TRUE(waitFor([] { return popups().empty(); }));

    struct Case {
        const char* keys;
        std::string dialog;  // "*": any panel
    };
    for (const Case& c : std::vector<Case>{{"ctrl+n", panel("윈도우용으로 압축: 파일을 고르십시오.")},
                                           {"ctrl+shift+n", panel("윈도우용으로 압축: 파일을 고르십시오.")},
                                           {"ctrl+o", "꾸담"},
                                           {"ctrl+e", panel("압축 풀기: 파일을 고르십시오.")}}) {
        SCOPED_TRACE(c.keys);
        press(window, c.keys);
        expectPanel(c.dialog);
    }
    press(window, "ctrl+m");
    EXPECT_TRUE(waitFor([&] { return property(window, "_NET_WM_STATE").find("HIDDEN") != std::string::npos; }))
        << "Ctrl+M did not minimise the window";
    // A launch again brings it back from there.
    testsupport::Child again = session->launch({});
    EXPECT_EQ(again.wait(60000), 0);
    EXPECT_TRUE(waitFor([&] { return shown(window); }));
    press(window, "ctrl+q");
    EXPECT_EQ(app.wait(60000), 0);
}

}  // namespace
