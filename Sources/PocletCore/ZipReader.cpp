// The in-process ZIP reader: the central directory's listing and the
// extraction of stored and Deflate entries. It trusts nothing in the archive:
// every offset and length is checked through one helper before it is used,
// the central directory is read once under a size bound, and extraction
// streams 256 KiB at a time with the declared size as a hard cap, so a
// hostile archive costs bounded memory.
#include "PocletCore/Unpacker.hpp"

#include "PocletCore/Names.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Text.hpp"
#include "PocletCore/internal/Unpacker.hpp"
#include "PocletCore/platform/syscall.hpp"

#include "cz.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace Unpacker {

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
constexpr int kEndRecordSize = 22;
constexpr int kZip64LocatorSize = 20;
constexpr int kZip64RecordSize = 56;
constexpr int kCentralHeaderSize = 46;
constexpr int kLocalHeaderSize = 30;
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

// Where the central directory lies and how many headers it holds, as the end
// record (or the Zip64 record that stands in for it) states.
struct Directory {
    std::uint64_t count, size, offset;
};

// The end of central directory record at `at`; the caller has checked that
// its 22 bytes lie in `tail`.
Directory endRecord(Reader tail, std::size_t at) {
    return {tail.u16(at + 10), tail.u32(at + 12), tail.u32(at + 16)};
}

std::uint16_t endCommentLength(Reader tail, std::size_t at) { return tail.u16(at + 20); }

// The offset of the Zip64 record that the locator at `at` points to.
std::uint64_t zip64RecordOffset(Reader tail, std::size_t at) { return tail.u64(at + 8); }

// The Zip64 end of central directory record, 56 bytes.
Directory zip64Record(Reader record) { return {record.u64(32), record.u64(40), record.u64(48)}; }

// One central directory header's fixed fields, by name; the caller has
// checked that its 46 bytes lie in the directory. The sizes and the offset
// are as stored, before a Zip64 field widens them.
struct CentralHeader {
    std::uint32_t signature;
    std::uint8_t host;  // the high byte of "version made by"
    std::uint16_t flags, method, time, date;
    std::uint32_t crc, packed, size;
    std::uint16_t nameLength, extraLength, commentLength;
    std::uint32_t external, offset;

    // The header's whole length, its name, extra field and comment included.
    std::size_t length() const {
        return kCentralHeaderSize + std::size_t{nameLength} + extraLength + commentLength;
    }
};

CentralHeader centralHeader(Reader directory, std::size_t at) {
    return {
        .signature = directory.u32(at),
        .host = directory.bytes[at + 5],
        .flags = directory.u16(at + 8),
        .method = directory.u16(at + 10),
        .time = directory.u16(at + 12),
        .date = directory.u16(at + 14),
        .crc = directory.u32(at + 16),
        .packed = directory.u32(at + 20),
        .size = directory.u32(at + 24),
        .nameLength = directory.u16(at + 28),
        .extraLength = directory.u16(at + 30),
        .commentLength = directory.u16(at + 32),
        .external = directory.u32(at + 38),
        .offset = directory.u32(at + 42),
    };
}

// A local header's fixed fields that extraction needs: where the data starts.
struct LocalHeader {
    std::uint32_t signature;
    std::uint16_t nameLength, extraLength;
};

