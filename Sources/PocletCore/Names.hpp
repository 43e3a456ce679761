// Every rule the core applies to a single file or entry name: Mac-only
// clutter, composition and byte comparison, decoding of legacy entry names,
// numbering of taken names, names valid on Windows, and the extension rule.
// All pure functions; none touches the file system or fails.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace Names {

// The ten Mac-only names (".DS_Store", "__MACOSX", "Icon\r", ...), compared
// by exact bytes.
const std::set<std::string, std::less<>>& junk();

// The name begins with "._" or is one of junk().
bool isMacJunk(std::string_view name);

// Normalization Form C. Names that are not valid UTF-8 come back unchanged,
// so nothing ever renames or matches them as another file.
std::string composed(std::string_view text);

// Identical UTF-8 bytes: no normalisation, no case folding.
bool sameBytes(std::string_view a, std::string_view b);

// The text of raw ZIP entry name bytes: valid UTF-8 as it is, else code page
// 949 when it converts without loss, else UTF-8 with each ill-formed part
// replaced by U+FFFD. Always valid UTF-8.
std::string decode(std::span<const std::uint8_t> bytes);
std::string decode(std::string_view bytes);

// The name with a number put in for n >= 2: "report 2.pdf" for a file with an
// extension, "name 2" otherwise (and for every folder).
std::string numbered(std::string_view name, std::int64_t n, bool isFolder);

// A name Windows accepts: refused characters and controls become "_", a
// trailing run of dots and spaces becomes one "_", reserved device names get
// "_" in front, and nothing becomes "_". Always valid UTF-8.
std::string windowsSafe(std::string_view name);

// The extension rule used wherever the core takes one: the text after the last
// "." of the name, unless that dot is its first character; empty when none.
std::string pathExtension(std::string_view name);

// The name without "." and its extension (the name itself when it has none).
std::string deletingExtension(std::string_view name);

}  // namespace Names
