// A small, lenient reader of the end records and the central directory:
// every bound is checked against the file's size before anything is read,
// and any inconsistency simply gives no names.
#include "zip/central_names.hpp"

#include <algorithm>
#include <cstdint>

namespace zipfmt {
namespace {

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) { return u16(p) | (static_cast<std::uint32_t>(u16(p + 2)) << 16); }
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32); }

bool read_at(io::File& file, std::uint64_t offset, std::vector<std::uint8_t>& out, std::size_t n) {
    out.resize(n);
    return io::sys::pread_exact(file.fd(), out, offset).has_value();
}

std::optional<std::vector<std::string>> parse_directory(io::File& file, std::uint64_t size, std::uint64_t offset,
                                                        std::uint64_t length, std::uint64_t count) {
    constexpr std::uint64_t kHeader = 46;
    if (offset > size || length > size - offset || count > length / kHeader) return std::nullopt;
    std::vector<std::uint8_t> cd;
    if (!read_at(file, offset, cd, static_cast<std::size_t>(length))) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (cd.size() - at < kHeader || u32(&cd[at]) != 0x02014b50) return std::nullopt;
        const std::size_t name = u16(&cd[at + 28]), extra = u16(&cd[at + 30]), comment = u16(&cd[at + 32]);
        if (cd.size() - at - kHeader < name + extra + comment) return std::nullopt;
        names.emplace_back(reinterpret_cast<const char*>(&cd[at + kHeader]), name);
        at += kHeader + name + extra + comment;
    }
    return names;
}

}  // namespace

std::optional<std::vector<std::string>> read_central_names(io::File& file) {
    auto size_or = file.size();
    if (!size_or) return std::nullopt;
    const std::uint64_t size = *size_or;
    constexpr std::uint64_t kEnd = 22;
    if (size < kEnd) return std::nullopt;
    const std::uint64_t tail_start = size - std::min<std::uint64_t>(size, kEnd + 0xFFFF);
    std::vector<std::uint8_t> tail;
    if (!read_at(file, tail_start, tail, static_cast<std::size_t>(size - tail_start))) return std::nullopt;

    // The last end record whose directory reads back is the one.
    for (std::size_t p = tail.size() - kEnd + 1; p-- > 0;) {
        const std::uint8_t* e = &tail[p];
        if (u32(e) != 0x06054b50) continue;
        std::uint64_t count = u16(e + 10), length = u32(e + 12), offset = u32(e + 16);
        if (count == 0xFFFF || length == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
            const std::uint64_t end_at = tail_start + p;
            std::vector<std::uint8_t> loc, z64;
            if (end_at < 20 || !read_at(file, end_at - 20, loc, 20) || u32(loc.data()) != 0x07064b50) continue;
            const std::uint64_t z64_at = u64(&loc[8]);
            if (z64_at > size || size - z64_at < 56 || !read_at(file, z64_at, z64, 56) ||
                u32(z64.data()) != 0x06064b50)
                continue;
            count = u64(&z64[32]);
            length = u64(&z64[40]);
            offset = u64(&z64[48]);
        }
        if (auto names = parse_directory(file, size, offset, length, count)) return names;
    }
    return std::nullopt;
}

}  // namespace zipfmt
