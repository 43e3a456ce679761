// Feeds arbitrary bytes to decompress_stream as a whole AZO stream. Beyond
// the sanitizers it checks what must hold for any input: the output never
// passes the limit, and a success reports the CRC-32 of what was written.
// The limit is kept at 4 MiB so that a large block of literals stays quick.
#include "azo/lib.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::uint64_t kLimit = 4u << 20;

class CrcWriter : public io::Writer {
public:
    io::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        crc = crc32(crc, bytes.data(), uInt(bytes.size()));
        total += bytes.size();
        return bytes.size();
    }
    uLong crc = 0;
    std::uint64_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    io::Cursor reader(std::span<const std::uint8_t>(data, size));
    CrcWriter writer;
    const auto result = tamsel::decompress_stream(reader, writer, size, true, kLimit);
    if (writer.total > kLimit) std::abort();
    if (result && *result != std::uint32_t(writer.crc)) std::abort();
    if (!result) (void)result.error().render();
    return 0;
}
