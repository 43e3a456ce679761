// Entry names as the engine lists them: stored bytes of undeclared encoding
// decoded by the one rule (UTF-8 as it is, byte-order marks, else code page
// 949), wide names of the UnRAR library made UTF-8, and '\' made '/'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

std::string decode_name(std::string_view raw);

// Units up to the first 0 (at most `count`); a unit that is not a Unicode
// scalar value becomes U+FFFD.
std::string wide_name(const wchar_t* units, std::size_t count);

std::string with_slashes(std::string name);

}  // namespace engine
