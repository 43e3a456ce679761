// Extracts every file entry of a 7z archive to <out>/<index> through the 7z
// reader's walk, the way the engine does, so the reader's own cost can be
// timed apart from the engine's request handling.
//   bench_sevenz_extract <archive> <out> [password]
#include <fcntl.h>

#include <cstdio>
#include <string>

#include "sevenz/archive.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s archive out [password]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[2];
    auto file = io::File::open_read(argv[1]);
    if (!file) return 2;
    auto archive = sevenz::Archive::open(std::move(*file), argc > 3 ? argv[3] : "");
    if (!archive) {
        std::fprintf(stderr, "%s\n", archive.error().render().c_str());
        return 2;
    }
    const sevenz::Entry* first = archive->entries().data();
    std::vector<std::uint8_t> buffer(65536);
    auto walked = archive->walk([&](const sevenz::Entry& entry, io::Reader& data) -> sevenz::Result<void> {
        if (entry.is_directory) return {};
        const std::string path = out + "/" + std::to_string(&entry - first);
        auto target = io::File::open(path, O_WRONLY | O_CREAT | O_TRUNC);
        if (!target) return std::unexpected(sevenz::Error::io(target.error(), path));
        for (;;) {
            auto n = data.read(buffer);
            if (!n) return std::unexpected(sevenz::Error::io(n.error(), path));
            if (*n == 0) return {};
            if (auto w = io::write_all(*target, std::span(buffer).first(*n)); !w)
                return std::unexpected(sevenz::Error::io(w.error(), path));
        }
    });
    if (!walked) {
        std::fprintf(stderr, "%s\n", walked.error().render().c_str());
        return 2;
    }
    return 0;
}
