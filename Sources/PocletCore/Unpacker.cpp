// The shared unpacking records, the in-process ZIP reader, the archive index
// and unpacking. The reader trusts nothing in the archive: every offset and
// length is checked through one helper before it is used, the central
// directory is read once under a size bound, and extraction streams 256 KiB
// at a time with the declared size as a hard cap, so a hostile archive costs
// bounded memory. Unpacking builds its tree only from judged name parts in a
// private working folder, so neither an entry name nor a file the engine left
// behind can reach outside it.
#include "PocletCore/Unpacker.hpp"

#include "PocletCore/Names.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/QuickAction.hpp"
#include "PocletCore/Text.hpp"
#include "PocletCore/platform/syscall.hpp"

#include "cz.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace Unpacker {

bool Entry::operator==(const Entry& o) const {
    return Text::equivalent(parts, o.parts) && isFolder == o.isFolder && method == o.method && crc == o.crc &&
           packed == o.packed && size == o.size && offset == o.offset && mode == o.mode && time == o.time &&
           date == o.date && fixedName == o.fixedName && engineID == o.engineID && locked == o.locked;
}

bool Member::operator==(const Member& o) const {
    return id == o.id && Text::equivalent(path, o.path) && size == o.size && isFolder == o.isFolder &&
           locked == o.locked && crc == o.crc;
}

bool Result::operator==(const Result& o) const {
    return Text::equivalent(path, o.path) && Text::equivalent(paths, o.paths) && files == o.files &&
           fixedNames == o.fixedNames && junk == o.junk && Text::equivalent(skipped, o.skipped);
}

// ZIP reading ---------------------------------------------------------------

std::uint16_t Reader::u16(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t Reader::u32(std::size_t at) const {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
}

std::uint64_t Reader::u64(std::size_t at) const {
    return static_cast<std::uint64_t>(u32(at)) | static_cast<std::uint64_t>(u32(at + 4)) << 32;
}

namespace {

constexpr std::uint32_t kEndRecord = 0x06054B50;
constexpr std::uint32_t kZip64Locator = 0x07064B50;
constexpr std::uint32_t kZip64Record = 0x06064B50;
constexpr std::uint32_t kCentralHeader = 0x02014B50;
constexpr std::uint32_t kLocalHeader = 0x04034B50;
constexpr std::int64_t kEndSearch = 65557;  // the longest comment and the record
constexpr std::uint64_t kDirectoryBound = 0x40000000;
constexpr std::uint64_t kSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::size_t kChunk = 262144;

// Every check of archive data goes through here.
void require(bool ok, const std::string& name) {
    if (!ok) throw PocletError::damaged(name);
}

std::uint32_t crcOf(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

std::string_view textOf(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool isWindowsHost(std::uint8_t host) { return host == 0 || host == 10 || host == 11; }

// The name's components, without empty ones and ".".
std::vector<std::string> componentsOf(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= name.size()) {
        std::size_t j = std::min(name.find('/', i), name.size());
        std::string_view part = name.substr(i, j - i);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        i = j + 1;
    }
    return parts;
}

bool hasMacJunk(const std::vector<std::string>& parts) {
    return std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return Names::isMacJunk(p); });
}

// The sizes and offset of a central header, and what its extra field says.
struct Header {
    std::uint64_t size, packed, offset;
    std::optional<std::string> unicodeName;
};

void readExtra(Reader extra, std::span<const std::uint8_t> rawName, Header& h, const std::string& archive) {
    const bool bigSize = h.size == 0xFFFFFFFF, bigPacked = h.packed == 0xFFFFFFFF, bigOffset = h.offset == 0xFFFFFFFF;
    std::size_t at = 0;
    const std::size_t length = extra.bytes.size();
    while (length - at >= 4) {
        const std::uint16_t id = extra.u16(at);
        const std::size_t dataSize = extra.u16(at + 2);
        if (dataSize > length - at - 4) break;  // the rest of the field is ignored
        Reader data{extra.bytes.subspan(at + 4, dataSize)};
        if (id == 0x7075 && dataSize > 5 && data.bytes[0] == 1 && data.u32(1) == crcOf(rawName)) {
            std::string_view name = textOf(data.bytes.subspan(5));
            if (Text::isValidUtf8(name)) h.unicodeName = std::string(name);
        } else if (id == 0x0001) {
            std::size_t q = 0;
            for (auto [wanted, field] : {std::pair{bigSize, &h.size}, {bigPacked, &h.packed}, {bigOffset, &h.offset}}) {
                if (!wanted) continue;
                require(dataSize - q >= 8, archive);
                *field = data.u64(q);
                q += 8;
            }
        }
        at += 4 + dataSize;
    }
}

}  // namespace

