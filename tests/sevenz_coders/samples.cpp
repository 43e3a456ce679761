// Builds the coder tests' sample inputs from files every Debian build
// machine has, in a fixed (sorted) order so a failure can be reproduced.
#include "samples.hpp"

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace samples {
namespace fs = std::filesystem;

namespace {

// The iterator type decides whether subdirectories are searched. A directory that cannot be opened
// yields no entries, so a shortage shows up later in `gather`.
template <typename Iterator>
std::vector<fs::path> sorted_files(const std::vector<std::string>& dirs, std::uintmax_t min_size,
                                   std::uintmax_t max_size) {
    std::vector<fs::path> files;
    for (const auto& d : dirs) {
        std::error_code ec;
        for (const auto& e : Iterator(d, ec)) {
            std::error_code ec2;
            // is_regular_file follows links, so links need their own test; otherwise one file
            // could enter the sample under several names.
            if (!e.is_regular_file(ec2) || e.is_symlink(ec2)) continue;
            auto size = e.file_size(ec2);
            if (!ec2 && size >= min_size && size <= max_size) files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Joins accepted files until there is enough, then cuts. With the same file list and filter, a
// smaller sample is thus a prefix of a larger one.
std::string gather(const std::vector<fs::path>& files, std::size_t size, bool (*accept)(const std::string&)) {
    std::string out;
    for (const auto& f : files) {
        if (out.size() >= size) break;
        std::string bytes = testsupport::read_file(f.string());
        if (accept(bytes)) out += bytes;
    }
    // Must precede the resize, which would pad a short sample with zero bytes.
    if (out.size() < size) throw std::runtime_error("not enough sample files on this machine");
    out.resize(size);
    return out;
}

}  // namespace

std::string text(std::size_t size) {
    // Sorting covers both directories together, so /usr/include comes before /usr/share whatever
    // the order here.
    return gather(sorted_files<fs::recursive_directory_iterator>({"/usr/share/common-licenses", "/usr/include"}, 1,
                                                                 1 << 20),
                  size,
                  [](const std::string&) { return true; });
}

std::string executables(std::size_t size) {
    // Byte 4 is the ELF class (2 for 64-bit) and byte 18 the low byte of the machine number. The
    // length test keeps both indexes in range. The literal is split because E would otherwise join
    // the hex escape.
    return gather(sorted_files<fs::directory_iterator>({"/usr/bin"}, 64 << 10, 4 << 20), size, [](const std::string& b) {
        // x86-64 ELF only: BCJ2 is about x86 branches.
        return b.size() > 20 && b.compare(0, 4, "\x7F" "ELF") == 0 && b[4] == 2 && b[18] == 0x3E;
    });
}

std::string random(std::size_t size, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    // The standard fixes mt19937's output, so a seed gives the same bytes everywhere; the shift
    // keeps the top 8 of 32 bits.
    for (auto& c : out) c = static_cast<char>(gen() >> 24);
    return out;
}

std::string archive_with_7zz(const testsupport::TempDir& dir, const std::string& data,
                             const std::vector<std::string>& args) {
    testsupport::write_file(dir / "input", data);
    std::vector<std::string> argv = {"7zz", "a", "-t7z", "-bd", "-mhc=off", "-mhe=off"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("archive.7z");
    argv.push_back("input");
    auto r = testsupport::run(argv, {.cwd = dir.path(), .input = {}, .uid = {}, .env = {}});
    if (r.status != 0) throw std::runtime_error("7zz failed: " + r.out + r.err);
    std::string bytes = testsupport::read_file(dir / "archive.7z");
    // 7zz's `a` command adds to an existing archive, so a leftover would mix into the next call
    // using this directory.
    std::filesystem::remove(dir / "archive.7z");
    return bytes;
}

}  // namespace samples
