// The keystream is made 256 blocks at a time through AES-ECB, which keeps
// OpenSSL's pipelined AES in use although the counter is little-endian.
#include "zip/aes.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>

namespace zipfmt {

bool derive_aes_keys(std::string_view password, std::span<const std::uint8_t> salt, int strength, AesKeys& keys) {
    const std::size_t key = aes_key_size(strength);
    std::vector<std::uint8_t> out(2 * key + kAesVerifierSize);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                          1000, EVP_sha1(), static_cast<int>(out.size()), out.data()) != 1)
        return false;
    keys.cipher.assign(out.begin(), out.begin() + key);
    keys.mac.assign(out.begin() + key, out.begin() + 2 * key);
    std::copy(out.begin() + 2 * key, out.end(), keys.verifier.begin());
    OPENSSL_cleanse(out.data(), out.size());
    return true;
}

AesCtr::~AesCtr() { EVP_CIPHER_CTX_free(ctx_); }

bool AesCtr::init(std::span<const std::uint8_t> key) {
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    ctx_ = EVP_CIPHER_CTX_new();
    if (!ctx_ || EVP_EncryptInit_ex(ctx_, cipher, nullptr, key.data(), nullptr) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    counter_.fill(0);
    used_ = stream_.size();
    return true;
}

bool AesCtr::apply(std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        if (used_ == stream_.size() && !refill()) return false;
        const std::size_t k = std::min(n, stream_.size() - used_);
        for (std::size_t i = 0; i < k; ++i) data[i] ^= stream_[used_ + i];
        used_ += k;
        data += k;
        n -= k;
    }
    return true;
}

bool AesCtr::refill() {
    std::array<std::uint8_t, 4096> blocks;
    for (std::size_t b = 0; b < blocks.size(); b += 16) {
        for (auto& byte : counter_)
            if (++byte != 0) break;
        std::memcpy(blocks.data() + b, counter_.data(), 16);
    }
    int out = 0;
    if (EVP_EncryptUpdate(ctx_, stream_.data(), &out, blocks.data(), static_cast<int>(blocks.size())) != 1 ||
        out != static_cast<int>(stream_.size()))
        return false;
    used_ = 0;
    return true;
}

HmacSha1::~HmacSha1() {
    EVP_MAC_CTX_free(ctx_);
    EVP_MAC_free(mac_);
}

bool HmacSha1::init(std::span<const std::uint8_t> key) {
    mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac_) return false;
    ctx_ = EVP_MAC_CTX_new(mac_);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    return ctx_ && EVP_MAC_init(ctx_, key.data(), key.size(), params) == 1;
}

bool HmacSha1::update(const std::uint8_t* data, std::size_t n) { return EVP_MAC_update(ctx_, data, n) == 1; }

bool HmacSha1::final(std::array<std::uint8_t, 20>& out) {
    std::size_t len = 0;
    return EVP_MAC_final(ctx_, out.data(), &len, out.size()) == 1 && len == out.size();
}

Result<std::unique_ptr<AesReader>> AesReader::open(io::Reader& raw, std::uint64_t raw_size, int strength,
                                                   std::string_view password) {
    const std::size_t salt_size = aes_salt_size(strength);
    const std::uint64_t overhead = salt_size + kAesVerifierSize + kAesMacSize;
    if (raw_size < overhead) return fail(ZipError::invalid_archive("AES entry shorter than its header"));
    std::vector<std::uint8_t> head(salt_size + kAesVerifierSize);
    if (auto r = io::read_exact(raw, head); !r) return fail(ZipError::io(r.error()));
    AesKeys keys;
    if (!derive_aes_keys(password, std::span(head).first(salt_size), strength, keys))
        return fail(ZipError::io(io::Error::message(io::ErrorKind::Other, "AES key derivation failed")));
    if (!std::equal(keys.verifier.begin(), keys.verifier.end(), head.begin() + salt_size))
        return fail(ZipError::invalid_password());
    std::unique_ptr<AesReader> reader(new AesReader(raw, raw_size - overhead));
    if (!reader->ctr_.init(keys.cipher) || !reader->hmac_.init(keys.mac))
        return fail(ZipError::io(io::Error::message(io::ErrorKind::Other, "AES decryption failed")));
    return reader;
}

io::Result<std::size_t> AesReader::read(std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return 0;
    if (remaining_ == 0) {
        if (!checked_) {
            checked_ = true;
            std::array<std::uint8_t, kAesMacSize> stored;
            if (auto r = io::read_exact(raw_, stored); !r) return io::fail(r.error());
            std::array<std::uint8_t, 20> mac;
            if (!hmac_.final(mac) || CRYPTO_memcmp(mac.data(), stored.data(), stored.size()) != 0)
                return io::fail(io::Error::custom(
                    io::ErrorKind::InvalidData,
                    "Invalid authentication code, the password may be invalid or the archive damaged"));
        }
        return 0;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_));
    auto n = raw_.read(buffer.first(want));
    if (!n) return n;
    if (*n == 0) return io::fail(io::Error::message(io::ErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    if (!hmac_.update(buffer.data(), *n) || !ctr_.apply(buffer.data(), *n))
        return io::fail(io::Error::message(io::ErrorKind::Other, "AES decryption failed"));
    remaining_ -= *n;
    return n;
}

}  // namespace zipfmt
