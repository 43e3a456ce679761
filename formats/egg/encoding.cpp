// Name decoding through formats/codec's text conversions. The code pages are
// named exactly: ICU's "cp949" alias is a different table from the Windows
// one, and a plain Shift_JIS table may turn '\' into a yen sign, which would
// hide a path separator.
#include "egg/encoding.hpp"

#include "codec/text.hpp"

namespace egg {

std::string decode_filename(std::span<const std::uint8_t> bytes, bool locale_flag, std::uint16_t locale) {
    namespace text = codec::text;
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!locale_flag) return text::utf8_lossy(raw);
    if (raw.starts_with("\xEF\xBB\xBF")) return text::utf8_lossy(raw.substr(3));
    if (raw.starts_with("\xFF\xFE")) return text::utf16_to_utf8(bytes.subspan(2), false);
    if (raw.starts_with("\xFE\xFF")) return text::utf16_to_utf8(bytes.subspan(2), true);
    return text::decode_code_page(locale == 932 ? "windows-932" : "windows-949-2000", bytes);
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