std::vector<Entry> list(const File& archive, Result& result) {
    const std::string& archiveName = archive.name;
    const off_t end = ::lseek(archive.fd, 0, SEEK_END);
    if (end < 0) throw PocletError::cannotRead(archiveName);
    const std::int64_t size = end;
    if (size < 22) throw PocletError::notZip();

    const std::int64_t tailSize = std::min(size, kEndSearch);
    const std::vector<std::uint8_t> tailBytes = archive.read(size - tailSize, tailSize);
    const Reader tail{tailBytes};
    std::optional<std::size_t> record;
    for (std::int64_t at = tailSize - 22; at >= 0 && !record; --at) {
        const auto p = static_cast<std::size_t>(at);
        if (tail.u32(p) == kEndRecord && at + 22 + tail.u16(p + 20) <= tailSize) record = p;
    }
    if (!record) throw PocletError::notZip();

    std::uint64_t count = tail.u16(*record + 10);
    std::uint64_t directorySize = tail.u32(*record + 12);
    std::uint64_t directoryOffset = tail.u32(*record + 16);
    if (*record >= 20 && tail.u32(*record - 20) == kZip64Locator) {
        const std::uint64_t at = tail.u64(*record - 20 + 8);
        require(at <= kSigned && static_cast<std::int64_t>(at) <= size - 56, archiveName);
        const std::vector<std::uint8_t> zip64Bytes = archive.read(static_cast<std::int64_t>(at), 56);
        const Reader zip64{zip64Bytes};
        require(zip64.u32(0) == kZip64Record, archiveName);
        count = zip64.u64(32);
        directorySize = zip64.u64(40);
        directoryOffset = zip64.u64(48);
    }
    const auto fileSize = static_cast<std::uint64_t>(size);
    require(directoryOffset <= fileSize && directorySize <= fileSize - directoryOffset &&
                directorySize < kDirectoryBound && count <= kSigned,
            archiveName);
    const std::vector<std::uint8_t> directoryBytes =
        archive.read(static_cast<std::int64_t>(directoryOffset), static_cast<std::int64_t>(directorySize));
    const Reader directory{directoryBytes};
    const std::size_t length = directoryBytes.size();

    std::vector<Entry> entries;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        require(length >= 46 && at <= length - 46 && directory.u32(at) == kCentralHeader, archiveName);
        const std::size_t nameLength = directory.u16(at + 28);
        const std::size_t extraLength = directory.u16(at + 30);
        const std::size_t commentLength = directory.u16(at + 32);
        require(nameLength + extraLength + commentLength <= length - at - 46, archiveName);
        const std::uint8_t host = directory.bytes[at + 5];
        const std::uint16_t flags = directory.u16(at + 8);
        const std::uint32_t external = directory.u32(at + 38);
        const auto rawName = directory.bytes.subspan(at + 46, nameLength);
        Header h{directory.u32(at + 24), directory.u32(at + 20), directory.u32(at + 42), std::nullopt};
        readExtra(Reader{directory.bytes.subspan(at + 46 + nameLength, extraLength)}, rawName, h, archiveName);

        Entry entry;
        entry.method = directory.u16(at + 10);
        entry.time = directory.u16(at + 12);
        entry.date = directory.u16(at + 14);
        entry.crc = directory.u32(at + 16);
        at += 46 + nameLength + extraLength + commentLength;

        require(h.size <= kSigned && h.packed <= kSigned && h.offset <= kSigned, archiveName);
        require(h.packed <= fileSize && static_cast<std::int64_t>(h.offset) <= size - 30, archiveName);
        entry.size = static_cast<std::int64_t>(h.size);
        entry.packed = static_cast<std::int64_t>(h.packed);
        entry.offset = static_cast<std::int64_t>(h.offset);

        const bool rawIsUtf8 = Text::isValidUtf8(textOf(rawName));
        const std::string decoded = h.unicodeName      ? *h.unicodeName
                                    : (flags & 0x0800) && rawIsUtf8 ? std::string(textOf(rawName))
                                                                    : Names::decode(rawName);
        std::string name = decoded;
        if (isWindowsHost(host)) {
            std::replace(name.begin(), name.end(), '\\', '/');
            entry.isFolder = name.ends_with('/') || (h.size == 0 && (external & 0x10));
        } else {
            entry.isFolder = name.ends_with('/');
        }
        entry.mode = host == 3 ? static_cast<std::uint16_t>(external >> 16) : 0;

        std::vector<std::string> parts = componentsOf(name);
        if (name.starts_with('/') || name.find('\0') != std::string::npos ||
            std::find(parts.begin(), parts.end(), "..") != parts.end())
            throw PocletError::unsafePath(decoded);
        if (parts.empty()) continue;
        if (hasMacJunk(parts)) {
            if (!entry.isFolder) ++result.junk;
            continue;
        }
        if (flags & 0x0001) throw PocletError::encrypted();
        const unsigned type = entry.mode & S_IFMT;
        if (host == 3 && type != 0 && type != S_IFREG && type != S_IFDIR) {
            result.skipped.push_back(parts.back());
            continue;
        }
        if (!entry.isFolder && entry.method != 0 && entry.method != 8) throw PocletError::unsupported(parts.back());

        const std::string last = parts.back();
        for (std::string& part : parts) part = Names::composed(part);
        entry.fixedName = !Names::sameBytes(parts.back(), last) || !rawIsUtf8;
        if (entry.fixedName) ++result.fixedNames;
        entry.parts = std::move(parts);
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// A zlib stream for raw Deflate, ended on every way out.
class Inflater {
public:
    explicit Inflater(const std::string& name) {
        if (cz_inflate_init(&stream) != Z_OK) throw PocletError::damaged(name);
    }
    ~Inflater() { inflateEnd(&stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream stream{};
};

// Exactly bytes.size() bytes at `offset` of the archive, into the caller's
// buffer.
void readAt(const File& archive, std::int64_t offset, std::span<std::uint8_t> bytes) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = platform::retry([&] {
            return ::pread(archive.fd, bytes.data() + got, bytes.size() - got,
                           static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        });
        if (n < 0) throw PocletError::cannotRead(archive.name);
        if (n == 0) throw PocletError::damaged(archive.name);
        got += static_cast<std::size_t>(n);
    }
}

void setTime(int fd, std::uint16_t time, std::uint16_t date) {
    std::tm local{};
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds <= 0) return;
    const timespec both[2] = {{seconds, 0}, {seconds, 0}};
    ::futimens(fd, both);
}

}  // namespace

