// The shortcut on a real X server with a window manager: stand-in windows of
// the file manager's class and of another application, real key presses from
// xdotool, a second client that holds the combination, and a selection service
// on a private session bus. After every press or activation the test settles
// the shortcut's X connection (a round trip, then its events), so what follows
// never depends on timing.
#include "model/FinderShortcut.hpp"
#include "platform/Defaults.hpp"
#include "support/app_support.hpp"
#include "support/desktop.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace testsupport;

namespace {

const QString selectText = QStringLiteral("Finder에서 파일이나 폴더를 선택한 뒤 다시 누르십시오.");
const QString unreadableText = QStringLiteral("Finder 선택 항목을 읽지 못했습니다. 파일을 직접 끌어 놓으십시오.");
const QString fileManager = QStringLiteral("org.gnome.Nautilus");

// One bus for the whole test process: Qt binds its session connection once.
SessionBus& bus() {
    static SessionBus instance;
    return instance;
}

// A program of the test's own whose standard output goes to a file.
class Helper {
public:
    Helper(std::vector<std::string> argv, const std::vector<std::string>& env = {}) {
        const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        // Child::withOutput takes no environment; the display is the only one that varies.
        if (!env.empty()) argv.insert(argv.begin(), {"env", env[0]});
        child_ = Child::withOutput(argv, fd);
        close(fd);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        const std::string text = exists(log_) ? read_file(log_) : std::string();
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        return out;
    }
    bool waitForLines(size_t count) {
        return apptest::waitFor([&] { return lines().size() >= count || !child_.running(); }) &&
               lines().size() >= count;
    }
    void stop() { child_.stop(); }

private:
    TempDir dir_;
    std::string log_ = dir_ / "out";
    Child child_;
};

// A mapped window of the given WM_CLASS that logs the keys it receives.
class StandIn {
public:
    explicit StandIn(const std::string& cls, const std::vector<std::string>& env = {})
        : helper_({X_STAND_IN, "window", cls}, env) {
        if (helper_.waitForLines(1)) {
            const std::string line = helper_.lines()[0];
            if (line.rfind("window ", 0) == 0) id_ = line.substr(7);
        }
    }
    bool ok() const { return !id_.empty(); }
    const std::string& id() const { return id_; }
    // The modifier states of the presses of `keysym` (hex, as the stand-in
    // prints it) that reached the window; the modifier keys themselves always do.
    std::vector<unsigned> presses(const std::string& keysym) const {
        std::vector<unsigned> out;
        const std::string prefix = "press " + keysym + " ";
        for (const auto& line : helper_.lines())
            if (line.rfind(prefix, 0) == 0) out.push_back(std::stoul(line.substr(prefix.size()), nullptr, 16));
        return out;
    }

private:
    Helper helper_;
    std::string id_;
};

// The extension's selection service, answering with `uris`.
class Service {
public:
    explicit Service(const QStringList& uris, bool hold = false) {
        std::vector<std::string> argv = {SELECTION_SERVICE};
        if (hold) argv.push_back("--hold");
        for (const QString& uri : uris) argv.push_back(uri.toStdString());
        child_ = Child(argv);
        apptest::waitFor([] { return owned(); });
    }
    ~Service() {
        child_.stop();
        apptest::waitFor([] { return !owned(); });
    }
    static bool owned() {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.qmor.Poclet.Finder"));
    }
    // Asked on the shortcut's own connection, so it arrives after every call
    // the shortcut made before.
    int calls() const {
        const QDBusReply<int> reply = QDBusConnection::sessionBus().call(message("Calls"));
        return reply.isValid() ? reply.value() : -1;
    }
    void release() const { QDBusConnection::sessionBus().call(message("Release")); }

private:
    static QDBusMessage message(const char* method) {
        return QDBusMessage::createMethodCall(QStringLiteral("com.qmor.Poclet.Finder"),
                                              QStringLiteral("/com/qmor/Poclet/Finder"),
                                              QStringLiteral("com.qmor.Poclet.Finder"), QLatin1String(method));
    }
    Child child_;
};

// What the shortcut handed to the queue and the window.
struct Outcome {
    QList<QList<QUrl>> quick;
    QList<bool> background;
    QStringList messages;
    int shown = 0;
    bool any() const { return !quick.isEmpty() || !messages.isEmpty() || shown; }
};

class Shortcut : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DESKTOP_TOOLS("Xvfb", "openbox", "xdotool", "xprop", "dbus-daemon");
        ASSERT_TRUE(bus().ok());
        x_ = std::make_unique<XServer>();
        ASSERT_TRUE(x_->ok());
        apptest::clearDefaults();
        shortcut_ = std::make_unique<FinderShortcut>();
        shortcut_->setOutlet({
            .quick = [this](const QList<QUrl>& urls, bool background) {
                outcome_.quick << urls;
                outcome_.background << background;
            },
            .setMessage = [this](const QString& text) { outcome_.messages << text; },
            .showWindow = [this] { ++outcome_.shown; },
        });
        for (const char* name : {"가나.txt", "b c.txt"}) {
            write_file(files_ / name, "x");
            urls_ << QUrl::fromLocalFile(QString::fromStdString(files_ / name));
        }
    }
    void TearDown() override {
        shortcut_.reset();
        manager_.reset();
        apptest::clearDefaults();
    }

    QStringList fileUris() const {
        QStringList uris;
        for (const QUrl& url : urls_) uris << QString::fromUtf8(url.toEncoded());
        return uris;
    }

    // A stand-in of the file manager in front, and the shortcut installed over it.
    void installOverFileManager() {
        manager_.emplace(fileManager.toStdString());
        ASSERT_TRUE(manager_->ok());
        activate(*manager_);
        shortcut_->install();
        ASSERT_NE(shortcut_->hotKey(), nullptr);
    }

    // Lets the shortcut take in everything the server has sent, and run what it deferred.
    void settle() {
        if (shortcut_->hotKey()) shortcut_->hotKey()->sync();
        QCoreApplication::sendPostedEvents();
    }
    void activate(const StandIn& window) {
        EXPECT_TRUE(bringToFront(window.id())) << "window " << window.id() << " did not come to the front";
        settle();
    }
    void press(const std::string& keys) {
        EXPECT_EQ(run({"xdotool", "key", keys}).status, 0);
        settle();
    }
    // Holds the keys down, or lets them go ("keydown", "keyup").
    void hold(const char* action, const std::string& keys) {
        EXPECT_EQ(run({"xdotool", action, keys}).status, 0);
        settle();
    }
    // Presses and waits for the press to lead somewhere.
    bool pressAndWait(const std::string& keys) {
        const Outcome before = outcome_;
        press(keys);
        return apptest::waitFor([&] {
            return !shortcut_->reading() && (outcome_.quick.size() > before.quick.size() ||
                                            outcome_.messages.size() > before.messages.size());
        });
    }

    std::unique_ptr<XServer> x_;
    std::unique_ptr<FinderShortcut> shortcut_;
    std::optional<StandIn> manager_;
    Outcome outcome_;
    TempDir files_;
    QList<QUrl> urls_;
};

