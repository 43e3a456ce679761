// The ZIP writer and the packer. Workers read and compress the entries (stored
// or raw Deflate at level 6) ahead of the one thread that writes them in
// archive order, each entry's one stream as a single pass would make it; only
// a large file is cut into blocks that compress side by side. What runs ahead
// is held to a fixed budget, so memory stays flat whatever the files' sizes;
// only the central directory grows, by one header per entry. The hand-over
// to and from the workers is WorkAhead's, which the engine's password packer
// shares. The packer walks the inputs depth-first in sorted order, so an
// archive of the same tree always lists the same entries in the same order.
#include "PocletCore/Packer.hpp"

#include "PocletCore/ArchiveEngine.hpp"
#include "PocletCore/Names.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Text.hpp"
#include "PocletCore/internal/Packer.hpp"
#include "PocletCore/platform/syscall.hpp"

#include "WorkAhead.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace Packer {

using platform::retry;

namespace {

constexpr std::int64_t kMax32 = 0xFFFFFFFF;
constexpr std::size_t kChunk = 262144;
constexpr std::uint16_t kUtf8Flag = 0x0800;

}  // namespace

// Bytes ---------------------------------------------------------------------

void Bytes::u16(std::uint16_t v) {
    data.push_back(static_cast<std::uint8_t>(v));
    data.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Bytes::u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
}

void Bytes::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
}

void Bytes::text(std::string_view s) { data.insert(data.end(), s.begin(), s.end()); }

// Records -------------------------------------------------------------------

