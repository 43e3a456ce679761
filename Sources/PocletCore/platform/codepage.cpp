// ICU converter with the stop callback: any illegal, unassigned or truncated
// sequence fails the whole conversion instead of being substituted. Each
// thread keeps its own converter, since ICU converters are not shareable.
#include "PocletCore/platform/codepage.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace platform {

namespace {

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

UConverter* converter949() {
    thread_local std::unique_ptr<UConverter, ConverterClose> converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* c = ucnv_open("windows-949-2000", &status);
        if (U_FAILURE(status)) return std::unique_ptr<UConverter, ConverterClose>();
        ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        if (U_FAILURE(status)) {
            ucnv_close(c);
            return std::unique_ptr<UConverter, ConverterClose>();
        }
        return std::unique_ptr<UConverter, ConverterClose>(c);
    }();
    return converter.get();
}

}  // namespace

std::optional<std::string> decodeCodePage949(std::string_view bytes) {
    if (bytes.empty()) return std::string();
    UConverter* c = converter949();
    if (!c) return std::nullopt;
    ucnv_resetToUnicode(c);
    // A double-byte character never yields more than one UTF-16 unit.
    std::vector<UChar> units(bytes.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(c, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string text;
    icu::UnicodeString(units.data(), n).toUTF8String(text);
    return text;
}

}  // namespace platform
