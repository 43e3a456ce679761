// What the block decoders share: the mapping of a drain's failure by stage
// to the EGG error of the decoder's own table, and skipping a block's bytes
// after its stream's end.
#pragma once

#ifndef POCLET_EGG_INTERNAL
#error "egg/decompress/raw.hpp is internal to the EGG reader; outside it, include egg/archive.hpp, egg/volume.hpp or egg/extract.hpp"
#endif

#include "codec/decoder.hpp"
#include "egg/decompress/decoders.hpp"

namespace egg::detail {

struct FailureNames {
    EggError (*input)(io::Error);
    EggError (*decoding)(io::Error);
    EggError (*output)(io::Error);
};

// Reading, decoding and writing failures all as Io.
inline constexpr FailureNames kIoFailures{&EggError::from_io, &EggError::from_io, &EggError::from_io};

BlockResult drained(const std::expected<codec::Drained, codec::Failure>& result, const FailureNames& names);

}  // namespace egg::detail
