// The header record loop. Records are told apart by a 4-byte signature; the
// loop trusts nothing it reads: size fields are 0 to 8 bytes wide, names are
// bounded, the entry count is capped by the archive's size, and data that
// ends inside a record marks the archive as truncated instead of failing.
#include "alz/archive.hpp"

#include "alz/encoding.hpp"
#include "alz/internal.hpp"

#include <algorithm>

namespace alz {

namespace {

constexpr std::uint32_t kAlz01 = 0x015A4C41;  // "ALZ" 01
constexpr std::uint32_t kBlz01 = 0x015A4C42;  // "BLZ" 01, a local file header
constexpr std::uint32_t kClz01 = 0x015A4C43;  // "CLZ" 01, the central part
constexpr std::uint32_t kClz02 = 0x025A4C43;  // "CLZ" 02, the end of the headers
constexpr std::uint32_t kClz03 = 0x035A4C43;
constexpr std::uint32_t kElz01 = 0x015A4C45;

std::uint64_t le(const std::uint8_t* p, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// Reads exactly buffer.size() bytes; false when the data ends first.
Result<bool> read_or_end(MultiVolumeReader& reader, std::span<std::uint8_t> buffer) {
    auto ok = io::read_exact(reader, buffer);
    if (ok) return true;
    if (ok.error().kind() == io::ErrorKind::UnexpectedEof) return false;
    return fail(AlzError::from_io(ok.error()));
}

Result<void> read_all(MultiVolumeReader& reader, std::span<std::uint8_t> buffer) {
    auto ok = io::read_exact(reader, buffer);
    if (!ok) return fail(AlzError::from_io(ok.error()));
    return {};
}

Result<void> skip(MultiVolumeReader& reader, std::uint64_t count) {
    // Counts below 2^63 only; the position cannot leave the u64 range.
    auto at = reader.seek(io::Whence::Current, static_cast<std::int64_t>(count));
    if (!at) return fail(AlzError::from_io(at.error()));
    return {};
}

// One local file header after its signature. nullopt: the data ended inside.
Result<std::optional<AlzFileEntry>> read_local_header(MultiVolumeReader& reader,
                                                     ParsedHeaders& out) {
    std::uint8_t fixed[9];
    auto got = read_or_end(reader, fixed);
    if (!got) return fail(got.error());
    if (!*got) return std::nullopt;

    AlzFileEntry entry;
    const auto name_length = static_cast<std::size_t>(le(fixed, 2));
    entry.attributes = fixed[2];
    entry.dos_time = static_cast<std::uint32_t>(le(fixed + 3, 4));
    entry.flags = fixed[7];
    if (entry.is_encrypted()) out.has_encrypted = true;
    if (entry.has_data_descriptor()) out.has_data_descriptor = true;

    const std::uint8_t width_bits = entry.flags & 0xF0;
    std::size_t width = 0;
    switch (width_bits) {
    case 0x00: width = 0; break;
    case 0x10: width = 1; break;
    case 0x20: width = 2; break;
    case 0x40: width = 4; break;
    case 0x80: width = 8; break;
    default: return fail(AlzError::invalid_size_field_width(width_bits));
    }
    if (width > 0) {
        std::uint8_t sizes[6 + 2 * 8];
        got = read_or_end(reader, std::span(sizes, 6 + 2 * width));
        if (!got) return fail(got.error());
        if (!*got) return std::nullopt;
        entry.raw_method = sizes[0];
        entry.method = std::min<std::uint8_t>(sizes[0], 3);
        entry.crc = static_cast<std::uint32_t>(le(sizes + 2, 4));
        entry.compressed_size = le(sizes + 6, width);
        entry.uncompressed_size = le(sizes + 6 + width, width);
    }

    POCLET_CHECK(name_length >= 1 && name_length <= 4096, AlzError::invalid_filename_length());
    std::string name(name_length, '\0');
    got = read_or_end(reader, std::span(reinterpret_cast<std::uint8_t*>(name.data()), name.size()));
    if (!got) return fail(got.error());
    if (!*got) return std::nullopt;
    entry.name = cp949_to_utf8(name);

    if (entry.is_encrypted()) {
        std::array<std::uint8_t, 12> header;
        got = read_or_end(reader, header);
        if (!got) return fail(got.error());
        if (!*got) return std::nullopt;
        entry.encryption_header = header;
    }
    entry.data_offset = reader.position();
    POCLET_CHECK(entry.compressed_size < (std::uint64_t{1} << 63), AlzError::corrupted_file());
    return entry;
}

}  // namespace

std::uint64_t entry_cap(std::uint64_t payload_bytes) {
    return std::min<std::uint64_t>(payload_bytes / 14, 999'984) + 16;
}

Result<ParsedHeaders> parse_headers(MultiVolumeReader& reader) {
    ParsedHeaders out;
    const std::uint64_t cap = entry_cap(reader.payload_length());
    const std::uint32_t tail_skip = static_cast<std::uint32_t>(le(reader.tail().data() + 4, 4));
    bool seen_alz = false;
    bool seen_central = false;

    for (;;) {
        std::uint8_t sig_bytes[4];
        auto got = read_or_end(reader, sig_bytes);
        if (!got) return fail(got.error());
        if (!*got) {
            out.truncated = !seen_central;
            return out;
        }
        const auto signature = static_cast<std::uint32_t>(le(sig_bytes, 4));
        switch (signature) {
        case kAlz01: {
            std::uint8_t extra[4];
            if (auto ok = read_all(reader, extra); !ok) return fail(ok.error());
            seen_alz = true;
            break;
        }
        case kBlz01: {
            POCLET_CHECK(out.entries.size() < cap, AlzError::too_many_entries());
            auto entry = read_local_header(reader, out);
            if (!entry) return fail(entry.error());
            if (!*entry) {
                // The data ended inside the record: keep what came before it.
                out.truncated = true;
                return out;
            }
            if (auto ok = skip(reader, (*entry)->compressed_size); !ok) return fail(ok.error());
            out.entries.push_back(std::move(**entry));
            break;
        }
        case kClz01: {
            std::uint8_t extra[12];
            if (auto ok = read_all(reader, extra); !ok) return fail(ok.error());
            seen_central = true;
            break;
        }
        case kElz01:
            if (tail_skip >= 5)
                if (auto ok = skip(reader, tail_skip - 4); !ok) return fail(ok.error());
            break;
        case kClz02: return out;
        case kClz03: break;
        default:
            if (seen_central) return out;
            return fail(seen_alz ? AlzError::corrupted_file() : AlzError::not_alz_file());
        }
    }
}

Result<AlzArchive> AlzArchive::open(const std::string& path) {
    auto reader = MultiVolumeReader::open(path);
    if (!reader) return fail(reader.error());
    auto headers = parse_headers(*reader);
    if (!headers) return fail(headers.error());
    AlzArchive archive;
    archive.reader = std::move(*reader);
    archive.entries = std::move(headers->entries);
    archive.has_encrypted = headers->has_encrypted;
    archive.has_data_descriptor = headers->has_data_descriptor;
    archive.truncated = headers->truncated;
    return archive;
}

}  // namespace alz
