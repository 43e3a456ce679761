// The EGG side of AES entries: keys and the password check from
// detail::ctr_keys, the cipher itself from formats/codec.
#include "egg/aes_ctr.hpp"

namespace egg {

Result<AesCtrDecryptor> AesCtrDecryptor::create(std::size_t key_size, std::string_view password,
                                                std::span<const std::uint8_t> salt, std::uint16_t verifier) {
    POCLET_TRY(const codec::CtrKeys keys, detail::ctr_keys(key_size, password, salt, verifier));
    return AesCtrDecryptor(keys.cipher, keys.mac);
}

}  // namespace egg
