// Packs the given inputs into one archive in a folder, as the work queue
// would, so bench/pack_run can time it and read its peak memory beside the
// peers: plain by the core's writer, or with --password through the engine
// (the one built beside this program):
//   pack_bench [--password <password>] <folder> <archive name> <input>...
#include "PocletCore/ArchiveEngine.hpp"
#include "PocletCore/Job.hpp"
#include "PocletCore/Packer.hpp"
#include "PocletCore/PocletError.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> password;
    if (args.size() >= 2 && args[0] == "--password") {
        password = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: pack_bench [--password <password>] <folder> <archive name> <input>...\n");
        return 2;
    }
    ArchiveEngine::setExecutable(POCLET_ENGINE);
    std::vector<std::string> inputs(args.begin() + 2, args.end());
    Job job;
    try {
        Packer::Result r = Packer::pack(inputs, args[0], std::nullopt, args[1], password, job);
        std::printf("%s %lld files\n", r.path.c_str(), static_cast<long long>(r.files));
        return 0;
    } catch (const PocletError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
