// Operating-system failures reach the caller as statuses through the word
// search: a full disk 13, EACCES 15 (checked as an unprivileged user, since
// CI runs as root) and EPERM 2, for extraction and for packing alike.
#include "engine_support.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace enginetest;
using testsupport::TempDir;

namespace {

// Runs as nobody when the tests run as root; permission bits stop nobody.
testsupport::RunOptions unprivileged() {
    testsupport::RunOptions o;
    if (::geteuid() == 0) o.uid = testsupport::kNobody;
    return o;
}

// Seed 3 is fixed, so each run archives the same bytes. Noise hardly compresses, which the
// full-disk test relies on: repetitive data could shrink enough to fit the small disk when packed.
std::string noise(std::size_t n) {
    std::mt19937 gen(3);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// An archive with one 2 MB entry.
std::string make_archive(const TempDir& dir) {
    testsupport::write_file(dir / "big.bin", noise(2 << 20));
    // Stored with -0 and run inside the folder, so the entry is named big.bin without a path and
    // extracting it writes the full 2097152 bytes.
    auto r = testsupport::sh("zip -q -0 a.zip big.bin", in_dir(dir.path()));
    // EXPECT, since gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns a string.
    EXPECT_EQ(r.status, 0) << r.err;
    return dir / "a.zip";
}

// A pack request with a single input. `size` is what the request declares and is not measured from
// `source`; the innermost braces make one object, the pair around them the array that holds it.
nlohmann::json pack_one(const std::string& path, const std::string& source, std::uint64_t size) {
    return {{"path", path},
            {"format", "zip"},
            {"password", "pw"},
            {"inputs", {{{"source", source}, {"name", "f"}, {"size", size}, {"folder", false}}}}};
}

TEST(OsErrorTest, FullDiskIs13) {
    REQUIRE_TOOL("zip");
    // 1048576 bytes, half of what the 2 MB entry needs, so both the extraction and the new archive
    // run out of room.
    testsupport::SmallFs fs(1 << 20);
    if (!fs.ok()) GTEST_SKIP() << "cannot mount a small file system here";
    TempDir dir;
    const std::string archive = make_archive(dir);
    auto x = run_request(extraction(archive, "zip", fs.path(), {0}));
    EXPECT_EQ(x.status, 13);
    EXPECT_EQ(x.out, "");
    auto p = run_request(pack_one(fs.path() + "/p.zip", dir / "big.bin", 2 << 20));
    EXPECT_EQ(p.status, 13);
    EXPECT_EQ(p.out, "");
}

TEST(OsErrorTest, AccessDeniedIs15) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    const std::string archive = make_archive(dir);
    testsupport::make_dirs(dir / "closed");  // 0755 and root's: nobody cannot write
    // Writable by everyone, so in the "pack source" case only the unreadable big.bin can be the
    // cause of a 15.
    testsupport::make_dirs(dir / "open");
    ::chmod((dir / "open").c_str(), 0777);
    testsupport::write_file(dir / "unreadable.zip", testsupport::read_file(archive));
    ::chmod((dir / "unreadable.zip").c_str(), 0);
    ::chmod((dir / "big.bin").c_str(), 0);

    struct Case {
        const char* what;
        nlohmann::json request;
    };
    // "pack path" takes the archive as its source because big.bin has mode 0 by now and would give
    // 15 by itself, hiding whether the closed folder was refused.
    const Case cases[] = {
        {"output file", extraction(archive, "zip", dir / "closed", {0})},
        {"archive", request(dir / "unreadable.zip", "zip")},
        {"pack path", pack_one(dir / "closed/p.zip", archive, 0)},
        {"pack source", pack_one(dir / "open/p.zip", dir / "big.bin", 2 << 20)},
    };
    for (const Case& c : cases) {
        auto r = run_request(c.request, unprivileged());
        EXPECT_EQ(r.status, 15) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, "") << c.what;
    }
}

TEST(OsErrorTest, OperationNotPermittedIs2) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("chattr");
    TempDir dir;
    const std::string archive = make_archive(dir);
    testsupport::make_dirs(dir / "frozen");
    // Keep this after `dir`: locals are destroyed in reverse order, so `frozen` ends before the
    // temporary folder around it.
    testsupport::Immutable frozen(dir / "frozen");
    if (!frozen.ok()) GTEST_SKIP() << "chattr +i is not allowed here";
    // Runs without unprivileged(): the immutable flag binds root too, and the kernel reports it as
    // EPERM, not EACCES, hence 2 and not 15.
    auto x = run_request(extraction(archive, "zip", dir / "frozen", {0}));
    EXPECT_EQ(x.status, 2);
    auto p = run_request(pack_one(dir / "frozen/p.zip", dir / "big.bin", 2 << 20));
    EXPECT_EQ(p.status, 2);
}

}  // namespace
