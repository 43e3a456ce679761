// Password checks, key derivation and authentication for encrypted entries,
// and the traditional ZIP cipher. Digests and PBKDF2 are OpenSSL's; the
// CRC-32 table of the ZIP cipher is zlib's.
#include "egg/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "egg/aes_ctr.hpp"
#include "egg/internal.hpp"
#include "egg/lea.hpp"

namespace egg {

namespace {

std::uint32_t crc_step(std::uint32_t c, std::uint8_t b) {
    static const z_crc_t* const table = get_crc_table();
    return (c >> 8) ^ static_cast<std::uint32_t>(table[(c ^ b) & 0xFF]);
}

}  // namespace

ZipCrypto::ZipCrypto(std::string_view password) : key0_(0x12345678), key1_(0x23456789), key2_(0x34567890) {
    for (unsigned char c : password) update(c);
}

void ZipCrypto::update(std::uint8_t plain) {
    key0_ = crc_step(key0_, plain);
    key1_ = (key1_ + (key0_ & 0xFF)) * 134775813u + 1;
    key2_ = crc_step(key2_, static_cast<std::uint8_t>(key1_ >> 24));
}

void ZipCrypto::decrypt(std::span<std::uint8_t> bytes) {
    for (std::uint8_t& b : bytes) {
        const std::uint32_t t = key2_ | 2;
        b ^= static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
        update(b);
    }
}

bool ZipCrypto::check_password(std::span<const std::uint8_t, 12> header, std::uint32_t crc) {
    std::array<std::uint8_t, 12> plain;
    std::copy(header.begin(), header.end(), plain.begin());
    decrypt(plain);
    return plain[11] == static_cast<std::uint8_t>(crc >> 24);
}

namespace detail {

CtrKeys::~CtrKeys() {
    OPENSSL_cleanse(cipher_key.data(), cipher_key.size());
    OPENSSL_cleanse(hmac_key.data(), hmac_key.size());
}

CtrKeys derive_ctr_keys(std::size_t key_size, std::string_view password, std::span<const std::uint8_t> salt) {
    std::vector<std::uint8_t> derived(2 * key_size + 2);
    // PBKDF2 takes int lengths; a password that long cannot be typed anyway.
    const int length = static_cast<int>(std::min<std::size_t>(password.size(), INT_MAX));
    if (PKCS5_PBKDF2_HMAC(password.data(), length, salt.data(), static_cast<int>(salt.size()), 1000, EVP_sha1(),
                          static_cast<int>(derived.size()), derived.data()) != 1)
        throw std::bad_alloc();
    CtrKeys keys;
    keys.cipher_key.assign(derived.begin(), derived.begin() + key_size);
    keys.hmac_key.assign(derived.begin() + key_size, derived.begin() + 2 * key_size);
    keys.verifier = le16(derived.data() + 2 * key_size);
    OPENSSL_cleanse(derived.data(), derived.size());
    return keys;
}

void increment_le(std::array<std::uint8_t, 16>& counter) {
    for (std::size_t i = 0; i < 16; ++i)
        if (++counter[i] != 0) break;
}

void increment_be(std::array<std::uint8_t, 16>& counter) {
    for (std::size_t i = 16; i-- > 0;)
        if (++counter[i] != 0) break;
}

}  // namespace detail

Result<std::optional<EntryDecryption>> setup_decryptor(const EggFileEntry& entry,
                                                       std::optional<std::string_view> password) {
    if (!entry.encryption) return std::nullopt;
    if (!password) return fail(EggError::PasswordNotSet());
    const EncryptionInfo& info = *entry.encryption;
    const std::vector<std::uint8_t>& data = info.data;
    EntryDecryption result;

    if (info.method == EncryptionMethod::zip_crypto) {
        EGG_CHECK(data.size() >= 16);
        auto cipher = std::make_unique<ZipCrypto>(*password);
        if (!cipher->check_password(std::span<const std::uint8_t, 12>(data.data(), 12), detail::le32(data.data() + 12)))
            return fail(EggError::InvalidPassword());
        result.decryptor = std::move(cipher);
        return std::optional<EntryDecryption>(std::move(result));
    }

    const bool wide = info.method == EncryptionMethod::aes256 || info.method == EncryptionMethod::lea256;
    const std::size_t salt_size = wide ? 16 : 8;
    const std::size_t key_size = wide ? 32 : 16;
    EGG_CHECK(data.size() >= salt_size + 2);
    const std::span<const std::uint8_t> salt(data.data(), salt_size);
    const std::uint16_t verifier = detail::le16(data.data() + salt_size);
    std::vector<std::uint8_t> hmac_key;
    if (info.method == EncryptionMethod::aes128 || info.method == EncryptionMethod::aes256) {
        auto cipher = EGG_TRY(AesCtrDecryptor::create(key_size, *password, salt, verifier));
        hmac_key = cipher.hmac_key();
        result.decryptor = std::make_unique<AesCtrDecryptor>(std::move(cipher));
    } else {
        auto cipher = EGG_TRY(LeaCtrDecryptor::create(key_size, *password, salt, verifier));
        hmac_key = cipher.hmac_key();
        result.decryptor = std::make_unique<LeaCtrDecryptor>(std::move(cipher));
    }
    if (data.size() >= salt_size + 12) {
        const auto code = data.begin() + static_cast<std::ptrdiff_t>(salt_size + 2);
        result.hmac = HmacCheck{std::move(hmac_key), std::vector<std::uint8_t>(code, code + 10)};
    }
    return std::optional<EntryDecryption>(std::move(result));
}

Result<void> verify_hmac(io::SeekReader& reader, const EggFileEntry& entry, const HmacCheck& check) {
    struct MacFree {
        void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
        void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
    };
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    std::unique_ptr<EVP_MAC_CTX, MacFree> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!ctx || EVP_MAC_init(ctx.get(), check.key.data(), check.key.size(), params) != 1)
        return fail(EggError::Io(io::Error::message(io::ErrorKind::Other, "HMAC-SHA1 is not available")));

    std::uint8_t buffer[8192];
    for (const EggBlock& block : entry.blocks) {
        if (block.data_offset > static_cast<std::uint64_t>(INT64_MAX))
            return fail(EggError::Io(io::Error::message(io::ErrorKind::InvalidInput, "invalid seek to a negative or overflowing position")));
        EGG_IO(reader.seek(io::Whence::Start, static_cast<std::int64_t>(block.data_offset)));
        std::uint64_t remaining = block.compressed_size;
        while (remaining > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, sizeof buffer));
            EGG_IO(io::read_exact(reader, std::span(buffer, n)));
            EVP_MAC_update(ctx.get(), buffer, n);
            remaining -= n;
        }
    }
    std::uint8_t out[EVP_MAX_MD_SIZE];
    std::size_t out_length = 0;
    if (EVP_MAC_final(ctx.get(), out, &out_length, sizeof out) != 1 || out_length < 10)
        return fail(EggError::Io(io::Error::message(io::ErrorKind::Other, "HMAC-SHA1 is not available")));
    if (check.code.size() != 10 || std::memcmp(check.code.data(), out, 10) != 0)
        return fail(EggError::AuthenticationFailed());
    return {};
}

}  // namespace egg
