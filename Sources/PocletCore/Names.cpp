// The name rules, on UTF-8 text. windowsSafe works at three levels: scalars
// for the refused characters, grapheme clusters for the trailing dots and
// spaces and the stem, and full case mapping for the reserved device names.
#include "PocletCore/Names.hpp"

#include "PocletCore/Text.hpp"
#include "PocletCore/platform/codepage.hpp"

namespace Names {

const std::set<std::string, std::less<>>& junk() {
    // Built once, on the first call, and safe to share between threads because it is never changed
    // afterwards. The transparent comparator lets isMacJunk look up a string_view without building
    // a string.
    static const std::set<std::string, std::less<>> names{
        ".DS_Store", "__MACOSX", ".localized", "Icon\r", ".Spotlight-V100",
        ".Trashes", ".fseventsd", ".TemporaryItems", ".DocumentRevisions-V100", ".apdisk",
    };
    return names;
}

bool isMacJunk(std::string_view name) { return name.starts_with("._") || junk().contains(name); }

std::string composed(std::string_view text) { return Text::nfc(text); }

bool sameBytes(std::string_view a, std::string_view b) { return a == b; }

std::string decode(std::string_view bytes) {
    // This test must come first: many UTF-8 sequences also convert as code page 949 and would come
    // out as different characters.
    if (Text::isValidUtf8(bytes)) return std::string(bytes);
    if (auto korean = platform::decodeCodePage949(bytes)) return *korean;
    return Text::repairUtf8(bytes);
}

std::string decode(std::span<const std::uint8_t> bytes) {
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string pathExtension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden name, so ".profile" has no extension, while "a.tar.gz" gives
    // "gz" and "a." gives an empty text.
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

std::string deletingExtension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A final dot stays: "report." comes back whole, not as "report".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string numbered(std::string_view name, std::int64_t n, bool isFolder) {
    if (n < 2) return std::string(name);
    std::string number = std::to_string(n);
    std::string extension = isFolder ? std::string() : pathExtension(name);
    if (extension.empty()) return std::string(name) + " " + number;
    // For "report.pdf" and 2, 10 - 3 - 1 keeps the six bytes of "report", giving "report 2.pdf".
    return std::string(name.substr(0, name.size() - extension.size() - 1)) + " " + number + "." + extension;
}

namespace {

bool refused(char32_t c) {
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
    case U'\\': case U'/': case U':': case U'*': case U'?':
    case U'"': case U'<': case U'>': case U'|':
        return true;
    default:
        return false;
    }
}

bool dotOrSpace(std::string_view character) { return character == "." || character == " "; }

// Expects an upper-case stem. The size test also guards the read of stem[3], and lets "COM10"
// through.
bool reserved(const std::string& stem) {
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    // Exactly four characters: three letters and one digit from 1 to 9.
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
           stem[3] <= '9';
}

}  // namespace

std::string windowsSafe(std::string_view name) {
    std::u32string s = Text::scalars(name);
    for (char32_t& c : s)
        if (refused(c)) c = U'_';
    std::string text = Text::utf8(s);
    if (text.empty()) return "_";

    std::vector<std::string_view> chars = Text::characters(text);
    // "a. ." ends up as "a_". Doing this before the device check means "CON." becomes "CON_",
    // which is no longer reserved.
    if (dotOrSpace(chars.back())) {
        while (!chars.empty() && dotOrSpace(chars.back())) chars.pop_back();
        if (chars.empty()) return "_";
        std::string cut;
        for (std::string_view c : chars) cut += c;
        text = cut + "_";
        // The old views pointed into the text just replaced, so they must be taken again before
        // the loop below reads them.
        chars = Text::characters(text);
    }

    std::string stem;
    for (std::string_view c : chars) {
        // Stops at the first dot, not the last, since Windows reserves a device name whatever
        // follows it: "con.tar.gz" gives "con" and returns "_con.tar.gz", its case kept.
        if (c == ".") break;
        stem += c;
    }
    if (reserved(Text::upper(Text::trimmed(stem, false)))) return "_" + text;
    return text;
}

}  // namespace Names
