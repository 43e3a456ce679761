// A small, lenient reader of the end records and the central directory:
// every bound is checked against the file's size before anything is read,
// and any inconsistency simply gives no names.
#include "zip/central_names.hpp"

#include "zip/error.hpp"

#include <algorithm>
#include <cstdint>

namespace zipfmt {
namespace {

constexpr std::uint64_t kEnd = 22;
constexpr std::uint64_t kHeader = 46;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) { return u16(p) | (static_cast<std::uint32_t>(u16(p + 2)) << 16); }
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32); }

// What refuses the names; it is never shown, as the caller keeps its library's names.
ZipError unreadable() { return ZipError::invalid_archive("central directory unreadable"); }

io::Result<std::vector<std::uint8_t>> read_at(io::File& file, std::uint64_t offset, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    POCLET_TRY(io::sys::pread_exact(file.fd(), out, offset));
    return out;
}

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t count = 0;
};

// The file's last bytes, where the end record must lie.
struct Tail {
    std::uint64_t size = 0;   // of the file
    std::uint64_t start = 0;  // of the tail in the file
    std::vector<std::uint8_t> bytes;
};

Result<Tail> read_tail(io::File& file) {
    Tail tail;
    POCLET_TRY(tail.size, file.size());
    POCLET_CHECK(tail.size >= kEnd, unreadable());
    tail.start = tail.size - std::min<std::uint64_t>(tail.size, kEnd + 0xFFFF);
    POCLET_TRY(tail.bytes, read_at(file, tail.start, static_cast<std::size_t>(tail.size - tail.start)));
    return tail;
}

// The directory the end record at tail.bytes[at] names: its own fields, or
// the Zip64 end record's where one of them is at its limit.
Result<Directory> directory_of(io::File& file, const Tail& tail, std::size_t at) {
    const std::uint8_t* e = &tail.bytes[at];
    Directory found{.offset = u32(e + 16), .length = u32(e + 12), .count = u16(e + 10)};
    if (found.count != 0xFFFF && found.length != 0xFFFFFFFF && found.offset != 0xFFFFFFFF) return found;
    const std::uint64_t end_at = tail.start + at;
    POCLET_CHECK(end_at >= 20, unreadable());
    POCLET_TRY(const std::vector<std::uint8_t> loc, read_at(file, end_at - 20, 20));
    POCLET_CHECK(u32(loc.data()) == 0x07064b50, unreadable());
    const std::uint64_t z64_at = u64(&loc[8]);
    POCLET_CHECK(z64_at <= tail.size && tail.size - z64_at >= 56, unreadable());
    POCLET_TRY(const std::vector<std::uint8_t> z64, read_at(file, z64_at, 56));
    POCLET_CHECK(u32(z64.data()) == 0x06064b50, unreadable());
    return Directory{.offset = u64(&z64[48]), .length = u64(&z64[40]), .count = u64(&z64[32])};
}

Result<std::vector<std::string>> parse_directory(io::File& file, std::uint64_t size, const Directory& directory) {
    const auto [offset, length, count] = directory;
    POCLET_CHECK(offset <= size && length <= size - offset && count <= length / kHeader, unreadable());
    POCLET_TRY(const std::vector<std::uint8_t> cd, read_at(file, offset, static_cast<std::size_t>(length)));
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        POCLET_CHECK(cd.size() - at >= kHeader && u32(&cd[at]) == 0x02014b50, unreadable());
        const std::size_t name = u16(&cd[at + 28]), extra = u16(&cd[at + 30]), comment = u16(&cd[at + 32]);
        POCLET_CHECK(cd.size() - at - kHeader >= name + extra + comment, unreadable());
        names.emplace_back(reinterpret_cast<const char*>(&cd[at + kHeader]), name);
        at += kHeader + name + extra + comment;
    }
    return names;
}

}  // namespace

std::optional<std::vector<std::string>> read_central_names(io::File& file) {
    auto tail = read_tail(file);
    if (!tail) return std::nullopt;
    // The last end record whose directory reads back is the one.
    for (std::size_t p = tail->bytes.size() - kEnd + 1; p-- > 0;) {
        if (u32(&tail->bytes[p]) != 0x06054b50) continue;
        auto directory = directory_of(file, *tail, p);
        if (!directory) continue;
        if (auto names = parse_directory(file, tail->size, *directory)) return std::move(*names);
    }
    return std::nullopt;
}

}  // namespace zipfmt
