// Raw Deflate (no zlib or gzip wrapper) as a pull stream, through zlib's
// inflater. It reads one stream; bytes after its end are left unread in the
// source or ignored in the decoder's buffer.
#pragma once

#include "codec/decoder.hpp"

namespace codec {

// A data error carries zlib's own message (InvalidData); a failed set-up
// is OutOfMemory.
io::Result<std::unique_ptr<Decoder>> inflate(Source source, Settings settings = {});

}  // namespace codec
