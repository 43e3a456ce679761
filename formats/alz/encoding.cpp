// Name and password conversions through ICU converters. Every conversion
// runs with a substitution callback that always yields U+FFFD, so the
// outcome for malformed bytes does not depend on a table's own substitute
// character.
#include "alz/encoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace alz {

namespace {

constexpr const char* kCodePage949 = "windows-949-2000";

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Writes one U+FFFD for every illegal, unassigned or truncated sequence.
void replacement_callback(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                          UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    static const UChar kReplacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

std::string utf16_to_utf8(const std::u16string& text) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8WithSub(nullptr, 0, &needed, reinterpret_cast<const UChar*>(text.data()),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    std::string out(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), needed, &needed, reinterpret_cast<const UChar*>(text.data()),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    return U_SUCCESS(status) ? out : std::string();
}

std::u16string utf8_to_utf16(std::string_view text) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strFromUTF8WithSub(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), needed, &needed, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    return U_SUCCESS(status) ? out : std::u16string();
}

// Decodes bytes of the named charset to UTF-8.
std::string decode(const char* charset, std::string_view bytes) {
    if (bytes.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    Converter cnv(ucnv_open(charset, &status));
    if (U_FAILURE(status)) return {};
    ucnv_setToUCallBack(cnv.get(), replacement_callback, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return {};
    // At most one UTF-16 unit per byte, plus room for substitutions.
    std::u16string text(bytes.size() * 2 + 2, u'\0');
    UChar* target = reinterpret_cast<UChar*>(text.data());
    const char* source = bytes.data();
    ucnv_toUnicode(cnv.get(), &target, target + text.size(), &source, source + bytes.size(),
                   nullptr, true, &status);
    if (U_FAILURE(status)) return {};
    text.resize(static_cast<std::size_t>(target - reinterpret_cast<UChar*>(text.data())));
    return utf16_to_utf8(text);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (n - i < len) return false;
        const unsigned char second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < lo || second > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(bytes[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

std::string cp949_to_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    if (bytes.starts_with("\xEF\xBB\xBF")) return decode("UTF-8", bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) return decode("UTF-16LE", bytes.substr(2));
    if (bytes.starts_with("\xFE\xFF")) return decode("UTF-16BE", bytes.substr(2));
    return decode(kCodePage949, bytes);
}

std::string utf8_to_cp949(std::string_view text) {
    const std::u16string wide = utf8_to_utf16(text);
    if (wide.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    Converter cnv(ucnv_open(kCodePage949, &status));
    if (U_FAILURE(status)) return {};
    // ICU's XML decimal escape writes exactly "&#N;" with N the code point.
    ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr,
                          nullptr, &status);
    if (U_FAILURE(status)) return {};
    std::string out;
    std::vector<char> chunk(4096);
    const UChar* source = reinterpret_cast<const UChar*>(wide.data());
    const UChar* end = source + wide.size();
    for (;;) {
        char* target = chunk.data();
        status = U_ZERO_ERROR;
        ucnv_fromUnicode(cnv.get(), &target, chunk.data() + chunk.size(), &source, end, nullptr,
                         true, &status);
        out.append(chunk.data(), static_cast<std::size_t>(target - chunk.data()));
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        break;
    }
    return out;
}

}  // namespace alz
