// Parses the EGG header structure. Everything goes through HeaderSource, a
// small read buffer over the byte source, because headers are many tiny
// fields; bodies the reader does not need and all block data are seeked
// over, and every length read from the archive is checked before it is used.
#include "egg/archive.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "egg/encoding.hpp"
#include "egg/internal.hpp"
#include "egg/volume.hpp"

namespace egg {

namespace detail {

namespace {

// Its UnexpectedEof kind matters: read_declared turns that kind, and no other, into CorruptedFile.
io::Error eof_error() { return io::Error::message(io::ErrorKind::UnexpectedEof, "failed to fill whole buffer"); }
io::Error bad_seek() {
    return io::Error::message(io::ErrorKind::InvalidInput, "invalid seek to a negative or overflowing position");
}
// Seeks take a signed 64-bit offset, so a larger position has to be refused before the cast, which
// would make it negative.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

// Takes the reader's current position as the base without moving it. Parsing therefore begins
// wherever the caller left the source, while the positions recorded later stay absolute.
io::Result<void> HeaderSource::start() {
    POCLET_TRY(base_, reader_.seek(io::Whence::Current, 0));
    length_ = index_ = 0;
    known_ = true;
    return {};
}

// Replaces the whole buffer, so it may only run once the buffer is used up, as read_exact makes
// sure; unread bytes would be lost. A result of 0 means the source has ended.
io::Result<std::size_t> HeaderSource::fill() {
    // The underlying source stands at base_ + length_.
    base_ += length_;
    length_ = index_ = 0;
    POCLET_TRY(length_, reader_.read(std::span(buffer_, sizeof buffer_)));
    return length_;
}

// Copies what the buffer holds and refills until `out` is full, so a field may straddle two fills.
// If the data end early, the bytes before that point are already consumed.
io::Result<void> HeaderSource::read_exact(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        std::size_t have = length_ - index_;
        if (have == 0) {
            POCLET_TRY(const std::size_t n, fill());
            POCLET_CHECK(n != 0, eof_error());
            continue;
        }
        std::size_t take = std::min(have, out.size());
        std::memcpy(out.data(), buffer_ + index_, take);
        index_ += take;
        out = out.subspan(take);
    }
    return {};
}

io::Result<std::uint8_t> HeaderSource::u8() {
    std::uint8_t b[1];
    POCLET_TRY(read_exact(b));
    return b[0];
}

io::Result<std::uint16_t> HeaderSource::u16() {
    std::uint8_t b[2];
    POCLET_TRY(read_exact(b));
    return le16(b);
}

io::Result<std::uint32_t> HeaderSource::u32() {
    std::uint8_t b[4];
    POCLET_TRY(read_exact(b));
    return le32(b);
}

io::Result<std::uint64_t> HeaderSource::u64() {
    std::uint8_t b[8];
    POCLET_TRY(read_exact(b));
    return le64(b);
}

// Grows `out` by at most 64 KiB before each read, so a header declaring 4 GiB in a tiny file fails
// at the end of the data instead of allocating it all first. On failure `out` keeps the last
// enlarged chunk, partly unfilled.
io::Result<void> HeaderSource::read_append(std::uint64_t n, std::vector<std::uint8_t>& out) {
    constexpr std::uint64_t kChunk = 64 * 1024;
    while (n > 0) {
        std::size_t take = static_cast<std::size_t>(std::min(n, kChunk));
        std::size_t old = out.size();
        out.resize(old + take);
        POCLET_TRY(read_exact(std::span(out).subspan(old)));
        n -= take;
    }
    return {};
}

io::Result<void> HeaderSource::seek_to(std::uint64_t target) {
    // The upper bound is inclusive: with base_ 1000 and length_ 100, target 1100 sets index_ to
    // 100, an empty buffer that the next read refills. Small steps such as skip(-4) after a
    // signature mostly end here and cost no real seek.
    if (known_ && target >= base_ && target - base_ <= length_) {
        index_ = static_cast<std::size_t>(target - base_);
        return {};
    }
    POCLET_CHECK(target <= kMaxOffset, bad_seek());
    POCLET_TRY(reader_.seek(io::Whence::Start, static_cast<std::int64_t>(target)));
    base_ = target;
    length_ = index_ = 0;
    known_ = true;
    return {};
}

io::Result<void> HeaderSource::skip(std::int64_t distance) {
    std::uint64_t here = position();
    if (distance < 0) {
        // Negating after adding 1 keeps the smallest int64 from overflowing: -4 becomes 3 and then
        // 4, and -2^63 becomes 2^63 - 1 and then 2^63.
        std::uint64_t back = static_cast<std::uint64_t>(-(distance + 1)) + 1;
        POCLET_CHECK(back <= here, bad_seek());
        return seek_to(here - back);
    }
    std::uint64_t d = static_cast<std::uint64_t>(distance);
    // Tests the sum without computing it. The min keeps the subtraction from wrapping should
    // `here` already lie beyond kMaxOffset.
    POCLET_CHECK(d <= kMaxOffset - std::min(here, kMaxOffset), bad_seek());
    return seek_to(here + d);
}

// The reader runs ahead of position() by the bytes still buffered. This moves it back to the
// logical position and drops the buffer, so that direct reads from it continue where header
// parsing stopped.
io::Result<void> HeaderSource::sync() {
    std::uint64_t target = position();
    POCLET_CHECK(target <= kMaxOffset, bad_seek());
    POCLET_TRY(reader_.seek(io::Whence::Start, static_cast<std::int64_t>(target)));
    base_ = target;
    length_ = index_ = 0;
    return {};
}

// Bit 0x01 of the flag selects a 4-byte size over a 2-byte one. The size counts the bytes after
// the size field; the other flag bits are left to the caller, as the filename header does with
// 0x08 and 0x10.
Result<ExtraHeader> read_extra_header(HeaderSource& src) {
    ExtraHeader h;
    POCLET_TRY(h.flag, src.u8());
    if (h.flag & 0x01) {
        POCLET_TRY(h.size, src.u32());
    } else {
        POCLET_TRY(h.size, src.u16());
    }
    return h;
}

namespace {

// Exact reads of lengths taken from a header: running out of data means the
// header lied, which is damage rather than an I/O failure.
Result<void> read_declared(HeaderSource& src, std::uint64_t n, std::vector<std::uint8_t>& out) {
    auto r = src.read_append(n, out);
    // Other I/O errors pass through unchanged, so a failing disk is not reported as a damaged
    // archive.
    POCLET_CHECK(r || r.error().kind() != io::ErrorKind::UnexpectedEof, EggError::corrupted_file());
    POCLET_TRY(r);
    return {};
}

Result<void> skip_body(HeaderSource& src, std::uint64_t n) {
    // The lengths passed in come from 16-bit or 32-bit header fields, so the cast cannot turn one
    // negative and send the skip backwards.
    POCLET_TRY(src.skip(static_cast<std::int64_t>(n)));
    return {};
}

// Whether the u32 standing `distance` bytes ahead is the end marker; the
// position is restored. A read that fails counts as "no".
Result<bool> end_marker_after(HeaderSource& src, std::uint64_t distance) {
    const std::uint64_t start = src.position();
    POCLET_TRY(src.skip(static_cast<std::int64_t>(distance)));
    // Kept as a value rather than returned on failure, because probing near the end of the data
    // may run out of bytes. Failures of the skip or of the seek back are still returned, since the
    // position would then be wrong.
    auto value = src.u32();
    POCLET_TRY(src.seek_to(start));
    return value && *value == sig::end;
}

// Encryption headers are known to declare sizes that disagree with their
// content, so the data length is the one after which the end marker stands.
Result<std::uint64_t> encryption_data_length(HeaderSource& src, std::uint8_t method, std::uint32_t size) {
    // The sizes follow what setup_decryptor reads: 16 is a 12-byte header and a 4-byte CRC; 20 is
    // salt 8, verifier 2 and code 10; 28 is the same with a 16-byte salt. The second values, 10
    // and 18, are the forms without a code.
    static constexpr std::array<std::uint64_t, 1> kZip{16};
    static constexpr std::array<std::uint64_t, 2> k128{20, 10};
    static constexpr std::array<std::uint64_t, 2> k256{28, 18};
    std::span<const std::uint64_t> known;
    switch (method) {
    case 0: known = kZip; break;
    case 1:
    case 5: known = k128; break;
    // Only methods 2 and 6 arrive here, because the caller has already rejected bytes that
    // encryption_method does not know.
    default: known = k256; break;
    }
    // The declared size includes the method byte, which has been read by now. The caller has ruled
    // out size 0, which would wrap here.
    const std::uint64_t declared = static_cast<std::uint64_t>(size) - 1;
    if (std::find(known.begin(), known.end(), declared) != known.end()) {
        POCLET_TRY(const bool ends, end_marker_after(src, declared));
        if (ends) return declared;
    }
    // Example for method 1 with size 11: declared is 10, but if no end marker stands there, 20 is
    // tried next and taken if one does. When no known length fits, the declared one is used and
    // the caller's next signature read decides whether the header makes sense.
    for (std::uint64_t length : known) {
        POCLET_TRY(const bool ends, end_marker_after(src, length));
        if (ends) return length;
    }
    return declared;
}

// The stored numbers have a gap, so they cannot be cast: LEA-128 is stored as 5 but is 3 in the
// enum. Stored 3 and 4 give nothing and end as UnsupportedEncryption.
std::optional<EncryptionMethod> encryption_method(std::uint8_t stored) {
    switch (stored) {
    case 0: return EncryptionMethod::zip_crypto;
    case 1: return EncryptionMethod::aes128;
    case 2: return EncryptionMethod::aes256;
    case 5: return EncryptionMethod::lea128;
    case 6: return EncryptionMethod::lea256;
    default: return std::nullopt;
    }
}

// The signatures that may follow an entry's last block; parse_archive handles each of them.
bool ends_blocks(std::uint32_t s) {
    return s == sig::file || s == sig::comment || s == sig::dummy || s == sig::end;
}

}  // namespace

// Expects the file signature to be consumed already. The first loop reads the entry's headers up
// to an end marker, the second its blocks up to a signature that belongs to the caller.
// has_encrypted is only ever set to true here, so one flag can gather the answer over many
// entries.
Result<EggFileEntry> parse_file_entry(HeaderSource& src, bool& has_encrypted) {
    EggFileEntry entry;
    POCLET_TRY(entry.file_id, src.u32());
    POCLET_TRY(entry.file_length, src.u64());
    bool info_seen = false;  // a Windows or POSIX information header was read

    for (;;) {
        POCLET_TRY(const std::uint32_t s, src.u32());
        if (s == sig::end) break;
        if (s == sig::filename) {
            POCLET_TRY(const ExtraHeader h, read_extra_header(src));
            // The optional locale and parent id count towards the header's size, and what is left
            // is the name. With both flags set, size 12 leaves 12 - 2 - 4 = 6 name bytes. Each
            // check comes before its subtraction, which could otherwise wrap.
            std::uint64_t remaining = h.size;
            std::uint16_t locale = 0;
            if (h.flag & 0x08) {
                POCLET_CHECK(remaining >= 2, EggError::corrupted_file());
                POCLET_TRY(locale, src.u16());
                remaining -= 2;
            }
            if (h.flag & 0x10) {
                POCLET_CHECK(remaining >= 4, EggError::corrupted_file());
                POCLET_TRY(entry.parent_id, src.u32());
                remaining -= 4;
            }
            std::vector<std::uint8_t> bytes;
            POCLET_TRY(read_declared(src, remaining, bytes));
            entry.name = normalize_path(decode_filename(bytes, (h.flag & 0x08) != 0, locale));
        } else if (s == sig::comment) {
            POCLET_TRY(const ExtraHeader h, read_extra_header(src));
            POCLET_TRY(skip_body(src, h.size));
        } else if (s == sig::encryption) {
            POCLET_TRY(const ExtraHeader h, read_extra_header(src));
            POCLET_CHECK(h.size != 0, EggError::corrupted_file());
            POCLET_TRY(const std::uint8_t stored, src.u8());
            const auto method = encryption_method(stored);
            POCLET_CHECK(method, EggError::unsupported_encryption(stored));
            // From here on this length replaces h.size, so the next signature is looked for where
            // the data really end.
            POCLET_TRY(const std::uint64_t length, encryption_data_length(src, stored, h.size));
            EncryptionInfo info;
            info.method = *method;
            info.raw_method = stored;
            POCLET_TRY(read_declared(src, length, info.data));
            entry.encryption = std::move(info);
            has_encrypted = true;
        } else if (s == sig::windows_info) {
            POCLET_TRY(const ExtraHeader h, read_extra_header(src));
            // Eight bytes of time and one of attributes are required; anything beyond them is
            // skipped.
            POCLET_CHECK(h.size >= 9, EggError::corrupted_file());
            POCLET_TRY(const std::uint64_t filetime, src.u64());
            POCLET_TRY(const std::uint8_t attributes, src.u8());
            POCLET_TRY(skip_body(src, h.size - 9));
            entry.mtime = filetime;
            // Combined rather than assigned, so a folder bit set by an earlier POSIX header
            // survives.
            entry.attributes |= attributes;
            info_seen = true;
        } else {
            POCLET_CHECK(s == sig::posix_info, EggError::corrupted_file());
            POCLET_TRY(const ExtraHeader h, read_extra_header(src));
            // The fixed part is three 4-byte fields and an 8-byte time, 20 bytes.
            POCLET_CHECK(h.size >= 20, EggError::corrupted_file());
            POCLET_TRY(const std::uint32_t mode, src.u32());
            POCLET_TRY(src.u32());  // user id
            POCLET_TRY(src.u32());  // group id
            POCLET_TRY(const std::uint64_t seconds, src.u64());
            POCLET_TRY(skip_body(src, h.size - 20));
            // The top four mode bits hold the POSIX file type, and 0x4000 is a directory: mode
            // 0x41ED masks to 0x4000 and sets the bit that is_folder tests.
            if ((mode & 0xF000) == 0x4000) entry.attributes |= 0x80;
            // A Windows time wins in either order: it overwrites an earlier POSIX time, and a
            // POSIX time is taken only if no information header came before it.
            if (!info_seen) entry.mtime = unix_to_filetime(seconds);
            info_seen = true;
        }
    }

    for (;;) {
        POCLET_TRY(const std::uint32_t s, src.u32());
        if (ends_blocks(s)) {
            // Puts the signature back so that parse_archive reads it again. An entry without
            // blocks leaves the loop here on its first pass.
            POCLET_TRY(src.skip(-4));
            return entry;
        }
        POCLET_CHECK(s == sig::block, EggError::corrupted_file());
        EggBlock block;
        POCLET_TRY(block.raw_method, src.u8());
        POCLET_TRY(src.u8());  // hint
        POCLET_TRY(block.uncompressed_size, src.u32());
        POCLET_TRY(block.compressed_size, src.u32());
        POCLET_TRY(block.crc32, src.u32());
        POCLET_TRY(const std::uint32_t end, src.u32());
        POCLET_CHECK(end == sig::end, EggError::corrupted_file());
        // Bytes 0 to 4 match the enum's values and can be cast. A byte of 7, say, becomes
        // `unknown`, which does not fail the parse; raw_method still holds the 7.
        block.method = block.raw_method >= 5 ? CompressionMethod::unknown
                                             : static_cast<CompressionMethod>(block.raw_method);
        // Must be taken between the block's end marker and the skip, because the stored data start
        // right here.
        block.data_offset = src.position();
        POCLET_TRY(skip_body(src, block.compressed_size));
        entry.blocks.push_back(block);
    }
}

namespace {

// Reads the archive header, then the archive-wide headers up to an end marker, then the body of
// entries, comments and dummies. An unexpected signature in either loop is corruption, since there
// is no size by which to step over it.
Result<void> parse_archive(io::SeekReader& reader, EggArchive& archive) {
    HeaderSource src(reader);
    POCLET_TRY(src.start());
    POCLET_TRY(const std::uint32_t signature, src.u32());
    POCLET_CHECK(signature == sig::archive, EggError::not_egg_file());
    POCLET_TRY(src.u16());  // version
    POCLET_TRY(archive.header_id, src.u32());
    POCLET_TRY(src.u32());  // reserved

    for (;;) {
        POCLET_TRY(const std::uint32_t s, src.u32());
        if (s == sig::end) break;
        if (s == sig::split) {
            POCLET_TRY(const ExtraHeader h, read_extra_header(src));
            POCLET_TRY(archive.prev_volume_id, src.u32());
            POCLET_TRY(archive.next_volume_id, src.u32());
            // Both volume ids are read whatever the size says, so a size below 8 skips nothing
            // more, while a size of 12 skips 4.
            POCLET_TRY(skip_body(src, h.size < 8 ? 0 : h.size - 8));
            archive.is_split = true;
        } else {
            POCLET_CHECK(s == sig::solid || s == sig::global || s == sig::skip, EggError::corrupted_file());
            POCLET_TRY(const ExtraHeader h, read_extra_header(src));
            POCLET_TRY(skip_body(src, h.size));
            if (s == sig::solid) archive.is_solid = true;
        }
    }

    for (;;) {
        POCLET_TRY(const std::uint32_t s, src.u32());
        if (s == sig::file) {
            POCLET_TRY(EggFileEntry entry, parse_file_entry(src, archive.has_encrypted));
            archive.entries.push_back(std::move(entry));
        } else if (s == sig::comment || s == sig::dummy) {
            POCLET_TRY(const ExtraHeader h, read_extra_header(src));
            POCLET_TRY(skip_body(src, h.size));
        } else {
            POCLET_CHECK(s == sig::end, EggError::corrupted_file());
            // The body may go on after an end marker; anything else after it is not ours.
            auto next = src.u32();
            if (!next) break;
            if (*next != sig::file && *next != sig::comment && *next != sig::dummy) break;
            POCLET_TRY(src.skip(-4));
        }
    }
    // Has to wait until every entry is read, because a parent may be stored after its children.
    resolve_relative_paths(archive.entries);
    return {};
}

}  // namespace

}  // namespace detail

Result<EggArchive> EggArchive::from_reader(std::unique_ptr<io::SeekReader> reader) {
    POCLET_CHECK(reader, io::Error::message(io::ErrorKind::InvalidInput, "no byte source"));
    EggArchive archive;
    POCLET_TRY(detail::parse_archive(*reader, archive));
    // Ownership moves only after parsing succeeds. On an earlier return the parameter still owns
    // the source and destroys it.
    archive.reader = std::move(reader);
    return archive;
}

Result<EggArchive> EggArchive::from_reader(MultiVolumeReader reader) {
    return from_reader(std::make_unique<MultiVolumeReader>(std::move(reader)));
}

Result<EggArchive> EggArchive::from_reader(io::File file) {
    return from_reader(std::make_unique<io::File>(std::move(file)));
}

void resolve_relative_paths(std::vector<EggFileEntry>& entries) {
    std::unordered_map<std::uint32_t, std::size_t> by_id;
    // When file ids repeat, the last entry with that id is the one children find.
    for (std::size_t i = 0; i < entries.size(); ++i) by_id[entries[i].file_id] = i;
    // New names are collected first and applied afterwards, so every prefix is a parent's name as
    // read, whatever the order. For "a", its child "b" and b's child "c", the results are "a",
    // "a/b" and "b/c". It also keeps the `parent` views below valid while they are used.
    std::vector<std::optional<std::string>> renamed(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& parent_id = entries[i].parent_id;
        if (!parent_id) continue;
        auto found = by_id.find(*parent_id);
        // An unknown parent id, or an entry naming itself, leaves the name unchanged.
        if (found == by_id.end() || found->second == i) continue;
        std::string_view parent = entries[found->second].name;
        while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
        // A parent without a name, or made of slashes alone, adds nothing; otherwise the child
        // would gain a leading '/'.
        if (parent.empty()) continue;
        renamed[i] = std::string(parent) + "/" + entries[i].name;
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (renamed[i]) entries[i].name = std::move(*renamed[i]);
}

// For 0 seconds the result is 116444736000000000. At 2 * 10^12 seconds the addition still fits but
// the multiplication does not, so the maximum is returned instead of a wrapped, much earlier time.
std::uint64_t unix_to_filetime(std::uint64_t seconds) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t since_1601;
    if (__builtin_add_overflow(seconds, std::uint64_t{11644473600}, &since_1601)) return kMax;
    std::uint64_t ticks;
    if (__builtin_mul_overflow(since_1601, std::uint64_t{10000000}, &ticks)) return kMax;
    return ticks;
}

}  // namespace egg
