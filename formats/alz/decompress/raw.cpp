// Stored entry data, copied in 32 KiB chunks. The declared size is checked
// before each chunk is written, so a stored entry larger than it says never
// gets past the limit on disk.
#include "alz/decompress/raw.hpp"

#include "alz/internal.hpp"

#include <algorithm>
#include <vector>
#include <zlib.h>

namespace alz {

Result<std::uint32_t> extract_raw(io::Reader& input, io::Writer& output,
                                  std::uint64_t compressed_size, std::uint64_t uncompressed_size,
                                  ZipCrypto* crypto) {
    std::vector<std::uint8_t> buffer(32768);
    std::uint64_t remaining = compressed_size;
    std::uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    while (remaining > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
        const std::span<std::uint8_t> chunk(buffer.data(), n);
        if (auto ok = io::read_exact(input, chunk); !ok) return fail(AlzError::from_io(ok.error()));
        remaining -= n;
        total += n;
        ALZ_REQUIRE(total <= uncompressed_size,
                    AlzError::uncompressed_size_exceeded(uncompressed_size));
        if (crypto) crypto->decrypt(chunk);
        crc = crc32_z(crc, chunk.data(), n);
        if (auto ok = io::write_all(output, chunk); !ok)
            return fail(AlzError::cant_open_dest_file(ok.error()));
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace alz