// Control and Mod4 (Super on the test server's keyboard map).
bool controlSuper(unsigned state) { return (state & 0x44) == 0x44; }

}  // namespace

TEST_F(Shortcut, InTheFileManagerThePressPacksBothFilesElsewhereTheKeyReachesTheWindow) {
    StandIn editor("org.gnome.TextEditor");
    ASSERT_TRUE(editor.ok());
    Service service(fileUris());
    ASSERT_NO_FATAL_FAILURE(installOverFileManager());

    ASSERT_TRUE(pressAndWait("ctrl+super+z"));
    ASSERT_EQ(outcome_.quick.size(), 1);
    EXPECT_EQ(outcome_.quick[0], urls_);
    EXPECT_TRUE(outcome_.background[0]);
    EXPECT_TRUE(outcome_.messages.isEmpty());
    EXPECT_EQ(outcome_.shown, 0);
    EXPECT_TRUE(manager_->presses("7a").empty());

    // Another application in front: the key is not held and goes to it.
    activate(editor);
    press("ctrl+super+z");
    ASSERT_TRUE(apptest::waitFor([&] { return !editor.presses("7a").empty(); }));
    EXPECT_TRUE(controlSuper(editor.presses("7a")[0]));
    EXPECT_EQ(service.calls(), 1);

    // Back in the file manager, the key is held again.
    activate(*manager_);
    ASSERT_TRUE(pressAndWait("ctrl+super+z"));
    EXPECT_EQ(outcome_.quick.size(), 2);
    EXPECT_EQ(editor.presses("7a").size(), 1u);
    EXPECT_FALSE(shortcut_->conflict());
}

