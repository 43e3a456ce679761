// The BCJ2 x86 branch converter's decoder: it joins the main stream with the
// absolute CALL and JMP/Jcc targets of the call and jump streams, choosing
// which branches were converted by the bits of the range-coded stream.
#pragma once

#include "io/io.hpp"

#include <cstdint>
#include <memory>

namespace sevenz {

// Yields exactly unpack_size bytes; a stream that ends too early, or a
// converted branch without its target, fails with an io::Error of kind
// InvalidData.
std::unique_ptr<io::Reader> make_bcj2_reader(std::unique_ptr<io::Reader> main, std::unique_ptr<io::Reader> call,
                                             std::unique_ptr<io::Reader> jump, std::unique_ptr<io::Reader> range_coded,
                                             std::uint64_t unpack_size);

}  // namespace sevenz