void extract(const Entry& entry, const File& archive, const std::string& path, Job& job) {
    const std::string& name = entry.parts.back();
    const std::vector<std::uint8_t> localBytes = archive.read(entry.offset, 30);
    const Reader local{localBytes};
    require(local.u32(0) == kLocalHeader, name);
    std::int64_t position = entry.offset + 30 + local.u16(26) + local.u16(28);
    if (entry.method != 0 && entry.method != 8) throw PocletError::unsupported(name);

    const File out = File::creating(path, name, 0600);
    std::vector<std::uint8_t> buffer(kChunk);
    std::optional<Inflater> inflater;
    if (entry.method == 8) inflater.emplace(name);

    std::int64_t total = 0;
    std::uint32_t crc = 0;
    // One batch of the entry's data: checked against the size before it is
    // written, so nothing beyond the declared size reaches the disk.
    auto emit = [&](const std::uint8_t* bytes, std::size_t n) {
        require(static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(entry.size - total), name);
        total += static_cast<std::int64_t>(n);
        crc = crcOf({bytes, n}, crc);
        out.write({bytes, n});
        job.advance(static_cast<std::int64_t>(n));
    };

    if (entry.packed == 0) {
        require(entry.method == 0 && entry.size == 0 && entry.crc == 0, name);
    } else {
        std::vector<std::uint8_t> input(static_cast<std::size_t>(std::min<std::int64_t>(entry.packed, kChunk)));
        std::int64_t remaining = entry.packed;
        bool ended = false;
        while (remaining > 0 && !ended) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kChunk));
            readAt(archive, position, {input.data(), n});
            position += static_cast<std::int64_t>(n);
            remaining -= static_cast<std::int64_t>(n);
            if (!inflater) {
                emit(input.data(), n);
                continue;
            }
            z_stream& z = inflater->stream;
            z.next_in = input.data();
            z.avail_in = static_cast<uInt>(n);
            for (;;) {
                z.next_out = buffer.data();
                z.avail_out = static_cast<uInt>(buffer.size());
                const uInt before = z.avail_in;
                const int r = inflate(&z, Z_NO_FLUSH);
                require(r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR, name);
                const std::size_t produced = buffer.size() - z.avail_out;
                if (produced > 0) emit(buffer.data(), produced);
                if (r == Z_STREAM_END) {
                    ended = true;
                    break;
                }
                // A call that neither takes input nor gives output while input
                // is left would repeat for ever.
                require(produced > 0 || z.avail_in < before || z.avail_in == 0, name);
                if (z.avail_in == 0 && produced < buffer.size()) break;
            }
        }
        require(!inflater || ended, name);
    }
    require(total == entry.size && crc == entry.crc, name);

    const mode_t mode = (entry.mode & 0777) ? ((entry.mode & 0155) | 0600) : 0644;
    ::fchmod(out.fd, mode);
    if (entry.date != 0) setTime(out.fd, entry.time, entry.date);
}

