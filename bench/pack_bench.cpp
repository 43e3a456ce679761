// Packs the given inputs into one plain archive in a folder, as the work
// queue would, so bench/pack_run can time it and read its peak memory beside
// the peers: pack_bench <folder> <archive name> <input>...
#include "PocletCore/Job.hpp"
#include "PocletCore/Packer.hpp"
#include "PocletCore/PocletError.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: pack_bench <folder> <archive name> <input>...\n");
        return 2;
    }
    std::vector<std::string> inputs(argv + 3, argv + argc);
    Job job;
    try {
        Packer::Result r = Packer::pack(inputs, std::string(argv[1]), std::nullopt, std::string(argv[2]),
                                        std::nullopt, job);
        std::printf("%s %lld files\n", r.path.c_str(), static_cast<long long>(r.files));
        return 0;
    } catch (const PocletError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
