// The unpacker's internals, private to the library: the path rules that the
// in-process ZIP reader and the judge of the engine's listing both apply, so
// the two ways into the archive index split and filter names alike.
#pragma once

#include "PocletCore/Names.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace Unpacker {

// The name's components, without empty ones and ".". Inline, as both run
// once per entry of a listing.
inline std::vector<std::string> componentsOf(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= name.size()) {
        std::size_t j = std::min(name.find('/', i), name.size());
        std::string_view part = name.substr(i, j - i);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        i = j + 1;
    }
    return parts;
}

// Some component is Mac-only clutter.
inline bool hasMacJunk(const std::vector<std::string>& parts) {
    return std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return Names::isMacJunk(p); });
}

}  // namespace Unpacker
