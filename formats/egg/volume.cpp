// Joins the volumes of a set. The folder of the first volume is listed once
// and each file's header id is read at most once (cached), so finding N
// volumes costs N header reads rather than N times the folder; volumes are
// closed again after their headers are measured and reopened when read.
#include "egg/volume.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "egg/internal.hpp"

namespace egg {

namespace {

using detail::HeaderSource;
namespace sig = detail::sig;

// Presents a chain of volumes as one seekable stream. try_open follows next_id from volume to
// volume, finds each through FolderIndex and records a Segment: where its data start in the file
// and where they belong in the joined stream. The first volume counts whole, headers included,
// while later ones contribute only what follows their headers. seek and read map position_ to a
// segment, and open_at keeps one volume open at a time, with file_segment_ telling which.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::size_t kMaxSegments = 10000;

io::Error overflowing_seek() {
    return io::Error::message(io::ErrorKind::InvalidInput, "invalid seek to a negative or overflowing position");
}

// "a.egg" gives ".", "/a.egg" gives "/" and "/x/a.egg" gives "/x"; the result is never empty,
// which list() relies on when it calls back().
std::string parent_folder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The files of the first volume's folder in listing order, with the header
// ids read so far; the walk resumes where the previous search stopped.
class FolderIndex {
public:
    explicit FolderIndex(std::string folder) : folder_(std::move(folder)) {}

