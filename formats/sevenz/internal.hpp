// The 7z reader's internal records and seams, shared by its sources and its
// tests: the parsed header, the folder (coder graph) model, the coder chain
// builder and the checks every number from a header passes through.
#pragma once

#ifndef POCLET_SEVENZ_INTERNAL
#error "sevenz/internal.hpp is internal to the 7z reader; outside it, include sevenz/archive.hpp"
#endif

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/io.hpp"
#include "sevenz/archive.hpp"
#include "io/try.hpp"
#include "sevenz/error.hpp"

namespace sevenz::detail {

// Limits on counts from a header, beyond what the header's own length allows.
inline constexpr std::size_t kMaxCodersPerFolder = 32;
inline constexpr std::size_t kMaxStreamsPerCoder = 32;
inline constexpr std::size_t kMaxHeaderSize = std::size_t{64} << 20;
// Files, folders and streams per archive: keeps the records of a hostile
// header (decoded from a small file) within a few hundred megabytes.
inline constexpr std::size_t kMaxItems = std::size_t{1} << 22;
inline constexpr unsigned kMaxEncodedHeaderDepth = 4;
inline constexpr unsigned kMaxAesCyclesPower = 24;
// Sizes stay below 2^62 so that sums of a few of them cannot overflow.
inline constexpr std::uint64_t kMaxSize = std::uint64_t{1} << 62;

struct Coder {
    std::vector<std::uint8_t> method;
    std::size_t num_in = 1;   // packed side
    std::size_t num_out = 1;  // decoded side
    std::vector<std::uint8_t> props;
};

// Coder input in_index is fed by coder output out_index (folder-wide numbering).
struct Bond {
    std::size_t in_index = 0;
    std::size_t out_index = 0;
};

struct Folder {
    std::vector<Coder> coders;
    std::vector<Bond> bonds;
    std::vector<std::size_t> packed_streams;  // coder inputs fed from pack streams, in order
    std::vector<std::uint64_t> unpack_sizes;  // one per coder output
    std::optional<std::uint32_t> crc;
    std::size_t main_out = 0;  // the output no bond consumes

    std::size_t num_in_total() const;
    std::size_t num_out_total() const;
    std::uint64_t unpack_size() const { return unpack_sizes.at(main_out); }
};

struct StreamsInfo {
    std::uint64_t pack_pos = 0;
    std::vector<std::uint64_t> pack_sizes;
    std::vector<Folder> folders;
    std::vector<std::size_t> first_pack_stream;  // per folder
    std::vector<std::size_t> substreams;         // per folder
    std::vector<std::uint64_t> substream_sizes;  // all folders, in order
    std::vector<std::optional<std::uint32_t>> substream_crcs;
};

struct Header {
    StreamsInfo streams;
    std::vector<Entry> entries;
};

struct StartHeader {
    std::uint64_t next_header_offset = 0;
    std::uint64_t next_header_size = 0;
    std::uint32_t next_header_crc = 0;
};

inline constexpr std::size_t kSignatureHeaderSize = 32;

// The 32-byte signature header: signature, version, start header and its CRC.
Result<StartHeader> parse_signature_header(std::span<const std::uint8_t> bytes);

// What the first byte of a next header announces.
enum class HeaderKind { Plain, Encoded };
Result<HeaderKind> header_kind(std::span<const std::uint8_t> bytes);
// A plain header (starting with kHeader), checked against the file size.
Result<Header> parse_header(std::span<const std::uint8_t> bytes, std::uint64_t file_size);
// The streams info of an encoded header (starting with kEncodedHeader).
Result<StreamsInfo> parse_encoded_header(std::span<const std::uint8_t> bytes, std::uint64_t file_size);

// Random access to the archive file, shared by the pack stream readers.
class Source {
public:
    Source(io::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
    std::uint64_t size() const { return size_; }
    io::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

private:
    io::File file_;
    std::uint64_t size_;
};

// AES keys by (salt, cycles), so that a password is stretched once per archive.
class KeyCache {
public:
    explicit KeyCache(std::string_view password);
    bool has_password() const { return !utf16_.empty(); }
    // The 32-byte key; cycles_power is at most kMaxAesCyclesPower.
    const std::vector<std::uint8_t>& key(std::span<const std::uint8_t> salt, unsigned cycles_power);

private:
    std::vector<std::uint8_t> utf16_;
    std::map<std::pair<std::vector<std::uint8_t>, unsigned>, std::vector<std::uint8_t>> keys_;
};

struct PackRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// A folder's decoder chain, reading its pack streams from the source and
// yielding exactly the folder's unpack size. Fails at construction for coders
// it cannot run (unknown, over the memory limit, AES without a password).
Result<std::unique_ptr<io::Reader>> make_folder_reader(const Source& source, const Folder& folder,
                                                       std::span<const PackRange> packs,
                                                       KeyCache& keys, std::uint64_t memory_limit);

bool folder_is_encrypted(const Folder& folder);

// An open archive: its file, keys and headers.
struct ArchiveData {
    ArchiveData(io::File file, std::uint64_t size, std::string_view password)
        : source(std::move(file), size), keys(password) {}

