// Text the readers meet in archives: UTF-8 checked and repaired, UTF-16 in
// either byte order, the legacy code pages through ICU, and the one rule for
// entry names stored without a declared encoding. Every malformed or
// unmapped sequence becomes one U+FFFD, never a converter's own substitute.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace codec::text {

inline constexpr char32_t kReplacement = 0xFFFD;

// Appends a Unicode scalar value as UTF-8; anything else (a surrogate,
// above U+10FFFF) as U+FFFD.
void append_utf8(std::string& out, char32_t c);

// Length of the well-formed UTF-8 sequence at s[i], or of its maximal
// ill-formed prefix (at least 1) as a negative number.
int utf8_sequence(std::string_view s, std::size_t i);

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool valid_utf8(std::string_view s);
// Each maximal ill-formed part becomes U+FFFD.
std::string utf8_lossy(std::string_view s);
// The scalar values of UTF-8 text, ill-formed parts as U+FFFD.
std::vector<char32_t> scalars(std::string_view s);

// UTF-16 to UTF-8; unpaired surrogates and an odd last byte become U+FFFD.
std::string utf16_to_utf8(std::span<const std::uint8_t> bytes, bool big_endian);
// UTF-8 to UTF-16LE bytes, ill-formed parts as U+FFFD.
std::vector<std::uint8_t> utf8_to_utf16le(std::string_view s);

// Bytes of a code page ICU knows by this exact name ("windows-949-2000",
// "windows-932") to UTF-8, streamed so that no length has to fit ICU's
// 32-bit counts. Without the converter's data every byte is one U+FFFD.
std::string decode_code_page(const char* name, std::span<const std::uint8_t> bytes);

// An entry name whose encoding the archive does not declare: valid UTF-8 as
// it is; otherwise a byte-order mark chooses UTF-8 or UTF-16 for the rest,
// and anything else is code page 949 (Windows' table, "windows-949-2000":
// ICU's "cp949" alias is an IBM table that decodes some syllables wrongly).
std::string decode_name(std::string_view raw);

// Code page 949 bytes of UTF-8 text, every character the code page lacks
// written as a decimal reference "&#N;".
std::string utf8_to_cp949(std::string_view s);

}  // namespace codec::text
