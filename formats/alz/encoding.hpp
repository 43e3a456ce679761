// Entry names and passwords between UTF-8 and the legacy code page 949 that
// ALZ archives store, through formats/codec's conversions (ICU's
// "windows-949-2000" table, the one Windows itself uses).
#pragma once

#ifndef POCLET_ALZ_INTERNAL
#error "alz/encoding.hpp is internal to the ALZ reader; outside it, include alz/archive.hpp or alz/extract.hpp"
#endif

#include <string>
#include <string_view>

namespace alz {

// Valid UTF-8 is kept; otherwise a byte-order mark selects UTF-8 or UTF-16
// for the rest, and anything else is read as code page 949. Malformed
// sequences become U+FFFD.
std::string cp949_to_utf8(std::string_view bytes);

// The password bytes for ZipCrypto: code page 949, with every character the
// code page lacks written as a decimal reference "&#N;".
std::string utf8_to_cp949(std::string_view text);

}  // namespace alz
