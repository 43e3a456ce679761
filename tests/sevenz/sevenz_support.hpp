// Test helpers for the 7z reader: archives made with 7zz, the listing 7zz
// itself prints (-slt), and the reader's listing and data in the same shape.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sevenz/archive.hpp"
#include "support/support.hpp"

namespace sevenz_test {

struct Listed {
    std::string path;
    std::uint64_t size = 0;
    std::string crc;  // upper-case hex, empty when none
    bool folder = false;
    bool encrypted = false;
    bool link = false;
    bool operator==(const Listed&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << "{" << l.path << " size=" << l.size << " crc=" << l.crc << " folder=" << l.folder
              << " encrypted=" << l.encrypted << " link=" << l.link << "}";
}

// Runs 7zz with the arguments in folder cwd; fails the test when 7zz fails.
void seven_zip(const std::string& cwd, const std::vector<std::string>& args);

// `7zz l -slt`, parsed.
std::vector<Listed> slt_listing(const std::string& archive, const std::string& password = "");

sevenz::Result<sevenz::Archive> open_archive(const std::string& path, const std::string& password = "");

std::vector<Listed> reader_listing(const sevenz::Archive& archive);

// Every entry's decoded data by listing index, through a full walk on up to
// `threads` threads.
sevenz::Result<std::map<std::size_t, std::string>> walk_all(sevenz::Archive& archive, unsigned threads = 1);

// Deterministic data that compresses somewhat, like text mixed with binary.
std::string sample_data(std::size_t size, unsigned seed);

}  // namespace sevenz_test
