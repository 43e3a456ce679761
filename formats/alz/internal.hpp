// Helpers shared by the reader's sources and nothing else: the working
// buffer size and the one mapping of a decoder's failure to the AlzError of
// its stage. Archive data are refused with POCLET_CHECK (formats/io), so a
// reader of the code can find every place where they are trusted or refused.
#pragma once

#ifndef POCLET_ALZ_INTERNAL
#error "alz/internal.hpp is internal to the ALZ reader; outside it, include alz/archive.hpp or alz/extract.hpp"
#endif

#include "alz/error.hpp"
#include "codec/cipher.hpp"
#include "codec/decoder.hpp"
#include "io/try.hpp"

#include <vector>

namespace alz {

// Stored and Deflate data move through buffers of this size.
inline constexpr std::size_t kChunk = 32768;

// The CRC-32 of what a decoder wrote, or: a short read as Io, a Deflate
// error as InflateFailed, output past the limit as UncompressedSizeExceeded,
// a write failure as CantOpenDestFile.
inline Result<std::uint32_t> drained(const std::expected<codec::Drained, codec::Failure>& result,
                                     std::uint64_t limit) {
    if (result) return result->crc;
    const codec::Failure& f = result.error();
    switch (f.stage) {
    case codec::Stage::Input: return fail(AlzError::from_io(f.error));
    case codec::Stage::Decoding: return fail(AlzError::inflate_failed(f.error.display()));
    case codec::Stage::Limit: return fail(AlzError::uncompressed_size_exceeded(limit));
    case codec::Stage::Output: break;
    }
    return fail(AlzError::cant_open_dest_file(f.error));
}

}  // namespace alz
