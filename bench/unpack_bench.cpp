// Unpacks one archive into a folder as the work queue would, so
// bench/unpack_run can time it and read its peak memory beside the peers:
// unpack_bench <engine> <archive> <folder>
#include "PocletCore/ArchiveEngine.hpp"
#include "PocletCore/Job.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Unpacker.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: unpack_bench <engine> <archive> <folder>\n");
        return 2;
    }
    ArchiveEngine::setExecutable(argv[1]);
    Job job;
    try {
        Unpacker::Result r = Unpacker::unpack(argv[2], std::string(argv[3]), std::nullopt, std::nullopt, std::nullopt,
                                              Unpacker::Placement::automatic, job);
        std::printf("%s %lld files\n", r.path.c_str(), static_cast<long long>(r.files));
        return 0;
    } catch (const PocletError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
