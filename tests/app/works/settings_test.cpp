// The settings the main view shows: "reveal" read back typed from the
// defaults and written on every assignment, and the login item, whose file
// appears and disappears and whose refusal is logged in one line while the
// field keeps showing the real state. A refusal is made by the file system
// (a plain file where a folder must be, an immutable folder), since CI runs
// as root and permissions refuse nothing.
#include "works_support.hpp"

#include "platform/Defaults.hpp"
#include "platform/LoginItem.hpp"

#include <QSettings>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace workstest;

namespace {

// Standard error into a file for the life of the object.
class CapturedStderr {
public:
    CapturedStderr() : saved_(::dup(2)) {
        std::fflush(stderr);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CapturedStderr() { restore(); }
    std::string text() {
        restore();
        return read_file(path_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    TempDir dir_;
    std::string path_ = dir_ / "stderr";
    int saved_;
};

// XDG_CONFIG_HOME somewhere else for the life of the object (the defaults
// stay where QSettings first found them).
class ConfigHome {
public:
    explicit ConfigHome(const std::string& path) : old_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(path));
    }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", old_); }

private:
    QByteArray old_;
};

TEST(Settings, RevealIsReadBackTypedAndEveryAssignmentIsStored) {
    struct Case {
        std::optional<QString> stored;  // as text, the way the settings file keeps it
        bool reveal;
    };
    const Case cases[] = {
        {std::nullopt, true}, {"true", true}, {"false", false}, {"yes", true}, {"0", true}, {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)").toStdString());
        apptest::clearDefaults();
        if (c.stored) {
            QSettings settings(QStringLiteral("qmor"), QStringLiteral("Poclet"));
            settings.setValue(QStringLiteral("reveal"), *c.stored);
        }
        Works works;
        EXPECT_EQ(works.reveal(), c.reveal);
        EXPECT_EQ(works.property("reveal").toBool(), c.reveal);
    }
    Works works;
    int changes = 0;
    QObject::connect(&works, &Works::revealChanged, [&] { ++changes; });
    works.setReveal(false);
    EXPECT_EQ(Defaults::boolean(QStringLiteral("reveal")), false);
    EXPECT_EQ(QSettings(apptest::settingsFile(), QSettings::IniFormat).value("reveal").toString(), "false");
    EXPECT_FALSE(Works().reveal());
    // Assigning the same value writes it again, and announces nothing.
    apptest::clearDefaults();
    works.setReveal(false);
    EXPECT_EQ(Defaults::boolean(QStringLiteral("reveal")), false);
    works.setProperty("reveal", true);
    EXPECT_EQ(Defaults::boolean(QStringLiteral("reveal")), true);
    EXPECT_EQ(changes, 2);
    apptest::clearDefaults();
}

TEST(Settings, TheLoginItemFileAppearsAndDisappears) {
    TempDir dir;
    ConfigHome home(dir / "config");
    const std::string entry = dir / "config/autostart/com.qmor.Poclet.desktop";
    EXPECT_EQ(LoginItem::path().toStdString(), entry);
    Works works;
    EXPECT_FALSE(works.launchAtLogin());
    int changes = 0;
    QObject::connect(&works, &Works::launchAtLoginChanged, [&] { ++changes; });

    CapturedStderr err;
    works.setLaunchAtLogin(true);
    ASSERT_TRUE(exists(entry));
    const std::string text = read_file(entry);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
    EXPECT_NE(text.find("\nName=꾸담\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=/"), std::string::npos) << text;
    EXPECT_TRUE(works.launchAtLogin());
    EXPECT_TRUE(Works().launchAtLogin());
    EXPECT_EQ(changes, 1);

    // A desktop that switched it off writes Hidden=true; that reads as off,
    // and switching it on again writes a live entry.
    write_file(entry, text + "Hidden=true\n");
    EXPECT_FALSE(Works().launchAtLogin());
    works.setLaunchAtLogin(true);
    EXPECT_TRUE(Works().launchAtLogin());

    works.setLaunchAtLogin(false);
    EXPECT_FALSE(exists(entry));
    EXPECT_FALSE(works.launchAtLogin());
    EXPECT_EQ(changes, 2);
    works.setLaunchAtLogin(false);  // already off: nothing to refuse
    EXPECT_EQ(err.text(), "");
}

TEST(Settings, ARefusedLoginItemChangeLogsOneLineAndShowsTheRealState) {
    TempDir dir;
    write_file(dir / "plain", "not a folder");
    make_dirs(dir / "frozen/autostart");
    write_file(dir / "frozen/autostart/com.qmor.Poclet.desktop", "[Desktop Entry]\nType=Application\n");
    struct Case {
        const char* home;
        bool on;
        std::string line;  // what standard error gets
        bool state;        // what launchAtLogin shows afterwards
        std::string frozen;
    };
    const Case cases[] = {
        {"plain", true, "login item: " + (dir / "plain/autostart") + ": Not a directory\n", false, ""},
        {"frozen", false,
         "login item: " + (dir / "frozen/autostart/com.qmor.Poclet.desktop") + ": Operation not permitted\n", true,
         dir / "frozen/autostart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home);
        ConfigHome home(dir / c.home);
        std::optional<testsupport::Immutable> frozen;
        if (!c.frozen.empty()) {
            frozen.emplace(c.frozen);
            if (!frozen->ok()) GTEST_SKIP() << "chattr +i is not allowed here";
        }
        Works works;
        EXPECT_EQ(works.launchAtLogin(), c.state);
        CapturedStderr err;
        works.setLaunchAtLogin(c.on);
        EXPECT_EQ(err.text(), c.line);
        EXPECT_EQ(works.launchAtLogin(), c.state);
    }
}

}  // namespace
