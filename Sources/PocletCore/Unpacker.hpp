// The records that listing and unpacking share: one entry of the archive
// index, one listing row as the application sees it, where extracted items go,
// and what an unpack returns. Plain values; texts in them compare under
// canonical equivalence and hash by their composed form.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Unpacker {

// One entry of the archive index, read in-process from a ZIP archive or
// converted from the engine's listing.
struct Entry {
    std::vector<std::string> parts;       // path components, each composed (NFC); never empty
    bool isFolder = false;
    std::uint16_t method = 0;             // ZIP method (0 stored, 8 Deflate); 0 for engine entries
    std::uint32_t crc = 0;                // CRC-32 as the archive states it
    std::int64_t packed = 0;              // compressed size (ZIP); 0 for engine entries
    std::int64_t size = 0;                // uncompressed size; 0 for engine folders
    std::int64_t offset = 0;              // local header offset (ZIP); 0 for engine entries
    std::uint16_t mode = 0;               // Unix mode from the archive, 0 when unknown
    std::uint16_t time = 0;               // DOS time (ZIP)
    std::uint16_t date = 0;               // DOS date (ZIP); 0: the entry carries no time
    bool fixedName = false;               // the stored name had to be decoded or composed to show it
    std::optional<std::int64_t> engineID; // position in the engine's listing; none when read in-process
    bool locked = false;                  // encrypted (engine entries only)

    bool operator==(const Entry& other) const;
};

// One listing row for preview and selection. A selection is a set of these.
struct Member {
    std::int64_t id = 0;    // position in the archive index (not the engine's index)
    std::string path;       // the entry's parts joined with "/"
    std::int64_t size = 0;
    bool isFolder = false;
    bool locked = false;
    std::uint32_t crc = 0;

    // All six fields equal, paths under canonical equivalence.
    bool operator==(const Member& other) const;
};

// Where extracted items go.
enum class Placement {
    automatic,    // one top-level item directly, several in a folder named after the archive
    here,         // each top-level item directly
    namedFolder,  // always in a folder named after the archive
};

// What a successful unpack returns; the listing fills its counters.
struct Result {
    std::string path;                  // the first path placed in the destination
    std::vector<std::string> paths;    // every top-level path placed, in order
    std::int64_t files = 0;            // files written (folders not counted)
    std::int64_t fixedNames = 0;       // extracted entries whose stored name was repaired
    std::int64_t junk = 0;             // Mac-only items left out
    std::vector<std::string> skipped;  // last name parts of links and other entries not extracted

    // All six fields equal, texts under canonical equivalence.
    bool operator==(const Result& other) const;
};

}  // namespace Unpacker

template <>
struct std::hash<Unpacker::Member> {
    // Combines all six fields in order, the path by its composed form, so
    // members equal under canonical equivalence hash alike.
    std::size_t operator()(const Unpacker::Member& m) const noexcept;
};
