// ZipCrypto key schedule and decryption. The CRC-32 step is zlib's table, the
// same polynomial the entries' checksums use.
#include "alz/crypto.hpp"

#include <zlib.h>

namespace alz {

namespace {

// Runs the three-word ZipCrypto key state: the password primes it, then each decrypted byte feeds
// back into it, so bytes must pass once and in stream order.
std::uint32_t crc_step(std::uint32_t crc, std::uint8_t b) {
    static const z_crc_t* table = get_crc_table();
    return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

}  // namespace

ZipCrypto::ZipCrypto(std::string_view password) {
    for (char c : password) update(static_cast<std::uint8_t>(c));
}

void ZipCrypto::update(std::uint8_t plain) {
    keys_[0] = crc_step(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = crc_step(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
}

std::uint8_t ZipCrypto::decrypt_byte(std::uint8_t c) {
    const std::uint32_t t = keys_[2] | 2;
    // The keystream byte depends on keys_[2] as earlier bytes left it, so update() comes after,
    // fed with the plaintext.
    const std::uint8_t plain = c ^ static_cast<std::uint8_t>(((t * (t ^ 1)) >> 8) & 0xFF);
    update(plain);
    return plain;
}

void ZipCrypto::decrypt(std::span<std::uint8_t> bytes) {
    for (auto& b : bytes) b = decrypt_byte(b);
}

bool ZipCrypto::check_header(std::array<std::uint8_t, 12> header, std::uint8_t check) {
    // header is a copy: the caller's stays encrypted, while the keys advance 12 bytes, ready for
    // the entry data.
    decrypt(header);
    return header[11] == check;
}

}  // namespace alz
