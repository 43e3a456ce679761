// Opens a 7z archive (signature header, next header, encoded and encrypted
// headers) and walks its entries. Files with data take the folders'
// substreams in order, so the walk decodes each folder once, front to back,
// handing out one substream at a time and checking every stored CRC. A large
// folder is decoded on a thread of its own a few buffers ahead, so decoding
// and the callback's work (checksums, writes) overlap.
#include <algorithm>

#include "codec/decoder.hpp"
#include "codec/text.hpp"
#include "io/read_ahead.hpp"
#include "sevenz/internal.hpp"

namespace sevenz {

namespace detail {

namespace {

// Folders smaller than this decode in place: a thread would cost more than it saves.
constexpr std::uint64_t kReadAheadFrom = std::uint64_t{1} << 20;

// A source may return fewer bytes than asked for, so this goes on until `out` is full; a read of 0
// before then is an UnexpectedEof failure. An empty `out` succeeds without touching the source.
io::Result<void> read_fully_at(const Source& source, std::uint64_t offset, std::span<std::uint8_t> out) {
    while (!out.empty()) {
        POCLET_TRY(const std::size_t n, source.read_at(offset, out));
        POCLET_CHECK(n != 0, io::Error::message(io::ErrorKind::UnexpectedEof, "failed to fill whole buffer"));
        offset += n;
        out = out.subspan(n);
    }
    return {};
}

// Pack streams lie back to back, and `pack_pos` counts from the end of the signature header. With
// `pack_pos` 0 and sizes 100 and 50, the ranges start at kSignatureHeaderSize and
// kSignatureHeaderSize + 100.
std::vector<PackRange> pack_ranges(const StreamsInfo& info) {
    std::vector<PackRange> out;
    std::uint64_t at = kSignatureHeaderSize + info.pack_pos;
    for (auto size : info.pack_sizes) {
        out.push_back({at, size});
        at += size;
    }
    return out;
}

// Decodes the folders of an encoded header into the next header's bytes.
Result<std::vector<std::uint8_t>> decode_header(ArchiveData& data, const StreamsInfo& info, bool& through_aes) {
    const auto packs = pack_ranges(info);
    std::vector<std::uint8_t> out;
    for (std::size_t f = 0; f < info.folders.size(); ++f) {
        const Folder& folder = info.folders[f];
        const bool encrypted = folder_is_encrypted(folder);
        // Set before the folder is decoded and not cleared here, so an error found in a later
        // header layer still counts as lying behind AES.
        through_aes = through_aes || encrypted;
        const std::uint64_t size = folder.unpack_size();
        // The limit covers all folders together. Each finished folder adds exactly its checked
        // size to `out`, so `out.size()` stays within kMaxHeaderSize and the subtraction cannot
        // wrap.
        POCLET_CHECK(size <= kMaxHeaderSize - out.size(), Error::bad_header("the header is too large"));
        POCLET_TRY(auto reader, make_folder_reader(data.source, folder, folder_packs(info, packs, f), data.keys,
                                                   kMaxDecoderMemory));
        // Marks where this folder's bytes begin, because its CRC covers only its own output and
        // not that of the folders before it.
        const std::size_t start = out.size();
        std::size_t left = static_cast<std::size_t>(size);
        while (left > 0) {
            // Grown as data arrive, so a false size costs nothing up front.
            const std::size_t at = out.size();
            out.resize(at + std::min<std::size_t>(left, 1 << 20));
            auto n = reader->read(std::span(out).subspan(at));
            if (!n) {
                if (encrypted) return fail(Error::maybe_bad_password(n.error()));
                return fail(Error::io(n.error(), "decoding the header"));
            }
            // Cuts off what a short read left unfilled, so the next round appends right after the
            // last real byte. If 1 MiB was added and 300 bytes came, only those 300 stay.
            out.resize(at + *n);
            left -= *n;
        }
        POCLET_CHECK(!folder.crc || codec::crc32(0, std::span(out).subspan(start)) == *folder.crc,
                     crc_failed(encrypted));
    }
    return out;
}

// Header damage behind AES most likely means a wrong password.
Error behind_aes(Error e, bool through_aes) {
    // Only BadHeader is reinterpreted; other kinds, such as an I/O failure, already name their
    // cause and pass through unchanged.
    if (!through_aes || e.kind() != Error::Kind::BadHeader) return e;
    return Error::maybe_bad_password(io::Error::custom(io::ErrorKind::InvalidData, e.text()));
}

class EmptyReader final : public io::Reader {
public:
    io::Result<std::size_t> read(std::span<std::uint8_t>) override { return 0; }
};

// One substream of a folder, with its own CRC and the folder's running one.
class EntryReader final : public io::Reader {
public:
    EntryReader(io::Reader& folder, std::uint64_t size, std::uint32_t* folder_crc)
        : folder_(folder), left_(size), folder_crc_(folder_crc) {}

    // The first failure is kept and returned by every later call. walk_entry relies on this: it
    // sees a decoding failure through error() even when the callback returned something else or
    // ignored it.
    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (error_) return io::fail(*error_);
        auto n = next(buffer);
        if (!n) error_ = n.error();
        return n;
    }

