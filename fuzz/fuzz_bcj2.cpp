// BCJ2 decoding of arbitrary streams. Two bytes give the stated size, three
// more the lengths of the main, call and jump streams cut from the rest; what
// remains is the range-coded stream. Success must give exactly the stated size.
#include "sevenz/coders/bcj2.hpp"

#include "read_to_end.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const std::uint64_t unpack = data[0] | (static_cast<std::uint64_t>(data[1]) << 8);
    const std::size_t piece = 1 + data[2] % 9;
    const std::uint8_t* p = data + 6;
    std::size_t left = size - 6;
    std::unique_ptr<io::Reader> streams[3];
    for (int i = 0; i < 3; i++) {
        std::size_t len = std::min<std::size_t>(left, static_cast<std::size_t>(data[3 + i]) * 4);
        streams[i] = std::make_unique<io::Cursor>(std::span<const std::uint8_t>(p, len));
        p += len;
        left -= len;
    }
    auto reader = sevenz::make_bcj2_reader(std::move(streams[0]), std::move(streams[1]), std::move(streams[2]),
                                           std::make_unique<io::Cursor>(std::span<const std::uint8_t>(p, left)), unpack);
    read_to_end(*reader, piece, unpack);
    return 0;
}
