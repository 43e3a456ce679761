// The EGG ciphers against published vectors (LEA from the KISA files,
// counter mode block by block) and through the reader: every cipher's
// round trip, passwords that do not fit, and the HMAC check that stops a
// tampered entry before anything is decrypted.
#include "egg/crypto.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <gtest/gtest.h>
#include <sstream>

#include "egg/aes_ctr.hpp"
#include "egg/lea.hpp"
#include "egg_support.hpp"

namespace {

namespace w = testsupport::egg;
using Bytes = std::vector<std::uint8_t>;

// Turns either notation of the vector file into bytes. Whitespace separates the tokens and at most
// one 0x prefix is removed from each, so listed values must be separated by spaces. Empty text
// gives an empty result, as for a record without an IV.
Bytes hex_bytes(const std::string& text) {
    std::string digits;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        // Values are hex runs or "0xAB, 0xCD" lists; two lines end in a stray "}}".
        while (!token.empty() && (token.back() == ',' || token.back() == '}')) token.pop_back();
        if (token.rfind("0x", 0) == 0 || token.rfind("0X", 0) == 0) token = token.substr(2);
        digits += token;
    }
    const std::string raw = w::from_hex(digits);
    return Bytes(raw.begin(), raw.end());
}

// Encrypts a single 16-byte block directly with OpenSSL. Applied to a counter value it gives the
// expected keystream block, independent of the counter mode code under test.
Bytes aes_ecb(const Bytes& key, const Bytes& block) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // A 32-byte key selects AES-256; any other size is treated as AES-128, so callers must pass 16
    // or 32 bytes.
    EVP_EncryptInit_ex(ctx, key.size() == 32 ? EVP_aes_256_ecb() : EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    // With padding off, sixteen bytes in give the complete sixteen bytes out, and no final call is
    // needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(16);
    int n = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, block.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Repeatable test bytes that vary with position: seed 3 gives 3, 40, 77 and so on, modulo 256. As
// 37 is odd, the sequence repeats only after 256 bytes, so shifted or swapped blocks are noticed.
Bytes pattern(std::size_t n, int seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 37);
    return b;
}

// The KISA reference vectors as Debian's Crypto++ utilities ship them.
const std::string kKisaVectors = "/usr/share/crypto++/TestVectors/lea.txt";

struct LeaVector {
    std::string mode;  // "ECB", "CTR", ... (the last three letters of the section's name)
    // The iv is empty when the record names none.
    Bytes key, iv, plain, cipher;
};

// Every record of the vector file, or nothing when the file is missing.
std::optional<std::vector<LeaVector>> kisa_vectors() {
    std::ifstream file(kKisaVectors);
    // A missing file is reported as nullopt rather than an empty list, so tests can skip instead
    // of failing on the count.
    if (!file) return std::nullopt;
    std::vector<LeaVector> vectors;
    std::string line, mode;
    std::map<std::string, std::string> record;
    // Fields are collected until a "Test" line closes the record. The mode lives outside the
    // record because one name line applies to every record up to the next name.
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // the file has CRLF line ends
        if (line.rfind("Name: ", 0) == 0) mode = line.substr(line.size() - 3);
        // Lines without a colon and a space carry no field and are passed over, blank ones
        // included.
        const auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        if (key != "Test") {
            record[key] = value;
            continue;
        }
        // Looking up an absent field yields an empty string and so empty bytes, not an error.
        vectors.push_back({mode, hex_bytes(record["Key"]), hex_bytes(record["IV"]), hex_bytes(record["Plaintext"]),
                           hex_bytes(record["Ciphertext"])});
        // Without this, a record lacking a field such as the IV would inherit it from the one
        // before.
        record.clear();
    }
    return vectors;
}

