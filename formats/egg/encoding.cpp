// Name decoding through ICU converters. The converters are named exactly:
// ICU's "cp949" alias is a different table from the Windows one, and a
// plain Shift_JIS table may turn '\' into a yen sign, which would hide a
// path separator. A private callback makes every malformed or unmapped
// sequence one U+FFFD, never the converter's substitute control character.
#include "egg/encoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>

namespace egg {

namespace {

void replace_with_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close and clone need nothing
    static const UChar kReplacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

void append_utf8(std::string& out, UChar32 c) {
    char buf[4];
    int32_t n = 0;
    UBool bad = false;
    U8_APPEND(buf, n, 4, c, bad);
    if (bad) {
        n = 0;
        U8_APPEND_UNSAFE(buf, n, 0xFFFD);
    }
    out.append(buf, static_cast<std::size_t>(n));
}

// Streams bytes through the named converter into UTF-8, so that no length
// has to fit ICU's 32-bit counts.
std::string convert(const char* name, std::span<const std::uint8_t> bytes) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> cnv(ucnv_open(name, &err), &ucnv_close);
    std::string out;
    if (U_FAILURE(err) || !cnv) {
        // The converter data ship with ICU; without them nothing can be read faithfully.
        for (std::size_t i = 0; i < bytes.size(); ++i) append_utf8(out, 0xFFFD);
        return out;
    }
    ucnv_setToUCallBack(cnv.get(), replace_with_fffd, nullptr, nullptr, nullptr, &err);
    out.reserve(bytes.size());
    const char* source = reinterpret_cast<const char*>(bytes.data());
    const char* const source_end = source + bytes.size();
    UChar units[2048];
    UChar pending_high = 0;  // a lead surrogate waiting for its trail from the next chunk
    for (;;) {
        UChar* target = units;
        err = U_ZERO_ERROR;
        ucnv_toUnicode(cnv.get(), &target, units + std::size(units), &source, source_end, nullptr, true, &err);
        const bool more = err == U_BUFFER_OVERFLOW_ERROR;
        if (U_FAILURE(err) && !more) break;
        std::size_t i = 0;
        const std::size_t n = static_cast<std::size_t>(target - units);
        if (pending_high && n > 0 && U16_IS_TRAIL(units[0])) {
            append_utf8(out, U16_GET_SUPPLEMENTARY(pending_high, units[0]));
            pending_high = 0;
            i = 1;
        } else if (pending_high && (n > 0 || !more)) {
            append_utf8(out, 0xFFFD);
            pending_high = 0;
        }
        for (; i < n; ++i) {
            UChar u = units[i];
            if (U16_IS_LEAD(u)) {
                if (i + 1 < n) {
                    if (U16_IS_TRAIL(units[i + 1])) {
                        append_utf8(out, U16_GET_SUPPLEMENTARY(u, units[i + 1]));
                        ++i;
                    } else {
                        append_utf8(out, 0xFFFD);
                    }
                } else if (more) {
                    pending_high = u;
                } else {
                    append_utf8(out, 0xFFFD);
                }
            } else if (U16_IS_TRAIL(u)) {
                append_utf8(out, 0xFFFD);
            } else {
                append_utf8(out, u);
            }
        }
        if (!more) break;
    }
    if (pending_high) append_utf8(out, 0xFFFD);
    return out;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    if (bytes.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (std::uint8_t b : prefix)
        if (bytes[i++] != b) return false;
    return true;
}

}  // namespace

std::string decode_filename(std::span<const std::uint8_t> bytes, bool locale_flag, std::uint16_t locale) {
    if (!locale_flag) return convert("UTF-8", bytes);
    if (starts_with(bytes, {0xEF, 0xBB, 0xBF})) return convert("UTF-8", bytes.subspan(3));
    if (starts_with(bytes, {0xFF, 0xFE})) return convert("UTF-16LE", bytes.subspan(2));
    if (starts_with(bytes, {0xFE, 0xFF})) return convert("UTF-16BE", bytes.subspan(2));
    return convert(locale == 932 ? "windows-932" : "windows-949-2000", bytes);
}

std::string normalize_path(std::string_view text) {
    std::string slashed(text);
    for (char& c : slashed)
        if (c == '\\') c = '/';
    std::string_view rest = slashed;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    std::string out;
    out.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const auto c = static_cast<unsigned char>(rest[i]);
        if (c < 0x20 || c == 0x7F) continue;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < rest.size()) {
            const auto next = static_cast<unsigned char>(rest[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace egg
