// POSIX calls only, with paths as UTF-8 text. Removal walks folders through
// descriptors (openat, unlinkat, O_NOFOLLOW), so a link that replaces a folder
// while it is being emptied is removed as a link and its target is left
// alone. Placement never replaces: see platform/rename.hpp.
#include "PocletCore/Disk.hpp"

#include "PocletCore/Names.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Text.hpp"
#include "PocletCore/platform/syscall.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <system_error>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

using platform::retry;

// File --------------------------------------------------------------------

File::File(int fd, std::string name) : fd(fd), name(std::move(name)) {}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
File::File(File&& other) noexcept : fd(std::exchange(other.fd, -1)), name(std::move(other.name)) {}

File& File::operator=(File&& other) noexcept {
    // Without this test, assigning a file to itself would close the descriptor and then keep its
    // dead number.
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        name = std::move(other.name);
    }
    return *this;
}

File::~File() {
    if (fd >= 0) ::close(fd);
}

File File::reading(const std::string& path) {
    std::string shown = Disk::last(path);
    int fd = retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) throw PocletError::cannotRead(shown);
    // Takes ownership before the check below, so that a refusal closes the descriptor on the way
    // out.
    File file(fd, shown);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw PocletError::cannotRead(shown);
    return file;
}

File File::creating(const std::string& path, std::string shown, std::uint16_t mode) {
    int fd = retry([&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    });
    if (fd < 0) {
        if (errno == ENOSPC || errno == EDQUOT) throw PocletError::noSpace();
        throw PocletError::cannotWrite(std::move(shown));
    }
    return File(fd, std::move(shown));
}

