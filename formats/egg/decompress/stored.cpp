// Stored blocks, and the readers and writers every decoder is wrapped in:
// the source limited to the block, the output limited to its declared size,
// the CRC-32 counting writer and the decrypting reader. CRC-32 is zlib's,
// which is the same sum the archive stores and fast enough to be free here.
#include <zlib.h>

#include <algorithm>

#include "egg/decompress/decoders.hpp"
#include "egg/internal.hpp"

namespace egg {

namespace {

constexpr std::size_t kStoredChunk = 8192;

std::uint32_t crc_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    // zlib takes an unsigned int length; a span may be longer.
    while (!bytes.empty()) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
        crc = static_cast<std::uint32_t>(::crc32(crc, bytes.data(), n));
        bytes = bytes.subspan(n);
    }
    return crc;
}

}  // namespace

io::Result<std::size_t> LimitedReader::read(std::span<std::uint8_t> buffer) {
    if (remaining_ == 0 || buffer.empty()) return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_));
    auto n = inner_.read(buffer.first(want));
    if (!n) return n;
    remaining_ -= *n;
    return *n;
}

io::Result<std::size_t> LimitedWriter::write(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > remaining_)
        return io::fail(io::Error::message(io::ErrorKind::InvalidData,
                                           "decompressed output exceeds declared uncompressed size"));
    auto n = inner_.write(bytes);
    if (!n) return n;
    remaining_ -= *n;
    return *n;
}

io::Result<void> CrcWriter::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto n = inner_.write(bytes);
        if (!n) {
            if (n.error().kind() == io::ErrorKind::Interrupted) continue;
            return io::fail(n.error());
        }
        if (*n == 0) return io::fail(io::Error::message(io::ErrorKind::WriteZero, "failed to write whole buffer"));
        crc_ = crc_update(crc_, bytes.first(*n));
        count_ += *n;
        bytes = bytes.subspan(*n);
    }
    return {};
}

io::Result<std::size_t> DecryptReader::read(std::span<std::uint8_t> buffer) {
    auto n = inner_.read(buffer);
    if (n && *n > 0) decryptor_.decrypt(buffer.first(*n));
    return n;
}

BlockResult copy_stored(io::Reader& source, io::Writer& output, std::uint64_t compressed_size, Decryptor* decryptor) {
    std::uint8_t buffer[kStoredChunk];
    std::uint64_t remaining = compressed_size;
    CrcWriter out(output);
    while (remaining > 0) {
        const auto chunk = std::span(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kStoredChunk)));
        EGG_IO(io::read_exact(source, chunk));
        if (decryptor) decryptor->decrypt(chunk);
        EGG_IO(out.write_all(chunk));
        remaining -= chunk.size();
    }
    return out.crc();
}

namespace detail {

Result<void> skip_rest(io::Reader& source, std::uint64_t remaining, Decryptor* decryptor) {
    if (!decryptor) return {};
    std::uint8_t buffer[kStoredChunk];
    while (remaining > 0) {
        const auto chunk = std::span(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kStoredChunk)));
        auto n = EGG_IO(source.read(chunk));
        if (n == 0) break;
        decryptor->decrypt(chunk.first(n));
        remaining -= n;
    }
    return {};
}

}  // namespace detail

}  // namespace egg
