// The name rules as tables: clutter, decoding of legacy entry names (UTF-8,
// code page 949, U+FFFD repair), numbering, Windows-safe names, and the text
// facilities under them (composition, full case mapping, grapheme clusters).
#include "PocletCore/Names.hpp"
#include "PocletCore/Text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Names, MacJunk) {
    const std::pair<std::string, bool> table[] = {
        {"._photo.jpg", true}, {"__MACOSX", true}, {".DS_Store", true}, {"Icon\r", true},
        {".Spotlight-V100", true}, {".Trashes", true}, {".fseventsd", true}, {".TemporaryItems", true},
        {".DocumentRevisions-V100", true}, {".apdisk", true}, {".localized", true}, {"._", true},
        {"Icon", false}, {".ds_store", false}, {"DS_Store", false}, {"_.x", false}, {"__MACOSX2", false},
        {"", false},
    };
    for (const auto& [name, junk] : table) EXPECT_EQ(Names::isMacJunk(name), junk) << name;
    EXPECT_EQ(Names::junk().size(), 10u);
}

struct DecodeCase {
    std::string bytes;
    std::string text;
};

TEST(Names, DecodeTriesUtf8ThenCodePage949ThenRepairs) {
    const DecodeCase table[] = {
        {"\xEA\xB0\x80.txt", "\uAC00.txt"},             // UTF-8 as it is
        {"\xB0\xA1", "\uAC00"},                         // code page 949 가
        {"\x81\x41", "\uAC02"},                         // an extended Hangul syllable of code page 949
        {"\xC7\xD1\xB1\xDB.hwp", "\uD55C\uAE00.hwp"},   // 한글.hwp
        {"A\xB0", "A\uFFFD"},                           // lead byte without trail byte: neither
        {"", ""},
        {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL stays, as one scalar
        {"\xC0\x2F", "\uFFFD/"},                        // C0 is never UTF-8; 2F is no trail byte in 949
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},         // a surrogate is not UTF-8
    };
    for (const auto& c : table) EXPECT_EQ(Names::decode(c.bytes), c.text) << c.text;
    // The byte-list form gives the same.
    std::vector<std::uint8_t> bytes{0x81, 0x41};
    EXPECT_EQ(Names::decode(std::span<const std::uint8_t>(bytes)), "\uAC02");
}

TEST(Names, RepairReplacesEachMaximalSubpartOnce) {
    const DecodeCase table[] = {
        {"\xE1\x80\x41", "\uFFFD" "A"},                   // truncated three-byte form: one U+FFFD
        {"\xF0\x80\x80\x41", "\uFFFD\uFFFD\uFFFD" "A"},   // F0 80 is never a prefix: one each
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xF0\x9F\x98", "\uFFFD"},                       // truncated four-byte form at the end
        {"\x80\xBF", "\uFFFD\uFFFD"},                     // stray continuation bytes
        {"\xFF" "a\xF0\x9F\x98\x80", "\uFFFD" "a\U0001F600"},
    };
    for (const auto& c : table) {
        EXPECT_EQ(Text::repairUtf8(c.bytes), c.text);
        EXPECT_FALSE(Text::isValidUtf8(c.bytes));
    }
}

struct NumberedCase {
    std::string name;
    std::int64_t n;
    bool folder;
    std::string result;
};

TEST(Names, Numbered) {
    const NumberedCase table[] = {
        {"report.pdf", 2, false, "report 2.pdf"},
        {"archive.tar.gz", 3, false, "archive.tar 3.gz"},
        {".bashrc", 2, false, ".bashrc 2"},
        {"photos.2024", 2, true, "photos.2024 2"},
        {"note.", 2, false, "note. 2"},
        {"README", 9999, false, "README 9999"},
        {"보고서.hwp", 12, false, "보고서 12.hwp"},
        {"report.pdf", 1, false, "report.pdf"},
        {"report.pdf", 0, false, "report.pdf"},
        {"report.pdf", -3, false, "report.pdf"},
    };
    for (const auto& c : table) EXPECT_EQ(Names::numbered(c.name, c.n, c.folder), c.result) << c.name;
}

TEST(Names, ExtensionRule) {
    const std::tuple<std::string, std::string, std::string> table[] = {
        // name, extension, without it
        {"photos.zip", "zip", "photos"}, {"a.tar.gz", "gz", "a.tar"}, {".zip", "", ".zip"},
        {"note.", "", "note."}, {"README", "", "README"}, {"x.ZIP", "ZIP", "x"},
    };
    for (const auto& [name, ext, stem] : table) {
        EXPECT_EQ(Names::pathExtension(name), ext) << name;
        EXPECT_EQ(Names::deletingExtension(name), stem) << name;
    }
}

