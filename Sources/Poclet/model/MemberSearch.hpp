// Searching an archive's listing as a person types: a member matches when its
// path contains the query with case ignored (by the current locale's rules)
// and canonically equivalent forms equal, so a composed query finds a
// decomposed Korean name. Each path is folded once into a search key when the
// listing is read; a keystroke then folds only the query and scans the keys.
#pragma once

#include <QLocale>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace MemberSearch {

// Whether the locale folds case with the Turkic rules (dotted and dotless i).
bool turkic(const QLocale& locale = QLocale());

// The text as it is searched: composed, case-folded (full folding), and
// composed again, in UTF-8.
std::string key(std::string_view text, bool turkic);

// Whether `key` holds `query` (itself a key) as whole characters: a match
// that would end or begin inside a character (before a combining mark, or
// inside a Hangul syllable spelt in jamo) does not count. An empty query is
// in every key.
bool contains(std::string_view key, std::string_view query);

// The positions of the keys that hold the query, in order; every position
// when the query is empty. The query is not trimmed.
std::vector<std::size_t> matching(const std::vector<std::string>& keys, const QString& query, bool turkic);

}  // namespace MemberSearch
