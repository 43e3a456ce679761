// Packing files and folders into one ZIP archive whose entry names are valid
// on Windows: the inputs are walked into a flat entry list (clutter, links that
// lead nowhere useful and special files left out), every name is composed,
// made Windows-safe and numbered where it would clash on a case-insensitive
// disk, and the archive is written under a hidden name and then moved into
// place without replacing anything.
#pragma once

#include "PocletCore/Job.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Packer {

// One item to put into the archive, as measured when it was collected.
struct Entry {
    std::string source;       // path on disk (for a link, the link's own path)
    std::string name;         // entry name: safe components joined by "/", folders ending in "/"
    bool isFolder = false;
    std::int64_t size = 0;    // bytes when collected (a link: its file's); 0 for a folder
    std::uint16_t mode = 0;   // type and permission bits (a link: its file's)
    std::int64_t time = 0;    // modification time, whole seconds since 1970
};

// What one packing produced.
struct Result {
    std::string path;                   // where the archive was placed
    std::int64_t files = 0;             // file entries written (folders not counted)
    std::int64_t fixedNames = 0;        // items whose stored name was not composed
    std::int64_t junk = 0;              // Mac-only items left out (a folder counts once)
    std::vector<std::string> replaced;  // "old → new" per item whose name had to change
    std::vector<std::string> skipped;   // names of links and special files left out

    // All six fields equal, texts under canonical equivalence.
    bool operator==(const Result& other) const;
};

// Packs the inputs into one archive. The destination is `folder`, else the
// first input's folder, else (when that folder is not writable) `fallback`.
// With a password the engine writes an AES-256 archive. Throws PocletError.
Result pack(const std::vector<std::string>& paths, const std::optional<std::string>& folder,
            const std::optional<std::string>& fallback, const std::optional<std::string>& archiveName,
            const std::optional<std::string>& password, Job& job);

// The archive file name for a name the user typed: trimmed, composed, made
// Windows-safe, cut to whole characters and given ".zip" (at most 240 bytes);
// none when nothing is left.
std::optional<std::string> customName(std::string_view name);

// The automatic archive file name for the inputs (never empty): the first
// input's name without its extension, " 외 N개" for more inputs, ".zip".
std::string zipName(const std::vector<std::string>& paths);

}  // namespace Packer
