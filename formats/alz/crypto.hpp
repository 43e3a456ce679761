// ZipCrypto, the traditional PKWARE stream cipher that encrypted ALZ entries
// use, is formats/codec's. ALZ keeps the 12-byte encryption header apart from
// the entry data; its last decrypted byte is the one-byte password check.
#pragma once

#include "codec/cipher.hpp"

namespace alz {

using ZipCrypto = codec::ZipCrypto;

}  // namespace alz