// Runs the bare block cipher over the published ECB vectors and checks the round count for each
// key size used.
TEST(Lea, KisaTestVectors) {
    const auto vectors = kisa_vectors();
    if (!vectors) GTEST_SKIP() << kKisaVectors << " is missing (package libcrypto++-utils)";
    // Counts the vectors compared. If the file's format changed and nothing matched, the loop
    // would pass without testing anything; the final count prevents that.
    int checked = 0;
    for (const LeaVector& v : *vectors) {
        const Bytes& k = v.key;
        if (k.size() != 16 && k.size() != 32) continue;  // 192-bit keys are not used by archives
        ASSERT_EQ(v.plain.size() % 16, 0u);
        const egg::Lea lea(k);
        // Stands before the mode filter, so the round count is also checked with the keys of the
        // other modes.
        EXPECT_EQ(lea.rounds(), k.size() == 16 ? 24 : 32);
        Bytes out(v.plain.size());
        if (v.mode != "ECB") continue;  // counter mode is checked below with its IV
        // In ECB mode each 16-byte block is encrypted on its own, so no state passes between
        // iterations.
        for (std::size_t i = 0; i < v.plain.size(); i += 16) lea.encrypt_block(&v.plain[i], &out[i]);
        EXPECT_EQ(out, v.cipher) << v.mode << " key " << w::to_hex(std::string(k.begin(), k.end()));
        ++checked;
    }
    EXPECT_EQ(checked, 20);
}

// Uses the published counter mode vectors to fix the direction in which the LEA counter counts.
TEST(Lea, KisaCounterModeVectorsCountBigEndian) {
    const auto vectors = kisa_vectors();
    if (!vectors) GTEST_SKIP() << kKisaVectors << " is missing (package libcrypto++-utils)";
    int checked = 0;
    for (const LeaVector& v : *vectors) {
        if (v.mode != "CTR" || (v.key.size() != 16 && v.key.size() != 32)) continue;
        std::array<std::uint8_t, 16> counter;
        std::copy(v.iv.begin(), v.iv.end(), counter.begin());
        // The counter starts at the vector's IV here; constructed from a key alone, the decryptor
        // starts at zero.
        egg::LeaCtrDecryptor ctr(v.key, {}, counter);
        Bytes data = v.plain;
        // Counter mode XORs the data with a keystream, so the decryptor also encrypts: fed the
        // plain text, it must give the cipher text.
        ctr.decrypt(data);
        EXPECT_EQ(data, v.cipher);
        ++checked;
    }
    EXPECT_EQ(checked, 20);
}

// Fixes the start value and byte order of both counters. The first block shows the start value;
// the block with counter 256 shows the byte order, as it is the first whose count needs a second
// byte.
TEST(CounterMode, FirstAndLaterKeystreamBlocks) {
    for (std::size_t key_size : {16u, 32u}) {
        const Bytes key = pattern(key_size, 3);
        // AES: counter 1 first, little-endian; block 256 encrypts 00 01 00 ... 00.
        egg::AesCtrDecryptor aes(key);
        // Decrypting zeros leaves the keystream itself. AES counts from 1, so 256 blocks end with
        // counter 256.
        Bytes stream(256 * 16, 0);
        aes.decrypt(stream);
        Bytes one(16, 0), two_five_six(16, 0);
        one[0] = 1;
        // 256 in little-endian order: byte 0 is zero and byte 1 is one.
        two_five_six[1] = 1;
        EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 16), aes_ecb(key, one));
        EXPECT_EQ(Bytes(stream.end() - 16, stream.end()), aes_ecb(key, two_five_six));

        // LEA: counter 0 first, big-endian; block 257 encrypts 00 ... 00 01 00.
        egg::LeaCtrDecryptor lea(key);
        // LEA counts from 0, so it takes one block more than AES to reach counter 256.
        Bytes lea_stream(257 * 16, 0);
        lea.decrypt(lea_stream);
        const egg::Lea cipher(key);
        Bytes zero(16, 0), block(16), later(16, 0), expected(16);
        cipher.encrypt_block(zero.data(), block.data());
        EXPECT_EQ(Bytes(lea_stream.begin(), lea_stream.begin() + 16), block);
        // The same 256 in big-endian order, where the second-lowest byte is at index 14.
        later[14] = 1;
        cipher.encrypt_block(later.data(), expected.data());
        EXPECT_EQ(Bytes(lea_stream.end() - 16, lea_stream.end()), expected);
    }
}

// Tests the increments directly, since a carry through many bytes would need far too much data to
// reach by decrypting.
TEST(CounterMode, CountersCarryAcrossBytes) {
    std::array<std::uint8_t, 16> c{};
    c.fill(0xFF);
    // Fifteen FF bytes below 7F: adding one clears bytes 0 to 14 and carries into the last, giving
    // 80.
    c[15] = 0x7F;
    codec::increment_le(c);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[14], 0);
    EXPECT_EQ(c[15], 0x80);
    std::array<std::uint8_t, 16> b{};
    // Big-endian 01 FF plus one is 02 00, a carry from index 15 to 14.
    b[14] = 0x01;
    b[15] = 0xFF;
    egg::detail::increment_be(b);
    EXPECT_EQ(b[15], 0);
    EXPECT_EQ(b[14], 2);
    // The largest value wraps round to all zeros.
    b.fill(0xFF);
    egg::detail::increment_be(b);
    EXPECT_EQ(b, (std::array<std::uint8_t, 16>{}));
}

