// ZipCrypto, the traditional PKWARE stream cipher that encrypted ALZ entries
// use, is formats/codec's. ALZ keeps the 12-byte encryption header apart from
// the entry data; its last decrypted byte is the one-byte password check.
#pragma once

#ifndef POCLET_ALZ_INTERNAL
#error "alz/crypto.hpp is internal to the ALZ reader; outside it, include alz/archive.hpp or alz/extract.hpp"
#endif

#include "codec/cipher.hpp"

namespace alz {

using ZipCrypto = codec::ZipCrypto;

}  // namespace alz