TEST(Names, WindowsSafe) {
    const std::pair<std::string, std::string> table[] = {
        {"", "_"},
        {"a:b?c", "a_b_c"},
        {"a\tb", "a_b"},
        {"\\/:*?\"<>|", "_________"},
        {"del\x7F" "x", "del_x"},
        {"...", "_"},
        {". .", "_"},
        {"memo. .", "memo_"},
        {"memo . . ", "memo_"},
        {"con.tar.gz", "_con.tar.gz"},
        {" aux .txt", "_ aux .txt"},
        {"Lpt9", "_Lpt9"},
        {"nul", "_nul"},
        {"PRN.txt", "_PRN.txt"},
        {"com1.log", "_com1.log"},
        {"\u3000CON\u00A0.x", "_\u3000CON\u00A0.x"},   // ideographic and no-break spaces are trimmed
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
        {"CON.", "CON_"},
        {"메모:1.txt", "메모_1.txt"},
        {"e\u0301.", "e\u0301_"},
        // A dot or space joined by a combining mark is no longer a plain dot or space.
        {"a.\u0301", "a.\u0301"},
        {"a \u0301", "a \u0301"},
        {"\xFF.txt", "\uFFFD.txt"},
    };
    for (const auto& [name, safe] : table) EXPECT_EQ(Names::windowsSafe(name), safe) << name;
}

TEST(Names, ComposedAndSameBytes) {
    const std::string composed = "\uD55C\uAE00";                        // 한글
    const std::string decomposed = "\u1112\u1161\u11AB\u1100\u1173\u11AF";
    EXPECT_EQ(Names::composed(decomposed), composed);
    EXPECT_EQ(Names::composed(composed), composed);
    EXPECT_EQ(Names::composed("e\u0301"), "\u00E9");
    EXPECT_FALSE(Names::sameBytes(composed, decomposed));
    EXPECT_TRUE(Names::sameBytes(composed, Names::composed(decomposed)));
    EXPECT_TRUE(Text::equivalent(composed, decomposed));
    EXPECT_FALSE(Text::equivalent("a", "A"));
    // Bytes that are not UTF-8 are never rewritten by composition.
    const std::string broken = decomposed + "\xFF";
    EXPECT_EQ(Names::composed(broken), broken);
    EXPECT_FALSE(Text::equivalent(broken, composed + "\xFF"));
}

TEST(Text, FullCaseMappingInTheRootLocale) {
    const std::tuple<std::string, std::string, std::string> table[] = {
        // text, upper, lower
        {"straße", "STRASSE", "straße"},
        {"ﬁle", "FILE", "ﬁle"},
        {"istanbul", "ISTANBUL", "istanbul"},   // no Turkish dotted capital
        {"ZIP", "ZIP", "zip"},
        {"ΣΑΣ", "ΣΑΣ", "σας"},                  // final sigma
        {"한글", "한글", "한글"},
    };
    for (const auto& [text, up, low] : table) {
        EXPECT_EQ(Text::upper(text), up) << text;
        EXPECT_EQ(Text::lower(text), low) << text;
    }
}

TEST(Text, CharactersAreGraphemeClusters) {
    const std::pair<std::string, std::vector<std::string>> table[] = {
        {"ab", {"a", "b"}},
        {"e\u0301x", {"e\u0301", "x"}},
        {"\u1112\u1161\u11AB" "a", {"\u1112\u1161\u11AB", "a"}},   // one decomposed syllable
        {"\r\n.", {"\r\n", "."}},
        {"\U0001F1F0\U0001F1F7!", {"\U0001F1F0\U0001F1F7", "!"}},   // a flag
        {"", {}},
    };
    for (const auto& [text, expected] : table) {
        std::vector<std::string> got;
        for (auto c : Text::characters(text)) got.emplace_back(c);
        EXPECT_EQ(got, expected) << text;
    }
}

TEST(Text, Trimmed) {
    EXPECT_EQ(Text::trimmed("  Holiday.ZIP  ", true), "Holiday.ZIP");
    EXPECT_EQ(Text::trimmed("\t\n a b \u2028\u0085\r", true), "a b");
    EXPECT_EQ(Text::trimmed("\n a \n", false), "\n a \n");
    EXPECT_EQ(Text::trimmed("\u3000a\u00A0", false), "a");
    EXPECT_EQ(Text::trimmed("   ", true), "");
}

}  // namespace
