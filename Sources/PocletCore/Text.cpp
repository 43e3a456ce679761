// UTF-8 validation and repair are written out here, following the Unicode
// Standard's table of well-formed byte sequences, so that the substitution of
// maximal subparts is exact and independent of any converter's policy.
// Normalization, case mapping and grapheme segmentation come from ICU.
#include "PocletCore/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>

namespace Text {

namespace {

// Length of the well-formed sequence starting at s[i] (1 to 4), or, when it is
// ill-formed, the negated length of its maximal subpart (at least 1).
int sequence(std::string_view s, std::size_t i, char32_t* scalar) {
    // char may be signed, and a byte such as 0xE0 would then compare as negative and miss every
    // lead-byte range below.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        *scalar = b0;
        return 1;
    }
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t value;
    // need counts the continuation bytes, and value starts with the payload bits of the lead byte.
    // The narrowed second-byte ranges keep out what the lead byte alone can't: overlong forms
    // after E0 and F0, surrogates after ED, and values above U+10FFFF after F4.
    if (b0 >= 0xC2 && b0 <= 0xDF) { need = 1; value = b0 & 0x1F; }
    else if (b0 == 0xE0) { need = 2; lo = 0xA0; value = b0 & 0x0F; }
    else if (b0 >= 0xE1 && b0 <= 0xEC) { need = 2; value = b0 & 0x0F; }
    else if (b0 == 0xED) { need = 2; hi = 0x9F; value = b0 & 0x0F; }
    else if (b0 >= 0xEE && b0 <= 0xEF) { need = 2; value = b0 & 0x0F; }
    else if (b0 == 0xF0) { need = 3; lo = 0x90; value = b0 & 0x07; }
    else if (b0 >= 0xF1 && b0 <= 0xF3) { need = 3; value = b0 & 0x07; }
    else if (b0 == 0xF4) { need = 3; hi = 0x8F; value = b0 & 0x07; }
    else return -1;  // C0, C1, F5..FF and stray continuation bytes
    // On failure k is the number of bytes accepted so far, so the offending byte is not consumed
    // and the caller reads it afresh. E2 82 41 returns -2, and 41 is then read as "A".
    for (int k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return -k;
        unsigned char b = byte(i + k);
        // Only the second byte has a narrowed range.
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) return -k;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, and the
        // function returns 3.
        value = (value << 6) | (b & 0x3F);
    }
    *scalar = value;
    return need + 1;
}

// Expects a Unicode scalar value and encodes it without a check. U+AC00, for example, takes the
// third branch and becomes EA B0 80.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Pure ASCII is already in Form C, which lets nfc and equivalent skip ICU for such texts.
bool ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// ICU puts U+FFFD in place of ill-formed bytes here, so a caller that must keep such bytes has to
// test validity first, as nfc does.
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool spaceSeparator(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

// Tab is a control character and not a space separator, hence its own test. Without newlines a
// line feed stops the trimming, so "a \n" keeps both its space and its line feed.
bool whiteSpace(char32_t c, bool newlines) {
    if (c == U'\t' || spaceSeparator(c)) return true;
    return newlines && ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029);
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    char32_t c;
    for (std::size_t i = 0; i < bytes.size();) {
        int n = sequence(bytes, i, &c);
        if (n < 0) return false;
        // A positive length is at least 1, so the loop always moves on; empty input counts as
        // valid.
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string repairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    char32_t c;
    for (std::size_t i = 0; i < bytes.size();) {
        int n = sequence(bytes, i, &c);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out += "\xEF\xBF\xBD";
            // Skips only the ill-formed part, so the bytes "a", E2, 82, "b" become "a", one U+FFFD
            // and "b".
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

// Makes the same substitutions as repairUtf8, so passing the result to utf8 gives the repaired
// text. The byte count reserved is an upper bound, since each scalar uses up at least one byte.
std::u32string scalars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    char32_t c;
    for (std::size_t i = 0; i < text.size();) {
        int n = sequence(text, i, &c);
        if (n > 0) {
            out += c;
            i += static_cast<std::size_t>(n);
        } else {
            out += U'\uFFFD';
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

std::string utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) appendUtf8(out, c);
    return out;
}

std::string nfc(std::string_view text) {
    // Validity is tested before any conversion, because the conversion would replace the bad bytes
    // and the original name would be lost.
    if (ascii(text) || !isValidUtf8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    // The instance belongs to ICU and must not be deleted.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString u = unicode(text);
    if (nfc->isNormalized(u, status) && U_SUCCESS(status)) return std::string(text);
    // ICU calls do nothing when handed a failed status, so an error from the check above must be
    // cleared before normalizing. U+1112 U+1161 U+11AB, for example, becomes the single U+D55C.
    status = U_ZERO_ERROR;
    icu::UnicodeString composed = nfc->normalize(u, status);
    if (U_FAILURE(status)) return std::string(text);
    return toUtf8(composed);
}

bool equivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Both sides must be ASCII for this shortcut: the Kelvin sign U+212A composes to a plain "K",
    // so an ASCII text can equal one that is not.
    if (ascii(a) && ascii(b)) return false;
    return nfc(a) == nfc(b);
}

bool equivalent(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!equivalent(a[i], b[i])) return false;
    return true;
}

std::string upper(std::string_view text) {
    icu::UnicodeString u = unicode(text);
    // The root locale keeps the result independent of the user's settings: "i" becomes "I" even on
    // a Turkish system.
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string lower(std::string_view text) {
    icu::UnicodeString u = unicode(text);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

// The views point into the caller's bytes, which must outlive them. Joined in order, they give
// back the whole text.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    // One break iterator per thread: creating one loads the rules each time.
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A failure leaves a null iterator for the rest of the thread's life, and each later call
        // on that thread then returns its text as one piece.
        if (U_FAILURE(status)) b.reset();
        return b;
    }();
    UErrorCode status = U_ZERO_ERROR;
    // Reading the UTF-8 in place avoids a UTF-16 copy, whose offsets would not fit the byte string
    // cut below.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (!breaks || U_FAILURE(status)) {
        if (ut) utext_close(ut);
        out.push_back(text);  // cannot segment: one piece, never lost bytes
        return out;
    }
    breaks->setText(ut, status);
    // Boundaries are native (byte) offsets into the UTF-8 text.
    int32_t start = breaks->first();
    // "e", U+0301 and "x" take four bytes with boundaries at 0, 3 and 4, giving one view of three
    // bytes and one of a single byte.
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    // The iterator keeps a shallow clone; the next setText replaces it unread.
    utext_close(ut);
    return out;
}

std::string trimmed(std::string_view text, bool newlines) {
    std::u32string s = scalars(text);
    std::size_t b = 0, e = s.size();
    while (b < e && whiteSpace(s[b], newlines)) ++b;
    while (e > b && whiteSpace(s[e - 1], newlines)) --e;
    // The original bytes come back only if nothing was trimmed and the text is valid. Otherwise it
    // is encoded again from its scalars, so ill-formed bytes turn into U+FFFD even when no white
    // space was found. A text of white space alone ends with b equal to e and gives an empty
    // string.
    if (b == 0 && e == s.size() && isValidUtf8(text)) return std::string(text);
    return utf8(std::u32string_view(s).substr(b, e - b));
}

}  // namespace Text
