// Reading archives for the core: the records that listing and unpacking
// share (plain values whose texts compare under canonical equivalence), the
// in-process ZIP reader and extraction, the archive index that every format
// goes through, the listing the preview shows, and unpacking itself. The ZIP
// reader lives in ZipReader.cpp, the index and the listing in ArchiveIndex.cpp.
#pragma once

#include "PocletCore/ArchiveEngine.hpp"
#include "PocletCore/Disk.hpp"
#include "PocletCore/Job.hpp"
#include "PocletCore/platform/xattr.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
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

// The archive's members for preview and selection, one per entry of the
// archive index, in index order. Throws cannotRead when the archive cannot be
// opened, nothingInside when it holds no entry, and every listing error
// (encrypted and wrongPassword among them, so the caller can ask for a
// password) or engine client error unchanged.
std::vector<Member> contents(const std::string& path, const std::optional<std::string>& password);

// For the core's own operations (the archive index and unpacking) ----------

// A little-endian view of a byte list. The caller checks that what it reads
// lies inside the bytes.
struct Reader {
    std::span<const std::uint8_t> bytes;

    std::uint16_t u16(std::size_t at) const;
    std::uint32_t u32(std::size_t at) const;
    std::uint64_t u64(std::size_t at) const;
};

// The entries of a ZIP archive to extract, in central-directory order, with
// names decoded, composed and judged, Mac clutter and links left out and
// counted in `result` (junk, fixedNames, skipped). Throws notZip, damaged
// (archive name), unsafePath (entry name), encrypted at the first encrypted
// entry that is not clutter, unsupported (entry name) and the read failures
// of File::read.
std::vector<Entry> list(const File& archive, Result& result);

// Writes a stored or Deflate entry listed by list() into a new file at `path`
// (which must not exist), checking its size and CRC-32, then gives it the
// entry's permissions and time. Throws damaged, cannotRead, cannotWrite,
// noSpace and cancelled; a failure leaves the partly written file.
void extract(const Entry& entry, const File& archive, const std::string& path, Job& job);

// The marks of a download the archive carries, to be set on what is
// extracted from it; none when it carries none. Never fails.
using Quarantine = std::vector<platform::Attribute>;
std::optional<Quarantine> quarantine(const std::string& path);

// The archive index of an open archive at `path`: ZIP archives read
// in-process unless they hold an encrypted entry, everything else listed by
// the engine (with `password`, as given) and its items judged here. Returns
// the entries and, when the engine listed it, the engine's listing as
// received. Adds to result's fixedNames, junk and skipped.
std::pair<std::vector<Entry>, std::optional<std::vector<ArchiveEngine::Item>>> readIndex(
    const File& file, const std::string& path, const std::optional<std::string>& password, Result& result,
    Job& job);

}  // namespace Unpacker

template <>
struct std::hash<Unpacker::Member> {
    // Combines all six fields in order, the path by its composed form, so
    // members equal under canonical equivalence hash alike.
    std::size_t operator()(const Unpacker::Member& m) const noexcept;
};

namespace Unpacker {

// A selection of members to extract.
using Selection = std::unordered_set<Member>;

// Extracts the archive at `path`, whole or the members of `selection` (a
// selected folder brings everything inside it), and places the result in
// `folder`, or else in the archive's own folder, or in `fallback` when that
// folder cannot be written and `placement` is automatic. Everything is
// extracted into a hidden working folder in the destination first and moved
// into place only at the end under free names; the working folders are gone
// on every way out, and nothing is written outside the destination.
// Throws a PocletError (encrypted when a chosen entry needs a password that
// was not given, archiveChanged when the selection or the engine's second
// listing no longer matches, noSpace before anything is written when the
// destination's free space is short, partial when placing stops after some
// items were placed) or an engine client error unchanged.
Result unpack(const std::string& path, const std::optional<std::string>& folder,
              const std::optional<std::string>& fallback, const std::optional<Selection>& selection,
              const std::optional<std::string>& password, Placement placement, Job& job);

}  // namespace Unpacker