    Source source;
    KeyCache keys;
    Header header;
    std::vector<PackRange> packs;
    std::vector<bool> encrypted;  // per folder
};

// A stretch of a folder's LZMA2 data that starts with a dictionary reset:
// decoded on its own it gives the folder's bytes [offset, offset + size).
// Offsets into the data count from the folder's pack stream.
struct Section {
    std::uint64_t packed_offset = 0;
    std::uint64_t packed_size = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The sections of a folder that is one LZMA2 coder over one pack stream,
// read from its chunk headers; empty for any other folder, or when the
// headers do not add up (its decoder then finds what is wrong).
std::vector<Section> folder_sections(const Source& source, const Folder& folder, std::span<const PackRange> packs);
// The window one section's decoder allocates.
std::uint64_t section_window(const Folder& folder, const Section& section);
// Decodes sections[first], sections[first + 1], ... one after the other,
// each with a decoder of its own, as the folder's single decoder would,
// from sections[first].offset up to the folder's byte `end`.
std::unique_ptr<io::Reader> make_sections_reader(const Source& source, const Folder& folder,
                                                 std::span<const PackRange> packs, std::span<const Section> sections,
                                                 std::size_t first, std::uint64_t end);

// The pack streams of folder f.
std::span<const PackRange> folder_packs(const StreamsInfo& info, const std::vector<PackRange>& packs, std::size_t f);
// A stored CRC that the data do not match.
Error crc_failed(bool encrypted);
// A folder's data that end before the files that it holds do.
io::Error folder_ends_early();

// One entry with data, as the walk hands it out: the callback, then what it
// left decoded, then the entry's CRC checked. folder_crc, when given, runs on
// over the entry's bytes. `folder` is the folder's index, for error texts.
Result<void> walk_entry(const Archive::Callback& callback, const Entry& entry, io::Reader& data, bool encrypted,
                        std::size_t folder, std::uint32_t* folder_crc, std::vector<std::uint8_t>& scratch);

// Walks entries [first, last] (folder `folder`'s entries with data and the
// entries without data among them) on up to `threads` threads, a section's
// entries on one thread, when the folder's data split into sections worth
// it; none when they do not (the caller walks them in order). The failure is
// the one the walk in order would have met first.
std::optional<Result<void>> walk_sections(const ArchiveData& data, std::size_t folder, std::size_t first,
                                          std::size_t last, const Archive::Callback& callback, unsigned threads);
// A display name for a coder's method id ("LZMA2", "BCJ2", or hex digits).
std::string method_name(std::span<const std::uint8_t> id);


}  // namespace sevenz::detail
