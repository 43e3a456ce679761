// Runs Renamer::fix on its arguments and prints the result, one field per
// line, so a test can run a repair as another user (root reads everything).
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Renamer.hpp"

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> paths(argv + 1, argv + argc);
    Job job;
    try {
        Renamer::Result r = Renamer::fix(paths, job);
        std::printf("fixed %lld\nchecked %lld\n", static_cast<long long>(r.fixed), static_cast<long long>(r.checked));
        for (const auto& f : r.failed) std::printf("failed %s\n", f.c_str());
        for (const auto& p : r.paths) std::printf("path %s\n", p.c_str());
        return 0;
    } catch (const PocletError& e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
}
