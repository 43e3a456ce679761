// LEA, the 128-bit block cipher of KS X 3246, with 128- and 256-bit keys
// (24 and 32 rounds), and its counter mode as EGG archives use it: a
// big-endian 128-bit counter starting at 0.
#pragma once

#ifndef POCLET_EGG_INTERNAL
#error "egg/lea.hpp is internal to the EGG reader; outside it, include egg/archive.hpp, egg/volume.hpp or egg/extract.hpp"
#endif

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "egg/crypto.hpp"
#include "egg/error.hpp"

namespace egg {

class Lea {
public:
    // A key of 16 or 32 bytes, read as little-endian 32-bit words.
    explicit Lea(std::span<const std::uint8_t> key);
    Lea(const Lea&) = default;
    Lea& operator=(const Lea&) = default;
    ~Lea();

    void encrypt_block(const std::uint8_t in[16], std::uint8_t out[16]) const;
    int rounds() const { return rounds_; }

private:
    int rounds_ = 0;
    std::uint32_t round_keys_[32][6] = {};
};

class LeaCtrDecryptor final : public Decryptor {
public:
    static Result<LeaCtrDecryptor> create(std::size_t key_size, std::string_view password,
                                          std::span<const std::uint8_t> salt, std::uint16_t verifier);
    // From a cipher key of 16 or 32 bytes and a first counter block (zero for EGG entries).
    explicit LeaCtrDecryptor(std::span<const std::uint8_t> cipher_key, std::span<const std::uint8_t> hmac_key = {},
                             const std::array<std::uint8_t, 16>& counter = {});

    void decrypt(std::span<std::uint8_t> bytes) override;
    const std::vector<std::uint8_t>& hmac_key() const { return hmac_key_; }

private:
    Lea cipher_;
    std::vector<std::uint8_t> hmac_key_;
    std::array<std::uint8_t, 16> counter_{};
    std::array<std::uint8_t, 16> keystream_{};
    std::size_t position_ = 16;  // used up
};

}  // namespace egg
