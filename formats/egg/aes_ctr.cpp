// AES counter mode with a little-endian counter from 1. Keystream is made
// kBlocks counter blocks at a time through one AES-ECB call, which keeps
// OpenSSL's per-call cost off every 16 bytes.
#include "egg/aes_ctr.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace egg {

AesCtrDecryptor::AesCtrDecryptor(std::span<const std::uint8_t> cipher_key, std::span<const std::uint8_t> hmac_key)
    : hmac_key_(hmac_key.begin(), hmac_key.end()) {
    ctx_ = EVP_CIPHER_CTX_new();
    if (!ctx_) throw std::bad_alloc();
    const EVP_CIPHER* cipher = cipher_key.size() == 32 ? EVP_aes_256_ecb() : EVP_aes_128_ecb();
    if (EVP_EncryptInit_ex(ctx_, cipher, nullptr, cipher_key.data(), nullptr) != 1) {
        EVP_CIPHER_CTX_free(ctx_);
        throw std::bad_alloc();
    }
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    counter_[0] = 1;
}

AesCtrDecryptor::AesCtrDecryptor(AesCtrDecryptor&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)),
      hmac_key_(std::move(other.hmac_key_)),
      counter_(other.counter_),
      keystream_(other.keystream_),
      position_(other.position_) {}

AesCtrDecryptor& AesCtrDecryptor::operator=(AesCtrDecryptor&& other) noexcept {
    if (this != &other) {
        EVP_CIPHER_CTX_free(ctx_);
        ctx_ = std::exchange(other.ctx_, nullptr);
        hmac_key_ = std::move(other.hmac_key_);
        counter_ = other.counter_;
        keystream_ = other.keystream_;
        position_ = other.position_;
    }
    return *this;
}

AesCtrDecryptor::~AesCtrDecryptor() {
    // EVP_CIPHER_CTX_free wipes the expanded key before releasing it.
    EVP_CIPHER_CTX_free(ctx_);
    OPENSSL_cleanse(hmac_key_.data(), hmac_key_.size());
    OPENSSL_cleanse(keystream_.data(), keystream_.size());
}

Result<AesCtrDecryptor> AesCtrDecryptor::create(std::size_t key_size, std::string_view password,
                                                std::span<const std::uint8_t> salt, std::uint16_t verifier) {
    const detail::CtrKeys keys = detail::derive_ctr_keys(key_size, password, salt);
    if (keys.verifier != verifier) return fail(EggError::InvalidPassword());
    return AesCtrDecryptor(keys.cipher_key, keys.hmac_key);
}

void AesCtrDecryptor::refill() {
    std::array<std::uint8_t, 16 * kBlocks> counters;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        std::copy(counter_.begin(), counter_.end(), counters.begin() + static_cast<std::ptrdiff_t>(16 * i));
        detail::increment_le(counter_);
    }
    int produced = 0;
    // ECB over a set-up context cannot fail short of memory corruption.
    if (EVP_EncryptUpdate(ctx_, keystream_.data(), &produced, counters.data(), static_cast<int>(counters.size())) != 1 ||
        produced != static_cast<int>(counters.size()))
        std::abort();
    position_ = 0;
}

void AesCtrDecryptor::decrypt(std::span<std::uint8_t> bytes) {
    for (std::uint8_t& b : bytes) {
        if (position_ == keystream_.size()) refill();
        b ^= keystream_[position_++];
    }
}

}  // namespace egg