    const std::optional<io::Error>& error() const { return error_; }
    std::uint32_t crc() const { return crc_; }

private:
    // One read's bytes; read() keeps its failure for every later call.
    io::Result<std::size_t> next(std::span<std::uint8_t> buffer) {
        // The end of the entry shows as 0 although the folder may go on. An empty buffer also
        // gives 0, so a caller that reads until 0 must pass a non-empty one.
        if (left_ == 0 || buffer.empty()) return 0;
        // Capped at the entry's remaining bytes, so the folder stays positioned at the next
        // substream: with 10 bytes left, a 64 KiB buffer asks for 10.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
        POCLET_TRY(const std::size_t n, folder_.read(buffer.first(want)));
        POCLET_CHECK(n != 0, folder_ends_early());
        const auto got = buffer.first(n);
        crc_ = codec::crc32(crc_, got);
        // This sum lives in walk() and carries on from one entry's reader to the next, whereas
        // `crc_` starts from 0 for each entry.
        if (folder_crc_) *folder_crc_ = codec::crc32(*folder_crc_, got);
        left_ -= n;
        return n;
    }

    io::Reader& folder_;
    std::uint64_t left_;
    // Null when the folder needs no CRC check of its own.
    std::uint32_t* folder_crc_;
    std::uint32_t crc_ = 0;
    std::optional<io::Error> error_;
};

}  // namespace

// Returns a view into `packs`, which must outlive it. If folder 0 uses one pack stream and folder
// 1 uses four, folder 1 gets the ranges at indexes 1 to 4.
std::span<const PackRange> folder_packs(const StreamsInfo& info, const std::vector<PackRange>& packs, std::size_t f) {
    return std::span(packs).subspan(info.first_pack_stream[f], info.folders[f].packed_streams.size());
}

io::Error folder_ends_early() {
    return io::Error::message(io::ErrorKind::UnexpectedEof, "a folder ends before its files");
}

// A wrong key decrypts to wrong bytes rather than to an error, so behind AES a mismatch is
// reported as a possible bad password.
Error crc_failed(bool encrypted) {
    return encrypted ? Error::maybe_bad_password(io::Error::message(io::ErrorKind::InvalidData, "CRC mismatch"))
                     : Error::checksum_verification_failed();
}

Result<void> walk_entry(const Archive::Callback& callback, const Entry& entry, io::Reader& data, bool encrypted,
                        std::size_t folder, std::uint32_t* folder_crc, std::vector<std::uint8_t>& scratch) {
    EntryReader reader(data, entry.size, folder_crc);
    auto done = callback(entry, reader);
    if (!done) {
        // A failed read of encrypted data takes precedence over whatever error the callback made
        // of it. Without a read failure the callback's own error is returned untouched.
        if (reader.error() && encrypted) return fail(Error::maybe_bad_password(*reader.error()));
        return done;
    }
    // Whatever the callback left is decoded and checked all the same.
    if (scratch.empty()) scratch.resize(64 * 1024);
    // Besides using up the rest, this brings out a read failure that the callback swallowed, since
    // the reader repeats it. Stopping early would leave the folder in the middle of this entry and
    // shift all the following ones.
    for (;;) {
        auto n = reader.read(scratch);
        if (!n) {
            if (encrypted) return fail(Error::maybe_bad_password(n.error()));
            return fail(Error::io(n.error(), "decoding folder " + std::to_string(folder)));
        }
        if (*n == 0) break;
    }
    // Valid only after the loop above, when the reader's CRC covers the whole entry. An entry
    // without a stored CRC passes.
    POCLET_CHECK(!entry.crc || reader.crc() == *entry.crc, crc_failed(encrypted));
    return {};
}

}  // namespace detail

using namespace detail;

