// ZipCrypto, the traditional PKWARE stream cipher that encrypted ALZ entries
// use: three 32-bit keys driven by CRC-32 steps. ALZ keeps the 12-byte
// encryption header apart from the entry data; its last decrypted byte is the
// one-byte password check.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace alz {

class ZipCrypto {
public:
    explicit ZipCrypto(std::string_view password);

    std::uint8_t decrypt_byte(std::uint8_t c);
    void decrypt(std::span<std::uint8_t> bytes);

    // Decrypts the 12-byte header and compares its last byte with check.
    bool check_header(std::array<std::uint8_t, 12> header, std::uint8_t check);

private:
    void update(std::uint8_t plain);
    std::uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

}  // namespace alz
