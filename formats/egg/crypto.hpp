// Entry decryption: setup_decryptor turns a password and an entry's
// encryption data into a ready Decryptor (checking the password on the
// way), and verify_hmac authenticates the entry's stored data before any of
// it is decrypted. Every decryptor is a stream: its state carries on from
// one decrypt call to the next and from one block of the entry to the next.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "egg/archive.hpp"
#include "egg/error.hpp"
#include "io/io.hpp"

namespace egg {

class Decryptor {
public:
    virtual ~Decryptor() = default;
    // Decrypts in place, continuing the stream of earlier calls.
    virtual void decrypt(std::span<std::uint8_t> bytes) = 0;
};

// The traditional ZIP stream cipher.
class ZipCrypto final : public Decryptor {
public:
    explicit ZipCrypto(std::string_view password);
    // Decrypts the 12-byte encryption header; the password is right when
    // its last byte equals the top byte of crc.
    bool check_password(std::span<const std::uint8_t, 12> header, std::uint32_t crc);
    void decrypt(std::span<std::uint8_t> bytes) override;

private:
    void update(std::uint8_t plain);
    std::uint32_t key0_, key1_, key2_;
};

// The authentication code of an AES or LEA entry and the key to check it with.
struct HmacCheck {
    std::vector<std::uint8_t> key;   // 16 or 32 bytes
    std::vector<std::uint8_t> code;  // the 10 stored bytes
};

struct EntryDecryption {
    std::unique_ptr<Decryptor> decryptor;
    std::optional<HmacCheck> hmac;  // absent: the entry is decrypted unauthenticated
};

// Nothing for an entry without encryption (the password is not looked at);
// else the decryptor, or PasswordNotSet, InvalidPassword, CorruptedFile.
// The password bytes are used exactly as given; an empty one is a password.
Result<std::optional<EntryDecryption>> setup_decryptor(const EggFileEntry& entry,
                                                       std::optional<std::string_view> password);

// HMAC-SHA1 over the stored data of all the entry's blocks, in order,
// compared with the stored code: success, AuthenticationFailed or Io.
Result<void> verify_hmac(io::SeekReader& reader, const EggFileEntry& entry, const HmacCheck& check);

namespace detail {

// PBKDF2-HMAC-SHA1 (1000 rounds) gives 2K + 2 bytes: the cipher key, the
// HMAC key and the password verifier.
struct CtrKeys {
    std::vector<std::uint8_t> cipher_key;
    std::vector<std::uint8_t> hmac_key;
    std::uint16_t verifier = 0;
    ~CtrKeys();
};
CtrKeys derive_ctr_keys(std::size_t key_size, std::string_view password, std::span<const std::uint8_t> salt);

// Adds 1 to a 16-byte counter, little-endian (byte 0 first) or big-endian.
void increment_le(std::array<std::uint8_t, 16>& counter);
void increment_be(std::array<std::uint8_t, 16>& counter);

}  // namespace detail

}  // namespace egg
