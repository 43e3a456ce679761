// Shared by the coder fuzz targets: reads a decoder to its end in pieces of
// one size and holds it to what must be true for any input: a failure is
// always InvalidData, and a success gives exactly the stated size.
#pragma once

#include "io/io.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Aborts (so the fuzzer keeps the input) on anything else.
inline void read_to_end(io::Reader& reader, std::size_t piece, std::uint64_t stated) {
    std::vector<std::uint8_t> buf(piece);
    std::uint64_t total = 0;
    for (;;) {
        auto n = reader.read(buf);
        if (!n) {
            if (n.error().kind() != io::ErrorKind::InvalidData) std::abort();
            return;
        }
        if (*n == 0) break;
        total += *n;
    }
    if (total != stated) std::abort();
}
