// A test-side writer of ALZ archives, a format no tool writes: header
// records with every size-field width, volume sets, code page 949 names,
// stored, Deflate and DLZ bzip2 data (libbz2 output repacked into DLZ
// blocks), and ZipCrypto with either check-byte rule. It also writes forms
// no real archive has, for the reader's error cases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport::alzw {

enum class Method { Stored, Deflate, Bzip2 };

std::uint32_t dos_time(int year, int month, int day, int hour, int minute, int second);
// 2024-05-17 13:45:30 as MS-DOS date and time.
inline const std::uint32_t kDefaultTime = (44u << 25) | (5u << 21) | (17u << 16) | (13u << 11) |
                                          (45u << 5) | 15u;

struct Entry {
    std::string name;  // the stored name bytes
    std::string data;  // the plain contents
    Method method = Method::Stored;
    bool folder = false;
    int width = -1;  // size-field width in bytes (0, 1, 2, 4 or 8); -1: the smallest that fits
    std::uint32_t time = kDefaultTime;
    std::optional<std::string> password;  // ZipCrypto with these bytes
    bool data_descriptor = false;         // flags bit 0x08: check byte from the time
    std::size_t block = 0;                // bytes per DLZ block; 0: one block

    // Overrides for damaged or unusual forms.
    std::optional<std::uint8_t> method_byte;
    std::optional<std::uint32_t> crc;
    std::optional<std::uint64_t> uncompressed_size;
    std::optional<std::uint64_t> compressed_size;
    std::optional<std::string> payload;  // the stored data bytes, before encryption
    std::optional<std::uint8_t> flags;   // the flags byte as stored
    std::optional<std::uint16_t> name_length;
};

struct Options {
    bool central = true;  // "CLZ" 01 and "CLZ" 02 after the entries
};

// The archive as one byte string.
std::string archive(const std::vector<Entry>& entries, const Options& options = {});

// Splits an archive into volumes whose payloads are at most `payload` bytes,
// adding the 8 leading and 16 trailing bytes a volume set has. Names are
// base + ".alz", base + ".a00", ...
std::vector<std::pair<std::string, std::string>> volumes(const std::string& archive,
                                                         const std::string& base,
                                                         std::size_t payload);

// The contents of one entry's data area, before encryption.
std::string raw_deflate(std::string_view data);
std::string dlz_bzip2(std::string_view data, std::size_t block = 0);

// UTF-8 to code page 949 bytes.
std::string cp949(std::string_view utf8);

std::uint32_t crc32(std::string_view data);

// Data whose first DLZ block holds the "DLZ" 01 pattern inside its bits.
std::string false_marker_data(std::size_t size);

}  // namespace testsupport::alzw
