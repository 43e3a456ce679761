// libFuzzer target: opens arbitrary bytes as a 7z archive and walks every
// entry, reading all decoded data. The bytes go through a memory file so the
// reader runs exactly as on disk. A password is always given, so the AES
// paths are reached too (the seeds use the same one).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "sevenz/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fd = ::memfd_create("fuzz.7z", MFD_CLOEXEC);
    if (fd < 0) return 0;
    io::File file(fd);
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) return 0;
    auto archive = sevenz::Archive::open(std::move(file), "p");
    if (!archive) return 0;
    for (std::size_t i = 0; i < archive->entries().size(); ++i) (void)archive->is_encrypted(i);

    // Bounded work per input: a tiny stream can claim and decode gigabytes.
    std::uint64_t budget = 64u << 20;
    std::uint8_t buffer[65536];
    (void)archive->walk([&](const sevenz::Entry&, io::Reader& reader) -> sevenz::Result<void> {
        for (;;) {
            auto n = reader.read(buffer);
            if (!n) return std::unexpected(sevenz::Error::io(n.error(), ""));
            if (*n == 0) return {};
            if (*n > budget) return std::unexpected(sevenz::Error::unsupported("work budget"));
            budget -= *n;
        }
    });
    return 0;
}