// Splitting the data over several calls must give the same result as one call, since entries are
// decrypted piece by piece.
TEST(Decryptor, StreamsAcrossCalls) {
    const Bytes key16 = pattern(16, 1), key32 = pattern(32, 2);
    // Holds factories, not objects: a decryptor advances with each call, so both runs need a fresh
    // one from the same key.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<egg::Decryptor>()>>> kinds = {
        {"zip crypto", [] { return std::make_unique<egg::ZipCrypto>("secret"); }},
        {"aes128", [&] { return std::make_unique<egg::AesCtrDecryptor>(key16); }},
        {"aes256", [&] { return std::make_unique<egg::AesCtrDecryptor>(key32); }},
        {"lea128", [&] { return std::make_unique<egg::LeaCtrDecryptor>(key16); }},
        {"lea256", [&] { return std::make_unique<egg::LeaCtrDecryptor>(key32); }},
    };
    for (const auto& [name, make] : kinds) {
        const Bytes data = pattern(1500, 9);
        Bytes whole = data, split = data;
        make()->decrypt(whole);
        auto parts = make();
        // The cuts at 10, 40 and 41 all fall inside 16-byte blocks, and the second call crosses
        // the boundaries at 16 and 32. A decryptor that dropped the rest of a keystream block
        // between calls would differ from there on.
        parts->decrypt(std::span(split).first(10));
        parts->decrypt(std::span(split).subspan(10, 30));
        // Checked before the remaining calls, so a failure here points to the first two pieces.
        EXPECT_EQ(Bytes(split.begin(), split.begin() + 40), Bytes(whole.begin(), whole.begin() + 40)) << name;
        parts->decrypt(std::span(split).subspan(40, 1));
        parts->decrypt(std::span(split).subspan(41));
        EXPECT_EQ(split, whole) << name;
        // Guards against a decryptor that changes nothing, which would pass the comparisons above.
        EXPECT_NE(whole, data) << name;
    }
}

const std::string kPassword = "password12345!";
// 1025 bytes, so blocks of 300 give 300, 300, 300 and 125. None is a multiple of 16, which makes
// every later block begin in the middle of a keystream block.
const std::string kPlain = std::string(1000, 'p') + "the end of the plain text";

// An archive of one stored entry in blocks of 300 bytes, encrypted as asked.
std::string encrypted_archive(w::Cipher cipher, bool with_code = true, bool tamper_code = false) {
    w::Archive a;
    a.lea = eggtest::lea_block();
    w::Entry e = w::file("secret.txt", kPlain, w::store, 300);
    e.encryption.cipher = cipher;
    e.encryption.password = kPassword;
    e.encryption.with_code = with_code;
    e.encryption.tamper_code = tamper_code;
    // The plain entry comes first, so the encrypted one is always entries[1] in the tests below.
    a.entries.push_back(w::file("plain.txt", "not secret"));
    a.entries.push_back(e);
    return w::write(a);
}

// data_size is the length of the encryption data with its authentication code, where the cipher
// has one.
struct CipherCase {
    w::Cipher cipher;
    egg::EncryptionMethod method;
    std::size_t data_size;
};

// The AES and LEA sizes include a 10-byte code: 20 is 10 + 10 and 28 is 18 + 10. Zip crypto has no
// code, only its 16 bytes.
const CipherCase kCiphers[] = {
    {w::Cipher::zip_crypto, egg::EncryptionMethod::zip_crypto, 16},
    {w::Cipher::aes128, egg::EncryptionMethod::aes128, 20},
    {w::Cipher::aes256, egg::EncryptionMethod::aes256, 28},
    {w::Cipher::lea128, egg::EncryptionMethod::lea128, 20},
    {w::Cipher::lea256, egg::EncryptionMethod::lea256, 28},
};

