// PPMd decoding speed against 7zz on the same archive: ~50 MB of real text
// (C headers) or x86-64 code, packed by 7zz at o=6:mem=16m with a plain
// header, so the single pack stream sits right after the 32-byte start
// header. Prints both times (best of three) and their ratio; the output is
// checked against the input so a fast wrong decoder cannot pass.
//   ppmd_bench text|code <work-dir>
#include "sevenz/coders/ppmd.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Cap of 52,428,800 bytes on the gathered data, which main prints as 52.4 MB because it divides by
// 1e6.
constexpr std::size_t kSize = 50u << 20;

// A file that cannot be opened gives an empty string, so gather passes over unreadable files
// without stopping.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Joins files in sorted path order, so an unchanged tree gives the same bytes whatever order the
// directories are listed in.
std::string gather(const std::vector<std::string>& dirs, bool code) {
    std::vector<fs::path> files;
    for (const auto& d : dirs) {
        std::error_code ec;
        // With an error code instead of exceptions, a missing directory gives the end iterator at
        // once, and a failed increment ends the walk of that directory only.
        for (auto it = fs::recursive_directory_iterator(d, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::error_code ec2;
            if (it->is_regular_file(ec2) && !it->is_symlink(ec2)) files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    std::string out;
    for (const auto& f : files) {
        if (out.size() >= kSize) break;
        std::string b = read_file(f);
        // Matches 64-bit ELF (byte 4 is 2) for x86-64 (byte 18 is 0x3E); the size test keeps both
        // indexes in range. The literal is split because \x7F would otherwise take the E as
        // another hex digit.
        bool elf = b.size() > 20 && b.compare(0, 4, "\x7F" "ELF") == 0 && b[4] == 2 && b[18] == 0x3E;
        // Code mode keeps the ELF files, text mode everything else.
        if (code == elf) out += b;
    }
    // The last file may overshoot: 52,000,000 bytes plus a 1,000,000 byte file is cut back to
    // kSize. The min keeps resize from padding a short result with zeros.
    out.resize(std::min(out.size(), kSize));
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "text") != 0 && std::strcmp(argv[1], "code") != 0)) {
        std::fprintf(stderr, "usage: ppmd_bench text|code <work-dir>\n");
        return 2;
    }
    const std::string kind = argv[1];
    const fs::path dir = argv[2];
    fs::create_directories(dir);
    const fs::path input = dir / (kind + ".bin");
    const fs::path archive = dir / (kind + ".7z");

    // Input and archive are written together and reused together, so the later comparison is
    // against the bytes that were packed. Delete the archive to gather afresh.
    if (!fs::exists(archive)) {
        std::string data = kind == "text" ? gather({"/usr/include"}, false)
                                          : gather({"/usr/lib/x86_64-linux-gnu", "/usr/bin"}, true);
        write_file(input, data);
        // With -mf=off no filter runs before PPMd, which matters for executables: the PPMd output
        // alone must equal the input.
        std::string cmd = "cd '" + dir.string() + "' && 7zz a -t7z -bd -mhc=off -mhe=off -mf=off " +
                          "-m0=PPMd:o=6:mem=16m '" + archive.filename().string() + "' '" +
                          input.filename().string() + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "7zz failed\n");
            return 1;
        }
    }
    const std::string data = read_file(input);
    const std::string bytes = read_file(archive);
    std::uint64_t next_header = 0;
    // Reads the little-endian 64-bit offset at bytes 12 to 19 from the top byte down, so 00 01
    // followed by zeros gives 256. It counts from byte 32, and the header directly follows the
    // packed data, so it is also the packed length. The cast stops bytes above 0x7F from
    // sign-extending.
    for (int i = 7; i >= 0; i--) next_header = (next_header << 8) | static_cast<std::uint8_t>(bytes[12 + i]);
    const std::string packed = bytes.substr(32, next_header);
    // Must match o=6 and mem=16m in the command above, or the decoder's model would drift from the
    // encoder's.
    const sevenz::PpmdProps props{6, 16u << 20};

    std::vector<std::uint8_t> out(data.size());
    double ours = 1e9;
    for (int run = 0; run < 3; run++) {
        auto t0 = std::chrono::steady_clock::now();
        // Each run needs a new reader, since decoding uses up both the input and the model state.
        // Building it counts towards the time.
        auto reader = sevenz::make_ppmd_reader(props, std::make_unique<io::Cursor>(std::span(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size())), data.size());
        std::size_t done = 0;
        while (done < out.size()) {
            // A read may return less than the 1 MiB asked for, so done advances by the actual
            // count. Zero before out is full means the stream ended early.
            auto n = reader->read(std::span(out.data() + done, std::min<std::size_t>(1 << 20, out.size() - done)));
            if (!n || *n == 0) {
                std::fprintf(stderr, "decode failed: %s\n", n ? "short" : n.error().render().c_str());
                return 1;
            }
            done += *n;
        }
        // The clock is read before the comparison, which is thus not timed.
        ours = std::min(ours, seconds_since(t0));
        if (std::memcmp(out.data(), data.data(), data.size()) != 0) {
            std::fprintf(stderr, "decoded bytes differ from the input\n");
            return 1;
        }
    }

    // This time also covers starting the shell and 7zz and reading the archive, while our runs
    // start from packed bytes in memory.
    double peer = 1e9;
    const std::string cmd = "7zz x -mmt1 -so '" + archive.string() + "' >/dev/null 2>&1";
    for (int run = 0; run < 3; run++) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "7zz x failed\n");
            return 1;
        }
        peer = std::min(peer, seconds_since(t0));
    }

    const double mb = static_cast<double>(data.size()) / 1e6;
    std::printf("%s: %.1f MB, packed %.1f MB (o=6, mem=16m)\n", kind.c_str(), mb, packed.size() / 1e6);
    std::printf("  poclet ppmd  %.3f s  %6.1f MB/s\n", ours, mb / ours);
    std::printf("  7zz x -mmt1  %.3f s  %6.1f MB/s\n", peer, mb / peer);
    // Above 1 means our decoder took less time: 2.0 s against 1.6 s prints 1.25x.
    std::printf("  speed ratio (7zz time / ours): %.2fx\n", peer / ours);
    return 0;
}
