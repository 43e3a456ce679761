// Stored entry data, copied in 32 KiB chunks. The declared size is checked
// before each chunk is written, so a stored entry larger than it says never
// gets past the limit on disk.
#include "alz/decompress/raw.hpp"

#include "alz/internal.hpp"

namespace alz {

Result<std::uint32_t> extract_raw(io::Reader& input, io::Writer& output,
                                  std::uint64_t compressed_size, std::uint64_t uncompressed_size,
                                  codec::ZipCrypto* crypto) {
    io::LimitedReader stored(input, compressed_size, io::Bound::Exact);
    codec::DecryptReader plain(stored, crypto);
    std::vector<std::uint8_t> buffer(kChunk);
    return drained(codec::drain(plain, output, buffer, {.limit = uncompressed_size}), uncompressed_size);
}

}  // namespace alz
