// Test helpers shared by every module's tests: temporary folders, running
// the real archivers as child processes, file contents, small file systems,
// the time zone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

struct RunResult {
    int status = -1;     // exit status, or -1 when killed by a signal
    int signal = 0;      // the signal that ended the process, or 0
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string cwd;                  // empty: the test's working folder
    std::string input;                // written to standard input, then closed
    std::optional<unsigned> uid;      // drop to this uid and gid before exec (needs root)
    std::vector<std::string> env;     // extra NAME=value pairs
};

RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs a shell command line through /bin/sh -c.
RunResult sh(const std::string& command, const RunOptions& options = {});

bool have_tool(const std::string& name);

// A wrong password that fails ZipCrypto's one-byte check for `entry` of this
// archive, found with python3's zipfile: its decrypted check byte matches
// neither the CRC's nor the time's high byte. A fixed wrong password would pass
// the check for one archive in 256 (the header is random) and then fail as
// damaged data instead of as a wrong password.
std::string wrong_zipcrypto_password(const std::string& archive, const std::string& entry);

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool exists(const std::string& path);
void make_dirs(const std::string& path);

// What a user may find named like an archive that is no regular file: a
// FIFO (a plain open for reading waits for a writer), a Unix socket, or a
// link to the device /dev/zero (its data never end).
enum class Special { fifo, socket, device };
struct SpecialKind {
    Special kind;
    const char* what;
};
inline constexpr SpecialKind kSpecials[] = {
    {Special::fifo, "FIFO"}, {Special::socket, "socket"}, {Special::device, "device"}};
// Makes one at `path`; throws when it cannot.
void make_special(const std::string& path, Special kind);

// The project's source folder and ../shared/fixtures beside the checkout.
std::string source_dir();
std::string shared_fixtures();

// A small tmpfs mounted at a new folder for full-disk cases; unmounted on
// destruction. ok() is false where mounting is not allowed.
class SmallFs {
public:
    explicit SmallFs(std::uint64_t bytes);
    ~SmallFs();
    bool ok() const { return mounted_; }
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    bool mounted_ = false;
};

// chattr +i on a file or folder for the life of the object: nothing inside an
// immutable folder can be created, renamed or removed, even by root, so it
// stands in for a folder without write permission where CI runs as root.
// ok() is false where the file system or the sandbox refuses the attribute.
class Immutable {
public:
    explicit Immutable(std::string path);
    ~Immutable();
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool ok_ = false;
};

// Sets TZ (a zone name or a POSIX rule) for as long as the object lives,
// then puts back what was there.
class Zone {
public:
    explicit Zone(const char* tz);
    ~Zone();
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    std::optional<std::string> old_;
};

// An unprivileged uid for permission cases, since CI runs as root.
constexpr unsigned kNobody = 65534;

}  // namespace testsupport

#define REQUIRE_TOOL(name)                                                        \
    do {                                                                          \
        if (!::testsupport::have_tool(name)) GTEST_SKIP() << (name) << " is not installed"; \
    } while (0)