std::optional<Quarantine> quarantine(const std::string& path) {
    Quarantine marks = platform::getDownloadMarks(path);
    if (marks.empty()) return std::nullopt;
    return marks;
}

// The archive index --------------------------------------------------------

namespace {

constexpr std::size_t kMostParts = 256;

std::vector<Entry> judge(const std::vector<ArchiveEngine::Item>& items, Result& result) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ArchiveEngine::Item& item = items[i];
        const std::string& name = item.name;
        std::vector<std::string> parts = componentsOf(name);
        if (name.starts_with('/') || name.find('\0') != std::string::npos ||
            std::find(parts.begin(), parts.end(), "..") != parts.end() || parts.size() > kMostParts)
            throw PocletError::unsafePath(name);
        if (parts.empty()) {
            if (item.size < 0) throw PocletError::unsafePath(name);
            continue;
        }
        if (parts.front().ends_with(':') || item.size < 0) throw PocletError::unsafePath(name);
        if (item.skip) {
            result.skipped.push_back(parts.back());
            continue;
        }
        if (hasMacJunk(parts)) {
            ++result.junk;
            continue;
        }
        Entry entry;
        const std::string last = parts.back();
        for (std::string& part : parts) part = Names::composed(part);
        entry.fixedName = !Names::sameBytes(parts.back(), last);
        if (entry.fixedName) ++result.fixedNames;
        entry.parts = std::move(parts);
        entry.isFolder = item.folder;
        entry.crc = item.crc;
        entry.size = item.folder ? 0 : item.size;
        entry.engineID = static_cast<std::int64_t>(i);
        entry.locked = item.locked;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

std::pair<std::vector<Entry>, std::optional<std::vector<ArchiveEngine::Item>>> readIndex(
    const File& file, const std::string& path, const std::optional<std::string>& password, Result& result,
    Job& job) {
    const std::string format = Text::lower(Names::pathExtension(Disk::last(path)));
    if (!QuickAction::formats().contains(format) || format == "zip") {
        try {
            return {list(file, result), std::nullopt};
        } catch (const PocletError& e) {
            if (e.kind() != PocletError::Kind::encrypted) throw;
            // The engine lists it again from the start.
            result = Result{};
        }
    }
    ArchiveEngine::Request request;
    request.path = path;
    request.format = format;
    request.password = password;
    std::vector<ArchiveEngine::Item> items = ArchiveEngine::run(request, job);
    std::vector<Entry> entries = judge(items, result);
    return {std::move(entries), std::move(items)};
}

std::vector<Member> contents(const std::string& path, const std::optional<std::string>& password) {
    const File file = File::reading(path);
    Job job;
    Result counters;
    const std::vector<Entry> entries = readIndex(file, path, password, counters, job).first;
    if (entries.empty()) throw PocletError::nothingInside();
    std::vector<Member> members;
    members.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string joined;
        for (const std::string& part : e.parts) joined += (joined.empty() ? "" : "/") + part;
        members.push_back({static_cast<std::int64_t>(i), std::move(joined), e.size, e.isFolder, e.locked, e.crc});
    }
    return members;
}

// Unpacking -----------------------------------------------------------------

namespace {

const char kUnnamedFolder[] = "압축 푼 파일";

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// A working folder in the destination, removed with whatever it still holds
// when unpacking ends, however it ends.
struct WorkingFolder {
    std::string path;
    bool made = false;

    WorkingFolder() = default;
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() {
        if (made) Disk::remove(path);
    }

