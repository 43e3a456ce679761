// WinZip AES-256 ZIP writing: a fresh 16-byte salt per entry from the
// system's secure random source, the data Deflate-compressed, then encrypted
// and authenticated as the AES layer (aes.hpp) lays down. Sealing an entry's
// data is apart from laying out the archive, so entries can be sealed on
// several threads. Output is gathered in one buffer so that small headers
// cost no system call and a local header still in the buffer is patched in
// memory.
#include "zip/writer.hpp"

#include "codec/cipher.hpp"
#include "zip/aes.hpp"

#include "io/try.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace zipfmt {
namespace {

// Builds an encrypted archive in two layers. A Sealer turns one entry's plain or already deflated
// bytes into salt, verifier, ciphertext and authentication code, handed out through take(); a
// ZipWriter puts headers around those bytes, patches the sizes once they are known and writes the
// central directory at the end. Calls run start_file, write, finish_file for data sealed here, or
// start_sealed, write_sealed, finish_sealed for data sealed elsewhere, and then finish. Without
// finish the output has no directory.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kAesExtraId = 0x9901;

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kMethodAes = 99;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
// Tells readers that the name is UTF-8, so names with non-ASCII bytes must be passed in as UTF-8.
constexpr std::uint16_t kFlagUtf8 = 0x0800;
// Unix host, format version 6.3.
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 63;
constexpr std::uint16_t kVersionFolder = 20;
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kVersionAes = 51;
// 1980-01-01 00:00:00.
constexpr std::uint16_t kDosDate = 0x0021;
// Local and central headers both use this fixed stamp, so no entry carries its file's own time.
constexpr std::uint16_t kDosTime = 0;
// Unix modes go in the upper half of the external attributes: 0100644 is 0x81A4 and is stored as
// 0x81A40000. The Unix host in kVersionMadeBy makes readers look there.
constexpr std::uint32_t kFileMode = 0100644;
constexpr std::uint32_t kFolderMode = 040755;

constexpr int kStrength = 3;  // AES-256
constexpr std::size_t kSaltSize = aes_salt_size(kStrength);
// Both the largest 32-bit value and the Zip64 marker: a size or offset field holding it sends
// readers to the 64-bit value.
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
constexpr std::size_t kFlushAt = 256 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

ZipError other(std::string_view what) {
    return ZipError::from_io(io::Error::message(io::ErrorKind::Other, what));
}

// What the writer refuses of what it is given.
io::Error name_too_long() { return io::Error::message(io::ErrorKind::InvalidInput, "entry name too long"); }
io::Error not_large() { return io::Error::message(io::ErrorKind::InvalidInput, "large file option has not been set"); }
io::Error none_started() { return io::Error::message(io::ErrorKind::InvalidInput, "no file entry started"); }

// Gathers header fields in little-endian order, whatever the machine's own: u16(0x1234) appends 34
// then 12.
class Bytes {
public:
    void u16(std::uint16_t v) { b_.push_back(v & 0xFF); b_.push_back(v >> 8); }
    void u32(std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
    void u64(std::uint64_t v) { u32(v & 0xFFFFFFFF); u32(v >> 32); }
    void raw(std::string_view s) { b_.insert(b_.end(), s.begin(), s.end()); }
    std::span<const std::uint8_t> span() const { return b_; }
    std::size_t size() const { return b_.size(); }

private:
    std::vector<std::uint8_t> b_;
};

bool has_non_ascii(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// What the central directory repeats about an entry. It is kept in memory until finish(), because
// the directory follows all the data.
struct CentralRecord {
    std::string name;
    std::uint16_t version_needed = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    std::uint64_t offset = 0;
    std::uint32_t external = 0;
    bool aes = false;
    bool large = false;
};

// Takes 11 bytes: id and length (4), then the 7 bytes of version, vendor, strength and real
// method. Both headers add that 11 to their extra length by hand, so a change here must be made
// there too.
void aes_extra(Bytes& b) {
    b.u16(kAesExtraId);
    b.u16(7);
    b.u16(2);  // AE-2: no CRC-32 is stored
    b.raw("AE");
    // Must agree with kStrength, since readers choose the key and salt sizes by this byte.
    b.raw(std::string_view("\x03", 1));  // strength 3: AES-256
    // The header's method field says 99 for AES; the compression underneath is named only here.
    b.u16(kMethodDeflate);
}

// A local header up to its CRC-32: what folders and files write alike.
Bytes local_header_start(const CentralRecord& rec) {
    Bytes h;
    h.u32(kLocalSignature);
    h.u16(rec.version_needed);
    h.u16(rec.flags);
    h.u16(rec.method);
    h.u16(kDosTime);
    h.u16(kDosDate);
    return h;
}

}  // namespace

// Sealer ----------------------------------------------------------------

struct Sealer::Impl {
    // zlib's state points back at this struct, so it must not change address; Impl stays on the
    // heap and moving a Sealer moves only the pointer.
    z_stream z{};
    // Set once deflateInit2 succeeds, so the destructor never ends a stream that was not begun.
    bool z_ready = false;
    std::optional<codec::AesCtr> aes;
    codec::HmacSha1 hmac;
    // Finished bytes waiting for take().
    std::vector<std::uint8_t> made;
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kChunk);
    std::uint64_t uncompressed = 0;
    std::uint64_t compressed = 0;

