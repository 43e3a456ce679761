// Extended attributes through getxattr and lsetxattr, with the name mapped
// into the "user." namespace that unprivileged processes may write. The marks
// of a download are one list here, so reading and copying them agree.
#include "PocletCore/platform/xattr.hpp"

#include "PocletCore/platform/syscall.hpp"

#include <sys/xattr.h>

namespace platform {

// Mapping a name twice changes nothing: "com.example" becomes "user.com.example", which then
// passes through as it is. The full names in downloadMarks() rely on this when they go through
// getAttribute and setAttribute.
std::string attributeName(std::string_view name) {
    for (std::string_view space : {"user.", "trusted.", "security.", "system."})
        if (name.starts_with(space)) return std::string(name);
    return "user." + std::string(name);
}

std::optional<std::vector<std::uint8_t>> getAttribute(const std::string& path, std::string_view name) {
    std::string key = attributeName(name);
    // A zero-length buffer makes the call return only the value's size, which the second call then
    // uses.
    ssize_t size = retry([&] { return ::getxattr(path.c_str(), key.c_str(), nullptr, 0); });
    if (size <= 0) return std::nullopt;
    std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
    ssize_t got = retry([&] { return ::getxattr(path.c_str(), key.c_str(), value.data(), value.size()); });
    // The value may change between the two calls: a longer one fails with ERANGE (-1), a shorter
    // one returns fewer bytes, and both give none rather than a partial value.
    if (got != size) return std::nullopt;
    return value;
}

bool setAttribute(const std::string& path, std::string_view name, std::span<const std::uint8_t> value) {
    std::string key = attributeName(name);
    // Flags of 0 create the attribute or replace its present value.
    return retry([&] { return ::lsetxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0); }) == 0;
}

const std::vector<std::string>& downloadMarks() {
    static const std::vector<std::string> marks = {
        "user.com.apple.quarantine",
        "user.xdg.origin.url",
        "user.xdg.referrer.url",
    };
    return marks;
}

std::vector<Attribute> getDownloadMarks(const std::string& path) {
    std::vector<Attribute> found;
    for (const std::string& name : downloadMarks())
        if (auto value = getAttribute(path, name)) found.push_back({name, std::move(*value)});
    return found;
}

bool setAttributes(const std::string& path, std::span<const Attribute> attributes) {
    bool all = true;
    // The call stands left of && so that it still runs once all is false; the other way round, the
    // first failure would skip the remaining attributes.
    for (const Attribute& a : attributes) all = setAttribute(path, a.name, a.value) && all;
    return all;
}

}  // namespace platform
