// Joins an ALZ volume set into one stream. Reads go through pread at an
// offset the reader keeps itself, so a seek is only arithmetic and never
// fails; the per-volume header and trailer bytes are skipped, not read.
// Small reads are served from a read-ahead buffer of the current volume.
#include "alz/multivolume.hpp"

#include <algorithm>
#include <limits>

namespace alz {

namespace {

constexpr std::size_t kReadAhead = 65536;

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

}  // namespace

std::string MultiVolumeReader::candidate_name(const std::string& path, unsigned i) {
    if (i == 0) return path;
    // The last three bytes give way to the volume suffix, unless that would
    // cut a UTF-8 character in two.
    if (path.size() < 4 || is_continuation(static_cast<unsigned char>(path[path.size() - 3])))
        return {};
    std::string name = path.substr(0, path.size() - 3);
    const unsigned n = i - 1;
    name += static_cast<char>('a' + n / 100);
    name += static_cast<char>('0' + n % 100 / 10);
    name += static_cast<char>('0' + n % 10);
    return name;
}

Result<MultiVolumeReader> MultiVolumeReader::open(const std::string& path) {
    MultiVolumeReader reader;
    for (unsigned i = 0; i <= 999; ++i) {
        const std::string name = candidate_name(path, i);
        if (name.empty()) break;
        auto file = io::File::open_read(name);
        if (!file) {
            // A FIFO, device or folder under a volume's name is refused
            // rather than taken for the end of the set.
            POCLET_CHECK(file.error() != io::not_regular_file(), AlzError::cant_open_file(file.error()));
            break;  // the first gap ends the set, whatever the reason
        }
        POCLET_TRY(const std::uint64_t length, file->size());
        reader.volumes_.push_back(Volume{std::move(*file), length, i == 0 ? 0u : 8u, 16});
    }
    POCLET_CHECK(!reader.volumes_.empty(),
                 AlzError::cant_open_file(io::Error::custom(io::ErrorKind::NotFound, "can't open: " + path)));

    Volume& last = reader.volumes_.back();
    last.trailer_skip = 0;
    for (const Volume& v : reader.volumes_)
        POCLET_CHECK(v.length >= v.header_skip + v.trailer_skip, AlzError::corrupted_file());

    if (last.length >= 16) {
        POCLET_TRY(io::sys::pread_exact(last.file.fd(), reader.tail_, last.length - 16));
    }
    reader.seek_to_virtual(0);
    return reader;
}

std::uint64_t MultiVolumeReader::payload_length() const {
    std::uint64_t total = 0;
    for (const Volume& v : volumes_) total += v.payload_length();
    return total;
}

void MultiVolumeReader::seek_to_virtual(std::uint64_t position) {
    position_ = position;
    if (volumes_.empty()) return;
    std::uint64_t rest = position;
    for (std::size_t i = 0; i < volumes_.size(); ++i) {
        // A position exactly at a payload's end belongs to that volume.
        if (volumes_[i].payload_length() >= rest) {
            current_ = i;
            file_offset_ = volumes_[i].header_skip + rest;
            return;
        }
        rest -= volumes_[i].payload_length();
    }
    current_ = volumes_.size() - 1;
    file_offset_ = volumes_.back().payload_end();
}

io::Result<std::size_t> MultiVolumeReader::read(std::span<std::uint8_t> buffer) {
    if (buffer.empty() || current_ >= volumes_.size()) return 0;
    std::size_t done = 0;
    while (done < buffer.size()) {
        const Volume& v = volumes_[current_];
        const std::uint64_t left = file_offset_ < v.payload_end() ? v.payload_end() - file_offset_ : 0;
        if (left == 0) {
            if (current_ + 1 >= volumes_.size()) break;
            ++current_;
            file_offset_ = volumes_[current_].header_skip;
            continue;
        }
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(left, buffer.size() - done));
        std::size_t n = 0;
        const bool buffered = buffer_volume_ == current_ && file_offset_ >= buffer_start_ &&
                              file_offset_ < buffer_start_ + buffer_.size();
        if (buffered) {
            const std::size_t from = static_cast<std::size_t>(file_offset_ - buffer_start_);
            n = std::min(want, buffer_.size() - from);
            std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(from), n, buffer.begin() + static_cast<std::ptrdiff_t>(done));
        } else if (want >= kReadAhead) {
            POCLET_TRY(n, v.file.read_at(file_offset_, buffer.subspan(done, want)));
        } else {
            buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadAhead)));
            auto got = v.file.read_at(file_offset_, buffer_);
            if (!got) buffer_.clear();  // nothing stays buffered after a failed read
            POCLET_TRY(got);
            buffer_.resize(*got);
            buffer_volume_ = current_;
            buffer_start_ = file_offset_;
            if (*got == 0) break;  // the file shrank under us
            continue;
        }
        if (n == 0) break;
        file_offset_ += n;
        position_ += n;
        done += n;
    }
    return done;
}

io::Result<std::uint64_t> MultiVolumeReader::seek(io::Whence whence, std::int64_t offset) {
    std::uint64_t base = 0;
    if (whence == io::Whence::End) base = payload_length();
    if (whence == io::Whence::Current) base = position_;
    // The target must stay within 0 to 2^64 - 1.
    const std::uint64_t distance = offset < 0 ? 0 - static_cast<std::uint64_t>(offset) : static_cast<std::uint64_t>(offset);
    POCLET_CHECK(offset < 0 ? distance <= base : distance <= std::numeric_limits<std::uint64_t>::max() - base,
                 io::Error::custom(io::ErrorKind::InvalidInput, "seek position out of range"));
    seek_to_virtual(offset < 0 ? base - distance : base + distance);
    return position_;
}

}  // namespace alz
