// Runs Unpacker::unpack on one archive and prints the result, so a test can
// unpack as an unprivileged user (root may write everywhere).
// Usage: unpack_probe [--engine E] [--folder F] [--fallback F] [--here|--named] archive
// Prints "path P" and one "placed P" per top-level path, or "error <description>".
#include "PocletCore/ArchiveEngine.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Unpacker.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    std::optional<std::string> folder, fallback;
    Unpacker::Placement placement = Unpacker::Placement::automatic;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--engine") == 0 && i + 1 < argc) ArchiveEngine::setExecutable(argv[++i]);
        else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) folder = argv[++i];
        else if (std::strcmp(argv[i], "--fallback") == 0 && i + 1 < argc) fallback = argv[++i];
        else if (std::strcmp(argv[i], "--here") == 0) placement = Unpacker::Placement::here;
        else if (std::strcmp(argv[i], "--named") == 0) placement = Unpacker::Placement::namedFolder;
        else path = argv[i];
    }
    Job job;
    try {
        Unpacker::Result r = Unpacker::unpack(path, folder, fallback, std::nullopt, std::nullopt, placement, job);
        std::printf("path %s\n", r.path.c_str());
        for (const std::string& p : r.paths) std::printf("placed %s\n", p.c_str());
        return 0;
    } catch (const PocletError& e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
}