std::vector<std::uint8_t> File::read(std::int64_t offset, std::int64_t count) const {
    // Must precede the cast, which would turn -1 into an enormous unsigned size.
    if (count <= 0) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    std::size_t got = 0;
    // One `pread` may return less than asked for. If 10 bytes are wanted and 4 arrive, the next
    // round asks for 6 at `offset` + 4.
    while (got < bytes.size()) {
        ssize_t n = retry([&] {
            return ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        });
        if (n < 0) throw PocletError::cannotRead(name);
        if (n == 0) throw PocletError::damaged(name);
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

namespace {

[[noreturn]] void writeFailed(int err, const std::string& name) {
    if (err == ENOSPC || err == EDQUOT) throw PocletError::noSpace();
    throw PocletError::cannotWrite(name);
}

}  // namespace

void File::write(std::span<const std::uint8_t> bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = retry([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
        // A return of 0 sets no errno, so EIO stands in and the error becomes cannotWrite.
        // Treating 0 as a failure also keeps the loop from spinning without progress.
        if (n <= 0) writeFailed(n < 0 ? errno : EIO, name);
        done += static_cast<std::size_t>(n);
    }
}

void File::write(std::int64_t offset, std::span<const std::uint8_t> bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = retry([&] {
            return ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        });
        if (n <= 0) writeFailed(n < 0 ? errno : EIO, name);
        done += static_cast<std::size_t>(n);
    }
}

// Disk --------------------------------------------------------------------

namespace Disk {

namespace {

// Empty components vanish, so "/a//b/" gives "a" and "b", while "." and ".." are kept as ordinary
// names. The views point into `path`, whose text must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// The entries of an open folder; false when reading it fails part-way.
bool readEntries(DIR* dir, std::vector<std::string>& out) {
    for (;;) {
        // `readdir` returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        dirent* e = ::readdir(dir);
        if (!e) return errno == 0;
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        out.emplace_back(n);
    }
}

// Works on a name relative to an open folder and calls itself for each child. Every level holds
// its descriptor until its children are done, so a deep tree needs as many open descriptors as it
// has levels.
void removeAt(int dirfd, const std::string& name) {
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(dirfd, name.c_str(), 0);
        return;
    }
    // With these flags the open fails if a link or a plain file has taken the folder's place since
    // the check above, so nothing behind it is listed.
    int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = retry([&] { return ::openat(dirfd, name.c_str(), flags); });
    if (fd < 0 && errno == EACCES) {
        // Not even listable: make it ours first. Never follows a link.
        ::fchmodat(dirfd, name.c_str(), 0700, AT_SYMLINK_NOFOLLOW);
        fd = retry([&] { return ::openat(dirfd, name.c_str(), flags); });
    }
    if (fd >= 0) {
        ::fchmod(fd, 0700);
        // On success `fdopendir` takes over `fd` and `closedir` closes it; only the failure branch
        // may close it directly.
        if (DIR* dir = ::fdopendir(fd)) {
            // All names are gathered before the first removal, so deleting entries cannot disturb
            // a listing still in progress.
            std::vector<std::string> children;
            readEntries(dir, children);  // a listing failure counts as an empty folder
            for (const std::string& child : children) removeAt(::dirfd(dir), child);
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    // Whatever stands here now goes: the emptied folder, or a link swapped in
    // for it, which unlinkat removes as a link.
    if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno == ENOTDIR) ::unlinkat(dirfd, name.c_str(), 0);
}

}  // namespace

// Rebuilt from the components, so repeated and trailing slashes disappear: "/a//b/" gives "/a".
// The result is never empty, and the parent of "/" is "/" itself.
std::string parent(std::string_view path) {
    std::vector<std::string_view> parts = components(path);
    bool absolute = path.starts_with("/");
    if (!parts.empty()) parts.pop_back();
    if (parts.empty()) return absolute ? "/" : ".";
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

std::string last(std::string_view path) {
    std::vector<std::string_view> parts = components(path);
    if (parts.empty()) return std::string(path);
    return std::string(parts.back());
}

std::string join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    // An empty `folder` also gets the slash and yields a path at the root. `parent` returns "."
    // for a single relative name, so joining onto its result stays relative.
    if (!out.ends_with("/")) out += '/';
    out += name;
    return out;
}

std::vector<std::string> names(const std::string& folder) {
    int fd = retry([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) throw PocletError::cannotRead(last(folder));
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        throw PocletError::cannotRead(last(folder));
    }
    std::vector<std::string> entries;
    bool ok = readEntries(dir, entries);
    ::closedir(dir);
    // A listing that broke off part-way is refused as a whole, so callers never take a partial
    // list for the full folder.
    if (!ok) throw PocletError::cannotRead(last(folder));

    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(entries.size());
    // The move takes effect inside `emplace_back`, after both arguments are evaluated, so
    // `composed` still reads the name intact.
    for (std::string& e : entries) keyed.emplace_back(Names::composed(e), std::move(e));
    // The pairs compare by composed form first and stored bytes second, which makes the order
    // independent of the one the file system returns. The names handed back keep their stored
    // bytes.
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> sorted;
    sorted.reserve(keyed.size());
    for (auto& k : keyed) sorted.push_back(std::move(k.second));
    return sorted;
}

void remove(const std::string& path) {
    std::string name = last(path);
    // Nothing to remove, or not a name a folder can be removed under.
    if (components(path).empty() || name == "." || name == "..") return;
    // The folder is opened once and the removal runs relative to this descriptor, so renaming the
    // parent meanwhile does not redirect it.
    int dirfd = retry([&] { return ::open(parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (dirfd < 0) {
        // An unreadable parent may still allow removal by path of a non-folder.
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
        return;
    }
    removeAt(dirfd, name);
    ::close(dirfd);
}

std::string place(const std::string& src, const std::string& folder, const std::string& name, bool isFolder,
                  const platform::RenameCalls& calls) {
    // No test for a free name comes first: the rename itself decides, so a name taken by another
    // process between two tries simply counts as occupied. With "name" and "name 2" present, the
    // third try returns the path of "name 3".
    for (std::int64_t n = 1; n <= 9999; ++n) {
        std::string target = join(folder, Names::numbered(name, n, isFolder));
        int err = platform::renameNoReplace(src, target, calls);
        if (err == 0) return target;
        // Only an occupied name is worth another number; any other error would meet the next one
        // too, so the loop stops.
        if (err != EEXIST) break;
    }
    throw PocletError::cannotWrite(name);
}

std::string place(const std::string& src, const std::string& folder, const std::string& name, bool isFolder) {
    return place(src, folder, name, isFolder, platform::RenameCalls{});
}

// Two passes are needed: in a single one, an equivalent sibling that sorts earlier would win over
// the exact match.
std::string storedName(const std::string& path) {
    std::string wanted = last(path);
    std::vector<std::string> entries;
    try {
        entries = names(parent(path));
    } catch (const PocletError&) {
        return wanted;
    }
    // On Linux a composed and a decomposed sibling can both exist: the one
    // with the very bytes asked for is the file meant.
    for (const std::string& e : entries)
        if (Names::sameBytes(e, wanted)) return e;
    for (const std::string& e : entries)
        if (Text::equivalent(e, wanted)) return e;
    return wanted;
}

std::optional<std::int64_t> freeSpace(const std::string& path) {
    struct statvfs vfs;
    if (retry([&] { return ::statvfs(path.c_str(), &vfs); }) != 0) return std::nullopt;
    const std::uint64_t blocks = vfs.f_bavail, size = vfs.f_frsize;
    // Dividing the limit avoids the multiplication that could overflow. With 4096-byte units, more
    // than 2251799813685247 blocks are reported as INT64_MAX. The zero test guards the division,
    // and a size of 0 then gives 0 bytes.
    if (size != 0 && blocks > static_cast<std::uint64_t>(INT64_MAX) / size) return INT64_MAX;
    return static_cast<std::int64_t>(blocks * size);
}

std::string uuid() {
    unsigned char b[16];
    std::size_t got = 0;
    // `getrandom` may deliver fewer bytes than asked for, so the loop continues until all 16 are
    // filled.
    while (got < sizeof b) {
        ssize_t n = retry([&] { return ::getrandom(b + got, sizeof b - got, 0); });
        // Only a kernel older than getrandom fails here; nothing can go on without it.
        if (n < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
        got += static_cast<std::size_t>(n);
    }
    // Keeps the low four random bits and fixes the high ones: 0xAB becomes 0x4B, so the third
    // group starts with "4".
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    // Keeps six random bits: 0xFF becomes 0xBF, and the fourth group starts with 8, 9, A or B.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 split the 32 digits into groups of 8, 4, 4, 4 and 12,
        // which makes 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0x0F];
    }
    return out;
}

}  // namespace Disk
