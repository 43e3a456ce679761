// The real Nautilus with the installed extension, on a private session bus
// and an Xvfb display with openbox, driven with xdotool as a user drives it.
// Nautilus reads modules only from its own system folder, so the module is
// installed there (cmake --install) for the object's lifetime, which needs
// root; whatever was installed there before is put back afterwards.
#pragma once

#include "finder_support.hpp"

#include <memory>
#include <string>
#include <vector>

namespace findertest {

// The module installed into Nautilus's extension folder while this lives.
class InstalledModule {
public:
    InstalledModule();
    ~InstalledModule();
    InstalledModule(const InstalledModule&) = delete;
    InstalledModule& operator=(const InstalledModule&) = delete;
    // Empty when the module is in place; else why not.
    const std::string& problem() const { return problem_; }

private:
    testsupport::TempDir backupDir_;
    std::string backup_;
    std::string problem_;
    bool installed_ = false;
};

class NautilusDesktop {
public:
    // Installs the module, then opens one Nautilus window on `folder`.
    explicit NautilusDesktop(const std::string& folder);
    ~NautilusDesktop();
    NautilusDesktop(const NautilusDesktop&) = delete;
    NautilusDesktop& operator=(const NautilusDesktop&) = delete;

    // Empty when Nautilus is up with the module loaded; else why not. A
    // problem() that begins with "skip:" is a machine that cannot run it.
    const std::string& problem() const { return problem_; }
    const testsupport::SessionBus& bus() const { return *bus_; }

    // Clicks into the empty part of the view and selects everything, then
    // waits until the module has been handed `count` items.
    bool selectAll(std::size_t count);
    // Opens the context menu of the selection (Shift+F10) and chooses the
    // entry `placesAboveLast` places above its last one ("Properties"):
    // Nautilus puts the extension's entries just above it. With `shot`, the
    // screen is taken while the entry is highlighted.
    bool chooseEntry(int placesAboveLast, const std::string& shot = {});
    // A dialog of Nautilus's over its window, waited for; empty when none.
    std::string waitForDialog();
    // Nautilus's window; its dialogs are transient for it.
    const std::string& window() const { return window_; }
    // The whole screen as a PNG in the tests' screenshot folder; answers the path.
    std::string screenshot(const std::string& name) const;

private:
    std::string problem_;
    std::unique_ptr<InstalledModule> module_;
    std::unique_ptr<testsupport::XServer> x_;
    std::unique_ptr<testsupport::SessionBus> bus_;
    testsupport::TempDir home_;
    testsupport::Child nautilus_;
    std::string window_;
};

// The X windows of class org.gnome.Nautilus that are shown, and one's
// property as xprop prints it.
std::vector<std::string> nautilusWindows();
std::string windowProperty(const std::string& window, const std::string& property);

}  // namespace findertest