LocalHeader localHeader(Reader local) { return {local.u32(0), local.u16(26), local.u16(28)}; }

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
    if (size < kEndRecordSize) throw PocletError::notZip();

    const std::int64_t tailSize = std::min(size, kEndSearch);
    const std::vector<std::uint8_t> tailBytes = archive.read(size - tailSize, tailSize);
    const Reader tail{tailBytes};
    std::optional<std::size_t> record;
    for (std::int64_t at = tailSize - kEndRecordSize; at >= 0 && !record; --at) {
        const auto p = static_cast<std::size_t>(at);
        if (tail.u32(p) == kEndRecord &&
            at + kEndRecordSize + endCommentLength(tail, p) <= tailSize)
            record = p;
    }
    if (!record) throw PocletError::notZip();

    Directory stated = endRecord(tail, *record);
    if (*record >= kZip64LocatorSize && tail.u32(*record - kZip64LocatorSize) == kZip64Locator) {
        const std::uint64_t at = zip64RecordOffset(tail, *record - kZip64LocatorSize);
        require(at <= kSigned && static_cast<std::int64_t>(at) <= size - kZip64RecordSize,
                archiveName);
        const std::vector<std::uint8_t> zip64Bytes =
            archive.read(static_cast<std::int64_t>(at), kZip64RecordSize);
        const Reader zip64{zip64Bytes};
        require(zip64.u32(0) == kZip64Record, archiveName);
        stated = zip64Record(zip64);
    }
    const auto fileSize = static_cast<std::uint64_t>(size);
    require(stated.offset <= fileSize && stated.size <= fileSize - stated.offset && stated.size < kDirectoryBound &&
                stated.count <= kSigned,
            archiveName);
    const std::vector<std::uint8_t> directoryBytes =
        archive.read(static_cast<std::int64_t>(stated.offset), static_cast<std::int64_t>(stated.size));
    const Reader directory{directoryBytes};
    const std::size_t length = directoryBytes.size();

    std::vector<Entry> entries;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < stated.count; ++i) {
        require(length >= kCentralHeaderSize && at <= length - kCentralHeaderSize, archiveName);
        const CentralHeader c = centralHeader(directory, at);
        require(c.signature == kCentralHeader, archiveName);
        require(c.length() <= length - at, archiveName);
        const auto rawName = directory.bytes.subspan(at + kCentralHeaderSize, c.nameLength);
        Header h{c.size, c.packed, c.offset, std::nullopt};
        readExtra(Reader{directory.bytes.subspan(at + kCentralHeaderSize + c.nameLength, c.extraLength)}, rawName, h,
                  archiveName);

        Entry entry;
        entry.method = c.method;
        entry.time = c.time;
        entry.date = c.date;
        entry.crc = c.crc;
        at += c.length();

        require(h.size <= kSigned && h.packed <= kSigned && h.offset <= kSigned, archiveName);
        require(h.packed <= fileSize &&
                    static_cast<std::int64_t>(h.offset) <= size - kLocalHeaderSize,
                archiveName);
        entry.size = static_cast<std::int64_t>(h.size);
        entry.packed = static_cast<std::int64_t>(h.packed);
        entry.offset = static_cast<std::int64_t>(h.offset);

        const bool rawIsUtf8 = Text::isValidUtf8(textOf(rawName));
        const std::string decoded = h.unicodeName      ? *h.unicodeName
                                    : (c.flags & 0x0800) && rawIsUtf8 ? std::string(textOf(rawName))
                                                                      : Names::decode(rawName);
        std::string name = decoded;
        if (isWindowsHost(c.host)) {
            std::replace(name.begin(), name.end(), '\\', '/');
            entry.isFolder = name.ends_with('/') || (h.size == 0 && (c.external & 0x10));
        } else {
            entry.isFolder = name.ends_with('/');
        }
        entry.mode = c.host == 3 ? static_cast<std::uint16_t>(c.external >> 16) : 0;

        std::vector<std::string> parts = componentsOf(name);
        if (name.starts_with('/') || name.find('\0') != std::string::npos ||
            std::find(parts.begin(), parts.end(), "..") != parts.end())
            throw PocletError::unsafePath(decoded);
        if (parts.empty()) continue;
        if (hasMacJunk(parts)) {
            if (!entry.isFolder) ++result.junk;
            continue;
        }
        if (c.flags & 0x0001) throw PocletError::encrypted();
        const unsigned type = entry.mode & S_IFMT;
        if (c.host == 3 && type != 0 && type != S_IFREG && type != S_IFDIR) {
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
    const std::vector<std::uint8_t> localBytes = archive.read(entry.offset, kLocalHeaderSize);
    const LocalHeader local = localHeader(Reader{localBytes});
    require(local.signature == kLocalHeader, name);
    std::int64_t position = entry.offset + kLocalHeaderSize + local.nameLength + local.extraLength;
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

}  // namespace Unpacker
