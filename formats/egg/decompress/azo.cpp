// AZO blocks through the AZO decompressor, which reads the whole stored
// block, decrypts it in one call and checks the declared size itself; this
// layer only maps its failures to AzoFailed with the decompressor's text.
#include "azo/lib.hpp"
#include "egg/decompress/decoders.hpp"

namespace egg {

BlockResult decompress_azo(io::Reader& source, io::Writer& output, std::uint64_t compressed_size,
                           std::uint64_t declared, Decryptor* decryptor) {
    tamsel::DecryptHook hook;
    if (decryptor) hook = [decryptor](std::span<std::uint8_t> bytes) { decryptor->decrypt(bytes); };
    auto crc = tamsel::decompress_stream(source, output, compressed_size, true, declared, hook);
    if (!crc) return fail(EggError::azo_failed(crc.error().display()));
    return *crc;
}

}  // namespace egg
