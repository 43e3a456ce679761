// Runs Packer::pack on its arguments and prints the result, one field per
// line, so a test can pack as another user (root may write everywhere).
// Usage: packer_probe [--folder F] [--fallback F] path...
#include "PocletCore/Packer.hpp"
#include "PocletCore/PocletError.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::optional<std::string> folder, fallback;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) folder = argv[++i];
        else if (std::strcmp(argv[i], "--fallback") == 0 && i + 1 < argc) fallback = argv[++i];
        else paths.emplace_back(argv[i]);
    }
    Job job;
    try {
        Packer::Result r = Packer::pack(paths, folder, fallback, std::nullopt, std::nullopt, job);
        std::printf("path %s\nfiles %lld\n", r.path.c_str(), static_cast<long long>(r.files));
        return 0;
    } catch (const PocletError& e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
}
