// One input drives every ZIP reading piece of the engine: the whole input as
// an archive for the central-directory name reader, and after a selector
// byte as an entry's stored data for each decoder, plain or behind AES.
#include "zip/aes.hpp"
#include "zip/central_names.hpp"
#include "zip/decompress.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void drain(io::Reader& reader) {
    std::vector<std::uint8_t> buffer(65536);
    for (int i = 0; i < 4096; ++i) {
        auto n = reader.read(buffer);
        if (!n || *n == 0) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fd = memfd_create("zip", 0);
    if (fd >= 0) {
        if (write(fd, data, size) == static_cast<ssize_t>(size)) {
            io::File file(fd);
            (void)zipfmt::read_central_names(file);
        } else {
            close(fd);
        }
    }
    if (size < 1) return 0;
    static constexpr std::uint16_t kMethods[] = {0, 8, 12, 14};
    const std::uint16_t method = kMethods[data[0] & 3];
    const int strength = (data[0] >> 2) & 3;  // 0: not encrypted
    io::Cursor raw(std::span<const std::uint8_t>(data + 1, size - 1));
    std::unique_ptr<zipfmt::AesReader> aes;
    if (strength) {
        auto opened = zipfmt::AesReader::open(raw, size - 1, strength, "pw");
        if (!opened) return 0;
        aes = std::move(*opened);
    }
    io::Reader& stored = aes ? static_cast<io::Reader&>(*aes) : raw;
    auto decoder = zipfmt::open_decoder(method, stored, data[0] & 0x10 ? std::optional<std::uint32_t>(0) : std::nullopt,
                                        1u << 20);
    if (decoder) drain(**decoder);
    return 0;
}
