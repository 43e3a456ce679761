// The block decoders of the EGG reader, one per compression method, and the
// small readers and writers around them. Each decoder reads a block's stored
// bytes (or a solid archive's whole stream), decrypts them in place in stream
// order, decodes them into its output and returns the CRC-32 of what it
// wrote; extraction compares that with the block's CRC-32. The outputs bound
// what a block may produce, so a lying header cannot fill a disk or memory.
#pragma once

#include <cstdint>
#include <span>

#include "egg/crypto.hpp"
#include "egg/error.hpp"
#include "io/io.hpp"

namespace egg {

// The CRC-32 of the bytes a decoder wrote, or why it failed.
using BlockResult = Result<std::uint32_t>;

// Reads at most `limit` bytes of a source, then reports the end of the data.
class LimitedReader final : public io::Reader {
public:
    LimitedReader(io::Reader& inner, std::uint64_t limit) : inner_(inner), remaining_(limit) {}
    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
    std::uint64_t remaining() const { return remaining_; }

private:
    io::Reader& inner_;
    std::uint64_t remaining_;
};

// Passes writes on while they fit in the declared size; a write that would
// pass it fails whole with "decompressed output exceeds declared uncompressed size".
class LimitedWriter final : public io::Writer {
public:
    LimitedWriter(io::Writer& inner, std::uint64_t declared) : inner_(inner), remaining_(declared) {}
    io::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override;

private:
    io::Writer& inner_;
    std::uint64_t remaining_;
};

// Writes everything it is given and keeps the CRC-32 and count of what the
// wrapped output accepted.
class CrcWriter {
public:
    explicit CrcWriter(io::Writer& inner) : inner_(inner) {}
    io::Result<void> write_all(std::span<const std::uint8_t> bytes);
    std::uint32_t crc() const { return crc_; }
    std::uint64_t count() const { return count_; }

private:
    io::Writer& inner_;
    std::uint32_t crc_ = 0;
    std::uint64_t count_ = 0;
};

// Decrypts what it reads, in place, so a decoder that pulls its input sees
// the plain stored bytes in order whatever its read sizes.
class DecryptReader final : public io::Reader {
public:
    DecryptReader(io::Reader& inner, Decryptor& decryptor) : inner_(inner), decryptor_(decryptor) {}
    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override;

private:
    io::Reader& inner_;
    Decryptor& decryptor_;
};

// The source of every decoder below is limited to compressed_size bytes by
// the caller; `decryptor` is null for plain entries and solid streams.
BlockResult copy_stored(io::Reader& source, io::Writer& output, std::uint64_t compressed_size, Decryptor* decryptor);
BlockResult decompress_deflate(io::Reader& source, io::Writer& output, std::uint64_t compressed_size,
                               Decryptor* decryptor);
BlockResult decompress_bzip2(io::Reader& source, io::Writer& output, std::uint64_t compressed_size,
                             Decryptor* decryptor);
// declared: the block's uncompressed size, or for a solid stream the sum of all blocks' sizes.
BlockResult decompress_azo(io::Reader& source, io::Writer& output, std::uint64_t compressed_size,
                           std::uint64_t declared, Decryptor* decryptor);
BlockResult decompress_lzma(io::Reader& source, io::Writer& output, std::uint64_t compressed_size,
                            std::uint64_t declared, Decryptor* decryptor);

namespace detail {

// Reads the `remaining` stored bytes a decoder left behind after its
// stream's end and decrypts them, so the entry's keystream stays in step
// with the stored bytes for its next block. Nothing to do without a decryptor.
Result<void> skip_rest(io::Reader& source, std::uint64_t remaining, Decryptor* decryptor);

}  // namespace detail

}  // namespace egg
