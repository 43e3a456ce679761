// Entry names from code page 949, UTF-8 and UTF-16; passwords to code page 949.
#include "alz/encoding.hpp"

#include <gtest/gtest.h>

// Checks both directions of text conversion from tables of input and expected output. Decoding
// goes by the bytes themselves: a byte order mark decides first, then valid UTF-8 is kept, and the
// rest is read as code page 949. Neither direction reports an error: undecodable input becomes
// U+FFFD, and letters that cannot be encoded become ASCII character references.
TEST(Cp949ToUtf8, Cases) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"ASCII", "plain.txt", "plain.txt"},
        {"valid UTF-8 is kept", "이미.txt", "이미.txt"},
        {"Hangul in code page 949", "\xc7\xd1\xb1\xdb", "한글"},
        // Where Windows' table and ICU's "cp949" alias part ways:
        {"backslash stays a backslash", "a\\\xb0\xa1", "a\\가"},
        {"unified Hangul extension", "\x81\x41", "갂"},
        {"euro sign", "\xa2\xe6", "€"},
        {"UTF-8 mark then bad UTF-8", "\xef\xbb\xbf" "ab\xff", "ab\xef\xbf\xbd"},
        {"UTF-16 little-endian", std::string("\xff\xfe\x5c\xd5\x00\xae", 6), "한글"},
        {"UTF-16 big-endian", std::string("\xfe\xff\xd5\x5c\xae\x00", 6), "한글"},
        {"odd UTF-16 byte", std::string("\xff\xfe\x41\x00\x42", 5), "A\xef\xbf\xbd"},
        {"unpaired surrogate", std::string("\xff\xfe\x00\xd8\x41\x00", 6), "\xef\xbf\xbd" "A"},
        {"undefined code", "\xa2\xe8", "\xef\xbf\xbd"},
        {"lead byte at the end", "a\xb0", "a\xef\xbf\xbd"},
        {"overlong UTF-8 is read as code page 949", "\xc0\xaf", "유"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(alz::cp949_to_utf8(c.bytes), c.text) << c.what;
}

TEST(Utf8ToCp949, Cases) {
    struct Case {
        const char* what;
        std::string text;
        std::string bytes;
    };
    // The references are decimal code points: U+1F600 gives &#128512; and U+0E01 gives &#3585;.
    // One letter thus grows to several bytes, and the text around it is unchanged.
    const Case cases[] = {
        {"ASCII stays ASCII", "secret 123", "secret 123"},
        {"two bytes per Hangul syllable", "가나", "\xb0\xa1\xb3\xaa"},
        {"extension syllable", "갂", "\x81\x41"},
        {"outside the code page", "a😀b", "a&#128512;b"},
        {"a letter the code page lacks", "กa", "&#3585;a"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(alz::utf8_to_cp949(c.text), c.bytes) << c.what;
}
