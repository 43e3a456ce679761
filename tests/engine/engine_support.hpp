// Running poclet-engine from tests: one request text in, status and answer
// out, and a strict reading of the answer so that every format's tests check
// listings the same way.
#pragma once

#include "support/support.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace enginetest {

inline std::string engine() { return POCLET_ENGINE; }

// Incompressible bytes that are the same on every run for one seed.
inline std::string pseudo_random(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Text that compresses well but not to nothing: `lines` lines, line i
// holding the number i * 7919 % 10007 between `before` and `after`.
inline std::string text_lines(std::size_t lines, std::string_view before = "line ",
                              std::string_view after = " of the test text") {
    std::string s;
    for (std::size_t i = 0; i < lines; ++i)
        s += std::string(before) + std::to_string(i * 7919 % 10007) + std::string(after) + "\n";
    return s;
}

// What a test's tree holds besides the parts every one of them has.
struct SampleTree {
    std::string readme;                              // docs/readme.txt
    std::string data;                                // data.bin
    std::optional<std::string> deep = std::nullopt;  // 한글 폴더/하위 폴더/깊은 파일.txt, when given
    bool link = false;                               // link, to docs/readme.txt
};

// The tree the tools archive: folders (one empty), an empty file, text,
// incompressible data and Korean names, and what `tree` adds.
inline void make_tree(const std::string& root, const SampleTree& tree) {
    testsupport::make_dirs(root + "/docs");
    testsupport::make_dirs(root + "/emptydir");
    testsupport::make_dirs(root + (tree.deep ? "/한글 폴더/하위 폴더" : "/한글 폴더"));
    testsupport::write_file(root + "/docs/readme.txt", tree.readme);
    testsupport::write_file(root + "/docs/empty.txt", "");
    testsupport::write_file(root + "/data.bin", tree.data);
    testsupport::write_file(root + "/한글 폴더/노트.txt", "한글 내용\n");
    if (tree.deep) testsupport::write_file(root + "/한글 폴더/하위 폴더/깊은 파일.txt", *tree.deep);
    if (tree.link) std::filesystem::create_symlink("docs/readme.txt", root + "/link");
}

struct Item {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool folder = false;
    bool locked = false;
    bool skip = false;

    bool operator==(const Item&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Item& i) {
    return os << "{" << i.name << " size=" << i.size << " crc=" << i.crc << (i.folder ? " folder" : "")
              << (i.locked ? " locked" : "") << (i.skip ? " skip" : "") << "}";
}

// Runs the engine with the request text on standard input.
inline testsupport::RunResult run_engine(const std::string& text, testsupport::RunOptions options = {}) {
    options.input = text;
    return testsupport::run({engine()}, options);
}

inline testsupport::RunResult run_request(const nlohmann::json& request, testsupport::RunOptions options = {}) {
    return run_engine(request.dump(), std::move(options));
}

inline testsupport::RunOptions in_dir(const std::string& cwd) {
    testsupport::RunOptions o;
    o.cwd = cwd;
    return o;
}

// An answer as the core reads it: an array of objects that each hold the six
// keys with the right JSON types and ranges. Throws on anything else.
inline std::vector<Item> parse_listing(const std::string& answer) {
    const auto json = nlohmann::json::parse(answer);
    if (!json.is_array()) throw std::runtime_error("answer is not an array");
    std::vector<Item> items;
    for (const auto& e : json) {
        if (!e.is_object() || e.size() != 6) throw std::runtime_error("item without exactly six keys: " + e.dump());
        Item i;
        i.name = e.at("name").get<std::string>();
        if (!e.at("size").is_number_unsigned() || !e.at("crc").is_number_unsigned())
            throw std::runtime_error("bad number in " + e.dump());
        i.size = e.at("size").get<std::uint64_t>();
        const auto crc = e.at("crc").get<std::uint64_t>();
        if (crc > 0xFFFFFFFFu) throw std::runtime_error("crc out of range in " + e.dump());
        i.crc = static_cast<std::uint32_t>(crc);
        i.folder = e.at("folder").get<bool>();
        i.locked = e.at("locked").get<bool>();
        i.skip = e.at("skip").get<bool>();
        items.push_back(i);
    }
    return items;
}

inline nlohmann::json request(const std::string& path, const std::string& format,
                              std::optional<std::string> password = std::nullopt) {
    nlohmann::json r = {{"path", path}, {"format", format}};
    if (password) r["password"] = *password;
    return r;
}

inline nlohmann::json extraction(const std::string& path, const std::string& format, const std::string& output,
                                 const std::set<std::uint64_t>& ids,
                                 std::optional<std::string> password = std::nullopt) {
    nlohmann::json r = request(path, format, std::move(password));
    r["output"] = output;
    r["ids"] = ids;
    return r;
}

// Lists an archive and expects success with nothing on standard error.
inline std::vector<Item> list(const std::string& path, const std::string& format,
                              std::optional<std::string> password = std::nullopt) {
    auto r = run_request(request(path, format, std::move(password)));
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_EQ(r.err, "");
    if (r.status != 0) return {};
    return parse_listing(r.out);
}

// Every index of a listing of `n` items, for extracting all of it.
inline std::set<std::uint64_t> all_ids(std::size_t n) {
    std::set<std::uint64_t> ids;
    for (std::size_t i = 0; i < n; ++i) ids.insert(i);
    return ids;
}

// The names in a folder, sorted.
inline std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A parameterized case's name from its `what`, each character a test name
// may not hold made '_'.
inline constexpr auto test_name = [](const auto& info) {
    std::string n = info.param.what;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
};

// Runs a python3 script (fixtures the other tools cannot make); fails the
// test when it does not succeed.
inline void python(const std::string& script, const std::string& cwd = {}) {
    auto r = testsupport::run({"python3", "-c", script}, in_dir(cwd));
    ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace enginetest
