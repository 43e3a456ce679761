// Helpers of the 7z reader tests: 7zz runs and listings, the reader's
// listing in the same record, and sample data.
#include "sevenz_support.hpp"

#include <mutex>

#include <fcntl.h>

#include <cstdio>
#include <random>
#include <sstream>

namespace sevenz_test {

using testsupport::run;

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this function, so the
// caller's next lines still run.
void seven_zip(const std::string& cwd, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"7zz"};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.cwd = cwd;
    auto r = run(argv, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

std::vector<Listed> slt_listing(const std::string& archive, const std::string& password) {
    auto r = run({"7zz", "l", "-slt", "-p" + password, archive});
    // EXPECT rather than ASSERT, since the function returns a value; parsing goes on with whatever
    // was printed.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<Listed> out;
    std::istringstream in(r.out);
    std::string line;
    bool started = false;
    Listed* current = nullptr;
    while (std::getline(in, line)) {
        if (!started) {
            // The lines before the dashes describe the archive itself and have a Path of their
            // own, which would otherwise become a false entry.
            started = line.rfind("----------", 0) == 0;
            continue;
        }
        const auto eq = line.find(" = ");
        if (eq == std::string::npos && line.size() > 2 && line.back() == '=') {
            // "Key =" with an empty value.
            if (line.rfind("CRC", 0) == 0 && current) current->crc.clear();
            continue;
        }
        if (eq == std::string::npos) continue;
        // Splits at the first " = ", so a name may contain one too: "Path = a = b" gives the key
        // "Path" and the value "a = b".
        const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
        if (key == "Path") {
            out.emplace_back();
            // Taken anew after each emplace_back, because a growing vector moves its elements and
            // leaves older pointers dangling.
            current = &out.back();
            current->path = value;
        } else if (!current) {
            continue;
        } else if (key == "Size") {
            current->size = std::stoull(value);
        } else if (key == "CRC") {
            current->crc = value;
        } else if (key == "Folder") {
            current->folder = value == "+";
        } else if (key == "Encrypted") {
            current->encrypted = value == "+";
        } else if (key == "Attributes") {
            // "D drwxr-xr-x": Windows flags, then the Unix mode (a link has 'l').
            // This 7zz prints no "Folder" line; the D flag says it.
            const auto space = value.find(' ');
            if (value.substr(0, space).find('D') != std::string::npos) current->folder = true;
            // The size check keeps the index in range when nothing follows the space. In "A
            // lrwxrwxrwx" the space is at 1 and the 'l' at 2.
            current->link = space != std::string::npos && value.size() > space + 1 && value[space + 1] == 'l';
        }
    }
    return out;
}

sevenz::Result<sevenz::Archive> open_archive(const std::string& path, const std::string& password) {
    auto file = io::File::open_read(path);
    if (!file) return std::unexpected(sevenz::Error::io(file.error(), path));
    return sevenz::Archive::open(std::move(*file), password);
}

// Fills the same record as slt_listing, in the order of entries(), so that the two listings can be
// compared with ==.
std::vector<Listed> reader_listing(const sevenz::Archive& archive) {
    std::vector<Listed> out;
    const auto& entries = archive.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        Listed l;
        l.path = e.name;
        l.size = e.size;
        if (e.crc) {
            char hex[16];
            // Padded to eight digits like 7zz's own output: 0x1A2B becomes "00001A2B". Entries
            // without a CRC keep the empty string.
            std::snprintf(hex, sizeof hex, "%08X", *e.crc);
            l.crc = hex;
        }
        l.folder = e.is_directory;
        l.encrypted = archive.is_encrypted(i);
        // The upper 16 bits hold the Unix mode, whose top four bits are the file type. A link with
        // mode 0xA1FF gives 0xA1FF0000, and shifted by 28 that is 0xA.
        l.link = e.attributes && (*e.attributes >> 28) == 0xA;
        out.push_back(l);
    }
    return out;
}

sevenz::Result<std::map<std::size_t, std::string>> walk_all(sevenz::Archive& archive, unsigned threads) {
    std::map<std::size_t, std::string> out;
    std::mutex lock;
    // Entries are identified by their distance from the first one, which relies on the walk
    // passing references into entries().
    const sevenz::Entry* first = archive.entries().data();
    auto r = archive.walk([&](const sevenz::Entry& entry, io::Reader& data) -> sevenz::Result<void> {
        std::string bytes;
        std::uint8_t buffer[7919];  // odd size, so reads straddle every boundary
        for (;;) {
            auto n = data.read(buffer);
            if (!n) return std::unexpected(sevenz::Error::io(n.error(), entry.name));
            if (*n == 0) break;
            bytes.append(reinterpret_cast<const char*>(buffer), *n);
        }
        // Only storing the result is locked; each call has its own buffer and string, so threads
        // can decode side by side.
        std::lock_guard guard(lock);
        out[static_cast<std::size_t>(&entry - first)] = std::move(bytes);
        return {};
    }, threads);
    if (!r) return std::unexpected(r.error());
    return out;
}

std::string sample_data(std::size_t size, unsigned seed) {
    static const char* words[] = {"archive ", "압축 ", "folder ", "stream ", "coder ", "파일 ", "data ", "\n"};
    std::mt19937 rng(seed);
    std::string out;
    // A piece adds at most 8 bytes, so the last one overshoots by at most 7 and the string never
    // has to grow.
    out.reserve(size + 16);
    while (out.size() < size) {
        // 12 of 16 draws add a word and the other 4 add eight random bytes. The standard fixes
        // mt19937's output, so a seed gives the same data everywhere.
        const unsigned r = rng() % 16;
        if (r < 12) {
            out += words[rng() % 8];
        } else {
            for (int i = 0; i < 8; ++i) out += static_cast<char>(rng() & 0xFF);
        }
    }
    out.resize(size);
    return out;
}

}  // namespace sevenz_test
