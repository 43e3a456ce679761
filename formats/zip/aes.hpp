// WinZip AES as the writer and the engine's reading glue lay it down: the
// entry's salt and password verifier, the data in AES counter mode, and
// HMAC-SHA1 over the ciphertext cut to 10 bytes. The cipher and the keys are
// formats/codec's; reading is ours because libzip 1.7 checks a CRC-32 that
// AE-2 entries do not store.
#pragma once

#include "codec/cipher.hpp"
#include "io/io.hpp"
#include "zip/error.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace zipfmt {

inline constexpr std::size_t kAesVerifierSize = 2;
inline constexpr std::size_t kAesMacSize = 10;

// Strength 1, 2, 3: AES-128, -192, -256.
constexpr std::size_t aes_key_size(int strength) { return 8 + 8 * static_cast<std::size_t>(strength); }
constexpr std::size_t aes_salt_size(int strength) { return 4 + 4 * static_cast<std::size_t>(strength); }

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
    AesReader(io::Reader& raw, std::uint64_t data_size, const codec::CtrKeys& keys)
        : raw_(raw), remaining_(data_size), ctr_(keys.cipher) {}
    io::Reader& raw_;
    std::uint64_t remaining_;
    bool checked_ = false;
    codec::AesCtr ctr_;
    codec::HmacSha1 hmac_;
};

}  // namespace zipfmt
