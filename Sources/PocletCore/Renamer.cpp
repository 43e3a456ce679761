// The walk renames bottom-up so a folder's children are repaired under its old
// path before the folder itself moves. On Linux a composed and a decomposed
// sibling can both exist: the guard and the no-replace rename leave both (and
// their contents) alone, and a rename counts only when the composed name is
// afterwards found stored byte for byte.
#include "PocletCore/Renamer.hpp"

#include "PocletCore/Disk.hpp"
#include "PocletCore/Names.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Text.hpp"
#include "PocletCore/platform/rename.hpp"
#include "PocletCore/platform/syscall.hpp"

#include <cstdio>
#include <sys/stat.h>

namespace Renamer {

namespace {

std::string walk(const std::string& path, Result& result, Job& job) {
    job.check();
    result.checked += 1;

    struct stat item;
    bool known = ::lstat(path.c_str(), &item) == 0;
    if (known && S_ISDIR(item.st_mode)) {
        try {
            for (const std::string& child : Disk::names(path)) walk(Disk::join(path, child), result, job);
        } catch (const PocletError& e) {
            if (e.kind() != PocletError::Kind::cannotRead) throw;
            result.failed.push_back(e.name());
        }
    }

    std::string name = Disk::last(path);
    std::string composed = Names::composed(name);
    // Composition leaves names that are not UTF-8 unchanged, so they end here.
    if (Names::sameBytes(name, composed)) return path;

    std::string target = Disk::join(Disk::parent(path), composed);
    struct stat other;
    int err;
    if (known && ::lstat(target.c_str(), &other) == 0) {
        if (other.st_dev != item.st_dev || other.st_ino != item.st_ino) {
            result.failed.push_back(composed);
            return path;
        }
        // Both names reach this very item (a normalisation-insensitive
        // volume): the plain rename only changes how it is stored.
        err = platform::retry([&] { return ::rename(path.c_str(), target.c_str()); }) == 0 ? 0 : errno;
    } else {
        err = platform::renameNoReplace(path, target);
    }
    if (err == 0 && Names::sameBytes(Disk::storedName(target), composed)) {
        result.fixed += 1;
        return target;
    }
    result.failed.push_back(composed);
    return path;
}

}  // namespace

bool Result::operator==(const Result& other) const {
    return fixed == other.fixed && checked == other.checked && Text::equivalent(failed, other.failed) &&
           Text::equivalent(paths, other.paths);
}

Result fix(const std::vector<std::string>& paths, Job& job) {
    Result result;
    for (const std::string& path : paths) {
        // Linux stores names as bytes, so an input given in another form than
        // the stored one exists only under its stored name.
        std::string stored = Disk::join(Disk::parent(path), Disk::storedName(path));
        struct stat st;
        if (::lstat(stored.c_str(), &st) != 0) throw PocletError::cannotRead(Disk::last(path));
        result.paths.push_back(walk(stored, result, job));
    }
    return result;
}

}  // namespace Renamer