    // Ids met while looking for another one are remembered. If a search stops at paths_[3], the
    // next one tries first_ and then goes on at paths_[4]. scanned_ moves before the file is
    // examined, so entries that are passed over are not tried again.
    Result<std::optional<std::string>> find(std::uint32_t id) {
        if (!listed_) POCLET_TRY(list());
        if (auto hit = first_.find(id); hit != first_.end()) return paths_[hit->second];
        while (scanned_ < paths_.size()) {
            const std::size_t i = scanned_++;
            struct stat st;
            if (::stat(paths_[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const auto header_id = read_header_id(paths_[i]);
            if (!header_id) continue;
            // Of several files with the same id, the first in listing order wins.
            first_.try_emplace(*header_id, i);
            if (*header_id == id) return paths_[i];
        }
        return std::nullopt;
    }

private:
    Result<void> list() {
        DIR* dir = ::opendir(folder_.c_str());
        if (!dir) return fail(EggError::from_io(io::Error::last_os()));
        const std::string prefix = folder_.back() == '/' ? folder_ : folder_ + "/";
        for (;;) {
            // A null from readdir means the end or a failure, and only errno tells them apart, so
            // it is cleared before each call.
            errno = 0;
            const dirent* e = ::readdir(dir);
            if (!e) {
                // Saved first because closedir may change errno.
                const int code = errno;
                ::closedir(dir);
                if (code != 0) return fail(EggError::from_io(io::Error::os(code)));
                break;
            }
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            paths_.push_back(prefix + std::string(name));
        }
        listed_ = true;
        return {};
    }

    std::string folder_;
    std::vector<std::string> paths_;
    bool listed_ = false;
    std::size_t scanned_ = 0;
    std::unordered_map<std::uint32_t, std::size_t> first_;  // id -> first path in listing order
};

// Length of a volume's archive header and prefix headers, end marker included.
Result<std::uint64_t> header_length(io::File& file) {
    HeaderSource src(file);
    POCLET_TRY(src.seek_to(0));
    POCLET_TRY(const std::uint32_t signature, src.u32());
    POCLET_CHECK(signature == sig::archive, EggError::not_egg_file());
    // The signature and these 10 bytes make up the 14-byte archive header. A split header with a
    // u16 size and 8 data bytes adds 4 + 1 + 2 + 8 = 15 and the end marker 4, giving 33.
    POCLET_TRY(src.skip(10));
    for (;;) {
        POCLET_TRY(const std::uint32_t s, src.u32());
        if (s == sig::end) return src.position();
        POCLET_TRY(const detail::ExtraHeader h, detail::read_extra_header(src));
        POCLET_TRY(src.skip(h.size));
    }
}

io::Error missing_volume(std::uint32_t id) {
    char text[64];
    std::snprintf(text, sizeof text, "split volume with ID 0x%08x not found", id);
    return io::Error::custom(io::ErrorKind::NotFound, text);
}

}  // namespace

// Unreadable, short and foreign files give nullopt rather than an error, so one of them in the
// folder does not end a search.
std::optional<std::uint32_t> read_header_id(const std::string& path) {
    auto file = io::File::open_read(path);
    if (!file) return std::nullopt;
    std::uint8_t head[10];
    if (!io::read_exact(*file, head)) return std::nullopt;
    if (detail::le32(head) != sig::archive) return std::nullopt;
    return detail::le32(head + 6);
}

// A missing or unreadable signature gives nullopt, as does an end marker before any split header;
// later read failures are errors. The source is left wherever buffering took it, so callers must
// seek before reading on.
Result<std::optional<SplitInfo>> read_split_info(io::SeekReader& file) {
    HeaderSource src(file);
    POCLET_TRY(src.seek_to(0));
    auto signature = src.u32();
    if (!signature || *signature != sig::archive) return std::nullopt;
    POCLET_TRY(src.seek_to(14));
    for (;;) {
        POCLET_TRY(const std::uint32_t s, src.u32());
        if (s == sig::end) return std::nullopt;
        POCLET_TRY(const detail::ExtraHeader h, detail::read_extra_header(src));
        if (s == sig::split) {
            SplitInfo info;
            POCLET_TRY(info.prev_id, src.u32());
            POCLET_TRY(info.next_id, src.u32());
            return info;
        }
        POCLET_TRY(src.skip(h.size));
    }
}

Result<std::optional<MultiVolumeReader>> MultiVolumeReader::try_open(const std::string& path) {
    auto opened = io::File::open_read(path);
    if (!opened) return fail(EggError::cant_open_file(std::move(opened).error()));
    io::File first = std::move(*opened);
    POCLET_TRY(const std::uint64_t first_length, first.size());
    POCLET_TRY(const auto first_split, read_split_info(first));
    // A next_id of 0 marks the last volume, so there is nothing to join.
    if (!first_split || first_split->next_id == 0) return std::nullopt;
    POCLET_TRY(first.seek(io::Whence::Start, 0));

    MultiVolumeReader reader;
    reader.segments_.push_back(Segment{path, 0, 0, first_length});
    FolderIndex folder(parent_folder(path));

    std::unordered_set<std::uint32_t> visited;
    if (auto own = read_header_id(path)) visited.insert(*own);
    std::uint32_t wanted = first_split->next_id;
    for (;;) {
        // An id seen before, the first volume's own included, would make the chain loop forever.
        // The other limit allows 10000 segments in total.
        POCLET_CHECK(visited.insert(wanted).second && reader.segments_.size() < kMaxSegments, EggError::corrupted_file());
        POCLET_TRY(const auto found, folder.find(wanted));
        POCLET_CHECK(found, EggError::cant_open_file(missing_volume(wanted)));
        auto volume = io::File::open_read(*found);
        if (!volume) return fail(EggError::cant_open_file(std::move(volume).error()));
        POCLET_TRY(const std::uint64_t length, volume->size());
        POCLET_TRY(const std::uint64_t headers, header_length(*volume));
        POCLET_TRY(const auto split, read_split_info(*volume));
        POCLET_CHECK(length >= headers, EggError::corrupted_file());
        const Segment& last = reader.segments_.back();
        const std::uint64_t start = last.virtual_start + last.length;
        // Keeps the joined length within a signed 64-bit offset, which the casts in seek need;
        // subtracting on both sides avoids overflow in the check itself. With a first volume of
        // 1000 bytes and a second of 1000 with 33 of headers, the second starts at 1000 and the
        // total is 1967.
        POCLET_CHECK(length - headers <= kMaxOffset - start, EggError::corrupted_file());
        reader.segments_.push_back(Segment{*found, headers, start, length - headers});
        if (!split || split->next_id == 0) break;
        wanted = split->next_id;
    }
    const Segment& last = reader.segments_.back();
    reader.total_length_ = last.virtual_start + last.length;
    reader.file_ = std::move(first);
    reader.file_segment_ = 0;
    return std::optional<MultiVolumeReader>(std::move(reader));
}

io::Result<void> MultiVolumeReader::open_at(std::size_t i, std::uint64_t at) {
    if (file_segment_ != i) {
        file_ = io::File();
        // Matches no segment, so if the open below fails, the next read sees that nothing usable
        // is open and tries again.
        file_segment_ = SIZE_MAX;
        POCLET_TRY(file_, io::File::open_read(segments_[i].path));
        file_segment_ = i;
    }
    POCLET_CHECK(at <= kMaxOffset, overflowing_seek());
    POCLET_TRY(file_.seek(io::Whence::Start, static_cast<std::int64_t>(at)));
    return {};
}

io::Result<std::uint64_t> MultiVolumeReader::seek(io::Whence whence, std::int64_t offset) {
    const std::int64_t base = whence == io::Whence::Start     ? 0
                              : whence == io::Whence::Current ? static_cast<std::int64_t>(position_)
                                                              : static_cast<std::int64_t>(total_length_);
    std::int64_t target;
    POCLET_CHECK(!__builtin_add_overflow(base, offset, &target), overflowing_seek());
    POCLET_CHECK(target >= 0, io::Error::message(io::ErrorKind::InvalidInput, "seek before start"));
    position_ = static_cast<std::uint64_t>(target);
    // Stays the last segment when the target is at or past the end, which is allowed; read then
    // returns 0. The strict comparison skips empty segments and puts a boundary in the later
    // volume: with lengths 1000 and 967, position 1000 selects segment 1.
    current_ = segments_.size() - 1;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        if (segments_[i].virtual_start + segments_[i].length > position_) {
            current_ = i;
            break;
        }
    }
    const Segment& seg = segments_[current_];
    const std::uint64_t into = position_ - seg.virtual_start;
    POCLET_CHECK(into <= kMaxOffset - seg.data_start, overflowing_seek());
    POCLET_TRY(open_at(current_, seg.data_start + into));
    return position_;
}

io::Result<std::size_t> MultiVolumeReader::read(std::span<std::uint8_t> buffer) {
    while (current_ < segments_.size()) {
        const Segment& seg = segments_[current_];
        const std::uint64_t end = seg.virtual_start + seg.length;
        if (position_ < end) {
            if (file_segment_ != current_) {
                // Only after a failed reopen; position the file again.
                POCLET_TRY(open_at(current_, seg.data_start + (position_ - seg.virtual_start)));
            }
            // A read stops at the segment's end, so a short count does not mean the end of the
            // stream: at position 990 of a 1000-byte segment, a 64-byte buffer gets at most 10
            // bytes.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - position_));
            POCLET_TRY(const std::size_t n, file_.read(buffer.first(want)));
            position_ += n;
            return n;
        }
        // Segments adjoin, so position_ is already the next one's virtual_start and only the file
        // changes, placed just behind its headers. The loop passes over empty segments instead of
        // returning 0, which would look like the end.
        ++current_;
        if (current_ == segments_.size()) return 0;
        POCLET_TRY(open_at(current_, segments_[current_].data_start));
    }
    return 0;
}

}  // namespace egg
