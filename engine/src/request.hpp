// The request on standard input, read and decoded by the protocol's rules:
// the object form or the six-value array form, nothing after the value but
// whitespace, no key twice, no byte-order mark.
#pragma once

#include "engine.hpp"

#include <optional>
#include <string>

namespace engine {

// All of standard input, or nothing when reading fails.
std::optional<std::string> read_standard_input();

// The request the text holds, or nothing when it is not one.
std::optional<Request> read_request(const std::string& text);

}  // namespace engine
