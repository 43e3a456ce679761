// Stored EGG names to UTF-8: UTF-8 without the locale flag; with it, a
// byte-order mark's UTF-8 or UTF-16, else code page 949 or 932, every bad
// sequence a replacement character. Then the clean-up into relative paths
// with "/" between the parts and no control characters.
#include "egg/encoding.hpp"

#include <gtest/gtest.h>

#include "support/egg_writer.hpp"

namespace {

using testsupport::egg::from_hex;

std::string decode(const std::string& hex, bool flag, std::uint16_t locale) {
    const std::string bytes = from_hex(hex);
    return egg::decode_filename(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), flag,
                                locale);
}

struct DecodeCase {
    const char* hex;
    bool flag;
    std::uint16_t locale;
    const char* expected;
};

TEST(DecodeFilename, ByFlagMarkAndLocale) {
    const DecodeCase cases[] = {
        // No locale flag: UTF-8, whatever the locale and the bytes.
        {"612e747874", false, 0, "a.txt"},
        {"ed959ceab880", false, 949, "한글"},
        {"b0a1", false, 949, "\uFFFD\uFFFD"},
        {"61ff62", false, 0, "a\uFFFDb"},
        {"e282", false, 0, "\uFFFD"},              // a cut-short sequence is one replacement
        {"c080", false, 0, "\uFFFD\uFFFD"},        // an overlong form is no sequence at all
        {"efbbbf61", false, 0, "\uFEFFa"},         // a mark is only honoured with the flag
        // Locale flag: byte-order marks first.
        {"efbbbfed959c", true, 949, "한"},
        {"efbbbfefbbbf61", true, 949, "\uFEFFa"},  // a second mark is text
        {"fffe41005cd5", true, 932, "A한"},
        {"feff0041d55c", true, 949, "A한"},
        {"fffe410042", true, 949, "A\uFFFD"},      // an odd last byte
        {"fffe00d84100", true, 949, "\uFFFDA"},    // a lone surrogate
        {"fffe3dd800de", true, 949, "\U0001F600"},
        // Then the code page: Windows 949 (its extended codes included), or 932.
        {"b0a1c8fe", true, 949, "가힝"},
        {"8141", true, 949, "갂"},
        {"b0a1", true, 0, "가"},
        {"b0a1", true, 1252, "가"},
        {"5c7e", true, 932, "\\~"},
        {"8740", true, 932, "①"},
        {"82a0", true, 932, "あ"},
        {"61b0", true, 949, "a\uFFFD"},          // a lead byte with nothing after it
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.hex, c.flag, c.locale), c.expected) << c.hex << " flag " << c.flag << " locale " << c.locale;
}

TEST(NormalizePath, SlashesLeadingSlashesAndControls) {
    const std::pair<std::string, std::string> cases[] = {
        {"\\dir\\a.txt", "dir/a.txt"},
        {"//a", "a"},
        {"a\x01" "b\x7f" "c", "abc"},
        {"\x01/a", "/a"},                // controls go only after the trimming
        {"a\u0085b\u009f", "ab"},
        {"a\u00a0b", "a\u00a0b"},
        {"dir/", "dir/"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(egg::normalize_path(in), out) << in;
}

}  // namespace
