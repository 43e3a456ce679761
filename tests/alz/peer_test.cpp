// Cross-checks the writer and the reader against an independent ALZ reader,
// lsar/unar: each fixture in a form they read (stored, Deflate, folders,
// code page 949 names, every size-field width, volume sets) must list and
// extract identically. They read method 1 only as a plain bzip2 stream, so
// DLZ blocks cannot be checked here.
#include "alz_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>

using namespace alztest;
using testsupport::TempDir;

namespace fs = std::filesystem;

namespace {

struct Item {
    std::uint64_t size = 0;
    bool folder = false;
    std::uint32_t crc = 0;
    bool operator==(const Item&) const = default;
};

std::map<std::string, Item> our_listing(const alz::AlzArchive& a) {
    std::map<std::string, Item> out;
    for (const auto& e : a.entries) {
        std::string name = e.name;
        for (char& c : name)
            if (c == '\\') c = '/';
        out[name] = {e.is_folder() ? 0 : e.uncompressed_size, e.is_folder(), e.crc};
    }
    return out;
}

std::map<std::string, Item> peer_listing(const std::string& path) {
    auto r = testsupport::run({"lsar", "-j", "-e", "cp949", path});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, Item> out;
    const auto json = nlohmann::json::parse(r.out);
    for (const auto& e : json.at("lsarContents")) {
        Item item;
        item.folder = e.value("XADIsDirectory", 0) != 0;
        item.size = e.value("XADFileSize", std::uint64_t{0});
        item.crc = e.value("ALZipCRC32", std::uint32_t{0});
        out[e.at("XADFileName").get<std::string>()] = item;
    }
    return out;
}

// Every file and folder below root: contents (or "/" for a folder) and mtime.
std::map<std::string, std::pair<std::string, std::int64_t>> tree(const std::string& root) {
    std::map<std::string, std::pair<std::string, std::int64_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        struct stat st;
        stat(e.path().c_str(), &st);
        out[rel] = {e.is_directory() ? "/" : testsupport::read_file(e.path()),
                    e.is_directory() ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec)};
    }
    return out;
}

// unar reads the MS-DOS times as UTC; the reader takes local time. In UTC
// the two agree.
struct Utc : testsupport::Zone {
    Utc() : Zone("UTC0") {}
};

std::string sample(std::size_t n, unsigned seed) {
    std::string out;
    while (out.size() < n) {
        seed = seed * 1103515245u + 12345u;
        out += static_cast<char>("ALZ alz\n0123456789"[(seed >> 16) % 18]);
    }
    return out;
}

std::vector<w::Entry> fixture_entries() {
    return {
        {.name = "readme.txt", .data = "plain stored text\n"},
        {.name = "empty", .data = ""},
        {.name = "docs", .folder = true},
        {.name = "docs\\deflated.txt", .data = sample(200'000, 1), .method = w::Method::Deflate},
        {.name = w::cp949("문서\\한글 이름.txt"), .data = "코드 페이지 949", .time = w::dos_time(2003, 2, 1, 9, 8, 6)},
        {.name = "w1", .data = sample(100, 2), .width = 1},
        {.name = "w2", .data = sample(1000, 3), .width = 2},
        {.name = "w4", .data = sample(70'000, 4), .width = 4, .time = w::dos_time(1999, 12, 31, 23, 59, 58)},
        {.name = "w8", .data = sample(5000, 5), .method = w::Method::Deflate, .width = 8},
    };
}

void check_against_peer(const std::string& path) {
    auto ours = open_ok(path);
    ASSERT_FALSE(ours.truncated);
    EXPECT_EQ(our_listing(ours), peer_listing(path));

    TempDir out;
    const std::string mine = out / "ours", theirs = out / "peer";
    for (const auto& e : ours.entries)
        ASSERT_EQ(render(alz::extract_entry(ours.reader, e, mine, std::nullopt, false)), "ok") << e.name;
    auto r = testsupport::run({"unar", "-q", "-f", "-D", "-e", "cp949", "-o", theirs, path},
                              {.env = {"TZ=UTC0"}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(tree(mine), tree(theirs));
}

}  // namespace

TEST(AlzPeer, ASingleArchiveListsAndExtractsLikeUnar) {
    REQUIRE_TOOL("lsar");
    REQUIRE_TOOL("unar");
    Utc utc;
    TempDir dir;
    check_against_peer(put(dir, "single.alz", w::archive(fixture_entries())));
}

TEST(AlzPeer, AVolumeSetListsAndExtractsLikeUnar) {
    REQUIRE_TOOL("lsar");
    REQUIRE_TOOL("unar");
    Utc utc;
    TempDir dir;
    // Small volumes, so records and data cross volume edges.
    for (const auto& [name, bytes] : w::volumes(w::archive(fixture_entries()), dir / "set", 7000))
        testsupport::write_file(name, bytes);
    ASSERT_TRUE(testsupport::exists(dir / "set.a20"));
    check_against_peer(dir / "set.alz");
}
