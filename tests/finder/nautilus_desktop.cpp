// Every wait here is bounded and polls what a user would see change (a
// window, a menu, the selection the module serves), since Nautilus tells a
// test nothing of its own. The menu is worked with the keyboard, counted
// from its end, so no screen position of an entry is guessed.
#include "nautilus_desktop.hpp"

#include <filesystem>
#include <sstream>
#include <unistd.h>

using namespace testsupport;

namespace findertest {

namespace {

std::string windowOfType(const std::string& type) {
    for (const auto& window : nautilusWindows())
        if (windowProperty(window, "_NET_WM_WINDOW_TYPE").find(type) != std::string::npos) return window;
    return {};
}

}  // namespace

InstalledModule::InstalledModule() {
    if (geteuid() != 0) {
        problem_ = "skip: the module must go into Nautilus's own folder " POCLET_INSTALLED_MODULE ", which needs root";
        return;
    }
    const std::string installed = POCLET_INSTALLED_MODULE;
    std::error_code error;
    if (exists(installed)) {
        backup_ = backupDir_ / "module.so";
        std::filesystem::copy_file(installed, backup_, error);
        if (error) {
            problem_ = "cannot keep the module installed before: " + error.message();
            return;
        }
    }
    installed_ = true;
    const RunResult result = run({POCLET_CMAKE, "--install", POCLET_BUILD_DIR, "--component", "finder"});
    if (result.status != 0 || !exists(installed)) problem_ = "cmake --install failed: " + result.out + result.err;
}

InstalledModule::~InstalledModule() {
    if (!installed_) return;
    std::error_code error;
    std::filesystem::remove(POCLET_INSTALLED_MODULE, error);
    if (!backup_.empty())
        std::filesystem::copy_file(backup_, POCLET_INSTALLED_MODULE, std::filesystem::copy_options::overwrite_existing,
                                   error);
}

NautilusDesktop::NautilusDesktop(const std::string& folder) {
    for (const char* tool : {"nautilus", "Xvfb", "openbox", "dbus-daemon", "gdbus", "xdotool", "xprop", "import"})
        if (!have_tool(tool)) {
            problem_ = std::string("skip: ") + tool + " is not installed";
            return;
        }
    module_ = std::make_unique<InstalledModule>();
    if (!module_->problem().empty()) {
        problem_ = module_->problem();
        return;
    }
    // Tall enough for Nautilus's whole context menu.
    x_ = std::make_unique<XServer>(XServer::Options{.width = 1280, .height = 1024, .windowManager = true});
    bus_ = std::make_unique<SessionBus>();
    if (!x_->ok() || !bus_->ok()) {
        problem_ = "no X server or session bus";
        return;
    }
    // A home of its own, settings in memory, and none of the desktop's other
    // services (accessibility, virtual file systems, volume monitors).
    const std::string run = home_ / "run";
    make_dirs(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    nautilus_ = Child({"nautilus", "--new-window", folder},
                      {"HOME=" + home_.path(), "XDG_CONFIG_HOME=" + (home_ / ".config"),
                       "XDG_DATA_HOME=" + (home_ / ".local/share"), "XDG_CACHE_HOME=" + (home_ / ".cache"),
                       "XDG_RUNTIME_DIR=" + run, "GSETTINGS_BACKEND=memory", "GTK_A11Y=none", "GIO_USE_VFS=local",
                       "GIO_USE_VOLUME_MONITOR=unix"});
    if (!waitFor([&] { return !(window_ = windowOfType("_NET_WM_WINDOW_TYPE_NORMAL")).empty(); }, 60000)) {
        problem_ = "Nautilus showed no window";
        return;
    }
    if (!waitFor([] { return nameHasOwner("com.qmor.Poclet.Finder"); }, 20000))
        problem_ = "Nautilus did not load the module (no com.qmor.Poclet.Finder on the bus)";
}

NautilusDesktop::~NautilusDesktop() = default;

bool NautilusDesktop::selectAll(std::size_t count) {
    // The view fills in after the window shows, so try again until it has.
    return waitFor(
        [&] {
            const std::string shape = run({"xdotool", "getwindowgeometry", "--shell", window_}).out;
            int x = 0, y = 0, width = 0, height = 0;
            std::istringstream lines(shape);
            for (std::string line; std::getline(lines, line);) {
                const auto eq = line.find('=');
                if (eq == std::string::npos) continue;
                const std::string key = line.substr(0, eq);
                const int value = std::atoi(line.c_str() + eq + 1);
                if (key == "X") x = value;
                if (key == "Y") y = value;
                if (key == "WIDTH") width = value;
                if (key == "HEIGHT") height = value;
            }
            // The lower right of the view is empty: the items start at the top left.
            run({"xdotool", "mousemove", std::to_string(x + width * 3 / 4), std::to_string(y + height * 3 / 4),
                 "click", "1"});
            run({"xdotool", "key", "ctrl+a"});
            return waitFor([&] { return lastSelection().value_or(std::vector<std::string>{}).size() == count; },
                           2000);
        },
        30000);
}

bool NautilusDesktop::chooseEntry(int placesAboveLast, const std::string& shot) {
    run({"xdotool", "key", "shift+F10"});
    if (!waitFor([] { return !windowOfType("_NET_WM_WINDOW_TYPE_MENU").empty(); }, 10000)) return false;
    // The first Up goes round to the last entry.
    std::vector<std::string> keys = {"xdotool", "key", "--delay", "100"};
    for (int i = 0; i <= placesAboveLast; ++i) keys.push_back("Up");
    run(keys);
    if (!shot.empty()) screenshot(shot);
    run({"xdotool", "key", "Return"});
    return waitFor([] { return windowOfType("_NET_WM_WINDOW_TYPE_MENU").empty(); }, 10000);
}

std::string NautilusDesktop::waitForDialog() {
    std::string dialog;
    waitFor([&] { return !(dialog = windowOfType("_NET_WM_WINDOW_TYPE_DIALOG")).empty(); }, 30000);
    return dialog;
}

std::string NautilusDesktop::screenshot(const std::string& name) const {
    const std::string path = std::string(POCLET_SHOTS_DIR) + "/" + name;
    run({"import", "-window", "root", path});
    return path;
}

std::vector<std::string> nautilusWindows() {
    std::vector<std::string> windows;
    std::istringstream lines(run({"xdotool", "search", "--onlyvisible", "--class", "org.gnome.Nautilus"}).out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) windows.push_back(line);
    return windows;
}

std::string windowProperty(const std::string& window, const std::string& property) {
    return run({"xprop", "-id", window, property}).out;
}

}  // namespace findertest
