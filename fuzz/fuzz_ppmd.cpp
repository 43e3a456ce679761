// PPMd decoding of arbitrary bytes. The first four bytes choose the order, a
// small model (so restarts come often), the stated size and the read size;
// the rest is the packed stream. Success must give exactly the stated size.
#include "sevenz/coders/ppmd.hpp"

#include "read_to_end.hpp"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t mem = 2048u << (data[1] % 6);
    const std::uint8_t props[5] = {static_cast<std::uint8_t>(2 + data[0] % 63), static_cast<std::uint8_t>(mem),
                                   static_cast<std::uint8_t>(mem >> 8), static_cast<std::uint8_t>(mem >> 16), 0};
    auto parsed = sevenz::parse_ppmd_props(props);
    if (!parsed) std::abort();
    const std::uint64_t unpack = (static_cast<std::uint64_t>(data[2]) << 8) * 4 + data[2];
    const std::size_t piece = 1 + data[3] % 200;
    auto reader = sevenz::make_ppmd_reader(*parsed, std::make_unique<io::Cursor>(std::span<const std::uint8_t>(data + 4, size - 4)), unpack);
    read_to_end(*reader, piece, unpack);
    return 0;
}
