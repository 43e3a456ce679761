// The block decoders of the EGG reader, one per compression method, and the
// bounds around them. Each decoder reads a block's stored bytes (or a solid
// archive's whole stream), decrypts them in place in stream order, decodes
// them into its output and returns the CRC-32 of what it wrote; extraction
// compares that with the block's CRC-32. The outputs bound what a block may
// produce, so a lying header cannot fill a disk or memory. The decoding
// itself is formats/codec's; this layer names the EGG errors.
#pragma once

#ifndef POCLET_EGG_INTERNAL
#error "egg/decompress/decoders.hpp is internal to the EGG reader; outside it, include egg/archive.hpp, egg/volume.hpp or egg/extract.hpp"
#endif

#include <cstdint>
#include <span>

#include "egg/crypto.hpp"
#include "egg/error.hpp"
#include "io/io.hpp"

namespace egg {

// The CRC-32 of the bytes a decoder wrote, or why it failed.
using BlockResult = Result<std::uint32_t>;

// Reads at most `limit` bytes of a source, then reports the end of the data.
using LimitedReader = io::LimitedReader;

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
