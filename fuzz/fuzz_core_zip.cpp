// The core's in-process ZIP reader on arbitrary bytes: list the archive, then
// extract every listed file entry into a scratch folder on /dev/shm. Listing
// and extraction may refuse the input with a PocletError; anything else (a
// crash, an overflow, an unbounded allocation) is a fault.
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Unpacker.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Made once and removed when the run ends; never destroyed before that.
const std::string& scratch() {
    static const std::string* folder = [] {
        char name[] = "/dev/shm/poclet-fuzz-zip-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        auto* made = new std::string(name);
        std::atexit([] { Disk::remove(scratch()); });
        return made;
    }();
    return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fd = memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::optional<File> archive;
    try {
        archive.emplace(File::reading("/proc/self/fd/" + std::to_string(fd)));
    } catch (const PocletError&) {
    }
    close(fd);
    if (!archive) return 0;
    try {
        Unpacker::Result result;
        const auto entries = Unpacker::list(*archive, result);
        Job job;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].isFolder) continue;
            const std::string target = scratch() + "/" + std::to_string(i);
            try {
                Unpacker::extract(entries[i], *archive, target, job);
            } catch (const PocletError&) {
            }
            unlink(target.c_str());
        }
    } catch (const PocletError&) {
    }
    return 0;
}
