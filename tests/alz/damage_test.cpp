// Damaged archives: every cut and single bit flip of a small archive that
// holds every method must end in an AlzError or a correct result, never a
// crash or a hang (the sanitizer build runs this too), and a failed entry
// must leave no file.
#include "alz_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace alztest;
using testsupport::TempDir;

namespace {

std::vector<w::Entry> mixed_entries() {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i % 17) + "\n";
    return {
        {.name = "stored", .data = "stored data"},
        {.name = "dir", .folder = true},
        {.name = "dir\\deflate", .data = text, .method = w::Method::Deflate},
        {.name = "bzip2", .data = text, .method = w::Method::Bzip2, .block = 1000},
        {.name = "locked", .data = text, .method = w::Method::Deflate, .password = "pw"},
        {.name = w::cp949("이름"), .data = "x", .password = "pw", .data_descriptor = true},
    };
}

// Opens and extracts every entry under its index; returns the entry count.
std::size_t read_all(const std::string& path, const std::string& out, bool* truncated) {
    auto archive = alz::AlzArchive::open(path);
    if (!archive) {
        EXPECT_FALSE(archive.error().render().empty());
        return 0;
    }
    if (truncated) *truncated = archive->truncated;
    for (std::size_t i = 0; i < archive->entries.size(); ++i) {
        alz::AlzFileEntry entry = archive->entries[i];
        entry.name = std::to_string(i);
        auto r = alz::extract_entry(archive->reader, entry, out, std::string("pw"), false);
        if (!r && !entry.is_folder()) {
            EXPECT_FALSE(testsupport::exists(out + "/" + entry.name)) << r.error().render();
        }
    }
    return archive->entries.size();
}

}  // namespace

TEST(DamagedArchive, EveryCutEndsCleanly) {
    const std::string full = w::archive(mixed_entries());
    const std::size_t central = full.rfind("CLZ\x01");
    TempDir dir;
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string path = put(dir, "cut.alz", full.substr(0, cut));
        const std::string out = dir / ("out" + std::to_string(cut));
        bool truncated = false;
        read_all(path, out, &truncated);
        // Cut anywhere before the central part (but not inside the archive
        // record), the archive reads as truncated.
        if ((cut == 0 || cut >= 8) && cut <= central) {
            EXPECT_TRUE(truncated);
        }
        std::filesystem::remove_all(out);
    }
}

TEST(DamagedArchive, EveryBitFlipEndsCleanly) {
    const std::string full = w::archive(mixed_entries());
    TempDir dir;
    for (std::size_t at = 0; at < full.size(); ++at) {
        SCOPED_TRACE(at);
        std::string damaged = full;
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
        const std::string out = dir / ("out" + std::to_string(at));
        read_all(put(dir, "flip.alz", damaged), out, nullptr);
        std::filesystem::remove_all(out);
    }
}
