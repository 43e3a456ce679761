// Writes EGG archives for the tests from a description. Compression goes
// through zlib, libbz2 and liblzma; encryption and digests through OpenSSL
// (AES-ECB over a little-endian counter, PBKDF2-HMAC-SHA1, HMAC-SHA1).
#include "egg_writer.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace testsupport::egg {

// The low byte comes first, and the two-element list keeps zero bytes that a C string would end
// at: 0x0102 gives 02 01.
std::string le16(std::uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
// Low half before high half, so a signature such as 0x08E28222 is written as 22 82 E2 08.
std::string le32(std::uint32_t v) { return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16)); }
std::string le64(std::uint64_t v) { return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32)); }

// Bit 0 of flag picks the width of the size field; the other bits pass through unchanged for the
// reader to interpret. The size counts only the body, not the signature, flag or size field.
// Without bit 0 a body must stay below 65536 bytes, because the size is cut to 16 bits.
std::string extra(std::uint32_t sig, std::string_view body, std::uint8_t flag) {
    std::string out = le32(sig);
    out += static_cast<char>(flag);
    out += (flag & 1) ? le32(static_cast<std::uint32_t>(body.size())) : le16(static_cast<std::uint16_t>(body.size()));
    out += body;
    return out;
}

std::string from_hex(std::string_view hex) {
    std::string out;
    // Holds the first digit of a pair until the second arrives; -1 means no digit is pending.
    // Whitespace leaves it alone, so a pair may even be split: "4 1" gives the single byte 0x41.
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ' || c == '\n' || c == '\t') continue;
        else throw std::invalid_argument("bad hex digit");
        if (high < 0) high = v;
        else {
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    // A digit still pending here has no partner, so the input is refused rather than padded.
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

std::string to_hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a plain char of 0x80 or more could be negative and index before
    // the table. 0xE3 gives digits[14] and digits[3], "e3".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::uint32_t crc32_of(std::string_view data) {
    // Starting from 0 is how zlib begins a fresh checksum, so empty data yields 0. The leading ::
    // reaches zlib's global function.
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

namespace {

std::string raw_deflate(std::string_view data) {
    z_stream z{};
    // Negative window bits ask for raw deflate data, with no zlib header or checksum trailer, over
    // a 32 KiB window.
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    // The bound covers the worst case, which lets one deflate call with Z_FINISH complete the
    // stream. Any result other than Z_STREAM_END can therefore be treated as an error instead of a
    // reason to loop.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (::deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string bzip2_stream(std::string_view data) {
    // Incompressible data grows under bzip2, so the buffer gets 1% plus a fixed margin: 10000
    // bytes of input reserve 10800. The variable goes in as the capacity and comes back as the
    // compressed length, which the resize below relies on.
    unsigned int length = static_cast<unsigned int>(data.size() + data.size() / 100 + 700);
    std::string out(length, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                 static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2");
    out.resize(length);
    return out;
}

// Four bytes the reader ignores, the five property bytes, then raw LZMA data
// (the classic header's 8-byte size field dropped), with or without an end
// marker.
std::string lzma_block(std::string_view data, const LzmaOptions& o) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    // The encoder's window is capped by the data size but never raised above the dictionary named
    // in the header. With the default 65536 and 100 bytes of data, the encoder uses 4096 while the
    // header still names 65536. Since the window is no larger than the named dictionary, no match
    // can reach further back than a reader has room for.
    options.dict_size = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(o.dictionary, std::max<std::uint64_t>(data.size(), LZMA_DICT_SIZE_MIN)));
    // The extended LZMA1 filter is used because it can finish without an end marker. A reader then
    // has to stop by the uncompressed size, which the block header carries.
    options.ext_flags = o.end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder");
    std::string out(data.size() + data.size() / 2 + 1024, '\0');
    s.next_in = reinterpret_cast<const uint8_t*>(data.data());
    s.avail_in = data.size();
    s.next_out = reinterpret_cast<uint8_t*>(out.data());
    s.avail_out = out.size();
    lzma_ret r;
    // LZMA_OK only means progress was made. If the output buffer ever filled up, liblzma would
    // report a buffer error once it could not advance, which ends the loop and throws below.
    do r = lzma_code(&s, LZMA_FINISH); while (r == LZMA_OK);
    if (r != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
    out.resize(s.total_out);
    lzma_end(&s);
    // Packs the three literal and position settings into one byte. Preset 6 has pb 2, lp 0 and lc
    // 3, so this is (2 * 5 + 0) * 9 + 3 = 93, or 0x5D.
    const auto properties = static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc);
    // The explicit length 4 keeps the zero byte at the end of the literal. The dictionary written
    // is the requested one, not the smaller window the encoder may have used.
    return std::string("\x09\x14\x05\x00", 4) + properties + le32(o.dictionary) + out;
}

// A keystream cipher used to encrypt stored data.
class Encryptor {
public:
    virtual ~Encryptor() = default;
    // Works in place and keeps the length. Implementations carry their keystream position from one
    // call to the next, so the order of calls is part of the result.
    virtual void encrypt(std::string& bytes) = 0;
};

// Traditional ZIP encryption: three 32-bit keys are first stirred with the password, then with
// each plain byte. One object must encrypt the 12-byte header and then the entry's blocks in
// order, as the keys depend on everything seen so far.
class ZipCryptoEncryptor final : public Encryptor {
public:
    explicit ZipCryptoEncryptor(std::string_view password) {
        for (unsigned char c : password) update(c);
    }
    void encrypt(std::string& bytes) override {
        for (char& c : bytes) {
            // Only bits 8 to 15 of the product are used, and they depend on just the low 16 bits
            // of t, so t need not be narrowed.
            const std::uint32_t t = k2_ | 2;
            const auto plain = static_cast<std::uint8_t>(c);
            c = static_cast<char>(plain ^ static_cast<std::uint8_t>((t * (t ^ 1)) >> 8));
            // The keys advance with the plain byte, not the encrypted one, and only after the
            // keystream byte was taken. That is why the plain value is saved before c is
            // overwritten.
            update(plain);
        }
    }

private:
    static std::uint32_t step(std::uint32_t crc, std::uint8_t b) {
        // One table step of CRC-32 without the usual inversion before and after, so crc32() itself
        // could not be used here.
        return (crc >> 8) ^ static_cast<std::uint32_t>(get_crc_table()[(crc ^ b) & 0xFF]);
    }
    void update(std::uint8_t b) {
        k0_ = step(k0_, b);
        // Unsigned arithmetic wraps modulo 2^32, which the cipher requires.
        k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
        k2_ = step(k2_, static_cast<std::uint8_t>(k1_ >> 24));
    }
    std::uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
};

// Counter mode: AES counts little-endian from 1, LEA big-endian from 0.
class CtrEncryptor final : public Encryptor {
public:
    CtrEncryptor(bool lea, std::string key, LeaBlock lea_block) : lea_(lea), key_(std::move(key)), lea_block_(std::move(lea_block)) {
        // The test reads the member because the parameter has already been moved from.
        if (lea_ && !lea_block_) throw std::invalid_argument("LEA entries need Archive::lea");
        if (!lea_) counter_[0] = 1;
    }
    void encrypt(std::string& bytes) override {
        for (char& c : bytes) {
            // Blocks are made on demand, and the position survives between calls. After a 10-byte
            // call, a second one takes the remaining 6 bytes of the same keystream block before a
            // new one is made.
            if (used_ == 16) next_block();
            c = static_cast<char>(static_cast<std::uint8_t>(c) ^ block_[used_++]);
        }
    }

private:
    void next_block() {
        const auto* key = reinterpret_cast<const std::uint8_t*>(key_.data());
        if (lea_) {
            lea_block_(std::span(key, key_.size()), counter_.data(), block_.data());
            // Big-endian increment: start at the last byte and carry on only while a byte wraps to
            // zero, so an ending of 00 FF becomes 01 00. The loop form visits 15 down to 0 without
            // an unsigned index going below zero.
            for (std::size_t i = 16; i-- > 0;)
                if (++counter_[i] != 0) break;
        } else {
            std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
            // ECB on a single counter block is the building step of counter mode. The key length,
            // 32 or 16 bytes, picks the AES variant.
            EVP_EncryptInit_ex(ctx.get(), key_.size() == 32 ? EVP_aes_256_ecb() : EVP_aes_128_ecb(), nullptr, key, nullptr);
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
            int n = 0;
            EVP_EncryptUpdate(ctx.get(), block_.data(), &n, counter_.data(), 16);
            // The same increment from the other end: the first byte is the lowest, so FF 00
            // becomes 00 01.
            for (std::size_t i = 0; i < 16; ++i)
                if (++counter_[i] != 0) break;
        }
        used_ = 0;
    }
    bool lea_;
    std::string key_;
    LeaBlock lea_block_;
    std::array<std::uint8_t, 16> counter_{};
    std::array<std::uint8_t, 16> block_{};
    // Starting at 16 marks the block as used up, which forces next_block on the first byte.
    std::size_t used_ = 16;
};

// Cipher::none shares the value 0 with ZipCrypto, so the result cannot tell them apart.
// entry_bytes writes an encryption header only when a cipher is set.
std::uint8_t stored_method_byte(Cipher c) {
    switch (c) {
    case Cipher::zip_crypto: return 0;
    case Cipher::aes128: return 1;
    case Cipher::aes256: return 2;
    case Cipher::lea128: return 5;
    case Cipher::lea256: return 6;
    case Cipher::none: break;
    }
    return 0;
}

// Encrypts an entry's stored blocks in place and returns its encryption header.
std::string encrypt_entry(const Entry& e, std::uint32_t id, std::vector<std::string>& stored, std::uint32_t check_crc,
                          const LeaBlock& lea) {
    // Builds the header's data while encrypting the blocks, because both use the same keys: the
    // ZipCrypto header advances the cipher before the blocks, and the AES and LEA code is computed
    // from the encrypted blocks.
    const Encryption& enc = e.encryption;
    std::string data;
    if (enc.cipher == Cipher::zip_crypto) {
        ZipCryptoEncryptor cipher(enc.password);
        std::string header;
        // Filler derived from the id instead of random bytes, so the same description gives the
        // same archive.
        for (int i = 0; i < 11; ++i) header += static_cast<char>(id * 37 + i * 11 + 5);
        // The twelfth byte is the password check: a reader decrypts it and compares it with the
        // CRC's high byte. For a CRC of 0xCBF43926 that is 0xCB.
        header += static_cast<char>(check_crc >> 24);
        // The header has to go through the cipher before any block; swapping the two would make
        // both undecodable.
        cipher.encrypt(header);
        for (auto& s : stored) cipher.encrypt(s);
        data = header + le32(check_crc);
    } else {
        const bool wide = enc.cipher == Cipher::aes256 || enc.cipher == Cipher::lea256;
        const std::size_t k = wide ? 32 : 16;
        std::string salt = enc.salt;
        // Without a given salt, one is made from the id: 16 bytes for 256-bit keys, 8 for 128-bit.
        // For id 0 it starts 1, 30, 59.
        if (salt.empty())
            for (std::size_t i = 0; i < (wide ? 16u : 8u); ++i) salt += static_cast<char>(id * 13 + i * 29 + 1);
        // One derivation yields the cipher key (k bytes), the HMAC key (k bytes) and a 2-byte
        // password check, in that order: 34 bytes for 128-bit keys, 66 for 256-bit.
        std::string derived(2 * k + 2, '\0');
        PKCS5_PBKDF2_HMAC(enc.password.data(), static_cast<int>(enc.password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), 1000,
                          EVP_sha1(), static_cast<int>(derived.size()), reinterpret_cast<unsigned char*>(derived.data()));
        const bool is_lea = enc.cipher == Cipher::lea128 || enc.cipher == Cipher::lea256;
        // A single object serves the whole entry, so the counter runs on across its blocks rather
        // than restarting.
        CtrEncryptor cipher(is_lea, derived.substr(0, k), lea);
        std::string all;
        for (auto& s : stored) {
            cipher.encrypt(s);
            // The code authenticates the encrypted bytes of all blocks joined together, so they
            // are collected after encryption.
            all += s;
        }
        data = salt + derived.substr(2 * k, 2);
        if (enc.with_code) {
            unsigned char mac[EVP_MAX_MD_SIZE];
            unsigned int mac_length = 0;
            const std::string hmac_key = derived.substr(k, k);
            HMAC(EVP_sha1(), hmac_key.data(), static_cast<int>(k), reinterpret_cast<const unsigned char*>(all.data()),
                 all.size(), mac, &mac_length);
            // HMAC-SHA1 gives 20 bytes, of which the first 10 are stored.
            std::string code(reinterpret_cast<char*>(mac), 10);
            // One flipped bit leaves the salt, password check and data valid, so only the code
            // comparison can notice it.
            if (enc.tamper_code) code[3] = static_cast<char>(code[3] ^ 0x20);
            data += code;
        }
    }
    // The size counts this method byte too. ZipCrypto gives 1 + 12 + 4 = 17; AES-128 with its code
    // and a default salt gives 1 + 8 + 2 + 10 = 21.
    std::string body = std::string(1, static_cast<char>(stored_method_byte(enc.cipher))) + data;
    // Written out here instead of through extra(), because declared_size may differ from the real
    // body length.
    std::string out = le32(signature::encryption);
    out += static_cast<char>(e.wide_sizes ? 1 : 0);
    const std::uint32_t size = enc.declared_size.value_or(static_cast<std::uint32_t>(body.size()));
    out += e.wide_sizes ? le32(size) : le16(static_cast<std::uint16_t>(size));
    return out + body;
}

std::string entry_bytes(const Entry& e, std::uint32_t id, std::vector<std::string> stored,
                        const std::vector<std::uint8_t>& methods, const LeaBlock& lea) {
    // The stored blocks arrive by value since encryption changes them in place. Both stored and
    // methods need one element per block of the entry.
    const std::uint8_t wide = e.wide_sizes ? 1 : 0;
    std::uint64_t length = 0;
    for (const auto& b : e.blocks) length += b.data.size();
    std::string out = le32(signature::file) + le32(id) + le64(e.file_length.value_or(length));
    // The locale and parent id live inside the filename header, so they are not written for an
    // entry without a name. They precede the name, locale first; with both set the flag is 0x18,
    // or 0x19 with wide sizes.
    if (e.name) {
        std::string body;
        std::uint8_t flag = wide;
        if (e.locale) {
            flag |= 0x08;
            body += le16(*e.locale);
        }
        if (e.parent_id) {
            flag |= 0x10;
            body += le32(*e.parent_id);
        }
        out += extra(signature::filename, body + *e.name, flag);
    }
    for (const auto& c : e.comments) out += extra(signature::comment, c, wide);
    const auto windows = [&] {
        if (e.windows)
            out += extra(signature::windows_info, le64(e.windows->filetime) + std::string(1, static_cast<char>(e.windows->attributes)), wide);
    };
    const auto posix = [&] {
        if (e.posix)
            out += extra(signature::posix_info, le32(e.posix->mode) + le32(e.posix->uid) + le32(e.posix->gid) + le64(e.posix->mtime), wide);
    };
    if (e.posix_before_windows) {
        posix();
        windows();
    } else {
        windows();
        posix();
    }
    if (e.encryption.cipher != Cipher::none) {
        // Takes the first block's CRC as it will be written, including an override, so the
        // password check agrees with the block header. An entry with no blocks uses 0.
        const std::uint32_t check_crc = e.blocks.empty() ? 0 : e.blocks[0].crc.value_or(crc32_of(e.blocks[0].data));
        // Must run before the block loop, which writes the stored bytes that this call encrypts.
        out += encrypt_entry(e, id, stored, check_crc, lea);
    }
    for (const auto& raw : e.raw_subheaders) out += raw;
    out += le32(signature::end);
    for (std::size_t i = 0; i < e.blocks.size(); ++i) {
        const Block& b = e.blocks[i];
        out += le32(signature::block);
        // The method comes from body(), not from the block, because in a solid archive every block
        // carries the archive's method.
        out += static_cast<char>(methods[i]);
        out += static_cast<char>(b.hint);
        out += le32(b.uncompressed_size.value_or(static_cast<std::uint32_t>(b.data.size())));
        out += le32(static_cast<std::uint32_t>(stored[i].size()));
        out += le32(b.crc.value_or(crc32_of(b.data)));
        out += le32(signature::end);
        out += stored[i];
    }
    return out;
}

std::string prefix(const Archive& a, std::uint32_t header_id, std::optional<std::pair<std::uint32_t, std::uint32_t>> split) {
    std::string out = le32(signature::archive) + le16(a.version) + le32(header_id) + le32(0);
    // The previous volume's id comes first, then the next one's.
    if (split) out += extra(signature::split, le32(split->first) + le32(split->second));
    if (a.solid) out += extra(signature::solid, "");
    if (a.global_header) out += extra(signature::global, "");
    for (const auto& raw : a.raw_prefix) out += raw;
    return out + le32(signature::end);
}

// floor(a * d / n) for d <= n, without an intermediate product past 64 bits
// for the sizes tests use.
std::size_t scaled(std::uint64_t a, std::uint64_t d, std::uint64_t n) {
    // Splits a into whole multiples of n and a remainder so that a * d is never formed. For a =
    // 11, d = 2, n = 3: 3 * 2 + 2 * 2 / 3 = 7, the floor of 22 / 3. n must not be zero.
    return static_cast<std::size_t>(a / n * d + a % n * d / n);
}

std::string body(const Archive& a) {
    // Stored bytes per block, before encryption.
    std::vector<std::vector<std::string>> stored(a.entries.size());
    std::vector<std::vector<std::uint8_t>> methods(a.entries.size());
    if (a.solid) {
        std::string all;
        for (const auto& e : a.entries)
            for (const auto& b : e.blocks) all += b.data;
        const std::string packed = a.solid_stored              ? *a.solid_stored
                                   : a.solid_method == lzma ? compress_lzma(all, a.solid_lzma)
                                                            : compress(a.solid_method, all);
        // The stream is cut across the blocks in proportion to their data.
        std::size_t blocks_left = 0, done = 0, cut = 0;
        // Blocks are counted up front so the loop can recognise the last one, even when it belongs
        // to an earlier entry than the last.
        for (const auto& e : a.entries) blocks_left += e.blocks.size();
        for (std::size_t i = 0; i < a.entries.size(); ++i) {
            for (const auto& b : a.entries[i].blocks) {
                done += b.data.size();
                // The last block takes whatever is left, so no byte is lost to rounding. A 10-byte
                // stream over three equal blocks is cut at 3, 6 and 10. If the entries have no
                // data, all blocks but the last get nothing, which also avoids dividing by zero.
                const std::size_t next =
                    --blocks_left == 0 ? packed.size()
                    : all.empty()      ? 0
                                       : scaled(packed.size(), done, all.size());
                stored[i].push_back(packed.substr(cut, next - cut));
                cut = next;
                methods[i].push_back(a.solid_method);
            }
        }
    } else {
        for (std::size_t i = 0; i < a.entries.size(); ++i) {
            for (const auto& b : a.entries[i].blocks) {
                // Given stored bytes win over compression, which also allows methods that
                // compress() has no encoder for.
                stored[i].push_back(b.stored           ? *b.stored
                                    : b.method == lzma ? compress_lzma(b.data, b.lzma)
                                                       : compress(b.method, b.data));
                methods[i].push_back(b.method);
            }
        }
    }
    std::string out;
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        out += entry_bytes(a.entries[i], a.entries[i].file_id.value_or(static_cast<std::uint32_t>(i)),
                           std::move(stored[i]), methods[i], a.lea);
    for (const auto& c : a.comments) out += extra(signature::comment, c);
    for (const auto& raw : a.raw_body) out += raw;
    if (a.end_marker) out += le32(signature::end);
    return out + a.trailer;
}

}  // namespace

std::string compress(std::uint8_t method, std::string_view data) {
    switch (method) {
    case deflate: return raw_deflate(data);
    case bzip2: return bzip2_stream(data);
    case lzma: return lzma_block(data, LzmaOptions{});
    case store: return std::string(data);
    // Reached for azo as well as for unknown numbers.
    default: throw std::invalid_argument("no compressor for this method; give Block::stored");
    }
}

std::string compress_lzma(std::string_view data, const LzmaOptions& options) { return lzma_block(data, options); }

Entry file(std::string name, std::string data, std::uint8_t method, std::size_t block_size) {
    Entry e;
    e.name = std::move(name);
    // If data is empty too, block_size stays 0, but the loop below is never entered, so a zero
    // step cannot spin. Ten bytes with block_size 4 give blocks of 4, 4 and 2.
    if (block_size == 0) block_size = data.size();
    for (std::size_t at = 0; at < data.size(); at += block_size) {
        Block b;
        b.data = data.substr(at, block_size);
        b.method = method;
        e.blocks.push_back(std::move(b));
    }
    return e;
}

Entry folder(std::string name) {
    Entry e;
    e.name = std::move(name);
    e.windows = WindowsInfo{0, 0x80};
    return e;
}

std::string write(const Archive& archive) { return prefix(archive, archive.header_id, std::nullopt) + body(archive); }

std::vector<std::string> write_volumes(const Archive& archive, const std::vector<std::size_t>& body_sizes,
                                       const std::vector<std::uint32_t>& header_ids) {
    // The body is built once and then cut at plain byte positions, so a cut may fall inside a
    // header or a block. Joining the volumes without their prefixes gives the body back.
    const std::string all = body(archive);
    const std::size_t n = header_ids.size();
    std::vector<std::string> volumes;
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // An id of 0 marks a missing neighbour. For ids A, B, C the pairs are (0, B), (A, C) and
        // (B, 0).
        const std::uint32_t prev = i > 0 ? header_ids[i - 1] : 0;
        const std::uint32_t next = i + 1 < n ? header_ids[i + 1] : 0;
        // body_sizes needs an element for each volume but the last; at() throws when one is
        // absent. Clamping keeps the position within the body, so oversized early volumes leave
        // later ones with a prefix only.
        const std::size_t take = i + 1 < n ? std::min(body_sizes.at(i), all.size() - at) : all.size() - at;
        volumes.push_back(prefix(archive, header_ids[i], std::pair{prev, next}) + all.substr(at, take));
        at += take;
    }
    return volumes;
}

}  // namespace testsupport::egg
