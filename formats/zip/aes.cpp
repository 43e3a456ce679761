// Reading a WinZip AES entry: the verifier is checked before any data are
// read, the authentication code after the last byte; in between every read
// is authenticated, then decrypted in place.
#include "zip/aes.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <vector>

namespace zipfmt {

// Opening reads the salt and verifier from raw, derives the keys and leaves raw at the first data
// byte; read() then counts remaining_ down to zero and checks the code stored behind the data. The
// reader keeps a reference to raw, which must outlive it and be read by nothing else meanwhile.
// Callers must read until they get 0, since the authentication code is compared only on that last
// call.
Result<std::unique_ptr<AesReader>> AesReader::open(io::Reader& raw, std::uint64_t raw_size, int strength,
                                                   std::string_view password) {
    const std::size_t salt_size = aes_salt_size(strength);
    // For strength 3 this is 16 + 2 + 10 = 28 bytes; an entry of exactly 28 holds no data.
    const std::uint64_t overhead = salt_size + kAesVerifierSize + kAesMacSize;
    POCLET_CHECK(raw_size >= overhead, ZipError::invalid_archive("AES entry shorter than its header"));
    std::vector<std::uint8_t> head(salt_size + kAesVerifierSize);
    POCLET_TRY(io::read_exact(raw, head));
    const codec::CtrKeys keys = codec::derive_ctr_keys(password, std::span(head).first(salt_size), aes_key_size(strength));
    // Two bytes also match for about one wrong password in 65536, so the final code check can
    // still fail on a password.
    POCLET_CHECK(std::equal(keys.verifier.begin(), keys.verifier.end(), head.begin() + static_cast<std::ptrdiff_t>(salt_size)),
                 ZipError::invalid_password());
    std::unique_ptr<AesReader> reader(new AesReader(raw, raw_size - overhead, keys));
    if (!reader->hmac_.init(keys.mac))
        return fail(ZipError::from_io(io::Error::message(io::ErrorKind::Other, "AES decryption failed")));
    return reader;
}

io::Result<std::size_t> AesReader::read(std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return 0;
    if (remaining_ == 0) {
        if (!checked_) {
            // Set before the code is read, so it is taken from raw_ just once.
            checked_ = true;
            std::array<std::uint8_t, kAesMacSize> stored;
            POCLET_TRY(io::read_exact(raw_, stored));
            std::array<std::uint8_t, 20> mac;
            // Only the first 10 of the 20 HMAC bytes are stored and compared.
            POCLET_CHECK(hmac_.final(mac) && CRYPTO_memcmp(mac.data(), stored.data(), stored.size()) == 0,
                         io::Error::custom(io::ErrorKind::InvalidData,
                                           "Invalid authentication code, the password may be invalid or the archive damaged"));
        }
        return 0;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_));
    POCLET_TRY(const std::size_t n, raw_.read(buffer.first(want)));
    POCLET_CHECK(n != 0, io::short_read());
    const auto got = buffer.first(n);
    // The HMAC covers the ciphertext, so it must run before apply() overwrites it.
    if (!hmac_.update(got)) return io::fail(io::Error::message(io::ErrorKind::Other, "AES decryption failed"));
    ctr_.apply(got);
    remaining_ -= n;
    return n;
}

}  // namespace zipfmt
