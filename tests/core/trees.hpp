// Looking at extracted and packed trees in the core's tests: everything below
// a folder as one map, and the hidden working names an operation may leave.
#pragma once

#include "support/support.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace trees {

// Relative path -> content of everything below `root`: a file's bytes, "/"
// for a folder, "-> target" for a symbolic link (never followed).
inline std::map<std::string, std::string> tree(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_directory()) out[rel] = "/";
        else out[rel] = testsupport::read_file(e.path().string());
    }
    return out;
}

// The ".poclet-" names anywhere below `root`, as relative paths.
inline std::vector<std::string> workingNames(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied))
        if (e.path().filename().string().starts_with(".poclet-"))
            out.push_back(fs::relative(e.path(), root).string());
    return out;
}

}  // namespace trees
