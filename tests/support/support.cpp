// Child processes are started with fork and exec (not posix_spawn) because
// the permission cases drop privileges between the two.
#include "support.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::string base = fs::temp_directory_path().string() + "/poclet-test-XXXXXX";
    // mkdtemp replaces the X's in its argument, so it needs a writable, null-terminated copy.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
    // Readable by the unprivileged uid that permission tests drop to.
    chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    // Errors go into ec because an exception leaving a destructor would end the test process.
    std::error_code ec;
    // Folders made unreadable by a test must become removable again.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Runs before the iterator advances, which is when it opens the folder, so a locked folder
        // is unlocked in time to be walked. Links are skipped because chmod follows them and would
        // change a target outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
    }
    chmod(path_.c_str(), 0755);
    fs::remove_all(path_, ec);
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the started program. Otherwise its own
    // copy of the input's write end would stop it from ever seeing end of input.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The copies made by dup2 do not inherit close-on-exec, so the three standard streams
        // survive the exec.
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Setup failures leave with 126 and a failed exec with 127, as shells do. _exit skips exit
        // handlers and buffered output copied from the parent.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        if (options.uid) {
            gid_t g = *options.uid;
            // Groups go first and the user last: once the uid is dropped, the process may no
            // longer change its groups. The group id takes the same number as the uid.
            if (setgroups(0, nullptr) != 0 || setresgid(g, g, g) != 0 ||
                setresuid(*options.uid, *options.uid, *options.uid) != 0)
                _exit(126);
        }
        // putenv keeps the pointer itself, which is fine here as options outlives the exec. Each
        // string has the form NAME=value.
        for (const auto& e : options.env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must drop the child's ends; holding a write end itself, it would never read end
    // of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    RunResult result;
    size_t written = 0;
    int infd = in[1];
    if (options.input.empty()) {
        close(infd);
        infd = -1;
    } else {
        // Without this, a large write could block while the child is itself blocked on a full
        // output pipe, and neither would move.
        fcntl(infd, F_SETFL, O_NONBLOCK);
    }
    bool out_open = true, err_open = true;
    char buf[65536];
    // Ends when both outputs reach end of file and the input is finished, so a background process
    // that inherited an output keeps it going.
    while (out_open || err_open || infd >= 0) {
        pollfd fds[3];
        int n = 0;
        int oi = -1, ei = -1, ii = -1;
        // Only open descriptors are listed, packed together; each index stays -1 when its stream
        // is not polled this round.
        if (out_open) { oi = n; fds[n++] = {out[0], POLLIN, 0}; }
        if (err_open) { ei = n; fds[n++] = {err[0], POLLIN, 0}; }
        if (infd >= 0) { ii = n; fds[n++] = {infd, POLLOUT, 0}; }
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        // Any event leads to a read, hang-up included, so data left in the pipe is collected
        // before read returns 0.
        if (oi >= 0 && fds[oi].revents) {
            ssize_t r = read(out[0], buf, sizeof buf);
            if (r > 0) result.out.append(buf, r); else if (r == 0 || errno != EINTR) out_open = false;
        }
        if (ei >= 0 && fds[ei].revents) {
            ssize_t r = read(err[0], buf, sizeof buf);
            if (r > 0) result.err.append(buf, r); else if (r == 0 || errno != EINTR) err_open = false;
        }
        if (ii >= 0 && fds[ii].revents) {
            ssize_t w = write(infd, options.input.data() + written, options.input.size() - written);
            if (w > 0) written += w;
            // A full pipe or a signal just waits for the next round; other errors give up the rest
            // of the input. Closing the descriptor is what tells the child its input has ended.
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
                close(infd);
                infd = -1;
            }
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    // Waiting comes after the outputs are drained, since a child stuck on a full pipe would never
    // exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

RunResult sh(const std::string& command, const RunOptions& options) {
    return run({"/bin/sh", "-c", command}, options);
}

// Decrypts the entry's real 12-byte encryption header with candidates wrong0, wrong1 and so on,
// and returns the first whose last byte matches neither check. The data offset uses the local
// header's own name and extra lengths, which may differ from the central directory's.
std::string wrong_zipcrypto_password(const std::string& archive, const std::string& entry) {
    // Readers differ in which byte the header's last byte is checked
    // against (the CRC's high byte, or the time's when a data descriptor
    // follows), so the password must fail against both.
    auto r = run({"python3", "-c", R"(
import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
info = z.getinfo(sys.argv[2])
z.fp.seek(info.header_offset)
local = z.fp.read(30)
name_len, extra_len = struct.unpack('<HH', local[26:30])
z.fp.seek(info.header_offset + 30 + name_len + extra_len)
header = z.fp.read(12)
checks = {(info.CRC >> 24) & 0xFF, (info._raw_time >> 8) & 0xFF}
for i in range(1000):
    pw = 'wrong%d' % i
    if zipfile._ZipDecrypter(pw.encode())(header)[11] not in checks:
        print(pw, end='')
        break
)",
                  archive, entry});
    // These checks do not stop the function, so after a failure the caller may receive an empty
    // string.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.out.empty()) << "no password failed the check";
    return r.out;
}

bool have_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat looks at the name itself, so a dangling link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

void make_special(const std::string& path, Special kind) {
    bool made = false;
    switch (kind) {
    case Special::fifo: made = mkfifo(path.c_str(), 0644) == 0; break;
    // A link to an existing device avoids mknod, which needs privileges.
    case Special::device: made = symlink("/dev/zero", path.c_str()) == 0; break;
    case Special::socket: {
        // The bound name stays a socket after its descriptor is closed.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must fit with its terminating null, which the copy below includes.
        if (path.size() >= sizeof address.sun_path) break;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        made = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        break;
    }
    }
    if (!made) throw std::runtime_error("cannot make a special file at " + path + ": " + std::strerror(errno));
}

std::string source_dir() { return POCLET_SOURCE_DIR; }

std::string shared_fixtures() {
    // Beside the checkout; a git worktree sits one folder deeper.
    const std::string beside = source_dir() + "/../shared/fixtures";
    const std::string above = source_dir() + "/../../shared/fixtures";
    // When neither folder exists the first path is returned, so a later error names the usual
    // place.
    return !fs::exists(beside) && fs::exists(above) ? above : beside;
}

Immutable::Immutable(std::string path) : path_(std::move(path)) {
    // chattr can fail without privileges or on a file system lacking the flag; ok_ records that,
    // and the destructor then leaves the path alone.
    ok_ = run({"chattr", "+i", path_}).status == 0;
}

Immutable::~Immutable() {
    if (ok_) run({"chattr", "-i", path_});
}

SmallFs::SmallFs(std::uint64_t bytes) {
    // The size limit lets a test run out of space for real, and mode 0777 lets an unprivileged uid
    // write there.
    std::string opts = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

SmallFs::~SmallFs() {
    // This body runs before dir_ is destroyed, so the mount is gone when TempDir removes the
    // folder. A lazy unmount works even while files are open.
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

Zone::Zone(const char* tz) {
    // Copied before setenv, which may invalidate the pointer. An empty old_ means TZ was unset,
    // which differs from set but empty.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
}

// Each object restores what it found, so nested zones must end in reverse order, as scopes do.
Zone::~Zone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace testsupport
