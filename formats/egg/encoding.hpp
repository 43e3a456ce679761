// Entry names: decoding the stored bytes to UTF-8 and cleaning the result.
#pragma once

#ifndef POCLET_EGG_INTERNAL
#error "egg/encoding.hpp is internal to the EGG reader; outside it, include egg/archive.hpp, egg/volume.hpp or egg/extract.hpp"
#endif

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace egg {

// Without the locale flag the bytes are UTF-8. With it, a byte-order mark
// chooses UTF-8 or UTF-16 (LE or BE); otherwise locale 932 means Windows
// code page 932 and every other locale code page 949. Malformed sequences
// become U+FFFD.
std::string decode_filename(std::span<const std::uint8_t> bytes, bool locale_flag, std::uint16_t locale);

// '\' becomes '/', leading '/' go, then U+0000-U+001F and U+007F-U+009F go.
std::string normalize_path(std::string_view text);

}  // namespace egg
