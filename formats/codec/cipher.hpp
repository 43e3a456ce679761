// The stream ciphers the readers share: ZipCrypto (the traditional PKWARE
// cipher of ZIP, ALZ and EGG entries), AES in counter mode with the
// little-endian counter of WinZip AES and EGG, the PBKDF2 key derivation
// both use, HMAC-SHA1 over stored data, and a reader that decrypts what it
// reads. Every cipher is a stream: its state carries on from one call to
// the next, so data may be decrypted in pieces of any size.
#pragma once

#include "io/io.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct evp_cipher_ctx_st;
struct evp_mac_st;
struct evp_mac_ctx_st;

namespace codec {

class Decryptor {
public:
    virtual ~Decryptor() = default;
    // Decrypts in place, continuing the stream of earlier calls.
    virtual void decrypt(std::span<std::uint8_t> bytes) = 0;
};

class ZipCrypto final : public Decryptor {
public:
    // The password's bytes as they are (callers encode it first).
    explicit ZipCrypto(std::string_view password);
    void decrypt(std::span<std::uint8_t> bytes) override;
    // Decrypts the 12-byte encryption header; the password is right when
    // its last byte equals check.
    bool check_header(std::span<const std::uint8_t, 12> header, std::uint8_t check);

private:
    void update(std::uint8_t plain);
    std::uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// AES-128, -192 or -256 (by the key's size) in counter mode; the counter is
// a 128-bit little-endian number from 1. Encryption and decryption are the
// same operation. Throws std::bad_alloc when the cipher cannot be set up.
class AesCtr final : public Decryptor {
public:
    explicit AesCtr(std::span<const std::uint8_t> key);
    AesCtr(AesCtr&& other) noexcept;
    AesCtr& operator=(AesCtr&& other) noexcept;
    ~AesCtr() override;

    void decrypt(std::span<std::uint8_t> bytes) override { apply(bytes); }
    void apply(std::span<std::uint8_t> bytes);

private:
    void refill();

    // Keystream is made a run of blocks at a time through one AES-ECB call,
    // which keeps OpenSSL's per-call cost off every 16 bytes.
    static constexpr std::size_t kStream = 4096;
    evp_cipher_ctx_st* ctx_ = nullptr;
    std::array<std::uint8_t, 16> counter_{};
    std::array<std::uint8_t, kStream> stream_{};
    std::size_t used_ = kStream;
};

// Adds 1 to a 16-byte little-endian counter (byte 0 first).
void increment_le(std::array<std::uint8_t, 16>& counter);

// PBKDF2-HMAC-SHA1 with 1000 rounds over the salt gives 2K + 2 bytes: the
// cipher key, the authentication key (K bytes each) and the 2-byte
// password verifier. The keys are wiped when the value goes.
struct CtrKeys {
    std::vector<std::uint8_t> cipher;
    std::vector<std::uint8_t> mac;
    std::array<std::uint8_t, 2> verifier{};
    CtrKeys() = default;
    CtrKeys(CtrKeys&&) = default;
    CtrKeys& operator=(CtrKeys&&) = default;
    ~CtrKeys();
};
// Throws std::bad_alloc when the derivation cannot run.
CtrKeys derive_ctr_keys(std::string_view password, std::span<const std::uint8_t> salt, std::size_t key_size);

class HmacSha1 {
public:
    HmacSha1() = default;
    HmacSha1(const HmacSha1&) = delete;
    HmacSha1& operator=(const HmacSha1&) = delete;
    ~HmacSha1();
    bool init(std::span<const std::uint8_t> key);
    bool update(std::span<const std::uint8_t> bytes);
    bool final(std::array<std::uint8_t, 20>& out);

private:
    evp_mac_st* mac_ = nullptr;
    evp_mac_ctx_st* ctx_ = nullptr;
};

// Decrypts what it reads in place, so a decoder that pulls its input sees
// the plain stored bytes in order whatever its read sizes. Without a
// decryptor it passes the bytes on as they are.
class DecryptReader final : public io::Reader {
public:
    DecryptReader(io::Reader& inner, Decryptor* decryptor) : inner_(inner), decryptor_(decryptor) {}
    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override;

private:
    io::Reader& inner_;
    Decryptor* decryptor_;
};

}  // namespace codec
