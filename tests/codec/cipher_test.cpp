// The shared ciphers against independent makers of the same bytes: ZipCrypto
// decrypts what Info-ZIP's zip -P wrote, the key derivation and HMAC-SHA1
// agree with python3's hashlib and hmac, and AES counter mode agrees with
// AES-ECB over a little-endian counter from 1, in pieces of any size.
#include "codec/cipher.hpp"
#include "streams.hpp"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace codectest;
using Bytes = std::vector<std::uint8_t>;

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Commands run inside the temporary directory, so the bare names a.zip and t.txt in the shell line
// resolve there.
testsupport::RunOptions in(const testsupport::TempDir& dir) {
    testsupport::RunOptions o;
    o.cwd = dir.path();
    return o;
}

TEST(ZipCrypto, DecryptsWhatInfoZipWrote) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("python3");
    testsupport::TempDir dir;
    std::string plain;
    for (int i = 0; i < 5000; ++i) plain += static_cast<char>('a' + i % 26);
    testsupport::write_file(dir / "t.txt", plain);
    // -0 stores the entry without compression, so decrypting it gives the text itself and no
    // inflater is involved. The quotes keep the space inside the password.
    ASSERT_EQ(testsupport::sh("zip -q -0 -P 'pass word' a.zip t.txt", in(dir)).status, 0);
    // The check byte, then the entry's stored bytes (12-byte header, then the data).
    auto r = testsupport::run({"python3", "-c", R"(
import struct, sys, zipfile
i = zipfile.ZipFile(sys.argv[1]).infolist()[0]
d = open(sys.argv[1], 'rb').read()
n, e = struct.unpack_from('<HH', d, i.header_offset + 26)
start = i.header_offset + 30 + n + e
# With a data descriptor (bit 3) the check byte is the high byte of the time.
check = (i._raw_time >> 8) & 0xFF if i.flag_bits & 8 else i.CRC >> 24
sys.stdout.buffer.write(bytes([check]) + d[start:start + i.compress_size])
)",
                               dir / "a.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The script prints the check byte first, so the entry's bytes begin at index 1.
    const Bytes stored = to_bytes(r.out.substr(1));
    const auto check = static_cast<std::uint8_t>(r.out[0]);
    // 12 header bytes and 5000 of text make 5012. A compressed entry would fail here, and the
    // fixed 12-byte spans below need at least that many bytes.
    ASSERT_EQ(stored.size(), 12 + plain.size());

    codec::ZipCrypto right("pass word");
    // The header goes through the cipher before the data does, because the keys it leaves behind
    // are the ones the first data byte was encrypted with. Leaving out this call would garble
    // everything after it.
    ASSERT_TRUE(right.check_header(std::span<const std::uint8_t, 12>(stored.data(), 12), check));
    Bytes data(stored.begin() + 12, stored.end());
    // In pieces: the state carries from one call to the next.
    right.decrypt(std::span(data).first(1));
    // The pieces are 1, 999 and 4000 bytes, decrypted in place in data.
    right.decrypt(std::span(data).subspan(1, 999));
    right.decrypt(std::span(data).subspan(1000));
    EXPECT_EQ(std::string(data.begin(), data.end()), plain);

    // Only the case of the last letter differs. A new object is needed because the first one's
    // keys have already moved on.
    codec::ZipCrypto wrong("pass worD");
    EXPECT_FALSE(wrong.check_header(std::span<const std::uint8_t, 12>(stored.data(), 12), check));
}

TEST(CtrKeys, AgreeWithPbkdf2AndHmacOfPython) {
    REQUIRE_TOOL("python3");
    const std::string salt = "0123456789abcdef";
    // Characters outside ASCII show that the password is taken as its UTF-8 bytes, which is what
    // encode() gives on the python side.
    const std::string password = "비밀 번호";
    for (std::size_t key : {std::size_t{16}, std::size_t{24}, std::size_t{32}}) {
        const codec::CtrKeys keys = codec::derive_ctr_keys(password, bytes(salt), key);
        // One derivation of 2 * key + 2 bytes is cut into three parts. For key 16 that is 34
        // bytes: 0 to 15 the cipher key, 16 to 31 the MAC key, 32 and 33 the verifier.
        const std::string expected = python_bytes("__import__('hashlib').pbkdf2_hmac('sha1', '비밀 번호'.encode(), b'" +
                                                      salt + "', 1000, " + std::to_string(2 * key + 2) + ")",
                                                  "");
        ASSERT_EQ(expected.size(), 2 * key + 2);
        EXPECT_EQ(keys.cipher, to_bytes(expected.substr(0, key))) << key;
        EXPECT_EQ(keys.mac, to_bytes(expected.substr(key, key))) << key;
        EXPECT_EQ(Bytes(keys.verifier.begin(), keys.verifier.end()), to_bytes(expected.substr(2 * key))) << key;
    }

    const std::string message(70000, 'm');
    codec::HmacSha1 mac;
    ASSERT_TRUE(mac.init(bytes(salt)));
    // Three bytes leave SHA-1's 64-byte block partly filled, so the second update has to continue
    // it.
    ASSERT_TRUE(mac.update(bytes(message).first(3)));
    ASSERT_TRUE(mac.update(bytes(message).subspan(3)));
    std::array<std::uint8_t, 20> out;
    ASSERT_TRUE(mac.final(out));
    EXPECT_EQ(std::string(out.begin(), out.end()),
              python_bytes("__import__('hmac').new(b'" + salt + "', data, 'sha1').digest()", message));
}

// The reference cipher, straight from OpenSSL. The length of blocks must be a multiple of 16, and
// a key that is neither 16 nor 24 bytes long is taken as a 32-byte one.
Bytes aes_ecb(const Bytes& key, const Bytes& blocks) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const EVP_CIPHER* cipher =
        key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr);
    // Without padding the output is as long as the input, so out needs no extra block and no final
    // call is needed to flush one.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(blocks.size());
    int n = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, blocks.data(), static_cast<int>(blocks.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

TEST(AesCtr, IsEcbOverALittleEndianCounterFromOne) {
    constexpr std::size_t kBlocks = 700;  // past one run of keystream
    for (std::size_t key_size : {std::size_t{16}, std::size_t{24}, std::size_t{32}}) {
        Bytes key(key_size);
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
        Bytes counters(16 * kBlocks);
        for (std::size_t b = 0; b < kBlocks; ++b) {
            // Block 0 holds 1 and block 255 holds 256, written as the bytes 00 01. Two bytes are
            // enough for 700, and the other fourteen stay zero.
            const std::size_t value = b + 1;
            counters[16 * b] = static_cast<std::uint8_t>(value);
            counters[16 * b + 1] = static_cast<std::uint8_t>(value >> 8);
        }
        const Bytes expected = aes_ecb(key, counters);
        // XOR with zeros leaves the bare keystream, which can be compared with the encrypted
        // counters directly.
        Bytes stream(16 * kBlocks, 0);
        codec::AesCtr ctr(key);
        std::size_t at = 0;
        // 1 and 15 together fill one block, 16 is a whole one, and 4095 stops one byte short of a
        // boundary, so 5000 starts inside a block. The sum is 9127, which leaves 2073 bytes for
        // the last call.
        for (std::size_t piece : {1, 15, 16, 4095, 5000}) {
            ctr.apply(std::span(stream).subspan(at, piece));
            at += piece;
        }
        ctr.apply(std::span(stream).subspan(at));
        EXPECT_EQ(stream, expected) << key_size;
    }
}

}  // namespace
