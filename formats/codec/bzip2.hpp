// bzip2 as a pull stream, through libbz2: one stream, or (as 7z stores it)
// streams one after the other until the input ends between two of them.
#pragma once

#include "codec/decoder.hpp"

namespace codec {

enum class Streams { One, Chained };

// A data error carries libbz2's class of it as text (InvalidData); a failed
// set-up is OutOfMemory.
io::Result<std::unique_ptr<Decoder>> bunzip(Source source, Settings settings = {}, Streams streams = Streams::One);

}  // namespace codec
