// Raw Deflate through formats/codec's inflater, 32 KiB in and out per step.
// The compressed data are read exactly; the data end at the stream's end, or
// when the input is used up and the inflater holds nothing more, so a stream
// cut short is for the CRC-32 to judge and damaged data can never spin it.
#include "alz/decompress/deflate.hpp"

#include "alz/internal.hpp"
#include "codec/deflate.hpp"

namespace alz {

Result<std::uint32_t> extract_deflate(io::Reader& input, io::Writer& output,
                                      std::uint64_t compressed_size,
                                      std::uint64_t uncompressed_size, codec::ZipCrypto* crypto) {
    io::LimitedReader stored(input, compressed_size, io::Bound::Exact);
    codec::DecryptReader plain(stored, crypto);
    auto inflater = codec::inflate(plain, {.buffer = kChunk, .at_cut = codec::AtCut::End});
    if (!inflater) return fail(AlzError::inflate_failed(inflater.error().display()));
    std::vector<std::uint8_t> buffer(kChunk);
    return drained(codec::drain(**inflater, output, buffer, {.limit = uncompressed_size}), uncompressed_size);
}

}  // namespace alz
