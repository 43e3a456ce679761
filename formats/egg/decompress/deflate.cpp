// Raw Deflate blocks through formats/codec's inflater, over a 64 KiB input
// buffer and a 64 KiB output buffer (with 4 KiB ones, zlib's slow path and
// the call overhead cost a tenth of the speed). The stored bytes are read
// exactly; a stream cut short ends without an error of its own, and the
// block's CRC-32 judges what came out.
#include "codec/cipher.hpp"
#include "codec/deflate.hpp"
#include "egg/decompress/raw.hpp"

#include <vector>

namespace egg {

namespace {

constexpr std::size_t kDeflateBuffer = 65536;

EggError inflate_text(io::Error e) { return EggError::inflate_failed(e.display()); }

constexpr detail::FailureNames kDeflateFailures{&EggError::from_io, &inflate_text, &EggError::from_io};

}  // namespace

BlockResult decompress_deflate(io::Reader& source, io::Writer& output, std::uint64_t compressed_size,
                               Decryptor* decryptor) {
    io::LimitedReader stored(source, compressed_size, io::Bound::Exact);
    codec::DecryptReader input(stored, decryptor);
    auto inflater = codec::inflate(input, {.buffer = kDeflateBuffer, .at_cut = codec::AtCut::End});
    if (!inflater) return fail(inflate_text(inflater.error()));
    std::vector<std::uint8_t> buffer(kDeflateBuffer);
    POCLET_TRY(auto crc, detail::drained(codec::drain(**inflater, output, buffer),
                                         kDeflateFailures));
    // Bytes after the stream's end are ignored, but still decrypted.
    POCLET_TRY(detail::skip_rest(stored, stored.remaining(), decryptor));
    return crc;
}

}  // namespace egg