namespace records {

Dos dos(std::int64_t time) {
    const Dos earliest{0, 0x0021};  // 1 January 1980, 00:00:00
    std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return earliest;
    int year = tm.tm_year + 1900;
    if (year < 1980 || year >= 2108) return earliest;
    int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second
    return Dos{static_cast<std::uint16_t>(tm.tm_hour * 2048 + tm.tm_min * 32 + second / 2),
               static_cast<std::uint16_t>((year - 1980) * 512 + (tm.tm_mon + 1) * 32 + tm.tm_mday)};
}

Bytes localHeader(std::string_view name, bool zip64, std::uint16_t method, Dos when, std::uint32_t crc,
                  std::int64_t packed, std::int64_t size) {
    if (!zip64 && (packed >= kMax32 || size >= kMax32)) throw PocletError::cannotRead(std::string(name));
    Bytes b;
    b.u32(0x04034B50);
    b.u16(zip64 ? 45 : 20);
    b.u16(kUtf8Flag);
    b.u16(method);
    b.u16(when.time);
    b.u16(when.date);
    b.u32(crc);
    b.u32(zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(packed));
    b.u32(zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
    b.u16(static_cast<std::uint16_t>(name.size()));
    b.u16(zip64 ? 20 : 0);
    b.text(name);
    if (zip64) {
        b.u16(0x0001);
        b.u16(16);
        b.u64(static_cast<std::uint64_t>(size));
        b.u64(static_cast<std::uint64_t>(packed));
    }
    return b;
}

Bytes centralHeader(std::string_view name, bool zip64, std::uint16_t method, Dos when, std::uint32_t crc,
                    std::int64_t packed, std::int64_t size, std::int64_t offset, std::uint16_t mode,
                    bool isFolder) {
    Bytes extra;
    if (size >= kMax32) extra.u64(static_cast<std::uint64_t>(size));
    if (packed >= kMax32) extra.u64(static_cast<std::uint64_t>(packed));
    if (offset >= kMax32) extra.u64(static_cast<std::uint64_t>(offset));
    std::uint16_t version = (extra.size() > 0 || zip64) ? 45 : 20;

    Bytes b;
    b.u32(0x02014B50);
    b.u16(static_cast<std::uint16_t>(0x0300 | version));  // made by Unix
    b.u16(version);
    b.u16(kUtf8Flag);
    b.u16(method);
    b.u16(when.time);
    b.u16(when.date);
    b.u32(crc);
    b.u32(packed >= kMax32 ? 0xFFFFFFFF : static_cast<std::uint32_t>(packed));
    b.u32(size >= kMax32 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
    b.u16(static_cast<std::uint16_t>(name.size()));
    b.u16(static_cast<std::uint16_t>(extra.size() > 0 ? 4 + extra.size() : 0));
    b.u16(0);  // comment
    b.u16(0);  // disk number start
    b.u16(0);  // internal attributes
    b.u32((static_cast<std::uint32_t>(mode) << 16) | (isFolder ? 0x10 : 0));
    b.u32(offset >= kMax32 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
    b.text(name);
    if (extra.size() > 0) {
        b.u16(0x0001);
        b.u16(static_cast<std::uint16_t>(extra.size()));
        b.data.insert(b.data.end(), extra.data.begin(), extra.data.end());
    }
    return b;
}

Bytes endRecords(std::int64_t count, std::int64_t size, std::int64_t offset) {
    Bytes b;
    if (count >= 0xFFFF || offset >= kMax32 || size >= kMax32) {
        std::int64_t record = offset + size;
        b.u32(0x06064B50);
        b.u64(44);
        b.u16(0x032D);
        b.u16(45);
        b.u32(0);
        b.u32(0);
        b.u64(static_cast<std::uint64_t>(count));
        b.u64(static_cast<std::uint64_t>(count));
        b.u64(static_cast<std::uint64_t>(size));
        b.u64(static_cast<std::uint64_t>(offset));

        b.u32(0x07064B50);
        b.u32(0);
        b.u64(static_cast<std::uint64_t>(record));
        b.u32(1);
    }
    std::uint16_t entries = static_cast<std::uint16_t>(count >= 0xFFFF ? 0xFFFF : count);
    b.u32(0x06054B50);
    b.u16(0);
    b.u16(0);
    b.u16(entries);
    b.u16(entries);
    b.u32(size >= kMax32 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
    b.u32(offset >= kMax32 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
    b.u16(0);
    return b;
}

}  // namespace records

// Working ahead -------------------------------------------------------------

namespace {

// A stored entry waits for the writer in runs of at most this much.
constexpr std::size_t kStoredRun = std::size_t{4} << 20;

// One run of work, in archive order: a whole entry, or one block of a large
// deflated entry.
struct Piece : WorkAhead::Piece {
    const Entry* entry = nullptr;
    bool store = false;
    // Written by the worker before `done`:
    std::exception_ptr error;
    std::uint32_t crc = 0;
    std::int64_t size = 0;  // bytes read
};

// A worker's stream with the buffer it reads whole entries into.
struct Deflater : WorkAhead::Deflater {
    std::unique_ptr<std::uint8_t[]> in{new std::uint8_t[kChunk]};
};

// The entries' work, handed to workers in archive order as far ahead of the
// writer as the limits allow, and given back to the writer in that order.
// A large deflated entry is read here, on the writer's thread, one block at
// a time, so that each block's dictionary is the very bytes its predecessor
// compressed, even in a file that changes while it is read.
class Ahead {
public:
    Ahead(const std::vector<Entry>& entries, const std::vector<bool>& store, Job& job, unsigned threads)
        : entries(entries),
          store(store),
          job(job),
          window(threads, [this] { return next(); }, [this](Piece& p, Deflater& d) { execute(p, d); }) {}

    Piece& front() { return window.front(); }

    // Hands the front piece's bytes to `write` as they come, then throws its
    // error, if any, so failures come in archive order.
    void drain(Piece& p, const WorkAhead::Sink& write) {
        window.drain(p, write);
        if (p.error) std::rethrow_exception(p.error);
    }

    void pop() { window.pop(); }

private:
    // Hands out the next entry, or the next block of the large one being
    // read; false once every entry is out.
    bool next() {
        if (source) {
            readBlock();
            return true;
        }
        while (at < entries.size() && entries[at].isFolder) ++at;
        if (at == entries.size()) return false;
        const Entry& e = entries[at];
        if (!store[at] && e.size > kBlocksFrom) {
            try {
                source.emplace(File::reading(e.source));
            } catch (...) {
                fail(std::current_exception());
            }
            return true;
        }
        auto p = std::make_unique<Piece>();
        p->entry = &e;
        p->store = store[at];
        std::size_t measured = static_cast<std::size_t>(e.size);
        // A file that grew since it was measured holds at most one buffer more.
        p->room = p->store ? std::min(measured, kStoredRun) + 1024 : WorkAhead::deflatedAtMost(measured);
        p->reserved = p->room;
        window.push(std::move(p));
        ++at;
        return true;
    }

    // Reads the next block of the large entry. The block before it is handed
    // out only now, when it is known whether it is the entry's last.
    void readBlock() {
        std::vector<std::uint8_t> block(kBlock);
        std::size_t got = 0;
        try {
            while (got < kBlock) {
                ssize_t n = retry([&] { return ::read(source->fd, block.data() + got, std::min(kChunk, kBlock - got)); });
                if (n < 0) throw PocletError::cannotRead(source->name);
                job.advance(n);
                if (n == 0) break;
                got += static_cast<std::size_t>(n);
            }
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        block.resize(got);
        bool end = got < kBlock;
        if (hasPending) pushBlock(std::move(pending), end && got == 0);
        hasPending = !end;
        if (!end) {
            pending = std::move(block);
            return;
        }
        // An empty file still makes one (empty) stream.
        if (got > 0 || !started) pushBlock(std::move(block), true);
        endLarge();
    }

    void pushBlock(std::vector<std::uint8_t> input, bool last) {
        auto p = std::make_unique<Piece>();
        p->entry = &entries[at];
        started = true;
        window.pushBlock(std::move(p), std::move(input), last);
    }

    void endLarge() {
        source.reset();
        std::vector<std::uint8_t>().swap(pending);
        hasPending = false;
        started = false;
        ++at;
    }

    // The entry being handed out failed here: its piece carries the error to
    // the writer.
    void fail(std::exception_ptr error) {
        auto p = std::make_unique<Piece>();
        p->entry = &entries[at];
        p->error = std::move(error);
        window.pushFailed(std::move(p));
    }

    // Runs a piece, keeping its failure for the writer.
    void execute(Piece& p, Deflater& d) {
        try {
            // Once a cancel has been seen, what is still queued is not read.
            if (cancelled) throw PocletError::cancelled();
            if (p.block) compressBlock(p, d);
            else compressWhole(p, d);
        } catch (const PocletError& e) {
            if (e.kind() == PocletError::Kind::cancelled) cancelled = true;
            p.error = std::current_exception();
        } catch (...) {
            p.error = std::current_exception();
        }
    }

    // Reads and compresses a whole entry in 256 KiB reads, as one stream.
    void compressWhole(Piece& p, Deflater& d) {
        File source = File::reading(p.entry->source);
        if (!p.store && !d.start()) throw PocletError::cannotRead(source.name);
        const auto emit = [&](std::vector<std::uint8_t> bytes) { window.emit(p, std::move(bytes)); };
        uLong crc = crc32(0, nullptr, 0);
        for (;;) {
            ssize_t n = retry([&] { return ::read(source.fd, d.in.get(), kChunk); });
            if (n < 0) throw PocletError::cannotRead(source.name);
            job.advance(n);
            p.size += n;
            if (n == 0) break;
            crc = crc32(crc, d.in.get(), static_cast<uInt>(n));
            if (p.store) {
                emit(std::vector<std::uint8_t>(d.in.get(), d.in.get() + n));
            } else {
                d.z.next_in = d.in.get();
                d.z.avail_in = static_cast<uInt>(n);
                if (d.drain(Z_NO_FLUSH, emit) == Deflater::Result::failed) throw PocletError::cannotRead(source.name);
            }
        }
        // A stream that does not end would leave undecodable data behind.
        if (!p.store && d.drain(Z_FINISH, emit) != Deflater::Result::ended) throw PocletError::cannotRead(source.name);
        p.crc = static_cast<std::uint32_t>(crc);
    }

    // Compresses one block as a piece of the entry's stream.
    void compressBlock(Piece& p, Deflater& d) {
        const std::string name = Disk::last(p.entry->source);
        if (!d.start()) throw PocletError::cannotRead(name);
        if (!WorkAhead::deflateBlock(d, p, [&](std::vector<std::uint8_t> bytes) { window.emit(p, std::move(bytes)); }))
            throw PocletError::cannotRead(name);
        p.crc = static_cast<std::uint32_t>(crc32(0, p.data.data(), static_cast<uInt>(p.data.size())));
        p.size = static_cast<std::int64_t>(p.data.size());
        std::vector<std::uint8_t>().swap(p.data);
    }

    const std::vector<Entry>& entries;
    const std::vector<bool>& store;
    Job& job;

    // The writer's thread only:
    std::size_t at = 0;  // the next entry to hand out
    std::optional<File> source;  // the large entry being read
    std::vector<std::uint8_t> pending;  // a full block, handed out once the next is read
    bool hasPending = false;
    bool started = false;  // a block of it has been handed out
    std::atomic<bool> cancelled{false};
    // Last, so that its workers are joined before what they use goes.
    WorkAhead::Window<Piece, Deflater> window;
};

}  // namespace

// Writer --------------------------------------------------------------------

Writer::Writer(File file, Job& job, std::int64_t offset, unsigned threads)
    : file(std::move(file)), job(job), offset(offset), threads(threads) {}

const std::set<std::string, std::less<>>& Writer::stored() {
    static const std::set<std::string, std::less<>> extensions{
        "jpg", "jpeg", "png", "gif", "heic", "webp", "mp4", "mov", "m4v", "mp3", "m4a",
        "aac", "zip", "7z", "rar", "gz", "docx", "xlsx", "pptx", "hwpx", "dmg"};
    return extensions;
}

void Writer::put(const Bytes& bytes) {
    if (bytes.data.empty()) return;
    file.write(bytes.data);
    offset += static_cast<std::int64_t>(bytes.size());
}

void Writer::write(const std::vector<Entry>& entries) {
    std::vector<bool> store(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string_view leaf = e.name;
        if (std::size_t slash = leaf.rfind('/'); slash != std::string_view::npos) leaf.remove_prefix(slash + 1);
        store[i] = e.isFolder || e.size == 0 || stored().contains(Text::lower(Names::pathExtension(leaf)));
    }
    Ahead ahead(entries, store, job, threads);

    Bytes central;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // A name this long would not fit its 16-bit length field.
        if (e.name.size() > 0xFFFF) throw PocletError::cannotRead(e.name);
        std::uint16_t method = store[i] ? 0 : 8;
        bool zip64 = e.size > kZip64Size;
        records::Dos when = records::dos(e.time);

        std::int64_t at = offset;
        put(records::localHeader(e.name, zip64, method, when, 0, 0, 0));
        std::uint32_t crc = 0;
        std::int64_t packed = 0, size = 0;
        if (!e.isFolder) {
            const WorkAhead::Sink write = [&](std::span<const std::uint8_t> bytes) {
                job.check();
                file.write(bytes);
                packed += static_cast<std::int64_t>(bytes.size());
            };
            for (bool more = true; more;) {
                Piece& p = ahead.front();
                ahead.drain(p, write);
                crc = static_cast<std::uint32_t>(crc32_combine(crc, p.crc, static_cast<z_off_t>(p.size)));
                size += p.size;
                more = !p.last;
                ahead.pop();
            }
            offset += packed;
            // Throws for a plain entry that grew past what its header can hold.
            Bytes header = records::localHeader(e.name, zip64, method, when, crc, packed, size);
            file.write(at, header.data);
        }
        Bytes h = records::centralHeader(e.name, zip64, method, when, crc, packed, size, at, e.mode, e.isFolder);
        central.data.insert(central.data.end(), h.data.begin(), h.data.end());
    }
    std::int64_t directory = offset;
    put(central);
    put(records::endRecords(static_cast<std::int64_t>(entries.size()), static_cast<std::int64_t>(central.size()),
                            directory));
}

// Packer --------------------------------------------------------------------

bool Result::operator==(const Result& other) const {
    auto same = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!Text::equivalent(a[i], b[i])) return false;
        return true;
    };
    return Text::equivalent(path, other.path) && files == other.files && fixedNames == other.fixedNames &&
           junk == other.junk && same(replaced, other.replaced) && same(skipped, other.skipped);
}

namespace {

const char kFallbackName[] = "압축 파일";

// Names that a case-insensitive disk would take for one share a key.
std::string key(const std::string& under, const std::string& name) { return Text::nfc(Text::lower(under + name)); }

// Cuts whole characters off the end while the text is `limit` bytes or more.
void cut(std::string& text, std::size_t limit) {
    if (text.size() < limit) return;
    std::vector<std::string_view> chars = Text::characters(text);
    std::size_t size = text.size();
    while (!chars.empty() && size >= limit) {
        size -= chars.back().size();
        chars.pop_back();
    }
    text.resize(size);
}

}  // namespace

void collect(const std::string& path, const std::string& stored, const std::string& under, Walk& walk) {
    walk.job.check();
    if (Names::isMacJunk(stored)) {
        ++walk.result.junk;
        return;
    }
    struct stat st;
    if (retry([&] { return ::lstat(path.c_str(), &st); }) != 0) throw PocletError::cannotRead(stored);
    if (S_ISLNK(st.st_mode)) {
        // Followed once: only a link to a regular file is packed, as that file.
        struct stat target;
        if (retry([&] { return ::stat(path.c_str(), &target); }) != 0 || !S_ISREG(target.st_mode)) {
            walk.result.skipped.push_back(stored);
            return;
        }
        st = target;
    } else if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        walk.result.skipped.push_back(stored);
        return;
    }
    bool isFolder = S_ISDIR(st.st_mode);

    std::string composed = Names::composed(stored);
    if (!Names::sameBytes(composed, stored)) ++walk.result.fixedNames;

    std::string safe = Names::windowsSafe(composed);
    std::string chosen = safe;
    for (std::int64_t n = 2; walk.taken.contains(key(under, chosen)); ++n) chosen = Names::numbered(safe, n, isFolder);
    walk.taken.insert(key(under, chosen));

    if (chosen != composed) {
        // The name as the file manager shows it, which is as it is on disk.
        walk.result.replaced.push_back(Text::repairUtf8(composed) + " \u2192 " + chosen);
    }

    std::string name = under + chosen + (isFolder ? "/" : "");
    if (name.size() >= 65536) throw PocletError::cannotRead(chosen);
    walk.entries.push_back(Entry{path, name, isFolder, isFolder ? 0 : static_cast<std::int64_t>(st.st_size),
                                 static_cast<std::uint16_t>(st.st_mode), static_cast<std::int64_t>(st.st_mtim.tv_sec)});

    if (isFolder)
        for (const std::string& child : Disk::names(path)) collect(Disk::join(path, child), child, name, walk);
}

std::optional<std::string> customName(std::string_view typed) {
    std::string name = Text::nfc(Text::trimmed(typed, true));
    // The last four characters are then ASCII, so four bytes.
    if (Text::lower(name).ends_with(".zip")) name.resize(name.size() - 4);
    if (name.empty()) return std::nullopt;
    name = Names::windowsSafe(name);
    cut(name, 237);
    if (name.empty()) name = kFallbackName;
    return name + ".zip";
}

std::string zipName(const std::vector<std::string>& paths) {
    std::string base = Names::windowsSafe(Names::composed(Disk::last(paths[0])));
    struct stat st;
    bool folder = (::stat(paths[0].c_str(), &st) == 0 ||
                   ::stat(Disk::join(Disk::parent(paths[0]), Disk::storedName(paths[0])).c_str(), &st) == 0) &&
                  S_ISDIR(st.st_mode);
    std::string stem = folder ? base : Names::deletingExtension(base);
    if (stem.empty()) stem = base;
    std::string suffix;
    if (paths.size() >= 2) suffix = " 외 " + std::to_string(paths.size() - 1) + "개";
    suffix += ".zip";
    cut(stem, 241 > suffix.size() ? 241 - suffix.size() : 0);
    if (stem.empty()) stem = kFallbackName;
    return stem + suffix;
}

Result pack(const std::vector<std::string>& paths, const std::optional<std::string>& folder,
            const std::optional<std::string>& fallback, const std::optional<std::string>& archiveName,
            const std::optional<std::string>& password, Job& job) {
    Walk walk{{}, {}, {}, job};
    for (const std::string& path : paths) {
        // Linux keeps a composed and a decomposed name apart: the item meant
        // is the one stored under the name found, not the form given.
        std::string stored = Disk::storedName(path);
        collect(Names::sameBytes(stored, Disk::last(path)) ? path : Disk::join(Disk::parent(path), stored), stored,
                "", walk);
    }
    if (walk.entries.empty()) throw PocletError::nothingToPack();
    Result& result = walk.result;
    std::int64_t total = 0;
    for (const Entry& e : walk.entries) {
        if (!e.isFolder) ++result.files;
        total += e.size;
    }

    std::string destination;
    if (folder) {
        destination = *folder;
    } else {
        destination = Disk::parent(paths[0]);
        if (fallback && ::access(destination.c_str(), W_OK) != 0) destination = *fallback;
    }
    job.setTotal(total);

    std::string temporary = Disk::join(destination, ".poclet-" + Disk::uuid() + ".tmp");
    struct Cleanup {
        const std::string& path;
        ~Cleanup() { Disk::remove(path); }
    } cleanup{temporary};

    std::optional<std::string> custom = archiveName ? customName(*archiveName) : std::nullopt;
    std::string name = custom ? *custom : zipName(paths);

    if (password) {
        if (password->empty() || password->find('\0') != std::string::npos) throw PocletError::encrypted();
        // The engine creates the file itself, exclusively, at the working path.
        ArchiveEngine::Request request{temporary, "zip", *password, std::nullopt, std::nullopt,
                                       std::vector<ArchiveEngine::Input>{}};
        for (const Entry& e : walk.entries) request.inputs->push_back({e.source, e.name, e.size, e.isFolder});
        ArchiveEngine::run(request, job);
    } else {
        Writer writer(File::creating(temporary, name, 0644), job);
        writer.write(walk.entries);
    }
    job.check();
    result.path = Disk::place(temporary, destination, name, false);
    return result;
}

}  // namespace Packer
