// Every file-system step of the core: File, an open descriptor with the name
// its errors show, and Disk, the path and folder operations (listing, removal,
// placing a result under a free name, free space, path splitting). Paths are
// UTF-8 text with "/" as separator; failures are PocletError cases.
#pragma once

#include "PocletCore/platform/rename.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class File {
public:
    // Opens the regular file `path` read-only (O_RDONLY | O_CLOEXEC); name is
    // Disk::last(path). O_NONBLOCK keeps a FIFO or device from blocking the
    // open (a FIFO waits for a writer), and whatever fstat does not call a
    // regular file, a folder included, is refused. Throws cannotRead(name).
    static File reading(const std::string& path);

    // Creates a new file for writing with O_CREAT | O_EXCL | O_NOFOLLOW |
    // O_CLOEXEC and permissions `mode`: an existing file or a link at `path`
    // is never opened or followed. Throws noSpace on a full disk, else
    // cannotWrite(shown).
    static File creating(const std::string& path, std::string shown, std::uint16_t mode);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();  // closes fd

    int fd;            // the open descriptor, for the caller's own reads and writes
    std::string name;  // the name every error about this file shows

    // Exactly `count` bytes from `offset`, by positioned reads (the descriptor's
    // position is untouched). Throws cannotRead(name) on a read error and
    // damaged(name) when the file ends first. count <= 0 reads nothing.
    std::vector<std::uint8_t> read(std::int64_t offset, std::int64_t count) const;

    // Writes all bytes at the descriptor's position, or at `offset` without
    // moving it. Throws noSpace on ENOSPC or EDQUOT, else cannotWrite(name).
    void write(std::span<const std::uint8_t> bytes) const;
    void write(std::int64_t offset, std::span<const std::uint8_t> bytes) const;

private:
    File(int fd, std::string name);
};

namespace Disk {

// The folder's entry names, without "." and "..", sorted by the UTF-8 bytes
// of their composed forms (a composed and a decomposed sibling by their own
// bytes after that). Throws cannotRead(last(folder)).
std::vector<std::string> names(const std::string& folder);

// Removes a file or a whole tree, ignoring every error. Links are removed as
// links and never followed, even one swapped in for a folder while it is
// being emptied; folders are given mode 0700 before they are emptied.
void remove(const std::string& path);

// Moves `src` into `folder` under the first free name of the series name,
// "name 2", ... "name 9999" (Names::numbered), never replacing anything, and
// returns the new path. Throws cannotWrite(name); the source then stays.
std::string place(const std::string& src, const std::string& folder, const std::string& name, bool isFolder);

// place() with the rename calls given, so tests can stand in a volume without
// exclusive rename.
std::string place(const std::string& src, const std::string& folder, const std::string& name, bool isFolder,
                  const platform::RenameCalls& calls);

// The path without its last component ("/" for "/a", "." for a relative
// single name).
std::string parent(std::string_view path);

// The last component ("b" for "a/b/"); the path itself when it has none.
std::string last(std::string_view path);

// folder + "/" + name, without a second "/" when the folder ends with one.
std::string join(std::string_view folder, std::string_view name);

// The name under which the last component is stored in its folder: the entry
// with the same bytes when there is one, else the first entry that is
// canonically equivalent; last(path) when none matches or the folder cannot
// be listed. Recovers the on-disk form, composed or decomposed.
std::string storedName(const std::string& path);

// Bytes free to an unprivileged user on the volume holding `path`
// (f_bavail x f_frsize); none when the volume cannot be queried.
std::optional<std::int64_t> freeSpace(const std::string& path);

// A new random UUID in its 36-character upper-case form, for the hidden
// ".poclet-<UUID>.tmp" and ".parts" working names.
std::string uuid();

}  // namespace Disk
