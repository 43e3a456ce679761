// Fuzzes EggArchive::from_reader over bytes in memory: any input must end in
// an archive or an EggError, with memory bounded by the input's size.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "egg/archive.hpp"
#include "io/io.hpp"

namespace {

class Owned final : public io::SeekReader {
public:
    Owned(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size), cursor_(bytes_) {}
    io::Result<std::size_t> read(std::span<std::uint8_t> b) override { return cursor_.read(b); }
    io::Result<std::uint64_t> seek(io::Whence w, std::int64_t o) override { return cursor_.seek(w, o); }

private:
    std::vector<std::uint8_t> bytes_;
    io::Cursor cursor_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = egg::EggArchive::from_reader(std::make_unique<Owned>(data, size));
    if (!archive) {
        (void)archive.error().render();
        (void)archive.error().display();
        return 0;
    }
    std::size_t total = 0;
    for (const auto& e : archive->entries) total += e.name.size() + e.blocks.size();
    return total == SIZE_MAX ? 1 : 0;
}