// Follows the order a reader uses: parse, set up the decryptor from the password, verify the code
// over the stored bytes, then decrypt.
TEST(SetupDecryptor, EachCipherRoundTrips) {
    for (const auto& c : kCiphers) {
        const std::string bytes = encrypted_archive(c.cipher);
        auto archive = eggtest::parse(bytes);
        ASSERT_TRUE(archive) << eggtest::render(archive);
        EXPECT_TRUE(archive->has_encrypted);
        const auto& entry = archive->entries[1];
        ASSERT_TRUE(entry.encryption);
        EXPECT_EQ(entry.encryption->method, c.method);
        EXPECT_EQ(entry.encryption->data.size(), c.data_size);

        auto setup = egg::setup_decryptor(entry, kPassword);
        ASSERT_TRUE(setup) << setup.error().render();
        // There are two layers: the outer result reports errors, and the inner optional is empty
        // for an entry that is not encrypted. Both must be checked before use.
        ASSERT_TRUE(setup->has_value());
        auto& d = **setup;
        EXPECT_EQ(d.hmac.has_value(), c.cipher != w::Cipher::zip_crypto);
        if (d.hmac) {
            EXPECT_EQ(d.hmac->code.size(), 10u);
            // Verification reads the stored, still encrypted blocks through the archive's reader,
            // so it needs no decrypted data and leaves the decryptor's keystream untouched.
            EXPECT_TRUE(egg::verify_hmac(*archive->reader, entry, *d.hmac));
        }
        // Block by block through one decryptor: the keystream runs on.
        std::string plain;
        for (const auto& block : entry.blocks) {
            // A copy of the entry narrowed to one block makes the helper return just that block's
            // bytes.
            egg::EggFileEntry one = entry;
            one.blocks = {block};
            std::string stored = eggtest::stored_data(*archive->reader, one);
            // Decrypts in place, so stored holds plain text afterwards. The blocks must be taken
            // in archive order, because the decryptor's state carries over.
            d.decryptor->decrypt(eggtest::bytes_of(stored));
            plain += stored;
        }
        EXPECT_EQ(plain, kPlain);

        // The plain entry next to it needs nothing, with or without a password.
        auto none = egg::setup_decryptor(archive->entries[0], std::nullopt);
        ASSERT_TRUE(none);
        // Success with an empty optional means that there is nothing to decrypt.
        EXPECT_FALSE(none->has_value());
    }
}

// A missing password and a wrong one are different errors, so a caller can tell when to ask for
// one.
TEST(SetupDecryptor, PasswordsThatDoNotFit) {
    for (const auto& c : kCiphers) {
        auto archive = eggtest::parse(encrypted_archive(c.cipher));
        ASSERT_TRUE(archive);
        const auto& entry = archive->entries[1];
        // An empty string counts as a password that was given, hence InvalidPassword. The last two
        // cases differ from the right password only in the final character or by one extra.
        const struct {
            std::optional<std::string_view> password;
            const char* rendering;
        } cases[] = {
            {std::nullopt, "PasswordNotSet"},
            {"", "InvalidPassword"},
            {"password12345?", "InvalidPassword"},
            {"password12345!x", "InvalidPassword"},
        };
        for (const auto& p : cases) {
            auto r = egg::setup_decryptor(entry, p.password);
            ASSERT_FALSE(r) << p.password.value_or("(none)");
            EXPECT_EQ(r.error().render(), p.rendering) << p.password.value_or("(none)");
        }
    }
}

