// cmake --install as a packager or scripts/run runs it, into a prefix of the
// test's own: every file in its place, the desktop's own tools reading them
// (the MIME database tells an EGG archive from Python's ZIP eggs, the desktop
// entry opens the five archive kinds), and the installed program, started by
// the bus from the installed service file, finding the installed engine.
#include "shell_support.hpp"

#include "support/egg_writer.hpp"

#include <gtest/gtest.h>

#include <QUrl>

#include <filesystem>
#include <sstream>

namespace {

using namespace shelltest;
using testsupport::run;
using testsupport::RunOptions;

// The line of an installed entry that starts with `key` ("Exec=" and the like).
std::string line(const std::string& file, const std::string& key) {
    std::istringstream in(testsupport::read_file(file));
    for (std::string text; std::getline(in, text);)
        if (text.starts_with(key)) return text.substr(key.size());
    return {};
}

TEST(Install, PutsTheApplicationInItsPlacesAndTheDesktopFindsIt) {
    REQUIRE_DESKTOP_TOOLS("update-mime-database", "update-desktop-database", "gio", "zip", "Xvfb", "dbus-daemon");
    const TempDir prefix;
    const testsupport::RunResult install =
        run({POCLET_CMAKE, "--install", POCLET_BUILD_DIR, "--prefix", prefix.path(), "--component", "app"});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string share = prefix / "share";
    for (const std::string& installed :
         {prefix / "bin/Poclet", prefix / "libexec/poclet/poclet-engine",
          share + "/applications/com.qmor.Poclet.desktop", share + "/dbus-1/services/com.qmor.Poclet.service",
          share + "/mime/packages/com.qmor.Poclet.xml", share + "/icons/hicolor/scalable/apps/com.qmor.Poclet.svg",
          share + "/icons/hicolor/symbolic/apps/com.qmor.Poclet-symbolic.svg"})
        EXPECT_TRUE(exists(installed)) << installed;

    // The two entries name the program where it was installed.
    const std::string service = share + "/dbus-1/services/com.qmor.Poclet.service";
    const std::string desktop = share + "/applications/com.qmor.Poclet.desktop";
    EXPECT_EQ(line(service, "Name="), "com.qmor.Poclet");
    EXPECT_EQ(line(service, "Exec="), prefix / "bin/Poclet");
    EXPECT_EQ(line(desktop, "Exec="), prefix / "bin/Poclet" + " %U");
    EXPECT_EQ(line(desktop, "DBusActivatable="), "true");
    EXPECT_EQ(line(desktop, "Name="), "꾸담");

    ASSERT_EQ(run({"update-mime-database", share + "/mime"}).status, 0);
    ASSERT_EQ(run({"update-desktop-database", share + "/applications"}).status, 0);
    RunOptions desk;
    desk.env = {"XDG_DATA_DIRS=" + share + ":/usr/share", "XDG_DATA_HOME=" + (prefix / "nothing"),
                "XDG_CONFIG_HOME=" + (prefix / "nothing"), "XDG_CONFIG_DIRS=" + (prefix / "nothing")};
    auto type = [&desk](const std::string& path) {
        const std::string out = run({"gio", "info", "-a", "standard::content-type", path}, desk).out;
        const auto at = out.find("standard::content-type: ");
        if (at == std::string::npos) return std::string();
        return out.substr(at + 24, out.find('\n', at) - at - 24);
    };

    // An EGG archive is typed by its signature and its name; Python's .egg
    // files are ZIP archives and stay so.
    const TempDir files;
    testsupport::egg::Archive egg;
    egg.entries = {testsupport::egg::file("보고서.txt", "분기 보고서\n")};
    write_file(files / "자료.egg", testsupport::egg::write(egg));
    write_file(files / "module.py", "print('hi')\n");
    ASSERT_EQ(run({"zip", "-q", "-j", files / "tool-1.0-py3.11.egg", files / "module.py"}).status, 0);
    EXPECT_EQ(type(files / "자료.egg"), "application/x-egg");
    EXPECT_EQ(type(files / "tool-1.0-py3.11.egg"), "application/zip");

    // The desktop entry is an application for each of the five kinds.
    for (const char* mime : {"application/zip", "application/x-7z-compressed", "application/vnd.rar",
                             "application/x-alz", "application/x-egg"}) {
        const std::string apps = run({"gio", "mime", mime}, desk).out;
        EXPECT_NE(apps.find("com.qmor.Poclet.desktop"), std::string::npos) << mime << ":\n" << apps;
    }

    // The installed program, started by the bus for a call, unpacks the EGG
    // archive with the installed engine.
    display();
    Session session(line(service, "Exec="));
    ASSERT_TRUE(session.ok());
    const std::string archive = session.files() + "/자료.egg";
    write_file(archive, testsupport::egg::write(egg));
    EXPECT_EQ(session.service(QStringLiteral("UnpackHere"), uris({archive})), QString());
    EXPECT_TRUE(waitFor([&] { return exists(session.files() + "/보고서.txt"); }, 60000));
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(session.pid()) + "/exe").string(),
              prefix / "bin/Poclet");
}

}  // namespace
