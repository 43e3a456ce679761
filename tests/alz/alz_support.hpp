// Shared by the ALZ reader's tests: writing a test archive to a file and
// opening it, reading an entry back, and the entry shorthands.
#pragma once

#include "alz/archive.hpp"
#include "alz/extract.hpp"
#include "support/alz_writer.hpp"
#include "support/support.hpp"

#include <string>
#include <vector>

namespace alztest {

namespace w = testsupport::alzw;

inline std::string put(const testsupport::TempDir& dir, const std::string& name,
                       const std::string& bytes) {
    const std::string path = dir / name;
    testsupport::write_file(path, bytes);
    return path;
}

inline alz::AlzArchive open_ok(const std::string& path) {
    auto archive = alz::AlzArchive::open(path);
    if (!archive) ADD_FAILURE() << "open failed: " << archive.error().render();
    return archive ? std::move(*archive) : alz::AlzArchive{};
}

inline alz::AlzArchive write_and_open(const testsupport::TempDir& dir,
                                      const std::vector<w::Entry>& entries) {
    return open_ok(put(dir, "test.alz", w::archive(entries)));
}

inline std::string render(const alz::Result<void>& r) { return r ? "ok" : r.error().render(); }

}  // namespace alztest
