// Fuzzes extraction: bytes in memory are parsed and every entry, named by
// its index as the engine names them, is extracted below one scratch folder
// that is emptied after each input. Any input must end in success or an
// EggError, with the output bounded by the blocks' declared sizes. An LZMA
// block reserves its window (up to its declared size, so up to 4 GiB) at
// once, though only the pages its output reaches are used: run with
// -malloc_limit_mb=5000 so such a reservation is not taken for a leak.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "egg/archive.hpp"
#include "egg/extract.hpp"
#include "io/io.hpp"

namespace {


const std::string& scratch() {
    static const std::string dir = [] {
        char name[] = "/tmp/poclet-fuzz-egg-XXXXXX";
        const char* made = ::mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = egg::EggArchive::from_reader(std::make_unique<io::OwnedCursor>(std::vector<std::uint8_t>(data, data + size)));
    if (!archive) return 0;
    for (std::size_t i = 0; i < archive->entries.size(); ++i) archive->entries[i].name = std::to_string(i);
    const std::string out = scratch() + "/out";
    auto r = egg::extract_archive(*archive, out, "pw", false, std::nullopt);
    if (!r) (void)r.error().render();
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
    return 0;
}
