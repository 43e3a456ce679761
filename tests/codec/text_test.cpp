// Text conversions the readers share: UTF-16 in both directions with
// surrogates, repair of ill-formed UTF-8 by maximal parts (as ICU's own
// UTF-8 converter does, which checks the table here), and the rule for
// names of undeclared encoding.
#include "codec/text.hpp"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <vector>

namespace {

namespace text = codec::text;

std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Text, Utf16Names) {
    const std::string korean = "한글 이름.txt";
    EXPECT_EQ(text::utf16_to_utf8(text::utf8_to_utf16le(korean), false), korean);
    const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair
    EXPECT_EQ(text::utf8_to_utf16le(astral), (std::vector<std::uint8_t>{0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(text::utf16_to_utf8(text::utf8_to_utf16le(astral), false), astral);
    const std::uint8_t lone[] = {0x00, 0xD8, 0x41, 0x00};  // unpaired high surrogate, 'A'
    EXPECT_EQ(text::utf16_to_utf8(lone, false), "\xEF\xBF\xBD" "A");
    const std::uint8_t big_endian_odd[] = {0x00, 0x62, 0x00};  // 'b', then half a unit
    EXPECT_EQ(text::utf16_to_utf8(big_endian_odd, true), "b\xEF\xBF\xBD");
    EXPECT_EQ(text::utf8_to_utf16le("\xFF" "a"), (std::vector<std::uint8_t>{0xFD, 0xFF, 0x61, 0x00}));
}

// ICU's UTF-8 converter with U+FFFD for every ill-formed part.
std::string icu_utf8(std::string_view s) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("UTF-8", &err);
    std::vector<UChar> units(s.size() * 2 + 2);
    const UChar sub = 0xFFFD;
    ucnv_setSubstString(cnv, &sub, 1, &err);
    const int32_t n = ucnv_toUChars(cnv, units.data(), static_cast<int32_t>(units.size()), s.data(),
                                    static_cast<int32_t>(s.size()), &err);
    ucnv_close(cnv);
    std::string out;
    for (int32_t i = 0; i < n; ++i) text::append_utf8(out, units[static_cast<std::size_t>(i)]);
    return out;
}

TEST(Text, IllFormedUtf8IsRepairedByMaximalParts) {
    const char* cases[] = {"plain", "\xC3", "\xE0\x80\x80", "\xE1\x80", "\xF0\x90\x80", "\xED\xA0\x80",
                           "\xF4\x90\x80\x80", "\xC0\xAF", "a\xFF" "b", "\xE2\x82\xAC\xE2\x82"};
    for (const char* c : cases) {
        EXPECT_EQ(text::utf8_lossy(c), icu_utf8(c)) << c;
        EXPECT_EQ(text::valid_utf8(c), text::utf8_lossy(c) == c) << c;
    }
}

TEST(Text, NamesOfUndeclaredEncoding) {
    struct Case {
        const char* what;
        std::string raw;
        std::string name;
    };
    const Case cases[] = {
        {"UTF-8 as it is, a mark included", "\xEF\xBB\xBF한", "\xEF\xBB\xBF한"},
        {"code page 949", "\xC7\xD1\xB1\xDB", "한글"},
        {"an extended syllable of the Windows table", "\x81\x41", "갂"},
        {"a mark, then bad UTF-8", "\xEF\xBB\xBF" "a\xFF", "a\xEF\xBF\xBD"},
        {"UTF-16 little-endian", std::string("\xFF\xFE" "a\0", 4), "a"},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0b", 4), "b"},
        {"a lead byte alone", "\xC7", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(text::decode_name(c.raw), c.name) << c.what;
    EXPECT_EQ(text::decode_code_page("windows-932", bytes("\x93\xfa\x96\x7b")), "日本");
}

}  // namespace
