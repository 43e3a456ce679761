// Stored blocks, the output bound every decoder writes through, and the one
// mapping from a drain's failure to the EGG error each decoder names.
#include "egg/decompress/raw.hpp"

#include "codec/cipher.hpp"

namespace egg {

// A span longer than what is left is refused whole, before the inner writer sees a byte. Otherwise
// the bound shrinks by what the inner writer took, so with 100 left and 60 of 80 bytes taken, 40
// remain.
io::Result<std::size_t> LimitedWriter::write(std::span<const std::uint8_t> bytes) {
    POCLET_CHECK(bytes.size() <= remaining_,
                 io::Error::message(io::ErrorKind::InvalidData, "decompressed output exceeds declared uncompressed size"));
    POCLET_TRY(const std::size_t n, inner_.write(bytes));
    remaining_ -= n;
    return n;
}

namespace detail {

BlockResult drained(const std::expected<codec::Drained, codec::Failure>& result, const FailureNames& names) {
    if (result) return result->crc;
    const codec::Failure& f = result.error();
    switch (f.stage) {
    case codec::Stage::Input: return fail(names.input(f.error));
    case codec::Stage::Decoding: return fail(names.decoding(f.error));
    // Both stages share the output entry of the decoder's table, so a decoder cannot name them
    // apart here.
    case codec::Stage::Limit:
    case codec::Stage::Output: break;
    }
    return fail(names.output(f.error));
}

Result<void> skip_rest(io::Reader& source, std::uint64_t remaining, Decryptor* decryptor) {
    // Without a decryptor nothing needs reading, because extract_block seeks to each block's own
    // offset. With one, the cipher state carries over to the entry's next block and must pass over
    // these bytes too.
    if (!decryptor) return {};
    io::LimitedReader rest(source, remaining);
    codec::DecryptReader decrypting(rest, decryptor);
    POCLET_TRY(io::discard(decrypting));
    return {};
}

}  // namespace detail

BlockResult copy_stored(io::Reader& source, io::Writer& output, std::uint64_t compressed_size, Decryptor* decryptor) {
    io::LimitedReader stored(source, compressed_size, io::Bound::Exact);
    codec::DecryptReader input(stored, decryptor);
    std::uint8_t buffer[8192];
    return detail::drained(codec::drain(input, output, buffer), detail::kIoFailures);
}

}  // namespace egg
