// Ciphers, key derivation and authentication over OpenSSL; the ZipCrypto
// key schedule uses zlib's CRC-32 table, the polynomial of the entries'
// checksums. Key material is wiped with OPENSSL_cleanse when it goes.
#include "codec/cipher.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace codec {

namespace {

// Deciphers stored bytes in place and derives the keys for it from a password. Both ciphers carry
// state between calls: ZipCrypto feeds every decrypted byte back into its three keys, while AesCtr
// xors with a buffered keystream that it refills from a counter. Bytes must therefore pass through
// once each and in stored order, which DecryptReader keeps to by decrypting exactly what each read
// returned. HmacSha1 is separate and needs a successful init before update and final.
std::uint32_t crc_step(std::uint32_t crc, std::uint8_t b) {
    static const z_crc_t* const table = get_crc_table();
    // The bare table step, without the inversion before and after that zlib's crc32() applies, so
    // that function cannot stand in for it.
    return (crc >> 8) ^ static_cast<std::uint32_t>(table[(crc ^ b) & 0xFF]);
}

}  // namespace

ZipCrypto::ZipCrypto(std::string_view password) {
    for (unsigned char c : password) update(c);
}

void ZipCrypto::update(std::uint8_t plain) {
    // Each key takes in the value just computed for the one before it, so these three statements
    // cannot be reordered. The arithmetic wraps modulo 2^32.
    keys_[0] = crc_step(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = crc_step(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
}

void ZipCrypto::decrypt(std::span<std::uint8_t> bytes) {
    for (std::uint8_t& b : bytes) {
        // Only bits 8 to 15 of the product are used, so the wrap at 32 bits does no harm. With
        // keys_[2] at its initial 0x34567890, t ends in 0x7892, the product in 0xABD6, and the key
        // byte is 0xAB.
        const std::uint32_t t = keys_[2] | 2;
        b ^= static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
        // The keys advance on the plain byte, so this has to follow the xor.
        update(b);
    }
}

// Moves the keys on by 12 bytes, so call it once, before the entry's data. With a single byte
// compared, a wrong password still passes about once in 256 tries.
bool ZipCrypto::check_header(std::span<const std::uint8_t, 12> header, std::uint8_t check) {
    std::array<std::uint8_t, 12> plain;
    std::copy(header.begin(), header.end(), plain.begin());
    decrypt(plain);
    return plain[11] == check;
}

void increment_le(std::array<std::uint8_t, 16>& counter) {
    // The carry goes on only while a byte wraps to 0: FF 00 becomes 00 01, and sixteen FF bytes
    // become all zeros.
    for (auto& byte : counter)
        if (++byte != 0) break;
}

AesCtr::AesCtr(std::span<const std::uint8_t> key) {
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                               : key.size() == 24 ? EVP_aes_192_ecb()
                                                  : EVP_aes_256_ecb();
    ctx_ = EVP_CIPHER_CTX_new();
    if (!ctx_ || (key.size() != 16 && key.size() != 24 && key.size() != 32) ||
        EVP_EncryptInit_ex(ctx_, cipher, nullptr, key.data(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is released here;
        // freeing null is a no-op.
        EVP_CIPHER_CTX_free(ctx_);
        throw std::bad_alloc();
    }
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
}

AesCtr::AesCtr(AesCtr&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)), counter_(other.counter_), stream_(other.stream_), used_(other.used_) {}

AesCtr& AesCtr::operator=(AesCtr&& other) noexcept {
    if (this != &other) {
        // Without the self-assignment check this would free the context that is about to be kept.
        EVP_CIPHER_CTX_free(ctx_);
        ctx_ = std::exchange(other.ctx_, nullptr);
        counter_ = other.counter_;
        stream_ = other.stream_;
        used_ = other.used_;
    }
    return *this;
}

AesCtr::~AesCtr() {
    // Freeing the context wipes the expanded key.
    EVP_CIPHER_CTX_free(ctx_);
    OPENSSL_cleanse(stream_.data(), stream_.size());
    OPENSSL_cleanse(counter_.data(), counter_.size());
}

void AesCtr::refill() {
    std::array<std::uint8_t, kStream> blocks;
    for (std::size_t b = 0; b < blocks.size(); b += 16) {
        // Incrementing before the copy makes the first block's counter 1. One refill covers 256
        // blocks, so the next starts at 257.
        increment_le(counter_);
        std::memcpy(blocks.data() + b, counter_.data(), 16);
    }
    int made = 0;
    // ECB over a set-up context cannot fail short of memory corruption.
    if (EVP_EncryptUpdate(ctx_, stream_.data(), &made, blocks.data(), static_cast<int>(blocks.size())) != 1 ||
        made != static_cast<int>(stream_.size()))
        std::abort();
    used_ = 0;
}

void AesCtr::apply(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // used_ starts at the buffer's size, so the first call refills. A first call with 5000
        // bytes takes 4096, refills, takes 904, and the next call resumes at offset 904.
        if (used_ == stream_.size()) refill();
        const std::size_t n = std::min(bytes.size(), stream_.size() - used_);
        for (std::size_t i = 0; i < n; ++i) bytes[i] ^= stream_[used_ + i];
        used_ += n;
        bytes = bytes.subspan(n);
    }
}

CtrKeys::~CtrKeys() {
    OPENSSL_cleanse(cipher.data(), cipher.size());
    OPENSSL_cleanse(mac.data(), mac.size());
}

CtrKeys derive_ctr_keys(std::string_view password, std::span<const std::uint8_t> salt, std::size_t key_size) {
    std::vector<std::uint8_t> derived(2 * key_size + 2);
    // PBKDF2 takes int lengths; a password that long cannot be typed anyway.
    const int length = static_cast<int>(std::min<std::size_t>(password.size(), INT_MAX));
    if (PKCS5_PBKDF2_HMAC(password.data(), length, salt.data(), static_cast<int>(salt.size()), 1000, EVP_sha1(),
                          static_cast<int>(derived.size()), derived.data()) != 1)
        throw std::bad_alloc();
    CtrKeys keys;
    // For a 32-byte key the 66 derived bytes split into 0-31 for the cipher, 32-63 for the MAC and
    // 64-65 for the verifier.
    const auto key_end = derived.begin() + static_cast<std::ptrdiff_t>(key_size);
    keys.cipher.assign(derived.begin(), key_end);
    keys.mac.assign(key_end, key_end + static_cast<std::ptrdiff_t>(key_size));
    std::copy(derived.end() - 2, derived.end(), keys.verifier.begin());
    OPENSSL_cleanse(derived.data(), derived.size());
    return keys;
}

HmacSha1::~HmacSha1() {
    // Both frees accept null, so an object whose init failed or never ran can be destroyed too.
    EVP_MAC_CTX_free(ctx_);
    EVP_MAC_free(mac_);
}

bool HmacSha1::init(std::span<const std::uint8_t> key) {
    mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac_) return false;
    ctx_ = EVP_MAC_CTX_new(mac_);
    // OpenSSL's parameter takes a non-const char pointer, hence the local array; the length 0
    // makes it measure the string itself.
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    return ctx_ && EVP_MAC_init(ctx_, key.data(), key.size(), params) == 1;
}

bool HmacSha1::update(std::span<const std::uint8_t> bytes) { return EVP_MAC_update(ctx_, bytes.data(), bytes.size()) == 1; }

bool HmacSha1::final(std::array<std::uint8_t, 20>& out) {
    std::size_t length = 0;
    return EVP_MAC_final(ctx_, out.data(), &length, out.size()) == 1 && length == out.size();
}

io::Result<std::size_t> DecryptReader::read(std::span<std::uint8_t> buffer) {
    auto n = inner_.read(buffer);
    // Only the bytes really read are decrypted; running over the whole buffer after a short read
    // would push the cipher ahead of the data.
    if (n && *n > 0 && decryptor_) decryptor_->decrypt(buffer.first(*n));
    return n;
}

}  // namespace codec
