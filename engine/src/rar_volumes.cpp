// Refuses a RAR archive whose file, or a file under one of its volume names,
// is no regular file, before the UnRAR library opens anything: the library
// opens every volume by name with a blocking open, so a FIFO there would hold
// the engine for ever. The names are the library's two series: after a
// volume comes its name with the last number before the extension counted
// up (a.part1.rar, a.part2.rar), and where that is missing the old one
// (a.rar, a.r00, a.r01 ... a.r99, a.s00). Each volume is opened by the
// shared non-blocking open of formats/io; the library opens the names again
// itself afterwards, so this shuts out what stands there now.
#include "rar_volumes.hpp"

#include "io/io.hpp"

#include <cctype>
#include <string_view>
#include <optional>
#include <string>

namespace engine {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Where the extension's dot is in the last component, if it has one.
std::optional<std::size_t> extension_dot(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    return dot;
}

// a.part1.rar -> a.part2.rar, a.part9.rar -> a.part10.rar; none without a
// number. A self-extracting first volume (.exe, .sfx) is followed by .rar.
std::optional<std::string> next_counted(const std::string& path) {
    const auto dot = extension_dot(path);
    std::string stem = dot ? path.substr(0, *dot) : path;
    std::string extension = dot ? path.substr(*dot + 1) : "rar";
    if (same_letters(extension, "exe") || same_letters(extension, "sfx") || extension.empty()) extension = "rar";
    const std::size_t slash = stem.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t end = stem.size();
    while (end > start && !is_digit(stem[end - 1])) --end;
    if (end == start) return std::nullopt;
    std::size_t at = end;
    while (at > start && is_digit(stem[at - 1]) && stem[at - 1] == '9') stem[--at] = '0';
    if (at > start && is_digit(stem[at - 1])) ++stem[at - 1];
    else stem.insert(at, 1, '1');
    return stem + "." + extension;
}

// a.rar -> a.r00, a.r41 -> a.r42, a.r99 -> a.s00; none after z99.
std::optional<std::string> next_old(const std::string& path) {
    const auto dot = extension_dot(path);
    if (!dot || *dot + 1 == path.size()) return std::nullopt;
    std::string name = path.substr(0, *dot + 2);
    const std::string_view extension = std::string_view(path).substr(*dot + 1);
    if (extension.size() != 3 || !is_digit(extension[1]) || !is_digit(extension[2])) return name + "00";
    int n = (extension[1] - '0') * 10 + (extension[2] - '0') + 1;
    if (n == 100) {
        char& lead = name.back();
        if (lead == 'z' || lead == 'Z') return std::nullopt;
        lead = lead == '9' ? 'a' : static_cast<char>(lead + 1);
        n = 0;
    }
    name += static_cast<char>('0' + n / 10);
    name += static_cast<char>('0' + n % 10);
    return name;
}

enum class Found { regular, refused, missing };

Found look(const std::string& path) {
    auto file = io::File::open_read(path);
    if (file) return Found::regular;
    return file.error() == io::not_regular_file() ? Found::refused : Found::missing;
}

}  // namespace

bool irregular_volume(const std::string& first) {
    Found found = look(first);
    std::string volume = first;
    while (found == Found::regular) {
        found = Found::missing;
        for (const auto& next : {next_counted(volume), next_old(volume)}) {
            if (!next) continue;
            found = look(*next);
            if (found == Found::missing) continue;
            volume = *next;
            break;
        }
    }
    return found == Found::refused;
}

}  // namespace engine
