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
    if (!ok && ok.error().kind() == io::ErrorKind::UnexpectedEof) return false;
    POCLET_TRY(ok);
    return true;
}

Result<void> read_all(MultiVolumeReader& reader, std::span<std::uint8_t> buffer) {
    POCLET_TRY(io::read_exact(reader, buffer));
    return {};
}

Result<void> skip(MultiVolumeReader& reader, std::uint64_t count) {
    // Counts below 2^63 only; the position cannot leave the u64 range.
    POCLET_TRY(reader.seek(io::Whence::Current, static_cast<std::int64_t>(count)));
    return {};
}

// One local file header after its signature. nullopt: the data ended inside.
Result<std::optional<AlzFileEntry>> read_local_header(MultiVolumeReader& reader,
                                                     ParsedHeaders& out) {
    std::uint8_t fixed[9];
    POCLET_TRY(bool got, read_or_end(reader, fixed));
    if (!got) return std::nullopt;

    AlzFileEntry entry;
    const auto name_length = static_cast<std::size_t>(le(fixed, 2));
    entry.attributes = fixed[2];
    entry.dos_time = static_cast<std::uint32_t>(le(fixed + 3, 4));
    entry.flags = fixed[7];
    if (entry.is_encrypted()) out.has_encrypted = true;
    if (entry.has_data_descriptor()) out.has_data_descriptor = true;

    // The high nibble is the width of both size fields: 0x10, 0x20, 0x40 or
    // 0x80 for 1, 2, 4 or 8 bytes, 0 for none.
    const std::uint8_t width_bits = entry.flags & 0xF0;
    const std::size_t width = width_bits >> 4;
    POCLET_CHECK(width == 0 || width == 1 || width == 2 || width == 4 || width == 8,
                 AlzError::invalid_size_field_width(width_bits));
    if (width > 0) {
        std::uint8_t sizes[6 + 2 * 8];
        POCLET_TRY(got, read_or_end(reader, std::span(sizes, 6 + 2 * width)));
        if (!got) return std::nullopt;
        entry.raw_method = sizes[0];
        entry.method = std::min<std::uint8_t>(sizes[0], 3);
        entry.crc = static_cast<std::uint32_t>(le(sizes + 2, 4));
        entry.compressed_size = le(sizes + 6, width);
        entry.uncompressed_size = le(sizes + 6 + width, width);
    }

    POCLET_CHECK(name_length >= 1 && name_length <= 4096, AlzError::invalid_filename_length());
    std::string name(name_length, '\0');
    POCLET_TRY(got, read_or_end(reader, std::span(reinterpret_cast<std::uint8_t*>(name.data()), name.size())));
    if (!got) return std::nullopt;
    entry.name = cp949_to_utf8(name);

    if (entry.is_encrypted()) {
        std::array<std::uint8_t, 12> header;
        POCLET_TRY(got, read_or_end(reader, header));
        if (!got) return std::nullopt;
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
        POCLET_TRY(const bool got, read_or_end(reader, sig_bytes));
        if (!got) {
            out.truncated = !seen_central;
            return out;
        }
        const auto signature = static_cast<std::uint32_t>(le(sig_bytes, 4));
        switch (signature) {
        case kAlz01: {
            std::uint8_t extra[4];
            POCLET_TRY(read_all(reader, extra));
            seen_alz = true;
            break;
        }
        case kBlz01: {
            POCLET_CHECK(out.entries.size() < cap, AlzError::too_many_entries());
            POCLET_TRY(std::optional<AlzFileEntry> entry, read_local_header(reader, out));
            if (!entry) {
                // The data ended inside the record: keep what came before it.
                out.truncated = true;
                return out;
            }
            POCLET_TRY(skip(reader, entry->compressed_size));
            out.entries.push_back(std::move(*entry));
            break;
        }
        case kClz01: {
            std::uint8_t extra[12];
            POCLET_TRY(read_all(reader, extra));
            seen_central = true;
            break;
        }
        case kElz01:
            if (tail_skip >= 5) POCLET_TRY(skip(reader, tail_skip - 4));
            break;
        case kClz02: return out;
        case kClz03: break;
        default:
            // Whatever follows the central part is not ours to read.
            POCLET_CHECK(seen_central, seen_alz ? AlzError::corrupted_file() : AlzError::not_alz_file());
            return out;
        }
    }
}

Result<AlzArchive> AlzArchive::open(const std::string& path) {
    POCLET_TRY(MultiVolumeReader reader, MultiVolumeReader::open(path));
    POCLET_TRY(ParsedHeaders headers, parse_headers(reader));
    AlzArchive archive;
    archive.reader = std::move(reader);
    archive.entries = std::move(headers.entries);
    archive.has_encrypted = headers.has_encrypted;
    archive.has_data_descriptor = headers.has_data_descriptor;
    archive.truncated = headers.truncated;
    return archive;
}

}  // namespace alz
