// Folding is ICU's full case folding between two compositions, so the keys
// can be compared as plain bytes. The text is composed before it is folded,
// not decomposed as the Unicode Standard's canonical caseless match does:
// the Turkic folding maps the composed capital dotted I to i, but would fold
// its decomposed form to a dotless i under a dot. The character edges of a byte match are
// judged with the grapheme cluster break rules that bind marks and Hangul
// jamo to what comes before them.
#include "model/MemberSearch.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace MemberSearch {

namespace {

// The code point that starts at `at`, and the one that ends there.
UChar32 after(std::string_view text, std::size_t at) {
    if (at >= text.size()) return U_SENTINEL;
    UChar32 c;
    int32_t i = int32_t(at);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, int32_t(text.size()), c);
    return c;
}

UChar32 before(std::string_view text, std::size_t at) {
    if (at == 0) return U_SENTINEL;
    UChar32 c;
    int32_t i = int32_t(at);
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    return c;
}

// No character boundary between the two code points (the rules that keep a
// mark, a joiner or a jamo with what stands before it).
bool joined(UChar32 left, UChar32 right) {
    if (left < 0 || right < 0) return false;
    const auto gcb = [](UChar32 c) { return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK); };
    const int l = gcb(left), r = gcb(right);
    if (r == U_GCB_EXTEND || r == U_GCB_ZWJ || r == U_GCB_SPACING_MARK) return true;
    if (l == U_GCB_PREPEND) return true;
    if (l == U_GCB_L) return r == U_GCB_L || r == U_GCB_V || r == U_GCB_LV || r == U_GCB_LVT;
    if (l == U_GCB_LV || l == U_GCB_V) return r == U_GCB_V || r == U_GCB_T;
    if (l == U_GCB_LVT || l == U_GCB_T) return r == U_GCB_T;
    if (l == U_GCB_ZWJ) return u_hasBinaryProperty(right, UCHAR_EXTENDED_PICTOGRAPHIC);
    return false;
}

}  // namespace

bool turkic(const QLocale& locale) {
    return locale.language() == QLocale::Turkish || locale.language() == QLocale::Azerbaijani;
}

std::string key(std::string_view text, bool turkic) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    u = nfc->normalize(u, status);
    u.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    u = nfc->normalize(u, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool contains(std::string_view key, std::string_view query) {
    if (query.empty()) return true;
    for (std::size_t at = key.find(query); at != std::string_view::npos; at = key.find(query, at + 1)) {
        const std::size_t end = at + query.size();
        if (!joined(before(key, at), after(key, at)) && !joined(before(key, end), after(key, end))) return true;
    }
    return false;
}

std::vector<std::size_t> matching(const std::vector<std::string>& keys, const QString& query, bool turkic) {
    std::vector<std::size_t> out;
    out.reserve(keys.size());
    if (query.isEmpty()) {
        for (std::size_t i = 0; i < keys.size(); ++i) out.push_back(i);
        return out;
    }
    const QByteArray typed = query.toUtf8();
    const std::string folded = key(std::string_view(typed.constData(), std::size_t(typed.size())), turkic);
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (contains(keys[i], folded)) out.push_back(i);
    return out;
}

}  // namespace MemberSearch
