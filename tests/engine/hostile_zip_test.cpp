// Damaged and hostile ZIP archives: truncations, flipped bytes and lying
// header fields of real archives must end with one of the engine's statuses,
// with nothing on standard error, never a crash or a hang, and (outside the
// sanitizer build, whose shadow memory defeats the limit) in bounded memory.
#include "engine_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace enginetest;
using testsupport::TempDir;

namespace {

// The sanitizers reserve far more address space than the limit allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLimitMemory = false;
#else
constexpr bool kLimitMemory = true;
#endif

// One altered archive: `bytes` is the whole file, `what` names the change in a failing test's
// trace.
struct Mutant {
    std::string what;
    std::string bytes;
};

// Writes `v` low byte first, as ZIP stores its numbers: 0x7FFFFFFF becomes FF FF FF 7F. A field
// that would reach past the end is left alone, so the string never grows.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    if (at + 4 > s.size()) return;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& s, std::size_t at, std::uint16_t v) {
    if (at + 2 > s.size()) return;
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}

// Searches the raw bytes and not the archive's structure, so a signature that happens to occur
// inside entry data is found as well.
std::vector<std::size_t> find_all(const std::string& s, std::string_view sig) {
    std::vector<std::size_t> at;
    for (std::size_t p = s.find(sig); p != std::string::npos; p = s.find(sig, p + 1)) at.push_back(p);
    return at;
}

// Gives 85 mutants: 24 truncations, 24 bit flips, 28 with a 32-bit lie and 9 with a 16-bit one.
// Each starts from a fresh copy of `good`, and the same archive and seed give the same list.
// `good` must not be empty, since its size is used as a divisor and is reduced by one.
std::vector<Mutant> mutants_of(const std::string& good, unsigned seed) {
    std::vector<Mutant> out;
    std::mt19937 gen(seed);
    for (int k = 0; k < 24; ++k) {
        // Cuts are spread evenly with a jitter of 0 to 6 bytes: for 2400 bytes, k = 12 gives 1200
        // to 1206. The min below keeps each mutant at least one byte shorter than the original.
        const std::size_t len = good.size() * k / 24 + gen() % 7;
        out.push_back({"truncated to " + std::to_string(len), good.substr(0, std::min(len, good.size() - 1))});
    }
    for (int k = 0; k < 24; ++k) {
        std::string b = good;
        // Half the flips land in the last 300 bytes: the central directory.
        const std::size_t at = k % 2 ? gen() % b.size() : b.size() - 1 - gen() % std::min<std::size_t>(300, b.size());
        // Flipping one bit, unlike storing a random byte, is certain to change the value.
        b[at] = static_cast<char>(b[at] ^ (1u << (gen() % 8)));
        out.push_back({"byte " + std::to_string(at) + " flipped", b});
    }
    // Lying fields of every central and local header, and of the end record.
    const std::uint32_t lies[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF};
    // The lies are too small, the largest signed 32-bit number, and all ones, which in ZIP also
    // says that the real value is in a ZIP64 record.
    for (std::uint32_t lie : lies) {
        for (std::size_t field : {20u, 24u, 42u}) {  // compressed size, size, local offset
            std::string b = good;
            for (std::size_t at : find_all(b, "PK\x01\x02")) put32(b, at + field, lie);
            out.push_back({"central field " + std::to_string(field) + " = " + std::to_string(lie), b});
        }
        // Compressed size and size in the local header; the central directory keeps the true
        // values, so the two disagree.
        for (std::size_t field : {18u, 22u}) {
            std::string b = good;
            for (std::size_t at : find_all(b, "PK\x03\x04")) put32(b, at + field, lie);
            out.push_back({"local field " + std::to_string(field) + " = " + std::to_string(lie), b});
        }
        for (std::size_t field : {12u, 16u}) {  // directory size, directory offset
            std::string b = good;
            for (std::size_t at : find_all(b, "PK\x05\x06")) put32(b, at + field, lie);
            out.push_back({"end field " + std::to_string(field) + " = " + std::to_string(lie), b});
        }
    }
    for (std::uint16_t lie : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{0xFFFF}}) {
        std::string b = good;
        for (std::size_t at : find_all(b, "PK\x05\x06")) {
            // Entries on this disk and entries in total get the same lie, so the end record still
            // agrees with itself.
            put16(b, at + 8, lie);
            put16(b, at + 10, lie);
        }
        out.push_back({"entry count = " + std::to_string(lie), b});
        std::string n = good;
        // The name length decides where the rest of the record is looked for: with a.txt, a length
        // of 1 puts it four bytes early.
        for (std::size_t at : find_all(n, "PK\x01\x02")) put16(n, at + 28, lie);  // name length
        out.push_back({"name length = " + std::to_string(lie), n});
        std::string m = good;
        // 0 would mean stored, a valid method, so 99, the marker for AES entries, takes its place.
        for (std::size_t at : find_all(m, "PK\x01\x02")) put16(m, at + 10, lie == 0 ? 99 : lie);  // method
        out.push_back({"method = " + std::to_string(lie), m});
    }
    return out;
}

