// Extended attributes, such as the marks of a download that extracted files
// inherit from their archive. Linux lets ordinary users keep attributes only in
// the "user." namespace, so names without a Linux namespace are kept there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The Linux name of an attribute: names already in a Linux namespace ("user.",
// "trusted.", "security.", "system.") unchanged, any other one under "user.".
std::string attributeName(std::string_view name);

// The attribute's value, following links; none when it is absent, empty or
// cannot be read whole.
std::optional<std::vector<std::uint8_t>> getAttribute(const std::string& path, std::string_view name);

// Sets the attribute on `path` itself, not following links. False on failure.
bool setAttribute(const std::string& path, std::string_view name, std::span<const std::uint8_t> value);

// One attribute with its value, as read from a file.
struct Attribute {
    std::string name;
    std::vector<std::uint8_t> value;

    bool operator==(const Attribute&) const = default;
};

// What marks a file as downloaded, in the order read: the quarantine mark
// (in the user namespace, where Linux keeps it) and the freedesktop origin
// and referrer addresses that browsers and download tools set.
const std::vector<std::string>& downloadMarks();

// The download marks that `path` carries, following links; empty when none.
std::vector<Attribute> getDownloadMarks(const std::string& path);

// Sets each attribute on `path` itself, not following links. False when any
// of them could not be set; the others are set all the same.
bool setAttributes(const std::string& path, std::span<const Attribute> attributes);

}  // namespace platform
