// The desktop the application's tests stand on: if the bus or the X server
// cannot be made here, every test above them would fail for the wrong reason.
#include "support/desktop.hpp"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(DesktopRig, PrivateBusStartsServicesFromItsOwnFolder) {
    REQUIRE_DESKTOP_TOOLS("dbus-daemon", "dbus-send");
    TempDir marks;
    SessionBus bus;
    ASSERT_TRUE(bus.ok());
    // A service that records it was started by the bus, then takes its name.
    bus.addService("com.qmor.PocletRigProbe",
                   "/bin/sh -c 'touch " + (marks / "started") +
                   "; exec dbus-send --session --dest=org.freedesktop.DBus --print-reply "
                   "/org/freedesktop/DBus org.freedesktop.DBus.RequestName string:com.qmor.PocletRigProbe uint32:0 >/dev/null; sleep 5'");
    sh("dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus "
       "org.freedesktop.DBus.StartServiceByName string:com.qmor.PocletRigProbe uint32:0");
    EXPECT_TRUE(exists(marks / "started"));
}

TEST(DesktopRig, XServerWithWindowManagerAndTray) {
    REQUIRE_DESKTOP_TOOLS("Xvfb", "openbox", "trayer", "xdotool", "xprop");
    XServer x({.width = 1280, .height = 800, .windowManager = true, .tray = true});
    ASSERT_TRUE(x.ok());
    EXPECT_NE(sh("xdpyinfo | grep dimensions").out.find("1280x800"), std::string::npos);
    EXPECT_EQ(sh("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'").status, 0);
    EXPECT_EQ(sh("xdotool search --class trayer").status, 0);
}
