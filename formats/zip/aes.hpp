// WinZip AES, shared by the writer and the engine's reading glue: keys from
// PBKDF2-HMAC-SHA1 (1000 rounds) over the entry's salt, AES in counter mode
// with a little-endian counter starting at 1, and HMAC-SHA1 over the
// ciphertext truncated to 10 bytes. Reading is ours too, because libzip 1.7
// checks a CRC-32 that AE-2 entries do not store.
#pragma once

#include "io/io.hpp"
#include "zip/error.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_st EVP_MAC;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace zipfmt {

inline constexpr std::size_t kAesVerifierSize = 2;
inline constexpr std::size_t kAesMacSize = 10;

// Strength 1, 2, 3: AES-128, -192, -256.
constexpr std::size_t aes_key_size(int strength) { return 8 + 8 * static_cast<std::size_t>(strength); }
constexpr std::size_t aes_salt_size(int strength) { return 4 + 4 * static_cast<std::size_t>(strength); }

struct AesKeys {
    std::vector<std::uint8_t> cipher;
    std::vector<std::uint8_t> mac;
    std::array<std::uint8_t, kAesVerifierSize> verifier{};
};

bool derive_aes_keys(std::string_view password, std::span<const std::uint8_t> salt, int strength, AesKeys& keys);

class AesCtr {
public:
    AesCtr() = default;
    AesCtr(const AesCtr&) = delete;
    AesCtr& operator=(const AesCtr&) = delete;
    ~AesCtr();
    bool init(std::span<const std::uint8_t> key);
    // Encrypts or decrypts in place.
    bool apply(std::uint8_t* data, std::size_t n);

private:
    bool refill();
    EVP_CIPHER_CTX* ctx_ = nullptr;
    std::array<std::uint8_t, 16> counter_{};
    std::array<std::uint8_t, 4096> stream_{};
    std::size_t used_ = 0;
};

class HmacSha1 {
public:
    HmacSha1() = default;
    HmacSha1(const HmacSha1&) = delete;
    HmacSha1& operator=(const HmacSha1&) = delete;
    ~HmacSha1();
    bool init(std::span<const std::uint8_t> key);
    bool update(const std::uint8_t* data, std::size_t n);
    bool final(std::array<std::uint8_t, 20>& out);

private:
    EVP_MAC* mac_ = nullptr;
    EVP_MAC_CTX* ctx_ = nullptr;
};

// The decrypted data of one AES entry, read from its raw stored bytes (salt,
// verifier, data, authentication code; raw_size of them in all). A wrong
// verifier fails to open with InvalidPassword; a code that does not match
// fails the last read with an I/O error saying the password may be invalid.
class AesReader final : public io::Reader {
public:
    static Result<std::unique_ptr<AesReader>> open(io::Reader& raw, std::uint64_t raw_size, int strength,
                                                   std::string_view password);
    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override;

private:
    AesReader(io::Reader& raw, std::uint64_t data_size) : raw_(raw), remaining_(data_size) {}
    io::Reader& raw_;
    std::uint64_t remaining_;
    bool checked_ = false;
    AesCtr ctr_;
    HmacSha1 hmac_;
};

}  // namespace zipfmt
