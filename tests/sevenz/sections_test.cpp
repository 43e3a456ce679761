// The walk over LZMA2 data that restart their dictionary every megabyte (as
// 7zz writes them with -mmt and c=1m), on several threads: the same bytes as
// the walk in order and as `7zz x`, and on damaged data or a failing
// callback the same failure as the walk in order.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "sevenz_support.hpp"

namespace {

using namespace sevenz_test;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

constexpr unsigned kThreads = 4;

// About 14 MB in files from empty to 2.5 MB, so that many begin in one
// section and end in the next (or the one after), with an empty file and a
// folder, which have no data, among them.
std::string make_sections_archive(const TempDir& dir) {
    const std::string src = dir / "src";
    testsupport::make_dirs(src + "/빈 폴더");
    write_file(src + "/empty.txt", "");
    const std::size_t sizes[] = {1000, 2500000, 70000, 0, 1048576, 333333, 1900000, 5, 1200000,
                                 640000, 2100000, 90000, 1500000, 777777, 1048577, 400000};
    unsigned seed = 10;
    for (std::size_t size : sizes) {
        write_file(src + "/f" + std::to_string(seed) + ".bin", sample_data(size, seed));
        ++seed;
    }
    seven_zip(src, {"a", "-bd", "-m0=LZMA2:d=1m:c=1m", "-mmt=4", dir / "t.7z", "."});
    return dir / "t.7z";
}

TEST(SevenZipSections, ThreadsWalkTheSameBytes) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const std::string path = make_sections_archive(dir);
    auto archive = open_archive(path);
    ASSERT_TRUE(archive) << archive.error().render();

    // Every entry once, from more than one thread.
    std::mutex lock;
    std::multiset<std::size_t> seen;
    std::set<std::thread::id> threads;
    const sevenz::Entry* first = archive->entries().data();
    auto counted = archive->walk(
        [&](const sevenz::Entry& entry, io::Reader&) -> sevenz::Result<void> {
            std::lock_guard guard(lock);
            seen.insert(static_cast<std::size_t>(&entry - first));
            threads.insert(std::this_thread::get_id());
            return {};
        },
        kThreads);
    ASSERT_TRUE(counted) << counted.error().render();
    EXPECT_EQ(seen.size(), archive->entries().size());
    for (std::size_t i = 0; i < archive->entries().size(); ++i) EXPECT_EQ(seen.count(i), 1u) << i;
    EXPECT_GE(threads.size(), 2u) << "the sections were walked on several threads";

    auto in_order = walk_all(*archive);
    auto parallel = walk_all(*archive, kThreads);
    ASSERT_TRUE(in_order) << in_order.error().render();
    ASSERT_TRUE(parallel) << parallel.error().render();
    EXPECT_EQ(*parallel, *in_order);

    seven_zip(dir.path(), {"x", "-bd", "-o" + (dir / "out"), path});
    std::size_t compared = 0;
    for (const auto& [index, bytes] : *parallel) {
        const auto& entry = archive->entries()[index];
        if (entry.is_directory) continue;
        EXPECT_EQ(bytes, read_file(dir / ("out/" + entry.name))) << entry.name;
        ++compared;
    }
    EXPECT_EQ(compared, 17u);
}

struct FailureCase {
    const char* name;
    std::vector<double> flips;  // bytes flipped, at these fractions of the packed data
    int failing_entry;          // or the callback fails at this entry (-1: never)
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"EarlySection", {0.1}, -1},
    {"MiddleSection", {0.5}, -1},
    {"LastSection", {0.93}, -1},
    {"EarlyAndLateSections", {0.2, 0.8}, -1},
    {"ManySections", {0.15, 0.35, 0.55, 0.75}, -1},
    {"CallbackInALateSection", {}, 15},
    {"CallbackAndLaterDamage", {0.95}, 9},
    {"CallbackAfterEarlierDamage", {0.05}, 14},
};

class SevenZipSectionFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SevenZipSectionFailures, AreThoseOfTheWalkInOrder) {
    REQUIRE_TOOL("7zz");
    const FailureCase& c = GetParam();
    TempDir dir;
    const std::string path = make_sections_archive(dir);
    std::string bytes = read_file(path);
    // The pack stream runs from the signature header to the next header.
    std::uint64_t next_header = 0;
    for (int i = 7; i >= 0; --i) next_header = next_header << 8 | static_cast<std::uint8_t>(bytes[12 + i]);
    for (double at : c.flips) bytes[32 + static_cast<std::size_t>(at * static_cast<double>(next_header))] ^= 0x55;
    write_file(path, bytes);

    auto archive = open_archive(path);
    ASSERT_TRUE(archive) << archive.error().render();
    const sevenz::Entry* first = archive->entries().data();
    const auto walk = [&](unsigned threads) {
        return archive->walk(
            [&](const sevenz::Entry& entry, io::Reader& data) -> sevenz::Result<void> {
                if (&entry - first == c.failing_entry) return std::unexpected(sevenz::Error::unsupported("stop"));
                if (auto n = io::discard(data); !n) return std::unexpected(sevenz::Error::io(n.error(), entry.name));
                return {};
            },
            threads);
    };
    const auto in_order = walk(1);
    ASSERT_FALSE(in_order) << "the damage or the callback fails the walk";
    const auto parallel = walk(kThreads);
    ASSERT_FALSE(parallel);
    EXPECT_EQ(parallel.error(), in_order.error()) << parallel.error().render() << "\n" << in_order.error().render();
}

INSTANTIATE_TEST_SUITE_P(Cases, SevenZipSectionFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