TEST_F(Shortcut, CapsLockAndNumLockDoNotSwallowTheKey) {
    Service service(fileUris());
    ASSERT_NO_FATAL_FAILURE(installOverFileManager());
    for (const std::string lock : {"Caps_Lock", "Num_Lock"}) {
        press(lock);  // on
        EXPECT_TRUE(pressAndWait("ctrl+super+z")) << lock;
        press(lock);  // off again
    }
    press("Caps_Lock");
    press("Num_Lock");
    EXPECT_TRUE(pressAndWait("ctrl+super+z")) << "both locks";
    EXPECT_EQ(outcome_.quick.size(), 3);
    EXPECT_TRUE(manager_->presses("7a").empty());
}

TEST_F(Shortcut, OnlyThePressOfTheHeldKeyIsHandled) {
    Service service(fileUris());
    ASSERT_NO_FATAL_FAILURE(installOverFileManager());
    QList<HotKey::Id> delivered;
    QObject::connect(shortcut_->hotKey(), &HotKey::pressed, [&](HotKey::Id id) { delivered << id; });
    ASSERT_TRUE(pressAndWait("ctrl+super+z"));
    ASSERT_EQ(delivered.size(), 1);
    const HotKey::Id held = delivered[0];

    const HotKey::Id others[] = {
        {quint8(held.keycode + 1), held.modifiers},
        {held.keycode, quint16(held.modifiers & ~0x4)},     // without Control
        {held.keycode, quint16(held.modifiers | 0x1)},      // with Shift as well
    };
    for (const HotKey::Id& other : others) EXPECT_FALSE(shortcut_->hotKeyPressed(other));
    settle();
    EXPECT_FALSE(shortcut_->reading());
    EXPECT_EQ(service.calls(), 1);
    EXPECT_TRUE(shortcut_->hotKeyPressed(held));
    ASSERT_TRUE(apptest::waitFor([&] { return outcome_.quick.size() == 2; }));
}

TEST_F(Shortcut, AHeldKeyPacksOnceForItsPressAndAgainOnlyAfterItsRelease) {
    Service service(fileUris());
    ASSERT_NO_FATAL_FAILURE(installOverFileManager());
    using Clock = std::chrono::steady_clock;

    // The server repeats a held key: with nothing registered, the file
    // manager's window gets the press again and again.
    shortcut_->setKey(FinderKey::off);
    const Clock::time_point down = Clock::now();
    hold("keydown", "ctrl+super+z");
    ASSERT_TRUE(apptest::waitFor([&] { return manager_->presses("7a").size() >= 3; }))
        << "the server does not repeat a held key";
    const Clock::duration repeating = Clock::now() - down;
    hold("keyup", "ctrl+super+z");
    const size_t reached = manager_->presses("7a").size();

    shortcut_->setKey(FinderKey::z);
    hold("keydown", "ctrl+super+z");
    ASSERT_TRUE(apptest::waitFor([&] { return !shortcut_->reading() && outcome_.quick.size() == 1; }));
    // Held on while the key is registered again, as every activation of a
    // window does (the reveal of the result brings the file manager to the
    // front), and for as long again as the repeats took to come above.
    shortcut_->setKey(FinderKey::z);
    const Clock::time_point packed = Clock::now();
    apptest::waitFor([&] { return Clock::now() - packed >= repeating; });
    settle();
    hold("keyup", "ctrl+super+z");
    settle();
    EXPECT_EQ(service.calls(), 1);
    EXPECT_FALSE(shortcut_->reading());
    EXPECT_EQ(outcome_.quick.size(), 1);
    EXPECT_EQ(manager_->presses("7a").size(), reached);

    // Released, the key's next press packs again.
    ASSERT_TRUE(pressAndWait("ctrl+super+z"));
    EXPECT_EQ(outcome_.quick.size(), 2);
    EXPECT_EQ(service.calls(), 2);
}

