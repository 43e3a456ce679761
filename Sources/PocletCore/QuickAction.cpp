// The decision reads one link status per item, so a link named a.zip counts
// as a zip file while a real folder named x.zip makes the set a pack. Items
// come as file URLs or plain absolute paths, as drops and pastes give them.
#include "PocletCore/QuickAction.hpp"

#include "PocletCore/Disk.hpp"
#include "PocletCore/Names.hpp"
#include "PocletCore/Text.hpp"

#include <optional>
#include <sys/stat.h>

namespace {

// The seven archive kinds recognised but not extracted, besides formats().
const std::set<std::string>& otherArchives() {
    static const std::set<std::string> kinds{"tar", "tgz", "gz", "xz", "bz2", "zst", "zipx"};
    return kinds;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        if (s[i] == '%' && i + 2 < s.size() && (hi = hexDigit(s[i + 1])) >= 0 &&
            (lo = hexDigit(s[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The scheme of a URL ("ALPHA *( ALPHA / DIGIT / + / - / . )" before ":"), or
// none when the text has none.
std::optional<std::string> scheme(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(url[0])) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = url[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    std::string s(url.substr(0, colon));
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The local path of a file URL or absolute path; none for anything else.
std::optional<std::string> filePath(const std::string& url) {
    if (url.starts_with("/")) return url;
    auto s = scheme(url);
    if (!s || *s != "file") return std::nullopt;
    std::string_view rest = std::string_view(url).substr(5);
    if (rest.starts_with("//")) {
        // file://host/path: the path begins at the first "/" after the host.
        std::size_t slash = rest.find('/', 2);
        rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    }
    // A query or fragment is no part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (!rest.starts_with("/")) return std::nullopt;
    return percentDecoded(rest);
}

}  // namespace

const std::set<std::string>& QuickAction::formats() {
    static const std::set<std::string> words{"zip", "egg", "alz", "rar", "7z"};
    return words;
}

QuickAction QuickAction::decide(const std::vector<std::string>& urls) {
    if (urls.empty()) return empty();
    std::vector<std::string> paths;
    for (const std::string& url : urls) {
        auto path = filePath(url);
        if (!path) return empty();
        paths.push_back(*path);
    }

    std::vector<std::string> extensions;
    for (const std::string& path : paths) {
        struct stat st;
        if (path.ends_with("/") || (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            extensions.emplace_back();
        else
            extensions.push_back(Text::lower(Names::pathExtension(Disk::last(path))));
    }

    bool allFormats = true, allArchives = true;
    for (const std::string& e : extensions) {
        if (!formats().contains(e)) allFormats = false;
        if (!formats().contains(e) && !otherArchives().contains(e)) allArchives = false;
    }
    if (allFormats) return unpack();
    if (allArchives) {
        for (const std::string& e : extensions)
            if (!formats().contains(e)) return unsupported(Text::upper(e));
    }
    return pack();
}
