// A test-side EGG writer: archives from a small description, with every
// header kind, multi-block and solid entries, volume sets and the four
// ciphers. It shares no code with the reader (except LEA's block function,
// which the tests pass in after checking it against the KISA vectors), so a
// misreading of the format shows as a disagreement.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport::egg {

enum Method : std::uint8_t { store = 0, deflate = 1, bzip2 = 2, azo = 3, lzma = 4 };

enum class Cipher { none, zip_crypto, aes128, aes256, lea128, lea256 };

// Encrypts one 16-byte block with LEA under a 16- or 32-byte key.
using LeaBlock = std::function<void(std::span<const std::uint8_t> key, const std::uint8_t in[16], std::uint8_t out[16])>;

// How an LZMA block is written: the dictionary size its properties name
// (the encoder itself never uses more than the data needs) and whether the
// raw data ends with an end marker.
struct LzmaOptions {
    std::uint32_t dictionary = 1 << 16;
    bool end_marker = true;
};

struct Block {
    std::string data;                          // the block's plain bytes
    std::uint8_t method = store;
    LzmaOptions lzma;
    std::optional<std::string> stored;         // given stored bytes (e.g. AZO), written instead of compressing
    std::optional<std::uint32_t> crc;          // written instead of the CRC-32 of data
    std::optional<std::uint32_t> uncompressed_size;  // written instead of data.size()
    std::uint8_t hint = 0;
};

struct Encryption {
    Cipher cipher = Cipher::none;
    std::string password;
    bool with_code = true;     // AES and LEA: store the 10-byte authentication code
    bool tamper_code = false;  // flip one bit of the stored code
    std::optional<std::uint32_t> declared_size;  // encryption header body size, else 1 + data length
    std::string salt;          // else a salt made from the file id
};

struct WindowsInfo {
    std::uint64_t filetime = 0;
    std::uint8_t attributes = 0;
};

struct PosixInfo {
    std::uint32_t mode = 0100644;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint64_t mtime = 0;  // seconds since 1970
};

struct Entry {
    std::optional<std::uint32_t> file_id;        // else the entry's index
    std::optional<std::string> name;             // raw name bytes; none: no filename header
    std::optional<std::uint16_t> locale;         // sets flag bit 3
    std::optional<std::uint32_t> parent_id;      // sets flag bit 4
    bool wide_sizes = false;                     // extra headers with u32 sizes (flag bit 0)
    std::optional<std::uint64_t> file_length;    // else the sum of the blocks' data
    std::vector<Block> blocks;
    std::optional<WindowsInfo> windows;
    std::optional<PosixInfo> posix;
    bool posix_before_windows = false;
    std::vector<std::string> comments;
    Encryption encryption;
    std::vector<std::string> raw_subheaders;     // written as given, before the end marker
};

struct Archive {
    std::uint32_t header_id = 0x0EC0EC01;
    std::uint16_t version = 0x0100;
    bool solid = false;                // one compressed stream over all entries' data
    std::uint8_t solid_method = deflate;
    LzmaOptions solid_lzma;            // for solid_method lzma
    std::optional<std::string> solid_stored;  // the solid stream as given (e.g. AZO), cut across the blocks
    bool global_header = false;
    std::vector<std::string> raw_prefix;   // extra prefix headers, written as given
    std::vector<Entry> entries;
    std::vector<std::string> comments;     // archive comments after the entries
    std::vector<std::string> raw_body;     // written as given after the comments
    bool end_marker = true;
    std::string trailer;                   // bytes after the final end marker
    LeaBlock lea;                          // needed only for the LEA ciphers (tests/egg: eggtest::lea_block())
};

// A file entry with data cut into blocks of block_size bytes (0: one block;
// empty data: no block), and a folder entry (attribute 0x80, no block).
Entry file(std::string name, std::string data, std::uint8_t method = store, std::size_t block_size = 0);
Entry folder(std::string name);

std::string write(const Archive& archive);

// A volume set: volume i carries body_sizes[i] bytes of the archive body
// (the last one the rest), each volume its own header id from header_ids.
std::vector<std::string> write_volumes(const Archive& archive, const std::vector<std::size_t>& body_sizes,
                                       const std::vector<std::uint32_t>& header_ids);

// Pieces for hand-made cases.
std::string le16(std::uint16_t v);
std::string le32(std::uint32_t v);
std::string le64(std::uint64_t v);
// Signature, flag, size (u16, or u32 with flag bit 0) and body.
std::string extra(std::uint32_t signature, std::string_view body, std::uint8_t flag = 0);
std::string from_hex(std::string_view hex);  // whitespace ignored
std::string to_hex(std::string_view bytes);

// The stored bytes of one block compressed by method (no encryption).
std::string compress(std::uint8_t method, std::string_view data);
std::string compress_lzma(std::string_view data, const LzmaOptions& options);
std::uint32_t crc32_of(std::string_view data);

namespace signature {
constexpr std::uint32_t archive = 0x41474745, split = 0x24F5A262, solid = 0x24E5A060, global = 0x08D144A8,
                        skip = 0xFFFF0000, end = 0x08E28222, file = 0x0A8590E3, filename = 0x0A8591AC,
                        comment = 0x04C63672, encryption = 0x08D1470F, windows_info = 0x2C86950B,
                        posix_info = 0x1EE922E5, block = 0x02B50C13, dummy = 0x07463307;
}

}  // namespace testsupport::egg