TEST_F(Shortcut, AHeldCombinationIsAConflictUntilAnotherKeyIsPicked) {
    Helper other({X_STAND_IN, "grab", "z"});
    ASSERT_TRUE(other.waitForLines(1));
    ASSERT_EQ(other.lines()[0], "grabbed");
    StandIn editor("org.gnome.TextEditor");
    ASSERT_TRUE(editor.ok());
    Service service(fileUris());
    QSignalSpy conflicts(shortcut_.get(), &FinderShortcut::conflictChanged);
    ASSERT_NO_FATAL_FAILURE(installOverFileManager());
    EXPECT_TRUE(shortcut_->conflict());
    EXPECT_TRUE(shortcut_->property("conflict").toBool());

    shortcut_->setKey(FinderKey::j);
    EXPECT_FALSE(shortcut_->conflict());
    EXPECT_EQ(Defaults::text("finderKey"), "Ctrl+Super+J");
    ASSERT_TRUE(pressAndWait("ctrl+super+j"));
    EXPECT_EQ(outcome_.quick.size(), 1);

    // The conflict found in the file manager stays while another window is in front.
    shortcut_->setKey(FinderKey::z);
    EXPECT_TRUE(shortcut_->conflict());
    activate(editor);
    EXPECT_TRUE(shortcut_->conflict());
    activate(*manager_);
    EXPECT_TRUE(shortcut_->conflict());

    shortcut_->setKey(FinderKey::off);
    EXPECT_FALSE(shortcut_->conflict());
    EXPECT_EQ(Defaults::text("finderKey"), "사용 안 함");
    EXPECT_EQ(conflicts.count(), 4);  // true, false, true, false

    // Nothing is held now: the key goes to the file manager's window itself.
    shortcut_->setKey(FinderKey::j);
    shortcut_->setKey(FinderKey::off);
    press("ctrl+super+j");
    ASSERT_TRUE(apptest::waitFor([&] { return !manager_->presses("6a").empty(); }));
    EXPECT_TRUE(controlSuper(manager_->presses("6a")[0]));
    EXPECT_EQ(outcome_.quick.size(), 1);
    EXPECT_EQ(service.calls(), 1);
}

TEST_F(Shortcut, APressDuringASlowReadDoesNothing) {
    Service service(fileUris(), /*hold=*/true);
    ASSERT_NO_FATAL_FAILURE(installOverFileManager());

    press("ctrl+super+z");
    ASSERT_TRUE(apptest::waitFor([&] { return service.calls() == 1; }));
    EXPECT_TRUE(shortcut_->reading());
    press("ctrl+super+z");
    EXPECT_EQ(service.calls(), 1);
    EXPECT_FALSE(outcome_.any());

    service.release();
    ASSERT_TRUE(apptest::waitFor([&] { return !shortcut_->reading(); }));
    ASSERT_EQ(outcome_.quick.size(), 1);
    EXPECT_EQ(outcome_.quick[0], urls_);
    EXPECT_TRUE(outcome_.messages.isEmpty());

    // Once the read is over, the next press reads again.
    ASSERT_TRUE(pressAndWait("ctrl+super+z"));
    EXPECT_EQ(service.calls(), 2);
    EXPECT_EQ(outcome_.quick.size(), 2);
}

