// Extraction of one ALZ entry into a destination folder: password check,
// containment of the entry's path, decryption, decompression, CRC-32 and
// modification time. A file entry ends complete with a matching CRC, or the
// file is removed again.
#pragma once

#include "alz/archive.hpp"
#include "alz/error.hpp"
#include "alz/multivolume.hpp"

#include <optional>
#include <string>

namespace alz {

// The password is UTF-8 text; it is used as its code page 949 bytes.
// to_stdout writes a file entry's data to standard output instead.
Result<void> extract_entry(MultiVolumeReader& reader, const AlzFileEntry& entry,
                           const std::string& destination,
                           const std::optional<std::string>& password, bool to_stdout);

}  // namespace alz