    // Makes the folder with mode 0700; the errno on failure, else 0.
    int make(const std::string& in, const char* suffix) {
        path = Disk::join(in, ".poclet-" + Disk::uuid() + suffix);
        if (platform::retry([&] { return ::mkdir(path.c_str(), 0700); }) != 0) return errno;
        made = true;
        return 0;
    }
};

void mark(const std::string& path, const std::optional<Quarantine>& marks) {
    if (marks) platform::setAttributes(path, *marks);  // a failure is ignored
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The extracted tree below the temporary folder: the folders made so far, and
// for every name that clashed the next number to try, so a folder of many
// equal names is numbered in one pass and not probed from 2 each time (the
// names below that number are taken and stay taken).
class Tree {
public:
    Tree(std::string root, const std::optional<Quarantine>& marks) : root(std::move(root)), marks(marks) {}

    // The folder for `parts` below the root, made where missing.
    std::string folders(std::span<const std::string> parts) {
        std::string path = root;
        for (const std::string& part : parts) {
            path += '/';
            path += part;
            if (!made.insert(path).second) continue;
            if (platform::retry([&] { return ::mkdir(path.c_str(), 0755); }) != 0) {
                struct stat st;
                if (errno != EEXIST || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                    throw PocletError::cannotWrite(part);
            }
            mark(path, marks);
        }
        return path;
    }

    // A free path for the file `name` in `folder`: the name itself, else the
    // first free of "name 2", "name 3", ... (before the extension).
    std::string freeFile(const std::string& folder, const std::string& name) {
        std::string target = folder + "/" + name;
        if (!exists(target)) return target;
        std::int64_t& n = next.try_emplace(target, 2).first->second;
        for (;; ++n) {
            std::string candidate = folder + "/" + Names::numbered(name, n, false);
            if (!exists(candidate)) {
                ++n;
                return candidate;
            }
        }
    }

private:
    std::string root;
    const std::optional<Quarantine>& marks;
    std::unordered_set<std::string> made;
    std::unordered_map<std::string, std::int64_t> next;
};

// The positions of the entries to extract: every entry, or those the
// selection names and everything inside a selected folder.
std::vector<std::size_t> keptEntries(const std::vector<Entry>& entries, const std::optional<Selection>& selection) {
    std::vector<std::size_t> kept;
    if (!selection) {
        kept.resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) kept[i] = i;
        return kept;
    }
    if (selection->empty()) throw PocletError::nothingInside();
    std::vector<bool> chosen(entries.size());
    std::unordered_set<std::string> folders;
    for (const Member& m : *selection) {
        if (m.id < 0 || static_cast<std::uint64_t>(m.id) >= entries.size()) throw PocletError::archiveChanged();
        const Entry& e = entries[static_cast<std::size_t>(m.id)];
        const std::string path = joined(e.parts);
        if (!Text::equivalent(path, m.path) || e.size != m.size || e.isFolder != m.isFolder ||
            e.locked != m.locked || e.crc != m.crc)
            throw PocletError::archiveChanged();
        chosen[static_cast<std::size_t>(m.id)] = true;
        if (m.isFolder) folders.insert(path);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bool keep = chosen[i];
        const std::vector<std::string>& parts = entries[i].parts;
        std::string ancestor;
        for (std::size_t p = 0; !keep && !folders.empty() && p + 1 < parts.size(); ++p) {
            if (p) ancestor += '/';
            ancestor += parts[p];
            keep = folders.contains(ancestor);
        }
        if (keep) kept.push_back(i);
    }
    return kept;
}

// Moves an engine output file into the tree. Only a regular file of exactly
// the listed size, and linked nowhere else, is taken: anything else the
// engine left there (a link, a folder, a file shared with another path) is
// refused, so what is marked and placed is always a file of the archive's own.
void takeEngineFile(const std::string& from, const std::string& to, const Entry& entry, const std::string& archive) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size != entry.size)
        throw PocletError::damaged(archive);
    if (platform::renameNoReplace(from, to) != 0) throw PocletError::cannotWrite(archive);
}

// Moves each top-level item into `dest` directly.
void placeEach(const std::string& temporary, const std::vector<std::string>& items, const std::string& dest,
               Result& result) {
    for (const std::string& item : items) {
        try {
            const std::string from = Disk::join(temporary, item);
            struct stat st;
            if (::lstat(from.c_str(), &st) != 0) throw PocletError::cannotRead(item);
            result.paths.push_back(Disk::place(from, dest, item, S_ISDIR(st.st_mode)));
        } catch (const PocletError&) {
            if (result.paths.empty()) throw;
            throw PocletError::partial(static_cast<std::int64_t>(result.paths.size()), item);
        }
    }
    result.path = result.paths.front();
}

}  // namespace