    ~Impl() {
        if (z_ready) deflateEnd(&z);
    }

    // Encrypts and authenticates compressed bytes in place, then keeps them.
    io::Result<void> seal(std::uint8_t* data, std::size_t n) {
        // Encryption comes first because the HMAC is over the ciphertext. Both keep running state,
        // so bytes must arrive in their order in the entry.
        aes->apply({data, n});
        if (!hmac.update({data, n}))
            return io::fail(io::Error::message(io::ErrorKind::Other, "AES encryption failed"));
        compressed += n;
        made.insert(made.end(), data, data + n);
        return {};
    }

    // Runs deflate until it has taken all input, or with Z_FINISH until the stream is closed,
    // sealing each full or partial chunk of output.
    io::Result<void> deflate_some(int flush_mode) {
        while (true) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            int rc = deflate(&z, flush_mode);
            // Other codes need no failure here: a call that finds nothing left to do returns
            // Z_BUF_ERROR, and the checks below end the loop.
            if (rc == Z_STREAM_ERROR) return io::fail(io::Error::message(io::ErrorKind::Other, "deflate failed"));
            std::size_t produced = out.size() - z.avail_out;
            if (produced > 0) POCLET_TRY(seal(out.data(), produced));
            if (flush_mode == Z_FINISH) {
                // The tail may need several output chunks; only Z_STREAM_END says the last one is
                // out.
                if (rc == Z_STREAM_END) return {};
            } else if (z.avail_in == 0 && z.avail_out != 0) {
                // A full output buffer may mean zlib holds more, so the loop goes round again even
                // when the input is used up.
                return {};
            }
        }
    }
};

Sealer::Sealer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Sealer::Sealer(Sealer&&) noexcept = default;
Sealer& Sealer::operator=(Sealer&&) noexcept = default;
// Defaulted here rather than in the class because unique_ptr needs the complete Impl to destroy
// it.
Sealer::~Sealer() = default;

