// What the format glue writes: the <output>/<index> file of an extracted
// entry and the exact-size copy of its data into it.
#pragma once

#include "engine.hpp"
#include "io/io.hpp"

#include <cstdint>
#include <string>

namespace engine {

// <output>/<index>; the caller has checked that "output" is present.
std::string entry_output_path(const Request& request, std::uint64_t index);

// Creates or truncates <output>/<index>. Without "output" nothing is written.
io::Result<io::File> create_entry_file(const Request& request, std::uint64_t index);

// Copies exactly `declared` bytes through one 64 KiB buffer: data beyond it
// fail with InvalidData (also when they arrive in a later read), data short
// of it with UnexpectedEof; read and write failures come back unchanged.
io::Result<void> copy_exact(io::Reader& reader, io::Writer& file, std::uint64_t declared);

}  // namespace engine
