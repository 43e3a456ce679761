// LEA encryption (KS X 3246) and its counter mode. Only encryption is
// needed: counter mode decrypts by encrypting counter blocks. Words are
// little-endian throughout, the key as well as every block.
#include "egg/lea.hpp"

#include <openssl/crypto.h>

#include <bit>

#include "egg/internal.hpp"

namespace egg {

namespace {

// Turns a password or raw key into a keystream and xors it over data in place. The constructor
// expands the key once into round_keys_, encrypt_block applies them to one 16-byte block, and
// LeaCtrDecryptor encrypts successive counter values with it. What is left of a block serves the
// next call, so data must reach decrypt in stream order.
constexpr std::uint32_t kDelta[8] = {0xc3efe9db, 0x44626b02, 0x79e27c8a, 0x78df30ec,
                                     0x715ea49e, 0xc785da0a, 0xe04ef22a, 0xe5c40957};

// The 256-bit schedule asks for up to i + j = 31 + 5 = 36 bits, which becomes a rotation by 4.
std::uint32_t rol(std::uint32_t x, unsigned n) { return std::rotl(x, static_cast<int>(n % 32)); }

void store_le32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

// Any length but 32 takes the 24-round branch, which reads 16 bytes, so the key must hold at least
// that many.
Lea::Lea(std::span<const std::uint8_t> key) {
    if (key.size() == 32) {
        rounds_ = 32;
        std::uint32_t t[8];
        for (int i = 0; i < 8; ++i) t[i] = detail::le32(key.data() + 4 * i);
        static constexpr unsigned kShift[6] = {1, 3, 6, 11, 13, 17};
        for (unsigned i = 0; i < 32; ++i) {
            for (unsigned j = 0; j < 6; ++j) {
                // Each round updates six of the eight words and the window moves on by six: round
                // 0 takes t[0] to t[5], round 1 takes t[6], t[7] and t[0] to t[3]. Updates build
                // on earlier ones, so the order matters.
                std::uint32_t& w = t[(6 * i + j) % 8];
                w = rol(w + rol(kDelta[i % 8], i + j), kShift[j]);
                round_keys_[i][j] = w;
            }
        }
        OPENSSL_cleanse(t, sizeof t);
    } else {
        rounds_ = 24;
        std::uint32_t t[4];
        for (int i = 0; i < 4; ++i) t[i] = detail::le32(key.data() + 4 * i);
        for (unsigned i = 0; i < 24; ++i) {
            const std::uint32_t d = kDelta[i % 4];
            t[0] = rol(t[0] + rol(d, i), 1);
            t[1] = rol(t[1] + rol(d, i + 1), 3);
            t[2] = rol(t[2] + rol(d, i + 2), 6);
            t[3] = rol(t[3] + rol(d, i + 3), 11);
            const std::uint32_t rk[6] = {t[0], t[1], t[2], t[1], t[3], t[1]};
            for (int j = 0; j < 6; ++j) round_keys_[i][j] = rk[j];
        }
        OPENSSL_cleanse(t, sizeof t);
    }
}

Lea::~Lea() { OPENSSL_cleanse(round_keys_, sizeof round_keys_); }

void Lea::encrypt_block(const std::uint8_t in[16], std::uint8_t out[16]) const {
    std::uint32_t x0 = detail::le32(in), x1 = detail::le32(in + 4), x2 = detail::le32(in + 8),
                  x3 = detail::le32(in + 12);
    for (int i = 0; i < rounds_; ++i) {
        const std::uint32_t* rk = round_keys_[i];
        const std::uint32_t n0 = std::rotl((x0 ^ rk[0]) + (x1 ^ rk[1]), 9);
        const std::uint32_t n1 = std::rotr((x1 ^ rk[2]) + (x2 ^ rk[3]), 5);
        const std::uint32_t n2 = std::rotr((x2 ^ rk[4]) + (x3 ^ rk[5]), 3);
        // n0 to n2 come from the old words, and x3 must take the old x0 before it is overwritten.
        x3 = x0;
        x0 = n0;
        x1 = n1;
        x2 = n2;
    }
    store_le32(out, x0);
    store_le32(out + 4, x1);
    store_le32(out + 8, x2);
    store_le32(out + 12, x3);
}

LeaCtrDecryptor::LeaCtrDecryptor(std::span<const std::uint8_t> cipher_key, std::span<const std::uint8_t> hmac_key,
                                 const std::array<std::uint8_t, 16>& counter)
    : cipher_(cipher_key), hmac_key_(hmac_key.begin(), hmac_key.end()), counter_(counter) {}

Result<LeaCtrDecryptor> LeaCtrDecryptor::create(std::size_t key_size, std::string_view password,
                                                std::span<const std::uint8_t> salt, std::uint16_t verifier) {
    POCLET_TRY(const codec::CtrKeys keys, detail::ctr_keys(key_size, password, salt, verifier));
    return LeaCtrDecryptor(keys.cipher, keys.mac);
}

void LeaCtrDecryptor::decrypt(std::span<std::uint8_t> bytes) {
    for (std::uint8_t& b : bytes) {
        // position_ outlives the call: after 20 bytes it is 4, and the next call goes on from
        // there. Its initial 16 makes the first byte produce a block, from the counter's starting
        // value because the increment comes after the encryption.
        if (position_ == 16) {
            cipher_.encrypt_block(counter_.data(), keystream_.data());
            detail::increment_be(counter_);
            position_ = 0;
        }
        b ^= keystream_[position_++];
    }
}

}  // namespace egg
