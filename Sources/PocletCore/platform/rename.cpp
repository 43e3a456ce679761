// Exclusive rename on Linux, with the reserved-name fallback for volumes
// without RENAME_NOREPLACE. The fallback never replaces anything but its own
// empty reservation, so a file or empty folder that appears meanwhile stays.
#include "PocletCore/platform/rename.hpp"

#include "PocletCore/platform/syscall.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int renameExclusive(const std::string& from, const std::string& to) {
    int r = retry([&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); });
    return r == 0 ? 0 : errno;
}

int renamePlain(const std::string& from, const std::string& to) {
    return retry([&] { return ::rename(from.c_str(), to.c_str()); }) == 0 ? 0 : errno;
}

bool lacksExclusiveRename(int err) {
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

int renameOntoReservation(const std::string& from, const std::string& to, RenameCall plain) {
    struct stat source;
    if (::lstat(from.c_str(), &source) != 0) return errno;
    bool folder = S_ISDIR(source.st_mode);
    if (folder) {
        if (retry([&] { return ::mkdir(to.c_str(), 0700); }) != 0) return errno;
    } else {
        int fd = retry([&] {
            return ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (fd < 0) return errno;
        ::close(fd);
    }
    struct stat reserved;
    bool known = ::lstat(to.c_str(), &reserved) == 0;
    int err = plain(from, to);
    if (err == 0) return 0;
    // Only the reservation made above is taken away, never what replaced it.
    struct stat now;
    if (known && ::lstat(to.c_str(), &now) == 0 && now.st_dev == reserved.st_dev &&
        now.st_ino == reserved.st_ino) {
        if (folder) ::rmdir(to.c_str()); else ::unlink(to.c_str());
    }
    return (err == ENOTEMPTY || err == EEXIST) ? EEXIST : err;
}

int renameNoReplace(const std::string& from, const std::string& to, const RenameCalls& calls) {
    int err = calls.exclusive(from, to);
    if (!lacksExclusiveRename(err)) return err;
    return renameOntoReservation(from, to, calls.plain);
}

}  // namespace platform
