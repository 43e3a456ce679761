// Extended attributes, such as the quarantine mark that extracted files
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

}  // namespace platform
