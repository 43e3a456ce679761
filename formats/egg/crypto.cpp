// Password checks, key derivation and authentication for encrypted entries.
// The ciphers, the key derivation and HMAC-SHA1 are formats/codec's; what is
// EGG's here is where the method data keep salt, verifier and code.
#include "egg/crypto.hpp"


#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "egg/aes_ctr.hpp"
#include "egg/internal.hpp"
#include "egg/lea.hpp"

namespace egg {

namespace detail {

// The derivation always runs in full, and its 2-byte verifier is then compared with the stored
// one. With 16 bits, about one wrong password in 65536 passes, so success here does not prove the
// password; the HMAC check can still reject it.
Result<codec::CtrKeys> ctr_keys(std::size_t key_size, std::string_view password, std::span<const std::uint8_t> salt,
                                std::uint16_t verifier) {
    codec::CtrKeys keys = codec::derive_ctr_keys(password, salt, key_size);
    POCLET_CHECK(le16(keys.verifier.data()) == verifier, EggError::invalid_password());
    return keys;
}

// Carries leftwards while a byte wraps to 0: an ending of 01 FF becomes 02 00 after two steps. All
// bytes FF wrap to all zeros.
void increment_be(std::array<std::uint8_t, 16>& counter) {
    for (std::size_t i = 16; i-- > 0;)
        if (++counter[i] != 0) break;
}

}  // namespace detail

Result<std::optional<EntryDecryption>> setup_decryptor(const EggFileEntry& entry,
                                                       std::optional<std::string_view> password) {
    if (!entry.encryption) return std::nullopt;
    // Tests whether a password was given, not whether it is empty.
    POCLET_CHECK(password, EggError::password_not_set());
    const EncryptionInfo& info = *entry.encryption;
    const std::vector<std::uint8_t>& data = info.data;
    EntryDecryption result;

    if (info.method == EncryptionMethod::zip_crypto) {
        POCLET_CHECK(data.size() >= 16, EggError::corrupted_file());
        auto cipher = std::make_unique<ZipCrypto>(*password);
        // The CRC is little-endian in bytes 12 to 15, so its top byte is byte 15: a CRC of
        // 0x12345678 gives 0x12.
        const auto check = static_cast<std::uint8_t>(detail::le32(data.data() + 12) >> 24);
        POCLET_CHECK(cipher->check_header(std::span<const std::uint8_t, 12>(data.data(), 12), check),
                     EggError::invalid_password());
        // The cipher that processed the header is the one handed on, since in this scheme the
        // header comes before the data in the same keystream. `hmac` stays absent, as this method
        // stores no code.
        result.decryptor = std::move(cipher);
        return std::optional<EntryDecryption>(std::move(result));
    }

    const bool wide = info.method == EncryptionMethod::aes256 || info.method == EncryptionMethod::lea256;
    const std::size_t salt_size = wide ? 16 : 8;
    const std::size_t key_size = wide ? 32 : 16;
    // Salt and verifier are the minimum, 10 bytes for 128-bit keys and 18 for 256-bit ones; the
    // authentication code may be missing.
    POCLET_CHECK(data.size() >= salt_size + 2, EggError::corrupted_file());
    const std::span<const std::uint8_t> salt(data.data(), salt_size);
    const std::uint16_t verifier = detail::le16(data.data() + salt_size);
    std::vector<std::uint8_t> hmac_key;
    if (info.method == EncryptionMethod::aes128 || info.method == EncryptionMethod::aes256) {
        POCLET_TRY(auto cipher, AesCtrDecryptor::create(key_size, *password, salt, verifier));
        // Copied before the cipher is moved into the heap object on the next line, which may leave
        // its key vector empty.
        hmac_key = cipher.hmac_key();
        result.decryptor = std::make_unique<AesCtrDecryptor>(std::move(cipher));
    } else {
        POCLET_TRY(auto cipher, LeaCtrDecryptor::create(key_size, *password, salt, verifier));
        hmac_key = cipher.hmac_key();
        result.decryptor = std::make_unique<LeaCtrDecryptor>(std::move(cipher));
    }
    // The 12 are the 2-byte verifier and the 10-byte code. With an 8-byte salt the code is bytes
    // 10 to 19 of at least 20; shorter data leave `hmac` absent.
    if (data.size() >= salt_size + 12) {
        const auto code = data.begin() + static_cast<std::ptrdiff_t>(salt_size + 2);
        result.hmac = HmacCheck{std::move(hmac_key), std::vector<std::uint8_t>(code, code + 10)};
    }
    return std::optional<EntryDecryption>(std::move(result));
}

// Hashes the bytes as stored, still encrypted, through a fixed 8 KiB buffer, so memory use does
// not grow with the entry. The reader ends up behind the last block, so decoding has to seek
// again.
Result<void> verify_hmac(io::SeekReader& reader, const EggFileEntry& entry, const HmacCheck& check) {
    const auto unavailable = [] { return EggError::from_io(io::Error::message(io::ErrorKind::Other, "HMAC-SHA1 is not available")); };
    codec::HmacSha1 mac;
    if (!mac.init(check.key)) return fail(unavailable());
    std::uint8_t buffer[8192];
    for (const EggBlock& block : entry.blocks) {
        POCLET_CHECK(
            block.data_offset <= static_cast<std::uint64_t>(INT64_MAX),
            io::Error::message(io::ErrorKind::InvalidInput, "invalid seek to a negative or overflowing position"));
        POCLET_TRY(reader.seek(io::Whence::Start, static_cast<std::int64_t>(block.data_offset)));
        std::uint64_t remaining = block.compressed_size;
        while (remaining > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, sizeof buffer));
            POCLET_TRY(io::read_exact(reader, std::span(buffer, n)));
            if (!mac.update(std::span(buffer, n))) return fail(unavailable());
            remaining -= n;
        }
    }
    std::array<std::uint8_t, 20> out;
    if (!mac.final(out)) return fail(unavailable());
    // HMAC-SHA1 yields 20 bytes, of which the first 10 are compared. The size test comes first so
    // that memcmp cannot read past a shorter code.
    POCLET_CHECK(check.code.size() == 10 && std::memcmp(check.code.data(), out.data(), 10) == 0,
                 EggError::authentication_failed());
    return {};
}

}  // namespace egg
