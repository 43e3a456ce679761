// Damaged archives all the way through extraction: every truncation and a
// spread of bit flips of archives holding every method, ciphers and a solid
// stream must end in success or an EggError, never a crash, a hang or a
// runaway allocation (the sanitizer build runs these too).
#include <filesystem>

#include <gtest/gtest.h>

#include "egg/extract.hpp"
#include "egg_support.hpp"
#include "support/support.hpp"

namespace {

namespace w = testsupport::egg;

std::string text(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += std::to_string(i * 31 % 97) + " words ";
    return s.substr(0, n);
}

struct Sample {
    std::string bytes;
    std::size_t stride;  // encrypted samples derive keys for every try, so fewer tries
};

std::vector<Sample> samples() {
    std::vector<Sample> out;
    w::Archive plain;
    plain.entries = {w::file("s", text(300), w::store, 100),  w::file("d", text(900), w::deflate, 400),
                     w::file("b", text(600), w::bzip2),       w::file("l", text(900), w::lzma, 500),
                     w::folder("f/"),                          w::file("f/e", "")};
    w::Block azo;
    azo.method = w::azo;
    azo.data = testsupport::read_file(testsupport::source_dir() + "/tests/azo/vectors/tiny.bin");
    azo.stored = testsupport::read_file(testsupport::source_dir() + "/tests/azo/vectors/tiny.azo");
    plain.entries[0].blocks.push_back(azo);
    out.push_back({w::write(plain), 1});

    w::Archive locked;
    locked.lea = eggtest::lea_block();
    locked.entries = {w::file("z", text(300), w::deflate, 150), w::file("a", text(300), w::lzma, 150),
                      w::file("e", text(200), w::bzip2)};
    locked.entries[0].encryption = {w::Cipher::zip_crypto, "pw", true, false, std::nullopt, ""};
    locked.entries[1].encryption = {w::Cipher::aes256, "pw", true, false, std::nullopt, ""};
    locked.entries[2].encryption = {w::Cipher::lea128, "pw", false, false, std::nullopt, ""};
    out.push_back({w::write(locked), 5});

    for (std::uint8_t method : {w::deflate, w::lzma, w::bzip2}) {
        w::Archive solid;
        solid.solid = true;
        solid.solid_method = method;
        solid.solid_lzma.end_marker = false;
        solid.entries = {w::file("one", text(700), w::store, 300), w::file("two", text(500)), w::file("zero", "")};
        out.push_back({w::write(solid), 1});
    }
    return out;
}

// Extracts as the engine does, with entries named by their index.
void exercise(const std::string& bytes, const std::string& dest) {
    std::filesystem::remove_all(dest);
    auto r = eggtest::parse(bytes);
    if (!r) return;
    for (std::size_t i = 0; i < r->entries.size(); ++i) r->entries[i].name = std::to_string(i);
    auto done = egg::extract_archive(*r, dest, "pw", false, std::nullopt);
    if (!done) {
        EXPECT_FALSE(done.error().render().empty());
    }
}

TEST(DamagedExtraction, EveryTruncation) {
    testsupport::TempDir dir;
    for (const Sample& s : samples()) {
        for (std::size_t n = 0; n < s.bytes.size(); n += s.stride) exercise(s.bytes.substr(0, n), dir / "out");
    }
}

TEST(DamagedExtraction, BitFlips) {
    testsupport::TempDir dir;
    for (const Sample& s : samples()) {
        for (std::size_t i = 0; i < s.bytes.size(); i += s.stride) {
            std::string damaged = s.bytes;
            damaged[i] = static_cast<char>(damaged[i] ^ (1 << (i % 8)));
            exercise(damaged, dir / "out");
            damaged[i] = static_cast<char>(~s.bytes[i]);
            exercise(damaged, dir / "out");
        }
    }
}

}  // namespace
