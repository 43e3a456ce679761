// The Unicode facilities the core's name rules stand on: UTF-8 validity and
// repair, canonical composition and equivalence, full case mapping, grapheme
// clusters and white-space trimming. Texts are UTF-8 byte strings; bytes that
// are not valid UTF-8 are never silently rewritten by composition, because
// file names on Linux are bytes and rewriting them would point at another file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Text {

// Well-formed UTF-8 in the Unicode Standard's sense: no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by one
// U+FFFD (the Unicode Standard's recommended practice).
std::string repairUtf8(std::string_view bytes);

// Normalization Form C of valid UTF-8; bytes that are not valid UTF-8 come
// back unchanged.
std::string nfc(std::string_view text);

// Canonical equivalence: equal NFC forms. Texts that are not valid UTF-8 are
// equal only to the same bytes. The key to hash such texts by is nfc().
bool equivalent(std::string_view a, std::string_view b);
// Two lists of texts: equivalent when of one length and equivalent item by item.
bool equivalent(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Full Unicode case mapping in the root locale (so "ß" upper-cases to "SS").
// Ill-formed bytes are read as U+FFFD.
std::string upper(std::string_view text);
std::string lower(std::string_view text);

// The extended grapheme clusters (user-perceived characters) of the text, as
// views into it.
std::vector<std::string_view> characters(std::string_view text);

// Removes white space from both ends: the space separators (Zs) and tab, and
// with `newlines` also line feed to carriage return, U+0085 and the line and
// paragraph separators.
std::string trimmed(std::string_view text, bool newlines);

// The scalars of the text (ill-formed bytes read as U+FFFD), and back.
std::u32string scalars(std::string_view text);
std::string utf8(std::u32string_view scalars);

}  // namespace Text
