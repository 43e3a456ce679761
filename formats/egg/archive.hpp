// The EGG archive structure: EggArchive::from_reader walks the headers of a
// seekable byte source (one file, or a volume set joined by
// MultiVolumeReader) and returns its entries with their blocks located but
// not read. Listing therefore reads headers only; extraction seeks to each
// block's data_offset through `reader`.
//
// Opening, as the engine does it:
//   auto set = egg::MultiVolumeReader::try_open(path);      // egg/volume.hpp
//   if (!set) -> set.error()
//   auto archive = *set ? EggArchive::from_reader(std::move(**set))
//                       : EggArchive::from_reader(io::File::open_read(path) ...);
// Extracting: extract_archive (egg/extract.hpp) does the whole job; per
// entry it runs setup_decryptor, then verify_hmac when that returns an
// HmacCheck (egg/crypto.hpp), then for each block seeks `reader` to
// data_offset and decodes compressed_size stored bytes through the
// decryptor (egg/decompress/decoders.hpp). One polymorphic `reader` serves
// both single files and volume sets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "egg/error.hpp"
#include "io/io.hpp"

namespace egg {

class MultiVolumeReader;

// Block compression; every stored byte of 5 or more is `unknown`, and the
// stored byte is kept beside it in EggBlock::raw_method.
enum class CompressionMethod : std::uint8_t { store = 0, deflate = 1, bzip2 = 2, azo = 3, lzma = 4, unknown = 5 };

// Encryption by its own numbering; the stored bytes are 0, 1, 2, 5 and 6.
enum class EncryptionMethod : std::uint8_t { zip_crypto = 0, aes128 = 1, aes256 = 2, lea128 = 3, lea256 = 4 };

struct EggBlock {
    std::uint64_t data_offset = 0;  // position of the stored data in the archive's byte source
    std::uint32_t uncompressed_size = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t crc32 = 0;        // CRC-32 of the uncompressed data
    CompressionMethod method = CompressionMethod::store;
    std::uint8_t raw_method = 0;

    bool operator==(const EggBlock&) const = default;
};

struct EncryptionInfo {
    EncryptionMethod method = EncryptionMethod::zip_crypto;
    std::uint8_t raw_method = 0;
    std::vector<std::uint8_t> data;  // the method data: ZipCrypto header and CRC, or salt, verifier, code

    bool operator==(const EncryptionInfo&) const = default;
};

struct EggFileEntry {
    std::string name;  // decoded, cleaned, '/'-separated, one parent prefix added; empty without a name header
    std::uint32_t file_id = 0;
    std::uint64_t file_length = 0;  // the size the engine lists
    std::uint8_t attributes = 0;    // bit 0x80 marks a folder
    std::optional<std::uint64_t> mtime;  // Windows FILETIME (100 ns since 1601-01-01 UTC)
    std::optional<std::uint32_t> parent_id;
    std::optional<EncryptionInfo> encryption;
    std::vector<EggBlock> blocks;  // in stored order

    bool is_folder() const { return (attributes & 0x80) != 0; }
    bool operator==(const EggFileEntry&) const = default;
};

struct EggArchive {
    // The byte source, kept for extraction; its position after parsing is unspecified.
    std::unique_ptr<io::SeekReader> reader;
    std::vector<EggFileEntry> entries;  // archive order
    bool is_split = false;
    std::uint32_t prev_volume_id = 0;  // from the last split header read
    std::uint32_t next_volume_id = 0;
    std::uint32_t header_id = 0;
    bool has_encrypted = false;  // some entry has an encryption header
    bool is_solid = false;       // all blocks of all entries are one compressed stream

    // Parses a whole archive; on failure the source is released (closed).
    static Result<EggArchive> from_reader(std::unique_ptr<io::SeekReader> reader);
    static Result<EggArchive> from_reader(MultiVolumeReader reader);
    static Result<EggArchive> from_reader(io::File file);
};

// Prefixes each entry that names a parent by that parent's name (as read,
// so one level only), e.g. "dir/" + "x" gives "dir/x".
void resolve_relative_paths(std::vector<EggFileEntry>& entries);

// (seconds + 11644473600) * 10^7, each step saturating at 2^64 - 1.
std::uint64_t unix_to_filetime(std::uint64_t seconds);

}  // namespace egg
