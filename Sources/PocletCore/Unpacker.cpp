// Equality and hashing of the shared unpacking records. Texts are compared
// under canonical equivalence, and the hash is taken over the composed form so
// that it agrees with that equality.
#include "PocletCore/Unpacker.hpp"

#include "PocletCore/Text.hpp"

namespace Unpacker {

namespace {

bool equalTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!Text::equivalent(a[i], b[i])) return false;
    return true;
}

}  // namespace

bool Entry::operator==(const Entry& o) const {
    return equalTexts(parts, o.parts) && isFolder == o.isFolder && method == o.method && crc == o.crc &&
           packed == o.packed && size == o.size && offset == o.offset && mode == o.mode && time == o.time &&
           date == o.date && fixedName == o.fixedName && engineID == o.engineID && locked == o.locked;
}

bool Member::operator==(const Member& o) const {
    return id == o.id && Text::equivalent(path, o.path) && size == o.size && isFolder == o.isFolder &&
           locked == o.locked && crc == o.crc;
}

bool Result::operator==(const Result& o) const {
    return Text::equivalent(path, o.path) && equalTexts(paths, o.paths) && files == o.files &&
           fixedNames == o.fixedNames && junk == o.junk && equalTexts(skipped, o.skipped);
}

}  // namespace Unpacker

std::size_t std::hash<Unpacker::Member>::operator()(const Unpacker::Member& m) const noexcept {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int64_t>{}(m.id));
    mix(std::hash<std::string>{}(Text::nfc(m.path)));
    mix(std::hash<std::int64_t>{}(m.size));
    mix(std::hash<bool>{}(m.isFolder));
    mix(std::hash<bool>{}(m.locked));
    mix(std::hash<std::uint32_t>{}(m.crc));
    return h;
}
