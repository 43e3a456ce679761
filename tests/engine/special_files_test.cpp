// An archive or volume that is no regular file, for every format word: a
// FIFO, a socket or a device named like an archive is refused at once with
// status 2 and nothing written, where a plain open would wait for a FIFO's
// writer for ever. Volume sets are refused the same way when one of their
// names holds such a thing.
#include "engine_support.hpp"
#include "support/alz_writer.hpp"
#include "support/egg_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

// Test entries are written with designated initialisers that leave the rest default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace enginetest;
using testsupport::kSpecials;
using testsupport::make_special;
using testsupport::TempDir;

namespace {

// Expects the request on `archive` to be refused whether it lists or
// extracts, with nothing printed and nothing written.
void expect_refused(const std::string& archive, const std::string& format) {
    TempDir out;
    for (const auto& req : {request(archive, format), extraction(archive, format, out.path(), {0, 1, 2})}) {
        const auto r = run_request(req);
        EXPECT_EQ(r.status, 2) << req.dump();
        EXPECT_EQ(r.out, "") << req.dump();
        EXPECT_EQ(r.err, "") << req.dump();
    }
    EXPECT_TRUE(files_in(out.path()).empty());
}

// Replaces the file at `path` with a special one.
void replace(const std::string& path, testsupport::Special kind) {
    std::filesystem::remove(path);
    make_special(path, kind);
}

}  // namespace

TEST(SpecialFiles, EveryFormatRefusesAnArchiveThatIsNoRegularFile) {
    for (const char* format : {"zip", "7z", "rar", "alz", "egg"}) {
        for (const auto& special : kSpecials) {
            SCOPED_TRACE(std::string(format) + " " + special.what);
            TempDir dir;
            make_special(dir / (std::string("x.") + format), special.kind);
            expect_refused(dir / (std::string("x.") + format), format);
        }
    }
}

TEST(SpecialFiles, RarVolumesUnderEitherNamingAreLookedAtBeforeTheLibraryOpensThem) {
    REQUIRE_TOOL("rar");
    TempDir dir;
    testsupport::write_file(dir / "d.bin", pseudo_random(300'000, 7));
    ASSERT_EQ(testsupport::sh("rar a -idq -m0 -v100k set.rar d.bin", in_dir(dir.path())).status, 0);
    ASSERT_TRUE(testsupport::exists(dir / "set.part3.rar"));
    // The same set under the old names, which the library also follows.
    const std::vector<std::string> counted = {"set.part1.rar", "set.part2.rar", "set.part3.rar"};
    const std::vector<std::string> old = {"old.rar", "old.r00", "old.r01"};
    for (std::size_t i = 0; i < counted.size(); ++i) std::filesystem::copy_file(dir / counted[i], dir / old[i]);
    for (const auto& names : {counted, old}) {
        ASSERT_EQ(list(dir / names[0], "rar").size(), 1u) << names[0];
        for (std::size_t later = 1; later < names.size(); ++later) {
            for (const auto& special : kSpecials) {
                SCOPED_TRACE(names[later] + " " + special.what);
                TempDir copy;
                for (const std::string& name : names) std::filesystem::copy_file(dir / name, copy / name);
                replace(copy / names[later], special.kind);
                expect_refused(copy / names[0], "rar");
            }
        }
    }
}

TEST(SpecialFiles, AnAlzVolumeThatIsNoRegularFileIsRefusedNotTakenForTheEnd) {
    namespace w = testsupport::alzw;
    std::vector<w::Entry> entries;
    for (int i = 0; i < 4; ++i) entries.push_back({.name = "part" + std::to_string(i), .data = pseudo_random(900, i)});
    for (const auto& special : kSpecials) {
        SCOPED_TRACE(special.what);
        TempDir dir;
        const auto volumes = w::volumes(w::archive(entries), dir / "set", 1000);
        ASSERT_GE(volumes.size(), 3u);
        for (const auto& [name, bytes] : volumes) testsupport::write_file(name, bytes);
        ASSERT_EQ(list(dir / "set.alz", "alz").size(), 4u);
        replace(dir / "set.a00", special.kind);
        expect_refused(dir / "set.alz", "alz");
    }
}

TEST(SpecialFiles, AnEggSetIsFoundPastSpecialFilesBesideIt) {
    namespace w = testsupport::egg;
    w::Archive a;
    a.entries = {w::file("first", pseudo_random(3000, 1)), w::file("second", pseudo_random(2000, 2))};
    TempDir dir;
    const auto volumes = w::write_volumes(a, {1500}, {0x1000, 0x2000});
    ASSERT_EQ(volumes.size(), 2u);
    testsupport::write_file(dir / "set.egg", volumes[0]);
    // Volumes are found by their header ids, so the folder's other files are
    // looked at, the special ones never opened for reading.
    for (const auto& special : kSpecials) make_special(dir / (std::string("a ") + special.what + ".egg"), special.kind);
    testsupport::write_file(dir / "z.vol", volumes[1]);
    const auto items = list(dir / "set.egg", "egg");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].name, "second");
}