TEST(VerifyHmac, TamperedDataOrCodeFailsBeforeDecrypting) {
    for (const auto& c : kCiphers) {
        // Zip crypto carries no authentication code, so there is nothing to verify.
        if (c.cipher == w::Cipher::zip_crypto) continue;
        // A changed stored byte.
        std::string bytes = encrypted_archive(c.cipher);
        // Parsed once only to learn where the third block's data lies; the flipped bit does not
        // move anything, so the offset stays valid.
        auto clean = eggtest::parse(bytes);
        ASSERT_TRUE(clean);
        bytes[clean->entries[1].blocks[2].data_offset + 17] ^= 0x01;
        auto archive = eggtest::parse(bytes);
        ASSERT_TRUE(archive);
        // Setup still succeeds: the password check uses the entry's encryption data, which the
        // change did not touch. Only the code over the blocks can reveal it.
        auto setup = egg::setup_decryptor(archive->entries[1], kPassword);
        ASSERT_TRUE(setup && setup->has_value());
        auto r = egg::verify_hmac(*archive->reader, archive->entries[1], *(*setup)->hmac);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().render(), "AuthenticationFailed");
        EXPECT_EQ(r.error().display(), "authentication failed (HMAC mismatch)");

        // A changed code.
        auto tampered = eggtest::parse(encrypted_archive(c.cipher, true, true));
        ASSERT_TRUE(tampered);
        // The password is accepted here as well, since its check does not cover the authentication
        // code.
        auto s2 = egg::setup_decryptor(tampered->entries[1], kPassword);
        ASSERT_TRUE(s2 && s2->has_value());
        EXPECT_EQ(egg::verify_hmac(*tampered->reader, tampered->entries[1], *(*s2)->hmac).error().render(),
                  "AuthenticationFailed");

        // Without a stored code the entry is decrypted unauthenticated.
        auto bare = eggtest::parse(encrypted_archive(c.cipher, false));
        ASSERT_TRUE(bare);
        // The encryption data is shorter by exactly the 10-byte code, for example 10 bytes instead
        // of 20 for aes128.
        EXPECT_EQ(bare->entries[1].encryption->data.size(), c.data_size - 10);
        auto s3 = egg::setup_decryptor(bare->entries[1], kPassword);
        ASSERT_TRUE(s3 && s3->has_value());
        EXPECT_FALSE((*s3)->hmac);
        // All four blocks are joined and decrypted in one call, which gives the same text as going
        // block by block.
        std::string stored = eggtest::stored_data(*bare->reader, bare->entries[1]);
        (*s3)->decryptor->decrypt(eggtest::bytes_of(stored));
        EXPECT_EQ(stored, kPlain);
    }
}

// A failed read during verification must surface as an I/O error and not as a mismatch, which
// would wrongly suggest altered data.
TEST(VerifyHmac, UnreadableBlockDataIsIo) {
    auto archive = eggtest::parse(encrypted_archive(w::Cipher::aes256));
    ASSERT_TRUE(archive);
    auto setup = egg::setup_decryptor(archive->entries[1], kPassword);
    ASSERT_TRUE(setup && setup->has_value());
    egg::EggFileEntry beyond = archive->entries[1];
    // Far beyond this small archive but still a valid position, so the seek succeeds and the read
    // finds no data.
    beyond.blocks[0].data_offset = 1u << 30;
    EXPECT_EQ(egg::verify_hmac(*archive->reader, beyond, *(*setup)->hmac).error().render(),
              R"(Io(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" }))");
    // Too large for a signed seek offset. Only the error kind is compared here, not its text.
    beyond.blocks[0].data_offset = UINT64_MAX;
    EXPECT_EQ(egg::verify_hmac(*archive->reader, beyond, *(*setup)->hmac).error().kind(), egg::EggError::Kind::Io);
}

// The data length is checked before the password, so short data gives CorruptedFile whatever the
// password is.
TEST(SetupDecryptor, MethodDataTooShort) {
    // The cases sit on either side of the minimum: 10 bytes for the 128-bit ciphers and 18 for the
    // 256-bit ones. Zip crypto is refused with 15.
    const struct {
        egg::EncryptionMethod method;
        std::size_t size;
        const char* rendering;
    } cases[] = {
        {egg::EncryptionMethod::zip_crypto, 15, "CorruptedFile"},
        {egg::EncryptionMethod::aes128, 9, "CorruptedFile"},
        {egg::EncryptionMethod::lea128, 9, "CorruptedFile"},
        {egg::EncryptionMethod::aes256, 17, "CorruptedFile"},
        {egg::EncryptionMethod::lea256, 0, "CorruptedFile"},
        {egg::EncryptionMethod::aes128, 10, "InvalidPassword"},  // long enough: the verifier decides
        {egg::EncryptionMethod::lea256, 18, "InvalidPassword"},
    };
    for (const auto& c : cases) {
        // The entry has no blocks and no reader is passed: setup works from the encryption
        // information alone.
        egg::EggFileEntry e;
        e.encryption = egg::EncryptionInfo{c.method, 0, std::vector<std::uint8_t>(c.size, 0xA5)};
        auto r = egg::setup_decryptor(e, "pw");
        ASSERT_FALSE(r) << c.size;
        EXPECT_EQ(r.error().render(), c.rendering) << static_cast<int>(c.method) << " " << c.size;
    }
}

}  // namespace
