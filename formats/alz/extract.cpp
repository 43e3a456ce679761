// Extraction of one entry. The path is checked twice: by its components
// (no root, no "..") and against the file system, walking from the
// canonical destination one folder at a time and resolving every folder that
// already exists before anything is created under it, so a link inside the
// destination cannot lead a write outside. The file itself is opened without
// following a link.
#include "alz/extract.hpp"

#include "alz/decompress/bzip2.hpp"
#include "alz/decompress/deflate.hpp"
#include "alz/decompress/raw.hpp"
#include "alz/dostime.hpp"
#include "alz/encoding.hpp"
#include "alz/internal.hpp"
#include "codec/cipher.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace alz {

namespace {

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") out.push_back(std::move(part));
        start = end + 1;
    }
    return out;
}

io::Result<std::string> canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return io::fail(io::Error::last_os());
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool inside(const std::string& path, const std::string& root) {
    if (path == root) return true;
    if (root == "/") return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

io::Result<void> make_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return {};
    return io::fail(io::Error::last_os());
}

// mkdir -p for the destination folder itself.
io::Result<void> make_dirs(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return io::fail(io::Error::os(ENOTDIR));
    }
    const auto slash = path.find_last_not_of('/');
    if (slash != std::string::npos) {
        const auto parent_end = path.find_last_of('/', slash);
        if (parent_end != std::string::npos && parent_end > 0)
            POCLET_TRY(make_dirs(path.substr(0, parent_end)));
    }
    if (path.empty()) return {};
    return make_dir(path);
}

// Walks the folders below root, creating the missing ones; every one that
// exists is resolved and must stay inside root. Returns the resolved folder.
Result<std::string> walk_folders(const std::string& root, const std::vector<std::string>& parts,
                                 std::size_t count, const std::string& name) {
    std::string current = root;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string next = (current == "/" ? "" : current) + "/" + parts[i];
        for (;;) {
            struct stat st;
            if (::lstat(next.c_str(), &st) == 0) {
                POCLET_TRY(std::string resolved, canonical(next));
                POCLET_CHECK(inside(resolved, root), AlzError::path_traversal(name));
                struct stat target;
                if (::stat(resolved.c_str(), &target) != 0)
                    return fail(AlzError::from_io(io::Error::last_os()));
                if (!S_ISDIR(target.st_mode)) return fail(AlzError::from_io(io::Error::os(ENOTDIR)));
                current = std::move(resolved);
                break;
            }
            if (errno != ENOENT) return fail(AlzError::from_io(io::Error::last_os()));
            if (::mkdir(next.c_str(), 0777) == 0) {
                current = next;
                break;
            }
            if (errno != EEXIST) return fail(AlzError::from_io(io::Error::last_os()));
            // Made by someone else meanwhile: look again.
        }
    }
    return current;
}

// Standard output, not owned.
class StdoutWriter final : public io::Writer {
public:
    io::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        return io::sys::write(STDOUT_FILENO, bytes);
    }
};

Result<std::uint32_t> decode(MultiVolumeReader& reader, const AlzFileEntry& entry,
                             io::Writer& output, codec::ZipCrypto* crypto) {
    POCLET_CHECK(entry.method <= 2, AlzError::unknown_compression_method(entry.raw_method));
    if (entry.method == 0)
        return extract_raw(reader, output, entry.compressed_size, entry.uncompressed_size, crypto);
    if (entry.method == 1)
        return extract_bzip2(reader, output, entry.compressed_size, entry.uncompressed_size, crypto);
    return extract_deflate(reader, output, entry.compressed_size, entry.uncompressed_size, crypto);
}

}  // namespace

Result<void> extract_entry(MultiVolumeReader& reader, const AlzFileEntry& entry,
                           const std::string& destination,
                           const std::optional<std::string>& password, bool to_stdout) {
    std::optional<codec::ZipCrypto> crypto;
    if (entry.is_encrypted()) {
        POCLET_CHECK(password && entry.encryption_header, AlzError::password_not_set());
        crypto.emplace(utf8_to_cp949(*password));
        // The entry's 12-byte encryption header stands apart from its data;
        // its last decrypted byte is the password check. With a data
        // descriptor the CRC is not known up front, and the check byte is
        // then the high byte of the MS-DOS time.
        const std::uint8_t check = entry.has_data_descriptor()
                                       ? static_cast<std::uint8_t>(entry.dos_time >> 8)
                                       : static_cast<std::uint8_t>(entry.crc >> 24);
        POCLET_CHECK(crypto->check_header(*entry.encryption_header, check), AlzError::invalid_password());
    }
    codec::ZipCrypto* key = crypto ? &*crypto : nullptr;

    std::string name = entry.name;
    for (char& c : name)
        if (c == '\\') c = '/';
    const std::vector<std::string> parts = components(name);
    POCLET_CHECK(!name.starts_with('/'), AlzError::path_traversal(name));
    for (const auto& part : parts) POCLET_CHECK(part != "..", AlzError::path_traversal(name));

    if (to_stdout) {
        if (entry.is_folder()) return {};
        reader.seek_to_virtual(entry.data_offset);
        StdoutWriter out;
        POCLET_TRY(const std::uint32_t crc, decode(reader, entry, out, key));
        POCLET_CHECK(crc == entry.crc, AlzError::invalid_file_crc(entry.crc, crc));
        return {};
    }

    POCLET_TRY(make_dirs(destination));
    POCLET_TRY(const std::string root, canonical(destination));

    if (entry.is_folder()) {
        POCLET_TRY(walk_folders(root, parts, parts.size(), name));
        return {};
    }

    std::string target;
    if (parts.empty()) {
        target = root;  // names such as "." point at the destination itself
    } else {
        POCLET_TRY(target, walk_folders(root, parts, parts.size() - 1, name));  // the parent folder
        if (target == "/") target.clear();
        target += "/" + parts.back();
    }

    reader.seek_to_virtual(entry.data_offset);
    auto file = io::File::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (!file) return fail(AlzError::cant_open_dest_file(file.error()));

    // Whatever fails from here on takes the file away with it.
    Result<void> written = [&]() -> Result<void> {
        POCLET_TRY(const std::uint32_t crc, decode(reader, entry, *file, key));
        if (auto when = dos_time_to_unix(entry.dos_time)) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {*when, 0}};
            ::futimens(file->fd(), times);
        }
        // A write the file system reports only at close is a failed write too.
        if (auto closed = file->close(); !closed) return fail(AlzError::cant_open_dest_file(closed.error()));
        POCLET_CHECK(crc == entry.crc, AlzError::invalid_file_crc(entry.crc, crc));
        return {};
    }();
    if (!written) {
        file->close();
        ::unlink(target.c_str());
    }
    return written;
}

}  // namespace alz
