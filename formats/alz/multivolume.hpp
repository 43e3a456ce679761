// The volumes of an ALZ set joined into one seekable byte stream. A set is
// the named file followed by .a00, .a01 ... .j98 beside it, found by name
// and ended at the first gap; every volume but the first starts with 8 bytes
// and every volume but the last ends with 16 bytes that are not payload.
#pragma once

#include "alz/error.hpp"
#include "io/io.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace alz {

struct Volume {
    io::File file;
    std::uint64_t length = 0;
    std::uint64_t header_skip = 0;
    std::uint64_t trailer_skip = 0;

    std::uint64_t payload_end() const { return length - trailer_skip; }
    std::uint64_t payload_length() const { return length - header_skip - trailer_skip; }
};

class MultiVolumeReader final : public io::SeekReader {
public:
    MultiVolumeReader() = default;
    MultiVolumeReader(MultiVolumeReader&&) noexcept = default;
    MultiVolumeReader& operator=(MultiVolumeReader&&) noexcept = default;

    static Result<MultiVolumeReader> open(const std::string& path);

    // The i-th volume name of a set: 0 is the path itself, 1 to 999 the
    // base followed by a00 ... j98. Empty when the path has no usable base.
    static std::string candidate_name(const std::string& path, unsigned i);

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
    io::Result<std::uint64_t> seek(io::Whence whence, std::int64_t offset) override;
    // Positions past the end are allowed; reads there return nothing.
    void seek_to_virtual(std::uint64_t position);

    std::uint64_t position() const { return position_; }
    std::uint64_t payload_length() const;
    std::size_t volume_count() const { return volumes_.size(); }
    const Volume& volume(std::size_t i) const { return volumes_[i]; }
    // The last 16 bytes of the last volume (zeros when it is shorter).
    const std::array<std::uint8_t, 16>& tail() const { return tail_; }

private:
    std::vector<Volume> volumes_;
    std::size_t current_ = 0;
    std::uint64_t file_offset_ = 0;  // offset inside the current volume's file
    std::uint64_t position_ = 0;     // offset in the joined stream
    std::array<std::uint8_t, 16> tail_{};
    // Read-ahead for the many small reads of the header records.
    std::vector<std::uint8_t> buffer_;
    std::size_t buffer_volume_ = 0;
    std::uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
};

}  // namespace alz
