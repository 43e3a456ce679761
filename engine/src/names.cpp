// The rules themselves are formats/codec's, shared with the readers; the
// engine only decides which one a format's names take.
#include "names.hpp"

#include "codec/text.hpp"

#include <algorithm>
#include <cstdint>

namespace engine {

std::string decode_name(std::string_view raw) { return codec::text::decode_name(raw); }

std::string wide_name(const wchar_t* units, std::size_t count) {
    std::string name;
    for (std::size_t i = 0; i < count && units[i] != 0; ++i)
        codec::text::append_utf8(name, static_cast<char32_t>(static_cast<std::uint32_t>(units[i])));
    return name;
}

std::string with_slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace engine
