// Entry decryption: setup_decryptor turns a password and an entry's
// encryption data into a ready Decryptor (checking the password on the
// way), and verify_hmac authenticates the entry's stored data before any of
// it is decrypted. Every decryptor is a stream: its state carries on from
// one decrypt call to the next and from one block of the entry to the next.
#pragma once

#ifndef POCLET_EGG_INTERNAL
#error "egg/crypto.hpp is internal to the EGG reader; outside it, include egg/archive.hpp, egg/volume.hpp or egg/extract.hpp"
#endif

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codec/cipher.hpp"
#include "egg/archive.hpp"
#include "egg/error.hpp"
#include "io/io.hpp"

namespace egg {

// Decrypts in place, continuing the stream of earlier calls.
using Decryptor = codec::Decryptor;
// The traditional ZIP stream cipher; the password is right when the last
// byte of the decrypted 12-byte header equals the top byte of the CRC.
using ZipCrypto = codec::ZipCrypto;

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

// The keys for AES and LEA (formats/codec's derivation), or InvalidPassword
// when their verifier is not the stored one.
Result<codec::CtrKeys> ctr_keys(std::size_t key_size, std::string_view password, std::span<const std::uint8_t> salt,
                                std::uint16_t verifier);

// Adds 1 to a 16-byte big-endian counter (byte 15 first), as LEA counts.
void increment_be(std::array<std::uint8_t, 16>& counter);

}  // namespace detail

}  // namespace egg
