// Entry names exactly as the central directory stores them. libzip hands
// names out as C strings with every NUL byte turned into a space, which
// breaks UTF-16 names; the engine reads the raw bytes here and keeps them
// only where they agree with libzip's view of the same entry.
#pragma once

#include "io/io.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zipfmt {

// The names in central-directory order, or none when the directory cannot
// be found or read (the caller then keeps its library's names).
std::optional<std::vector<std::string>> read_central_names(io::File& file);

}  // namespace zipfmt
