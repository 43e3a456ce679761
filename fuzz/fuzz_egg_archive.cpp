// Fuzzes EggArchive::from_reader over bytes in memory: any input must end in
// an archive or an EggError, with memory bounded by the input's size.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "egg/archive.hpp"
#include "io/io.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = egg::EggArchive::from_reader(std::make_unique<io::OwnedCursor>(std::vector<std::uint8_t>(data, data + size)));
    if (!archive) {
        (void)archive.error().render();
        (void)archive.error().display();
        return 0;
    }
    std::size_t total = 0;
    for (const auto& e : archive->entries) total += e.name.size() + e.blocks.size();
    return total == SIZE_MAX ? 1 : 0;
}
