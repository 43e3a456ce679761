// AES in counter mode as EGG archives use it: the counter is a 128-bit
// little-endian number starting at 1, as WinZip AES counts, so the cipher is
// formats/codec's AesCtr; this adds the key derivation's password check and
// keeps the HMAC key for the entry's authentication.
#pragma once

#ifndef POCLET_EGG_INTERNAL
#error "egg/aes_ctr.hpp is internal to the EGG reader; outside it, include egg/archive.hpp, egg/volume.hpp or egg/extract.hpp"
#endif

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "codec/cipher.hpp"
#include "egg/crypto.hpp"
#include "egg/error.hpp"

namespace egg {

class AesCtrDecryptor final : public Decryptor {
public:
    // Derives the keys from password and salt (key_size 16 or 32); a
    // verifier other than the stored one gives InvalidPassword.
    static Result<AesCtrDecryptor> create(std::size_t key_size, std::string_view password,
                                          std::span<const std::uint8_t> salt, std::uint16_t verifier);
    // From a cipher key of 16 or 32 bytes, counter at 1.
    explicit AesCtrDecryptor(std::span<const std::uint8_t> cipher_key, std::span<const std::uint8_t> hmac_key = {})
        : cipher_(cipher_key), hmac_key_(hmac_key.begin(), hmac_key.end()) {}

    void decrypt(std::span<std::uint8_t> bytes) override { cipher_.apply(bytes); }
    const std::vector<std::uint8_t>& hmac_key() const { return hmac_key_; }

private:
    codec::AesCtr cipher_;
    std::vector<std::uint8_t> hmac_key_;
};

}  // namespace egg