TEST_F(Shortcut, ASelectionWithoutFilesOrWithAnyOtherItemAsksForASelection) {
    ASSERT_NO_FATAL_FAILURE(installOverFileManager());
    struct Case { const char* name; QStringList uris; };
    const Case cases[] = {
        {"nothing selected", {}},
        {"a file and a web address", {fileUris()[0], "https://example.org/a.zip"}},
        {"a file and a trash item", {fileUris()[0], "trash:///b.txt"}},
        {"no address at all", {"not an address"}},
    };
    for (const auto& c : cases) {
        Service service(c.uris);
        const Outcome before = outcome_;
        ASSERT_TRUE(pressAndWait("ctrl+super+z")) << c.name;
        EXPECT_EQ(outcome_.quick.size(), 0) << c.name;
        EXPECT_EQ(outcome_.messages.mid(before.messages.size()), QStringList{selectText}) << c.name;
        EXPECT_EQ(outcome_.shown, before.shown + 1) << c.name;
    }
}

TEST_F(Shortcut, NoExtensionOrNoAnswerInTimeCannotReadTheSelection) {
    ASSERT_NO_FATAL_FAILURE(installOverFileManager());
    shortcut_->setSelectionBound(std::chrono::milliseconds(300));
    for (const bool extension : {false, true}) {
        // With the extension on the bus it takes the call and never answers.
        std::optional<Service> service;
        if (extension) service.emplace(fileUris(), /*hold=*/true);
        ASSERT_EQ(Service::owned(), extension);
        const Outcome before = outcome_;
        ASSERT_TRUE(pressAndWait("ctrl+super+z")) << extension;
        EXPECT_EQ(outcome_.messages.mid(before.messages.size()), QStringList{unreadableText}) << extension;
        EXPECT_EQ(outcome_.shown, before.shown + 1) << extension;
        EXPECT_TRUE(outcome_.quick.isEmpty()) << extension;
    }
}

TEST(ShortcutWithoutX11, RegistersNothing) {
    REQUIRE_DESKTOP_TOOLS("Xvfb", "openbox", "xdotool");
    XServer x;
    ASSERT_TRUE(x.ok());
    RunOptions onDisplay;
    onDisplay.env = {"DISPLAY=" + x.display()};
    StandIn files(fileManager.toStdString());
    ASSERT_TRUE(files.ok());
    ASSERT_TRUE(bringToFront(files.id()));
    struct Case { const char* name; const char* sessionType; bool display; };
    const Case cases[] = {{"a Wayland session", "wayland", true}, {"no display", "x11", false}};
    for (const auto& c : cases) {
        setenv("XDG_SESSION_TYPE", c.sessionType, 1);
        if (!c.display) unsetenv("DISPLAY");
        FinderShortcut shortcut;
        bool reached = false;
        shortcut.setOutlet({.quick = [&](const QList<QUrl>&, bool) { reached = true; },
                            .setMessage = [&](const QString&) { reached = true; },
                            .showWindow = [&] { reached = true; }});
        shortcut.install();
        EXPECT_EQ(shortcut.hotKey(), nullptr) << c.name;
        const size_t before = files.presses("7a").size();
        run({"xdotool", "key", "ctrl+super+z"}, onDisplay);
        ASSERT_TRUE(apptest::waitFor([&] { return files.presses("7a").size() > before; })) 
            << c.name << ": the focus is on " << run({"xdotool", "getwindowfocus"}, onDisplay).out
            << ", the stand-in is " << files.id();
        EXPECT_TRUE(controlSuper(files.presses("7a").back())) << c.name;
        EXPECT_FALSE(reached) << c.name;
        EXPECT_FALSE(shortcut.conflict()) << c.name;
        setenv("XDG_SESSION_TYPE", "x11", 1);
        setenv("DISPLAY", x.display().c_str(), 1);
    }
}
