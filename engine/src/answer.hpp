// The answer, byte for byte: {"name":..,"size":..,"folder":..,"locked":..,
// "crc":..,"skip":..} for each item in one array, no whitespace and no line
// end; in names only the quote, the backslash and bytes below 0x20 escaped.
#pragma once

#include "engine.hpp"

#include <unistd.h>

#include <vector>

namespace engine {

// Writes the listing to the descriptor; false when any write failed.
bool write_answer(const std::vector<Item>& items, int fd = STDOUT_FILENO);

}  // namespace engine
