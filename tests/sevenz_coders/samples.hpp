// Sample inputs for the coder tests, taken from the machine itself so they
// are real: text from C headers and licence files, x86-64 code from ELF
// executables, and seeded pseudo-random bytes.
#pragma once

#include "plain7z.hpp"
#include "support/support.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace samples {

std::string text(std::size_t size);
std::string executables(std::size_t size);
std::string random(std::size_t size, std::uint32_t seed);

// Writes `data` as a file and archives it with 7zz using `args` (method
// switches); returns the archive's bytes.
std::string archive_with_7zz(const testsupport::TempDir& dir, const std::string& data,
                             const std::vector<std::string>& args);

}  // namespace samples
