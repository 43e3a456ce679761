// Runs Unpacker::unpack on one archive and prints the result, so a test can
// unpack as an unprivileged user (root may write everywhere), or kill the
// process that unpacks. With --worker the unpack runs on a thread of its own,
// as the application's queue runs it.
// Usage: unpack_probe [--engine E] [--folder F] [--fallback F] [--here|--named] [--worker] archive
// Prints "path P" and one "placed P" per top-level path, or "error <description>".
#include "PocletCore/ArchiveEngine.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Unpacker.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::optional<std::string> folder, fallback;
    Unpacker::Placement placement = Unpacker::Placement::automatic;
    std::string path;
    bool worker = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--engine") == 0 && i + 1 < argc) ArchiveEngine::setExecutable(argv[++i]);
        else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) folder = argv[++i];
        else if (std::strcmp(argv[i], "--fallback") == 0 && i + 1 < argc) fallback = argv[++i];
        else if (std::strcmp(argv[i], "--here") == 0) placement = Unpacker::Placement::here;
        else if (std::strcmp(argv[i], "--named") == 0) placement = Unpacker::Placement::namedFolder;
        else if (std::strcmp(argv[i], "--worker") == 0) worker = true;
        else path = argv[i];
    }
    int status = 0;
    auto run = [&] {
        Job job;
        try {
            Unpacker::Result r = Unpacker::unpack(path, folder, fallback, std::nullopt, std::nullopt, placement, job);
            std::printf("path %s\n", r.path.c_str());
            for (const std::string& p : r.paths) std::printf("placed %s\n", p.c_str());
        } catch (const PocletError& e) {
            std::printf("error %s\n", e.what());
            status = 1;
        }
    };
    if (worker) std::thread(run).join();
    else run();
    return status;
}
