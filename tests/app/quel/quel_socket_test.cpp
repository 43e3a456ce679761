// The socket side against real processes: a stand-in hub listening in a
// temporary runtime folder is accepted only when it is the configured
// executable, owned by root and not writable by others, running as this user
// and still the process that listened; the check runs through the socket's
// own pidfd and once more through pidfd_open on the pid. Nothing here fakes a
// peer's identity.
#include "platform/QuelSocket.hpp"
#include "quel_support.hpp"
#include "test_hub.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace queltest;
using Route = QuelSocket::Route;

TEST(QuelSocketPath, InTheRuntimeFolder) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"/run/user/1000", "/run/user/1000/quellmark-v1.sock"},
        {"/run/user/1000/", "/run/user/1000/quellmark-v1.sock"},
        {"/", "/quellmark-v1.sock"},
        {nullptr, ""},
        {"", ""},
        {"run/user/1000", ""},
    };
    for (const auto& [dir, want] : cases) EXPECT_EQ(QuelSocket::pathIn(dir), want) << (dir ? dir : "(unset)");
    EXPECT_EQ(QuelSocket::path(), QuelSocket::pathIn(getenv("XDG_RUNTIME_DIR")));
    // The hub the build names, none unless it names one.
    EXPECT_EQ(QuelSocket::hubExecutable(), QUEL_BUILD_HUB);
    const QuelSocket::Hub configured = QuelSocket::configured();
    EXPECT_EQ(configured.path, QuelSocket::path());
    EXPECT_EQ(configured.executable, QUEL_BUILD_HUB);
    EXPECT_EQ(configured.route, Route::automatic);
}

TEST(QuelSocketAttempt, ConnectsOnlyToPathsOfAtMost103Bytes) {
    REQUIRE_ROOT();
    const HubCopy installed;
    for (const std::size_t length : {std::size_t(103), std::size_t(104)}) {
        SCOPED_TRACE(length);
        // The kernel itself would take this path: only the link's own limit refuses it.
        const testsupport::TempDir base;
        const std::string leaf = "/quellmark-v1.sock";
        const std::string folder = base.path() + "/" + std::string(length - base.path().size() - 1 - leaf.size(), 'd');
        testsupport::make_dirs(folder);
        const std::string path = folder + leaf;
        ASSERT_EQ(path.size(), length);
        TestHub hub({.socket = path, .program = installed.path()});
        ASSERT_TRUE(hub.ok());

        QuelFd socket = QuelSocket::attempt({path, installed.path(), Route::automatic});
        EXPECT_EQ(bool(socket), length <= QuelSocket::pathLimit);
        probe(path);
        ASSERT_TRUE(hub.waitUntil([&] { return !hub.lines(1).empty() || !hub.lines(2).empty(); }));
        // The probe is the hub's first connection exactly when the attempt made none.
        EXPECT_EQ(hub.lines(1) == std::vector<std::string>{"probe"}, length > QuelSocket::pathLimit);
    }
}

class QuelPeerCheck : public ::testing::TestWithParam<Route> {};

TEST_P(QuelPeerCheck, AcceptsTheInstalledHubAndItAlone) {
    REQUIRE_ROOT();
    const Route route = GetParam();
    const HubCopy installed;
    const HubCopy groupWritable(0, 0775);
    const HubCopy otherWritable(0, 0757);
    const HubCopy notRoots(nobody, 0755);
    struct Case {
        const char* name;
        std::string program;      // what runs as the hub
        std::string configured;   // what the build names
        std::optional<uid_t> uid;
        bool orphan;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"the installed hub", installed.path(), installed.path(), {}, false, true},
        {"no hub named by the build", installed.path(), "", {}, false, false},
        {"another executable", hubProgram(), installed.path(), {}, false, false},
        {"an executable its group may change", groupWritable.path(), groupWritable.path(), {}, false, false},
        {"an executable anyone may change", otherWritable.path(), otherWritable.path(), {}, false, false},
        {"an executable not owned by root", notRoots.path(), notRoots.path(), {}, false, false},
        {"the installed hub run by another user", installed.path(), installed.path(), nobody, false, false},
        {"a listener whose process is gone", installed.path(), installed.path(), {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.program.empty());
        const std::string path = QuelSocket::path();
        TestHub hub({.socket = path, .program = c.program, .uid = c.uid, .orphan = c.orphan});
        ASSERT_TRUE(hub.ok());
        // Gone for good: exited and reaped, so its pid may be anyone's.
        if (c.orphan) {
            ASSERT_TRUE(hub.reapListener());
        }

        QuelFd socket = QuelSocket::attempt({path, c.configured, route});
        EXPECT_EQ(bool(socket), c.accepted);
        if (c.configured.empty()) {
            // Nothing to compare with: the link does not even connect.
            probe(path);
            ASSERT_TRUE(hub.waitUntil([&] { return !hub.lines(1).empty(); }));
            EXPECT_EQ(hub.lines(1), std::vector<std::string>{"probe"});
            continue;
        }
        ASSERT_TRUE(hub.waitUntil([&] { return hub.accepts() == 1; }));
        if (!c.accepted) {
            // Refused: the socket is closed at once.
            EXPECT_TRUE(hub.waitUntil([&] { return hub.closed(1); }));
            continue;
        }
        EXPECT_EQ(QuelSocket::identity(socket.get(), route), installed.path());
        // Made close-on-exec: a child started now does not hold it.
        struct stat st{};
        ASSERT_EQ(fstat(socket.get(), &st), 0);
        const auto seen = testsupport::run({"readlink", "/proc/self/fd/" + std::to_string(socket.get())});
        EXPECT_EQ(seen.out.find("socket:[" + std::to_string(st.st_ino) + "]"), std::string::npos) << seen.out;
        socket.reset();
        EXPECT_TRUE(hub.waitUntil([&] { return hub.closed(1); }));
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, QuelPeerCheck, ::testing::Values(Route::automatic, Route::fallback),
                         [](const auto& info) { return info.param == Route::automatic ? "SocketPidfd" : "PidfdOpen"; });

}  // namespace
