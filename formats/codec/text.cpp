// UTF-8 and UTF-16 are handled here directly, which is exact and fast for
// the large listings of 7z and RAR archives; code pages go through ICU
// converters with a callback that writes U+FFFD for every illegal,
// unassigned or truncated sequence.
#include "codec/text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include <memory>

namespace codec::text {

// Out-of-range values are swapped for U+FFFD before the length is chosen, so callers may pass lone
// surrogates unchecked. U+AC00 takes the three-byte form: E0 | 0A, 80 | 30, 80 | 00, which is EA
// B0 80.
void append_utf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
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

// i must lie inside s, as the first byte is read unchecked. The result is never 0, so a loop that
// steps by its magnitude always ends. For E2 82 41 it is -2: the two bytes form one ill-formed
// part, and 41 is then read afresh as "A".
int utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    int len;
    // The narrowed bounds reject, already at the second byte, what a lead byte alone cannot rule
    // out: overlong forms after E0 and F0, surrogates after ED, values past U+10FFFF after F4. C0,
    // C1 and F5 to FF can start nothing and fall through to -1.
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return -1;
    for (int k = 1; k < len; ++k) {
        // A sequence cut off by the end of the text counts as ill-formed for the k bytes that are
        // there.
        if (i + k >= s.size()) return -k;
        const unsigned char t = b(i + k);
        if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return -k;
    }
    return len;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const int n = utf8_sequence(s, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    // Only a first guess: a single bad byte grows into the three bytes of U+FFFD.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const int n = utf8_sequence(s, i);
        if (n > 0) {
            out.append(s.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            append_utf8(out, kReplacement);
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

// Follows the same steps as utf8_lossy but yields code points. Since utf8_sequence rejects
// surrogates, none appear in the result; both encoders below rely on that when they form pairs.
std::vector<char32_t> scalars(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const int n = utf8_sequence(s, i);
        if (n < 0) {
            out.push_back(kReplacement);
            i += static_cast<std::size_t>(-n);
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        // Keeps the lead byte's payload bits, and each further byte adds six. C3 A9 gives 3, then
        // 3 << 6 | 0x29 = 0xE9.
        char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(v);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

std::string utf16_to_utf8(std::span<const std::uint8_t> bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) -> char32_t {
        return big_endian ? (char32_t{bytes[i]} << 8 | bytes[i + 1]) : (char32_t{bytes[i + 1]} << 8 | bytes[i]);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        // The whole trail unit must be present, thus i + 3. If the next unit is no trail, only the
        // lead is replaced and that unit is read on its own in the next round.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                // Skips the trail; the loop's own step skips the lead.
                i += 2;
                continue;
            }
        }
        append_utf8(out, u);  // a lone surrogate becomes U+FFFD there
    }
    if (i < bytes.size()) append_utf8(out, kReplacement);
    return out;
}

std::vector<std::uint8_t> utf8_to_utf16le(std::string_view s) {
    std::vector<std::uint8_t> out;
    // Enough for any input: one UTF-8 byte gives at most two bytes here, and a four-byte sequence
    // gives four.
    out.reserve(2 * s.size());
    const auto unit = [&](char32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (char32_t c : scalars(s)) {
        if (c >= 0x10000) {
            // A pair stores the value less 0x10000 in two halves of ten bits: 0x1F600 leaves
            // 0xF600, so D800 + 3D and DC00 + 200.
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

namespace {

// ICU calls this for each sequence it cannot convert, with the reason already set as a failure in
// err. That must be cleared first: ucnv_cbToUWriteUChars does nothing on a failed status, and the
// conversion would stop there.
void replace_with_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close and clone need nothing
    static const UChar kUnit = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kUnit, 1, 0, err);
}

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

}  // namespace

std::string decode_code_page(const char* name, std::span<const std::uint8_t> bytes) {
    UErrorCode err = U_ZERO_ERROR;
    Converter cnv(ucnv_open(name, &err));
    std::string out;
    if (U_FAILURE(err) || !cnv) {
        for (std::size_t i = 0; i < bytes.size(); ++i) append_utf8(out, kReplacement);
        return out;
    }
    // Without this callback ICU would apply its own default substitution.
    ucnv_setToUCallBack(cnv.get(), replace_with_fffd, nullptr, nullptr, nullptr, &err);
    out.reserve(bytes.size());
    const char* source = reinterpret_cast<const char*>(bytes.data());
    const char* const source_end = source + bytes.size();
    UChar units[2048];
    UChar pending_high = 0;  // a lead surrogate waiting for its trail from the next chunk
    for (;;) {
        UChar* target = units;
        err = U_ZERO_ERROR;
        // The flush flag is true on every call because source_end is the true end of the input; a
        // sequence cut off there reaches the callback instead of waiting for more. ICU advances
        // source, so the next round resumes where this one stopped.
        ucnv_toUnicode(cnv.get(), &target, units + std::size(units), &source, source_end, nullptr, true, &err);
        // A full units buffer is the one failure that means "call again".
        const bool more = err == U_BUFFER_OVERFLOW_ERROR;
        if (U_FAILURE(err) && !more) break;
        std::size_t i = 0;
        const std::size_t n = static_cast<std::size_t>(target - units);
        // Settles the lead kept from the previous round before anything else is written, so the
        // output stays in order. A trail in units[0] completes it and is skipped by i = 1; any
        // other unit, or the end of the conversion, makes the lead a U+FFFD.
        if (pending_high && n > 0 && U16_IS_TRAIL(units[0])) {
            append_utf8(out, U16_GET_SUPPLEMENTARY(pending_high, units[0]));
            pending_high = 0;
            i = 1;
        } else if (pending_high && (n > 0 || !more)) {
            append_utf8(out, kReplacement);
            pending_high = 0;
        }
        for (; i < n; ++i) {
            const UChar u = units[i];
            if (U16_IS_LEAD(u)) {
                if (i + 1 < n) {
                    if (U16_IS_TRAIL(units[i + 1])) {
                        append_utf8(out, U16_GET_SUPPLEMENTARY(u, units[i + 1]));
                        ++i;
                    } else {
                        // i stays on the lead, so the unit after it is judged by itself in the
                        // next turn.
                        append_utf8(out, kReplacement);
                    }
                } else if (more) {
                    // The buffer may have filled between the halves of a pair, so the verdict
                    // waits for the next round.
                    pending_high = u;
                } else {
                    append_utf8(out, kReplacement);
                }
            } else {
                append_utf8(out, u);  // a lone trail surrogate becomes U+FFFD there
            }
        }
        if (!more) break;
    }
    if (pending_high) append_utf8(out, kReplacement);
    return out;
}

std::string decode_name(std::string_view raw) {
    const auto bytes = [](std::string_view s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    // This test comes first, so a valid name that starts with EF BB BF keeps those bytes, and the
    // next line sees only names that are ill-formed further on. FF and FE never occur in UTF-8, so
    // UTF-16 marks always get past it.
    if (valid_utf8(raw)) return std::string(raw);
    if (raw.starts_with("\xEF\xBB\xBF")) return utf8_lossy(raw.substr(3));
    if (raw.starts_with("\xFF\xFE")) return utf16_to_utf8(bytes(raw.substr(2)), false);
    if (raw.starts_with("\xFE\xFF")) return utf16_to_utf8(bytes(raw.substr(2)), true);
    return decode_code_page("windows-949-2000", bytes(raw));
}

std::string utf8_to_cp949(std::string_view s) {
    std::vector<UChar> wide;
    for (char32_t c : scalars(s)) {
        if (c >= 0x10000) {
            // ICU takes UTF-16. Given both halves it sees one character, so U+1F600, which the
            // code page lacks, becomes "&#128512;" and not two references.
            wide.push_back(static_cast<UChar>(U16_LEAD(c)));
            wide.push_back(static_cast<UChar>(U16_TRAIL(c)));
        } else {
            wide.push_back(static_cast<UChar>(c));
        }
    }
    // An empty result stands for empty text or, further down, for a converter that could not be
    // set up.
    if (wide.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    Converter cnv(ucnv_open("windows-949-2000", &status));
    if (U_FAILURE(status)) return {};
    // ICU's XML decimal escape writes exactly "&#N;" with N the code point.
    ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return {};
    std::string out;
    char chunk[4096];
    const UChar* source = wide.data();
    const UChar* const end = source + wide.size();
    for (;;) {
        char* target = chunk;
        status = U_ZERO_ERROR;
        ucnv_fromUnicode(cnv.get(), &target, chunk + sizeof chunk, &source, end, nullptr, true, &status);
        // What was written is kept before the status is looked at, since a full chunk holds good
        // output too. ICU has moved source on, and target starts over at the chunk's beginning.
        out.append(chunk, static_cast<std::size_t>(target - chunk));
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
    }
    return out;
}

}  // namespace codec::text