Result<Sealer> Sealer::create(std::string_view password) {
    auto impl = std::make_unique<Impl>();
    std::array<std::uint8_t, kSaltSize> salt;
    POCLET_TRY(io::sys::random(salt));
    const codec::CtrKeys keys = codec::derive_ctr_keys(password, salt, aes_key_size(kStrength));
    impl->aes.emplace(keys.cipher);
    if (!impl->hmac.init(keys.mac)) return fail(other("AES encryption failed"));
    // Negative window bits give raw Deflate without zlib's header and trailer, as ZIP requires.
    if (deflateInit2(&impl->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail(ZipError::from_io(io::Error::kind(io::ErrorKind::OutOfMemory)));
    impl->z_ready = true;
    impl->made.insert(impl->made.end(), salt.begin(), salt.end());
    impl->made.insert(impl->made.end(), keys.verifier.begin(), keys.verifier.end());
    // Salt and verifier count as compressed data: 16 + 2 bytes now and 10 more in finish(), so
    // each entry grows by 28.
    impl->compressed = kSaltSize + kAesVerifierSize;
    return Sealer(std::move(impl));
}

// May take less than it is given: of a 3 GiB span it consumes 1 GiB and returns that, so callers
// must loop.
io::Result<std::size_t> Sealer::write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    // zlib counts input in 32 bits; a chunk never comes near that.
    std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    // zlib declares its input pointer non-const but does not write through it.
    impl_->z.next_in = const_cast<Bytef*>(bytes.data());
    impl_->z.avail_in = static_cast<uInt>(n);
    POCLET_TRY(impl_->deflate_some(Z_NO_FLUSH));
    impl_->uncompressed += n;
    return n;
}

// For data that were deflated elsewhere. They are encrypted in place, so the caller's buffer holds
// ciphertext afterwards, and uncompressed() does not count them; the caller must give
// finish_sealed the plain size.
Result<void> Sealer::seal(std::span<std::uint8_t> deflated) {
    if (deflated.empty()) return {};
    POCLET_TRY(impl_->seal(deflated.data(), deflated.size()));
    return {};
}

// Pass true after seal(): the data already end their own Deflate stream, and closing zlib's unused
// one would append a second. Nothing may be sealed after this, as the code covers all that came
// before.
Result<void> Sealer::finish(bool deflated_elsewhere) {
    if (!deflated_elsewhere) {
        impl_->z.next_in = nullptr;
        impl_->z.avail_in = 0;
        POCLET_TRY(impl_->deflate_some(Z_FINISH));
    }
    std::array<std::uint8_t, 20> mac;
    if (!impl_->hmac.final(mac)) return fail(other("AES encryption failed"));
    impl_->made.insert(impl_->made.end(), mac.begin(), mac.begin() + kAesMacSize);
    impl_->compressed += kAesMacSize;
    return {};
}

// Leaves an empty buffer behind, so repeated calls give consecutive pieces. The first piece begins
// with the salt and verifier.
std::vector<std::uint8_t> Sealer::take() { return std::exchange(impl_->made, {}); }
std::uint64_t Sealer::uncompressed() const { return impl_->uncompressed; }
std::uint64_t Sealer::compressed() const { return impl_->compressed; }

// ZipWriter -------------------------------------------------------------

struct ZipWriter::Impl {
    io::File& file;
    std::string password;
    std::vector<std::uint8_t> pending;
    std::uint64_t pending_start = 0;  // file position of pending[0]
    std::vector<CentralRecord> entries;
    std::optional<CentralRecord> current;  // the started file entry
    std::optional<Sealer> sealer;          // its data, for start_file

    Impl(io::File& f, std::string pw, std::uint64_t start) : file(f), password(std::move(pw)), pending_start(start) {}

    // Where the next emitted byte will lie in the file, counting what is still in memory.
    std::uint64_t position() const { return pending_start + pending.size(); }

    io::Result<void> flush() {
        if (pending.empty()) return {};
        io::File& f = file;
        POCLET_TRY(io::write_all(f, pending));
        // Moves forward together with the clear, so position() gives the same answer before and
        // after a flush.
        pending_start += pending.size();
        pending.clear();
        return {};
    }

    io::Result<void> emit(std::span<const std::uint8_t> bytes) {
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        if (pending.size() >= kFlushAt) return flush();
        return {};
    }

    // Overwrites bytes emitted earlier without changing the length of the output.
    io::Result<void> patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        // The header has not left the buffer: with pending_start 1000 and offset 1018, the bytes
        // at pending[18] are replaced.
        if (offset >= pending_start) {
            std::memcpy(pending.data() + (offset - pending_start), bytes.data(), bytes.size());
            return {};
        }
        // A range that begins in the file and ends in the buffer is flushed first, so that one
        // positional write covers it.
        if (offset + bytes.size() > pending_start) POCLET_TRY(flush());
        // A positional write leaves the file offset alone, so the next flush still appends at the
        // end.
        return io::sys::pwrite_all(file.fd(), bytes, offset);
    }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(io::File& file, std::string password) {
    // Writing starts at the file's current position, and recorded offsets count from the file's
    // beginning, not from there.
    POCLET_TRY(const std::uint64_t start, file.seek(io::Whence::Current, 0));
    return ZipWriter(std::make_unique<Impl>(file, std::move(password), start));
}

Result<void> ZipWriter::add_folder(std::string name) {
    if (impl_->current) POCLET_TRY(finish_file());
    // The trailing slash is what marks a folder: "docs" becomes "docs/", while "docs/" and a name
    // ending in a backslash stay as they are.
    if (name.empty() || (name.back() != '/' && name.back() != '\\')) name += '/';
    // Checked after the slash is added: a 65535-byte name without one becomes 65536 and no longer
    // fits the 16-bit length.
    POCLET_CHECK(name.size() <= 0xFFFF, name_too_long());

    CentralRecord rec;
    rec.name = std::move(name);
    rec.offset = impl_->position();
    rec.version_needed = rec.offset >= kMax32 ? kVersionZip64 : kVersionFolder;
    rec.flags = has_non_ascii(rec.name) ? kFlagUtf8 : 0;
    rec.method = kMethodStored;
    rec.external = kFolderMode << 16;

    Bytes h = local_header_start(rec);
    h.u32(0);  // CRC-32 of no data
    h.u32(0);
    h.u32(0);
    h.u16(static_cast<std::uint16_t>(rec.name.size()));
    h.u16(0);
    h.raw(rec.name);
    POCLET_TRY(impl_->emit(h.span()));
    impl_->entries.push_back(std::move(rec));
    return {};
}

Result<void> ZipWriter::start_sealed(std::string name, bool large_file) {
    if (impl_->current) POCLET_TRY(finish_file());
    POCLET_CHECK(name.size() <= 0xFFFF, name_too_long());

    CentralRecord rec;
    rec.name = std::move(name);
    rec.offset = impl_->position();
    rec.version_needed = kVersionAes;
    rec.flags = kFlagEncrypted | (has_non_ascii(rec.name) ? kFlagUtf8 : 0);
    rec.method = kMethodAes;
    rec.external = kFileMode << 16;
    rec.aes = true;
    rec.large = large_file;

    Bytes h = local_header_start(rec);
    h.u32(0);  // AE-2 stores no CRC-32
    // Placeholders until finish_sealed. With large_file they stay at the marker and only the Zip64
    // field is patched.
    h.u32(large_file ? kMax32 : 0);
    h.u32(large_file ? kMax32 : 0);
    h.u16(static_cast<std::uint16_t>(rec.name.size()));
    // The Zip64 field is 4 + 16 = 20 bytes and the AES field 11, so 31 for a large file. The
    // choice is made here because the header cannot grow once data follow it.
    h.u16(static_cast<std::uint16_t>((large_file ? 20 : 0) + 11));
    h.raw(rec.name);
    if (large_file) {
        h.u16(kZip64ExtraId);
        h.u16(16);
        h.u64(0);
        h.u64(0);
    }
    aes_extra(h);
    POCLET_TRY(impl_->emit(h.span()));
    impl_->current = std::move(rec);
    return {};
}

io::Result<void> ZipWriter::write_sealed(std::span<const std::uint8_t> bytes) {
    POCLET_CHECK(impl_->current, none_started());
    // Counts salt, verifier and authentication code too, as the compressed size of an AES entry
    // includes them.
    impl_->current->compressed += bytes.size();
    return impl_->emit(bytes);
}

Result<void> ZipWriter::finish_sealed(std::uint64_t uncompressed) {
    if (!impl_->current) return {};
    CentralRecord& rec = *impl_->current;
    rec.uncompressed = uncompressed;
    // The compressed size needs its own check: data that do not shrink can pass the limit here
    // though their plain size was accepted by write().
    POCLET_CHECK(rec.large || (rec.compressed <= kMax32 && rec.uncompressed <= kMax32), not_large());

    if (rec.large) {
        Bytes sizes;
        sizes.u64(rec.uncompressed);
        sizes.u64(rec.compressed);
        // Past the 30 fixed header bytes, the name, and the field's id and length. For offset 0
        // and "a.txt" that is byte 39.
        POCLET_TRY(impl_->patch(rec.offset + 30 + rec.name.size() + 4, sizes.span()));
    } else {
        Bytes sizes;
        // Compressed comes first here, whereas the Zip64 field above puts uncompressed first; the
        // format orders them differently.
        sizes.u32(static_cast<std::uint32_t>(rec.compressed));
        sizes.u32(static_cast<std::uint32_t>(rec.uncompressed));
        // The sizes follow signature (4), five 16-bit fields (10) and CRC-32 (4), hence 18.
        POCLET_TRY(impl_->patch(rec.offset + 18, sizes.span()));
    }
    impl_->entries.push_back(std::move(rec));
    impl_->current.reset();
    impl_->sealer.reset();
    return {};
}

Result<void> ZipWriter::start_file(std::string name, bool large_file) {
    if (impl_->current) POCLET_TRY(finish_file());
    // Made before the header is emitted, so a failure of the random source or of zlib leaves no
    // stray header in the output.
    POCLET_TRY(Sealer sealer, Sealer::create(impl_->password));
    POCLET_TRY(start_sealed(std::move(name), large_file));
    impl_->sealer = std::move(sealer);
    POCLET_TRY(write_sealed(impl_->sealer->take()));
    return {};
}

io::Result<std::size_t> ZipWriter::write(std::span<const std::uint8_t> bytes) {
    POCLET_CHECK(impl_->sealer, none_started());
    if (bytes.empty()) return 0;
    // Tested before any byte is consumed, so a refused call adds nothing to the entry.
    POCLET_CHECK(impl_->current->large || impl_->sealer->uncompressed() + bytes.size() <= kMax32, not_large());
    POCLET_TRY(std::size_t n, impl_->sealer->write(bytes));
    POCLET_TRY(write_sealed(impl_->sealer->take()));
    return n;
}

Result<void> ZipWriter::finish_file() {
    if (!impl_->sealer) return {};
    POCLET_TRY(impl_->sealer->finish());
    POCLET_TRY(write_sealed(impl_->sealer->take()));
    // The size is passed by value, so finish_sealed can drop the sealer that supplied it.
    return finish_sealed(impl_->sealer->uncompressed());
}

// Forgets the entry without a directory record. Bytes already emitted stay in the output and later
// entries follow them.
void ZipWriter::abandon_file() {
    impl_->current.reset();
    impl_->sealer.reset();
}

Result<void> ZipWriter::finish() {
    if (impl_->sealer) POCLET_TRY(finish_file());

    const std::uint64_t cd_start = impl_->position();
    for (const CentralRecord& rec : impl_->entries) {
        // A large entry keeps 64-bit sizes even when it turned out small, matching its local
        // header.
        const bool big_sizes = rec.large || rec.uncompressed >= kMax32 || rec.compressed >= kMax32;
        const bool big_offset = rec.offset >= kMax32;
        Bytes zip64;
        if (big_sizes) {
            zip64.u64(rec.uncompressed);
            zip64.u64(rec.compressed);
        }
        // Holds only the fields marked in the header below, in this fixed order. A folder beyond 4
        // GiB has just the offset, 8 bytes.
        if (big_offset) zip64.u64(rec.offset);
        std::uint16_t version = rec.version_needed;
        // Raises 20 to 45 but leaves the 51 of AES entries alone.
        if (zip64.size() > 0) version = std::max(version, kVersionZip64);

        Bytes h;
        h.u32(kCentralSignature);
        h.u16(kVersionMadeBy);
        h.u16(version);
        h.u16(rec.flags);
        h.u16(rec.method);
        h.u16(kDosTime);
        h.u16(kDosDate);
        h.u32(0);  // CRC-32: none for AE-2, and folders hold no data
        h.u32(big_sizes ? kMax32 : static_cast<std::uint32_t>(rec.compressed));
        h.u32(big_sizes ? kMax32 : static_cast<std::uint32_t>(rec.uncompressed));
        h.u16(static_cast<std::uint16_t>(rec.name.size()));
        h.u16(static_cast<std::uint16_t>((zip64.size() ? 4 + zip64.size() : 0) + (rec.aes ? 11 : 0)));
        h.u16(0);  // comment
        h.u16(0);  // disk
        h.u16(0);  // internal attributes
        h.u32(rec.external);
        h.u32(big_offset ? kMax32 : static_cast<std::uint32_t>(rec.offset));
        h.raw(rec.name);
        if (zip64.size()) {
            h.u16(kZip64ExtraId);
            h.u16(static_cast<std::uint16_t>(zip64.size()));
            h.raw(std::string_view(reinterpret_cast<const char*>(zip64.span().data()), zip64.size()));
        }
        if (rec.aes) aes_extra(h);
        POCLET_TRY(impl_->emit(h.span()));
    }
    const std::uint64_t cd_end = impl_->position();
    const std::uint64_t cd_size = cd_end - cd_start;
    const std::uint64_t count = impl_->entries.size();

    Bytes end;
    const bool zip64 = count >= 0xFFFF || cd_size >= kMax32 || cd_start >= kMax32;
    if (zip64) {
        end.u32(kZip64EndSignature);
        // Length of the rest of this record: 2 + 2 + 4 + 4 + 4 × 8 = 44, without the signature and
        // this field.
        end.u64(44);
        end.u16(kVersionMadeBy);
        end.u16(kVersionZip64);
        end.u32(0);
        end.u32(0);
        end.u64(count);
        end.u64(count);
        end.u64(cd_size);
        end.u64(cd_start);
        end.u32(kZip64LocatorSignature);
        end.u32(0);
        // The Zip64 end record is emitted right behind the directory, so it begins at cd_end.
        end.u64(cd_end);
        end.u32(1);
    }
    end.u32(kEndSignature);
    end.u16(0);
    end.u16(0);
    // Limits are capped one by one; a field that still fits keeps its real value even when the
    // Zip64 record is present.
    end.u16(count >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(count));
    end.u16(count >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(count));
    end.u32(cd_size >= kMax32 ? kMax32 : static_cast<std::uint32_t>(cd_size));
    end.u32(cd_start >= kMax32 ? kMax32 : static_cast<std::uint32_t>(cd_start));
    end.u16(0);
    POCLET_TRY(impl_->emit(end.span()));
    // Small archives may still lie wholly in the buffer, so this is what brings the last bytes to
    // the file.
    POCLET_TRY(impl_->flush());
    return {};
}

}  // namespace zipfmt
