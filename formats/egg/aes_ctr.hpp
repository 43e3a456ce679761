// AES in counter mode as EGG archives use it: the counter is a 128-bit
// little-endian number starting at 1, so OpenSSL's own CTR mode (which
// counts big-endian) does not fit; counter blocks are encrypted with AES-ECB.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "egg/crypto.hpp"
#include "egg/error.hpp"

struct evp_cipher_ctx_st;

namespace egg {

class AesCtrDecryptor final : public Decryptor {
public:
    // Derives the keys from password and salt (key_size 16 or 32); a
    // verifier other than the stored one gives InvalidPassword.
    static Result<AesCtrDecryptor> create(std::size_t key_size, std::string_view password,
                                          std::span<const std::uint8_t> salt, std::uint16_t verifier);
    // From a cipher key of 16 or 32 bytes, counter at 1.
    explicit AesCtrDecryptor(std::span<const std::uint8_t> cipher_key, std::span<const std::uint8_t> hmac_key = {});
    AesCtrDecryptor(AesCtrDecryptor&&) noexcept;
    AesCtrDecryptor& operator=(AesCtrDecryptor&&) noexcept;
    ~AesCtrDecryptor() override;

    void decrypt(std::span<std::uint8_t> bytes) override;
    const std::vector<std::uint8_t>& hmac_key() const { return hmac_key_; }

private:
    void refill();

    // Keystream is made a run of blocks at a time; the counter stands after the last.
    static constexpr std::size_t kBlocks = 64;
    evp_cipher_ctx_st* ctx_ = nullptr;  // owns the expanded key; freed (and wiped) by OpenSSL
    std::vector<std::uint8_t> hmac_key_;
    std::array<std::uint8_t, 16> counter_{};
    std::array<std::uint8_t, 16 * kBlocks> keystream_{};
    std::size_t position_ = 16 * kBlocks;  // used up
};

}  // namespace egg
