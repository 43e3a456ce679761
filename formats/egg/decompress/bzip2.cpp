// bzip2 blocks through formats/codec's bzip2 decoder: the first bzip2
// stream of the block is decoded and whatever follows it is ignored. Input
// is pulled through the decrypting reader into an 8 KiB buffer and output
// leaves in 8 KiB pieces; every failure but the output's is Bzip2Failed.
#include "codec/bzip2.hpp"
#include "codec/cipher.hpp"
#include "egg/decompress/raw.hpp"

namespace egg {

namespace {

constexpr std::size_t kBzip2Buffer = 8192;

EggError bzip2_text(io::Error e) { return EggError::bzip2_failed(e.display()); }

constexpr detail::FailureNames kBzip2Failures{&bzip2_text, &bzip2_text, &EggError::from_io};

}  // namespace

BlockResult decompress_bzip2(io::Reader& source, io::Writer& output, std::uint64_t compressed_size,
                             Decryptor* decryptor) {
    io::LimitedReader limited(source, compressed_size);
    codec::DecryptReader input(limited, decryptor);
    auto bunzip = codec::bunzip(input, {.buffer = kBzip2Buffer, .at_cut = codec::AtCut::Fail});
    if (!bunzip) return fail(bzip2_text(bunzip.error()));
    std::uint8_t buffer[kBzip2Buffer];
    POCLET_TRY(auto crc, detail::drained(codec::drain(**bunzip, output, buffer),
                                         kBzip2Failures));
    // Bytes after the first stream are ignored, but still decrypted.
    POCLET_TRY(detail::skip_rest(limited, limited.remaining(), decryptor));
    return crc;
}

}  // namespace egg