Result unpack(const std::string& path, const std::optional<std::string>& folder,
              const std::optional<std::string>& fallback, const std::optional<Selection>& selection,
              const std::optional<std::string>& password, Placement placement, Job& job) {
    const File file = File::reading(path);
    const std::string& archive = file.name;
    Result result;
    auto [entries, listing] = readIndex(file, path, password, result, job);

    const std::vector<std::size_t> kept = keptEntries(entries, selection);
    if (selection) {
        result.fixedNames = 0;
        for (std::size_t i : kept) result.fixedNames += entries[i].fixedName;
    }
    if (!password && std::any_of(kept.begin(), kept.end(), [&](std::size_t i) { return entries[i].locked; }))
        throw PocletError::encrypted();

    std::string dest = folder ? *folder : Disk::parent(path);
    if (placement == Placement::automatic && !folder && fallback && ::access(dest.c_str(), W_OK) != 0)
        dest = *fallback;

    std::int64_t total = 0;
    for (std::size_t i : kept)
        if (__builtin_add_overflow(total, entries[i].size, &total)) throw PocletError::damaged(archive);
    if (std::optional<std::int64_t> free = Disk::freeSpace(dest); free && *free < total) throw PocletError::noSpace();
    job.setTotal(total);

    // Declared in this order so the engine's folder goes first.
    WorkingFolder temporary, parts;
    if (int err = temporary.make(dest, ".tmp")) {
        if (err == ENOSPC || err == EDQUOT) throw PocletError::noSpace();
        throw PocletError::cannotWrite(archive);
    }
    const std::optional<Quarantine> marks = quarantine(path);

    if (listing) {
        if (parts.make(dest, ".parts") != 0) throw PocletError::cannotWrite(archive);
        std::vector<std::int64_t> ids;
        for (std::size_t i : kept)
            if (!entries[i].isFolder) ids.push_back(*entries[i].engineID);
        if (!ids.empty()) {
            ArchiveEngine::Request request;
            request.path = path;
            request.format = Text::lower(Names::pathExtension(Disk::last(path)));
            request.password = password;
            request.output = parts.path;
            request.ids = std::move(ids);
            if (ArchiveEngine::run(request, job) != *listing) throw PocletError::archiveChanged();
        }
    }

    Tree tree(temporary.path, marks);
    std::vector<std::pair<std::string, mode_t>> modes;
    for (std::size_t i : kept) {
        job.check();
        const Entry& entry = entries[i];
        if (entry.isFolder) {
            std::string made = tree.folders(entry.parts);
            if (entry.mode & 0777) modes.emplace_back(std::move(made), entry.mode);
            continue;
        }
        const std::span<const std::string> all(entry.parts);
        const std::string target = tree.freeFile(tree.folders(all.first(all.size() - 1)), entry.parts.back());
        if (entry.engineID) {
            takeEngineFile(Disk::join(parts.path, std::to_string(*entry.engineID)), target, entry, archive);
            job.advance(entry.size);
        } else {
            extract(entry, file, target, job);
        }
        mark(target, marks);
        ++result.files;
    }
    // Only once everything inside is written. The owner keeps full access so
    // the result can always be moved and removed; others never get write.
    for (auto it = modes.rbegin(); it != modes.rend(); ++it)
        ::chmod(it->first.c_str(), (it->second & 0055) | 0700);
    job.check();

    const std::vector<std::string> items = Disk::names(temporary.path);
    if (items.empty()) throw PocletError::nothingInside();
    if (placement == Placement::here || (placement == Placement::automatic && items.size() == 1)) {
        placeEach(temporary.path, items, dest, result);
    } else {
        std::string name = Names::composed(Names::deletingExtension(Disk::last(path)));
        if (name.empty() || name == "." || name == "..") name = kUnnamedFolder;
        ::chmod(temporary.path.c_str(), 0755);
        mark(temporary.path, marks);
        result.path = Disk::place(temporary.path, dest, name, true);
        result.paths = {result.path};
    }
    return result;
}

}  // namespace Unpacker

std::size_t std::hash<Unpacker::Member>::operator()(const Unpacker::Member& m) const noexcept {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int64_t>{}(m.id));
    mix(std::hash<std::string>{}(Text::nfc(m.path)));
    mix(std::hash<std::int64_t>{}(m.size));
    mix(std::hash<bool>{}(m.isFolder));
    mix(std::hash<bool>{}(m.locked));
    mix(std::hash<std::uint32_t>{}(m.crc));
    return h;
}
