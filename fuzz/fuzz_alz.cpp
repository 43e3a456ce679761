// Fuzzes the ALZ reader the way the engine drives it: open the input as an
// archive, then extract every entry under its index with a password. The
// reader takes a path, so each input is written to a scratch folder (in
// memory where /dev/shm exists) that is emptied after every run.
#include "alz/archive.hpp"
#include "alz/extract.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string& scratch() {
    static const std::string dir = [] {
        std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/poclet-fuzz-alz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratch() + "/input.alz";
    const std::string out = scratch() + "/out";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto archive = alz::AlzArchive::open(path);
    if (archive) {
        for (std::size_t i = 0; i < archive->entries.size() && i < 64; ++i) {
            alz::AlzFileEntry entry = archive->entries[i];
            entry.name = std::to_string(i);
            (void)alz::extract_entry(archive->reader, entry, out, std::string("pw"), false);
        }
    } else {
        (void)archive.error().render();
    }
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    return 0;
}
