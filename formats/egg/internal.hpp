// Internals shared by the reader's source files and its tests: the header
// signatures, little-endian fields and the buffered header source the parser
// reads through. Archive data are refused with POCLET_CHECK and failures
// passed on with POCLET_TRY (formats/io), as in every reader.
#pragma once

#ifndef POCLET_EGG_INTERNAL
#error "egg/internal.hpp is internal to the EGG reader; outside it, include egg/archive.hpp, egg/volume.hpp or egg/extract.hpp"
#endif

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "egg/archive.hpp"
#include "egg/error.hpp"
#include "io/try.hpp"

namespace egg::detail {

// Header signatures, as little-endian u32 values.
namespace sig {
constexpr std::uint32_t archive = 0x41474745;
constexpr std::uint32_t split = 0x24F5A262;
constexpr std::uint32_t solid = 0x24E5A060;
constexpr std::uint32_t global = 0x08D144A8;
constexpr std::uint32_t skip = 0xFFFF0000;
constexpr std::uint32_t end = 0x08E28222;
constexpr std::uint32_t file = 0x0A8590E3;
constexpr std::uint32_t filename = 0x0A8591AC;
constexpr std::uint32_t comment = 0x04C63672;
constexpr std::uint32_t encryption = 0x08D1470F;
constexpr std::uint32_t windows_info = 0x2C86950B;
constexpr std::uint32_t posix_info = 0x1EE922E5;
constexpr std::uint32_t block = 0x02B50C13;
constexpr std::uint32_t dummy = 0x07463307;
}  // namespace sig

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// Reads headers through a small buffer so that listing a large archive costs
// few system calls; positions are logical, and seeks inside the buffer are free.
// Every failure of the underlying source is an io::Error.
class HeaderSource {
public:
    explicit HeaderSource(io::SeekReader& reader) : reader_(reader) {}

    // Takes the underlying source's position as the start; call this or
    // seek_to before reading.
    io::Result<void> start();
    std::uint64_t position() const { return base_ + index_; }

    // Fills out, or fails with UnexpectedEof "failed to fill whole buffer".
    io::Result<void> read_exact(std::span<std::uint8_t> out);
    io::Result<std::uint8_t> u8();
    io::Result<std::uint16_t> u16();
    io::Result<std::uint32_t> u32();
    io::Result<std::uint64_t> u64();
    // Appends exactly n bytes to out, growing it only as data arrives, so a
    // huge declared length costs no more memory than the source holds.
    io::Result<void> read_append(std::uint64_t n, std::vector<std::uint8_t>& out);

    io::Result<void> seek_to(std::uint64_t target);
    // Moves by a signed distance; a target before 0 or past 2^63 fails.
    io::Result<void> skip(std::int64_t distance);
    // Leaves the underlying source at the logical position.
    io::Result<void> sync();

private:
    io::Result<std::size_t> fill();

    io::SeekReader& reader_;
    std::uint8_t buffer_[4096];
    std::uint64_t base_ = 0;     // logical position of buffer_[0]
    std::size_t length_ = 0;     // valid bytes in buffer_
    std::size_t index_ = 0;      // next byte to hand out
    bool known_ = false;         // base_ is where the underlying source stands (start or seek_to)
};

// The extra-header prefix: flag byte, then a u16 size (u32 when flag bit 0 is set).
struct ExtraHeader {
    std::uint8_t flag = 0;
    std::uint32_t size = 0;
};

Result<ExtraHeader> read_extra_header(HeaderSource& src);
// Reads one file entry after its file header signature; sets has_encrypted
// when the entry has an encryption header.
Result<EggFileEntry> parse_file_entry(HeaderSource& src, bool& has_encrypted);

}  // namespace egg::detail