// The parameter is a shell command that makes ../good.zip from inside t, or the word "engine" to
// have the engine pack it.
class HostileZipTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HostileZipTest, EveryMutantEndsWithAStatus) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("7zz");
    TempDir dir;
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "hostile input line " + std::to_string(i * 31 % 977) + "\n";
    testsupport::make_dirs(dir / "t/sub");
    testsupport::write_file(dir / "t/a.txt", text);
    testsupport::write_file(dir / "t/sub/b.txt", text.substr(0, 5000));
    testsupport::write_file(dir / "t/c.bin", std::string(3000, '\x7f'));
    testsupport::RunResult made;
    if (std::string(GetParam()) == "engine") {
        auto in = [&](const char* name, std::size_t size) {
            return nlohmann::json{{"source", dir / ("t/" + std::string(name))}, {"name", name}, {"size", size}, {"folder", false}};
        };
        // The declared sizes must match the files written above; change them together.
        made = run_request(nlohmann::json{{"path", dir / "good.zip"},
                            {"format", "zip"},
                            {"password", "secret"},
                            {"inputs", {in("a.txt", text.size()), in("sub/b.txt", 5000), in("c.bin", 3000)}}});
    } else {
        made = testsupport::sh(GetParam(), in_dir(dir / "t"));
    }
    // ASSERT, because without a good archive there is nothing to mutate.
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const std::string good = testsupport::read_file(dir / "good.zip");

    // ulimit -v counts KiB, so this is 1 GiB of address space; exec passes the limit on to the
    // engine.
    const std::string limit = kLimitMemory ? "ulimit -v 1048576; " : "";
    std::size_t n = 0;
    for (const Mutant& m : mutants_of(good, static_cast<unsigned>(good.size()))) {
        const std::string path = dir / ("m" + std::to_string(n++) + ".zip");
        testsupport::write_file(path, m.bytes);
        // A new output folder for each mutant, so files left by one extraction cannot affect the
        // next.
        TempDir out;
        // The archives hold three or four entries, so some of these indexes lie past the end. The
        // password is sent for unencrypted archives too.
        const auto req = extraction(path, "zip", out.path(), {0, 1, 2, 3, 4, 5, 6}, "secret");
        testsupport::RunOptions o;
        o.input = req.dump();
        // After 60 seconds timeout ends the run with status 124, which is not accepted below, so a
        // hang fails the test.
        auto r = testsupport::sh(limit + "exec timeout 60 " + engine(), o);
        SCOPED_TRACE(m.what);
        EXPECT_EQ(r.signal, 0);
        // 0 is allowed because some changes do no harm to what is read. 13 and 15 are not: they
        // report the disk and permissions, not the archive.
        EXPECT_TRUE(r.status == 0 || r.status == 2 || r.status == 10 || r.status == 11 || r.status == 14)
            << "status " << r.status;
        EXPECT_EQ(r.err, "");
        if (r.status == 0) EXPECT_NO_THROW(parse_listing(r.out));
        else EXPECT_EQ(r.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Archives, HostileZipTest,
    ::testing::Values("zip -q -r ../good.zip a.txt sub c.bin",
                      "zip -q -r -P secret ../good.zip a.txt sub c.bin",
                      "7zz a -bd -tzip -mem=AES256 -psecret ../good.zip a.txt sub c.bin",
                      "7zz a -bd -tzip -mm=BZip2 ../good.zip a.txt sub c.bin",
                      "7zz a -bd -tzip -mm=LZMA ../good.zip a.txt sub c.bin",
                      "engine"));

}  // namespace
