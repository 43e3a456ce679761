// The small platform layer: code page 949 conversion that stops instead of
// substituting, extended attributes in the user namespace, the no-replace
// rename with its reserved-name fallback, and starting a child process.
#include "PocletCore/platform/codepage.hpp"
#include "PocletCore/platform/process.hpp"
#include "PocletCore/platform/rename.hpp"
#include "PocletCore/platform/xattr.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::TempDir;
using testsupport::exists;
using testsupport::read_file;
using testsupport::write_file;

TEST(CodePage949, ConvertsOrStops) {
    const std::pair<std::string, std::optional<std::string>> table[] = {
        {"\x81\x41", "\uAC02"},
        {"\xB0\xA1\xB3\xAA", "\uAC00\uB098"},
        {"abc", "abc"},
        {"", ""},
        {"\x41\xB0", std::nullopt},       // ends inside a character
        {"\xB0\x20", std::nullopt},       // no trail byte
        {"\xC9", std::nullopt},
    };
    for (const auto& [bytes, text] : table) EXPECT_EQ(platform::decodeCodePage949(bytes), text);
}

TEST(ExtendedAttributes, NamesGoToTheUserNamespace) {
    EXPECT_EQ(platform::attributeName("com.apple.quarantine"), "user.com.apple.quarantine");
    EXPECT_EQ(platform::attributeName("user.x"), "user.x");
    EXPECT_EQ(platform::attributeName("trusted.x"), "trusted.x");
}

TEST(ExtendedAttributes, SetAndGet) {
    TempDir dir;
    write_file(dir / "f", "");
    const std::vector<std::uint8_t> value{'0', '0', '8', '1', ';', 0, 0xFF};
    if (!platform::setAttribute(dir / "f", "com.apple.quarantine", value))
        GTEST_SKIP() << "this volume keeps no user attributes";
    EXPECT_EQ(platform::getAttribute(dir / "f", "com.apple.quarantine"), value);
    EXPECT_FALSE(platform::getAttribute(dir / "f", "other"));
    EXPECT_FALSE(platform::getAttribute(dir / "missing", "com.apple.quarantine"));
    // Links are not followed when setting: the target stays unmarked.
    write_file(dir / "target", "");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    platform::setAttribute(dir / "link", "com.apple.quarantine", value);
    EXPECT_FALSE(platform::getAttribute(dir / "target", "com.apple.quarantine"));
}

int noExclusive(const std::string&, const std::string&) { return ENOSYS; }

TEST(RenameNoReplace, NeverReplaces) {
    const platform::RenameCalls volumes[] = {{}, {noExclusive, platform::renamePlain}};
    for (const platform::RenameCalls& exclusive : volumes) {
        TempDir dir;
        write_file(dir / "a", "a");
        write_file(dir / "b", "b");
        EXPECT_EQ(platform::renameNoReplace(dir / "a", dir / "b", exclusive), EEXIST);
        EXPECT_EQ(read_file(dir / "b"), "b");
        EXPECT_EQ(platform::renameNoReplace(dir / "a", dir / "c", exclusive), 0);
        EXPECT_EQ(read_file(dir / "c"), "a");
        EXPECT_FALSE(exists(dir / "a"));

        // Folders, and an empty folder in the way.
        testsupport::make_dirs(dir / "tree/x");
        testsupport::make_dirs(dir / "empty");
        EXPECT_EQ(platform::renameNoReplace(dir / "tree", dir / "empty", exclusive), EEXIST);
        EXPECT_TRUE(exists(dir / "tree/x"));
        EXPECT_EQ(platform::renameNoReplace(dir / "tree", dir / "moved", exclusive), 0);
        EXPECT_TRUE(exists(dir / "moved/x"));

        // A failed move leaves no reservation behind.
        EXPECT_EQ(platform::renameNoReplace(dir / "gone", dir / "d", exclusive), ENOENT);
        EXPECT_FALSE(exists(dir / "d"));
        EXPECT_NE(platform::renameNoReplace(dir / "moved", dir / "moved/x/inside", exclusive), 0);
        EXPECT_FALSE(exists(dir / "moved/x/inside"));
    }
}

// A child of a process that ignores or blocks signals starts with none of
// that: an engine that ignored SIGTERM could not be cancelled.
TEST(Spawn, TheChildStartsWithDefaultSignalHandlingAndWhatItWasGiven) {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &before), 0);
    sigset_t usr1, mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &mask);
    const pid_t pid = platform::spawn("/bin/sh", in[0], out[1]);
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGTERM, &before, nullptr);
    ::close(in[0]);
    ::close(out[1]);
    ASSERT_GT(pid, 0);
    const std::string script = "grep -E '^Sig(Blk|Ign)' /proc/self/status\n";
    ASSERT_EQ(::write(in[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    ::close(in[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(answer, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");

    // An executable that is not there is a failure to start, not a child.
    errno = 0;
    EXPECT_EQ(platform::spawn("/nonexistent/engine", 0, 1), -1);
    EXPECT_EQ(errno, ENOENT);
}

// The child dies with the thread that started it, even while the process
// lives on: whoever starts one waits for it on the same thread.
TEST(Spawn, TheChildDiesWithTheThreadThatStartedIt) {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_t pid = -1;
    // sh waits for input that never comes.
    std::thread([&] { pid = platform::spawn("/bin/sh", in[0], out[1]); }).join();
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
}

}  // namespace
