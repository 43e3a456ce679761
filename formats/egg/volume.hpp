// Volume sets: MultiVolumeReader finds the volumes that follow a first
// volume by the header ids in their split headers (never by file name) and
// presents them as one seekable stream, so a set parses and extracts exactly
// like one file. A set may hold thousands of volumes, so only the volume
// being read is kept open; the others are reopened by path when reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "egg/error.hpp"
#include "io/io.hpp"

namespace egg {

// One volume's contribution to the stream.
struct Segment {
    std::string path;            // the volume file, opened when the stream reaches it
    std::uint64_t data_start = 0;     // 0 for the first volume, its header length for the others
    std::uint64_t virtual_start = 0;  // stream offset of the contribution's first byte
    std::uint64_t length = 0;         // bytes contributed
};

struct SplitInfo {
    std::uint32_t prev_id = 0;
    std::uint32_t next_id = 0;
    bool operator==(const SplitInfo&) const = default;
};

class MultiVolumeReader final : public io::SeekReader {
public:
    // Nothing when the file is not the first volume of a set (no split
    // header, or its next id is 0); else the whole set, positioned at 0.
    static Result<std::optional<MultiVolumeReader>> try_open(const std::string& path);

    MultiVolumeReader(MultiVolumeReader&&) = default;
    MultiVolumeReader& operator=(MultiVolumeReader&&) = default;

    // A read never crosses a volume's end; read again for more.
    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
    io::Result<std::uint64_t> seek(io::Whence whence, std::int64_t offset) override;

    const std::vector<Segment>& segments() const { return segments_; }
    std::uint64_t total_length() const { return total_length_; }
    std::uint64_t position() const { return position_; }

private:
    MultiVolumeReader() = default;
    // Opens segment i if it is not the open one, and seeks it to `at`.
    io::Result<void> open_at(std::size_t i, std::uint64_t at);

    std::vector<Segment> segments_;
    std::size_t current_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t total_length_ = 0;
    io::File file_;               // the open volume
    std::size_t file_segment_ = SIZE_MAX;  // which segment file_ belongs to
};

// The archive header id of a file that starts with "EGGA"; nothing on any
// failure, a file shorter than 10 bytes or another signature.
std::optional<std::uint32_t> read_header_id(const std::string& path);

// The split header's ids of a volume, read from its prefix headers; nothing
// when it is no EGG file or has no split header.
Result<std::optional<SplitInfo>> read_split_info(io::SeekReader& file);

}  // namespace egg