Archive::Archive(std::unique_ptr<ArchiveData> data) : data_(std::move(data)) {}
// The moves and the destructor are defined here because the header only declares ArchiveData, and
// unique_ptr needs the complete type to delete it.
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Result<Archive> Archive::open(io::File file, std::string_view password) {
    auto size = file.size();
    if (!size) return fail(Error::io(size.error(), "reading the archive"));
    auto data = std::make_unique<ArchiveData>(std::move(file), *size, password);

    std::uint8_t start[kSignatureHeaderSize] = {};
    // A file shorter than the signature header is read only as far as it goes, and the parser gets
    // just those bytes.
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(*size, sizeof start));
    if (auto r = read_fully_at(data->source, 0, std::span(start, have)); !r)
        return fail(Error::io(r.error(), "reading the archive"));
    POCLET_TRY(const StartHeader sh, parse_signature_header(std::span(start, have)));

    if (sh.next_header_size != 0) {
        const std::uint64_t room = *size - kSignatureHeaderSize;
        // Written without adding offset and size, as that sum could wrap. The offset is tested
        // first so the subtraction stays valid: with 100 bytes of room and offset 90, size 10
        // passes and 11 is refused.
        POCLET_CHECK(sh.next_header_offset <= room && sh.next_header_size <= room - sh.next_header_offset,
                     Error::unexpected_end());
        POCLET_CHECK(sh.next_header_size <= kMaxHeaderSize, Error::bad_header("the header is too large"));
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sh.next_header_size));
        if (auto r = read_fully_at(data->source, kSignatureHeaderSize + sh.next_header_offset, bytes); !r)
            return fail(Error::io(r.error(), "reading the archive"));
        POCLET_CHECK(codec::crc32(0, bytes) == sh.next_header_crc, Error::next_header_crc_mismatch());

        bool through_aes = false;
        // Each pass either parses a plain header and leaves, or replaces `bytes` with the decoded
        // layer and looks again. The depth limit is tested after the plain case, so a plain header
        // found after exactly kMaxEncodedHeaderDepth layers is still accepted.
        for (unsigned depth = 0;; ++depth) {
            auto kind = header_kind(bytes);
            if (!kind) return fail(behind_aes(kind.error(), through_aes));
            if (*kind == HeaderKind::Plain) {
                auto header = parse_header(bytes, *size);
                if (!header) return fail(behind_aes(header.error(), through_aes));
                data->header = std::move(*header);
                break;
            }
            POCLET_CHECK(depth != kMaxEncodedHeaderDepth, Error::bad_header("headers encoded too many times over"));
            auto info = parse_encoded_header(bytes, *size);
            if (!info) return fail(behind_aes(info.error(), through_aes));
            POCLET_TRY(bytes, decode_header(*data, *info, through_aes));
        }
    }

    // Worked out once per open; both vectors are indexed by pack stream or folder number in walk()
    // and is_encrypted().
    const StreamsInfo& streams = data->header.streams;
    data->packs = pack_ranges(streams);
    for (const auto& folder : streams.folders) data->encrypted.push_back(folder_is_encrypted(folder));
    return Archive(std::move(data));
}

const std::vector<Entry>& Archive::entries() const { return data_->header.entries; }

bool Archive::is_encrypted(std::size_t index) const {
    const auto& entries = data_->header.entries;
    if (index >= entries.size() || !entries[index].folder) return false;
    return data_->encrypted[*entries[index].folder];
}

Result<void> Archive::walk(const Callback& callback, unsigned threads) {
    const StreamsInfo& streams = data_->header.streams;
    const std::vector<Entry>& entries = data_->header.entries;
    // Empty at first, so it differs from every folder number and the first entry with data builds
    // a reader.
    std::optional<std::size_t> current;
    std::unique_ptr<io::Reader> folder;
    std::size_t left_in_folder = 0;
    bool check_folder = false;
    std::uint32_t folder_running = 0;
    std::vector<std::uint8_t> scratch;

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        // Leaves the folder state alone, so such entries may stand between two substreams of the
        // same folder.
        if (!entry.has_stream) {
            EmptyReader empty;
            POCLET_TRY(callback(entry, empty));
            continue;
        }
        const std::size_t f = *entry.folder;
        const bool encrypted = data_->encrypted[f];
        // A folder's entries must follow each other, apart from entries without data: a new reader
        // starts at the folder's first byte.
        if (current != f) {
            // Built even when the sections go their own way: it refuses the
            // coders it cannot run, with the errors the walk in order gives.
            POCLET_TRY(folder, make_folder_reader(data_->source, streams.folders[f],
                                                  folder_packs(streams, data_->packs, f), data_->keys,
                                                  kMaxDecoderMemory));
            current = f;
            left_in_folder = streams.substreams[f];
            // A single substream's CRC is the folder's; several need both.
            check_folder = streams.folders[f].crc.has_value() && left_in_folder > 1;
            folder_running = 0;
            if (threads > 1) {
                // Finds the folder's last entry by stepping over those without data. With three
                // substreams, `i` at 3 and entry 4 empty, the data are in 3, 5 and 6, so `last` is
                // 6.
                std::size_t last = i;
                for (std::size_t with_data = 1; with_data < left_in_folder; ++with_data)
                    while (!entries[++last].has_stream) {
                    }
                // An empty result means the folder was not taken, and the walk in order below
                // handles it. Otherwise everything from `i` to `last` counts as handed out,
                // including the entries without data in between.
                if (auto walked = walk_sections(*data_, f, i, last, callback, threads)) {
                    POCLET_TRY(*walked);
                    i = last;
                    continue;
                }
            }
            if (streams.folders[f].unpack_size() >= kReadAheadFrom)
                folder = std::make_unique<io::ReadAhead>(std::move(folder));
        }

        POCLET_TRY(walk_entry(callback, entry, *folder, encrypted, f, check_folder ? &folder_running : nullptr, scratch));
        --left_in_folder;
        // The running CRC covers the whole folder only once the last substream has been drained,
        // so the comparison waits until the count reaches 0.
        POCLET_CHECK(left_in_folder != 0 || !check_folder || folder_running == *streams.folders[f].crc,
                     crc_failed(encrypted));
    }
    return {};
}

}  // namespace sevenz
