// An opened ALZ archive: its joined volumes and the entries of its local
// header records. Opening reads every header record up to the central part
// and skips the stored data; extraction (extract.hpp) reads it later.
#pragma once

#include "alz/error.hpp"
#include "alz/multivolume.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace alz {

struct AlzFileEntry {
    std::string name;  // decoded, separators as stored
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t data_offset = 0;  // in the joined stream
    std::uint32_t dos_time = 0;
    std::uint32_t crc = 0;
    std::uint8_t method = 0;      // 0 stored, 1 bzip2 (DLZ blocks), 2 Deflate, 3 other
    std::uint8_t raw_method = 0;  // the method byte as stored
    std::optional<std::array<std::uint8_t, 12>> encryption_header;
    std::uint8_t attributes = 0;
    std::uint8_t flags = 0;

    bool is_folder() const { return attributes & 0x10; }
    bool is_encrypted() const { return flags & 0x01; }
    bool has_data_descriptor() const { return flags & 0x08; }
};

struct ParsedHeaders {
    std::vector<AlzFileEntry> entries;
    bool has_encrypted = false;
    bool has_data_descriptor = false;
    bool truncated = false;
};

// The most entries an archive of this many payload bytes may declare.
std::uint64_t entry_cap(std::uint64_t payload_bytes);

// Reads the header records from the reader's start.
Result<ParsedHeaders> parse_headers(MultiVolumeReader& reader);

struct AlzArchive {
    MultiVolumeReader reader;
    std::vector<AlzFileEntry> entries;
    bool has_encrypted = false;
    bool has_data_descriptor = false;
    // The data ended inside the header records, before the central part.
    bool truncated = false;

    static Result<AlzArchive> open(const std::string& path);
};

}  // namespace alz
