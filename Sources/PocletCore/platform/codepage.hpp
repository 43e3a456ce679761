// Code page 949 (Windows Korean), the legacy encoding of entry names in
// archives made on Korean Windows. Conversion goes through ICU's
// "windows-949-2000" table and stops at the first byte sequence the code page
// does not define, so a caller can fall through to its next rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The bytes as UTF-8 text, or none when any sequence is undefined in the code
// page or the bytes end inside a character.
std::optional<std::string> decodeCodePage949(std::string_view bytes);

}  // namespace platform
