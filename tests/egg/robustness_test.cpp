// Damaged archives: every truncation and a spread of bit flips of archives
// holding every header kind must end in an EggError or a parse, never a
// crash, a hang or runaway memory (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include "egg/archive.hpp"
#include "egg/crypto.hpp"
#include "egg_support.hpp"

namespace {

namespace w = testsupport::egg;

std::vector<std::string> samples() {
    std::vector<std::string> out;
    w::Archive a;
    a.lea = eggtest::lea_block();
    a.global_header = true;
    const w::Cipher ciphers[] = {w::Cipher::zip_crypto, w::Cipher::aes128, w::Cipher::aes256, w::Cipher::lea128,
                                 w::Cipher::lea256};
    std::uint32_t id = 1;
    for (w::Cipher c : ciphers) {
        w::Entry e = w::file("enc/" + std::to_string(id), std::string(200, 'e'), w::deflate, 64);
        e.encryption.cipher = c;
        e.encryption.password = "pw";
        e.file_id = id++;
        a.entries.push_back(e);
    }
    w::Entry named = w::file("", "x", w::bzip2);
    named.name = w::from_hex("b0a1b0a2");
    named.locale = 949;
    named.parent_id = 1;
    named.posix = w::PosixInfo{};
    named.windows = w::WindowsInfo{12345, 0x20};
    named.comments = {"a note"};
    a.entries.push_back(named);
    a.entries.push_back(w::folder("folder/"));
    a.entries.push_back(w::file("lz.txt", std::string(500, 'l'), w::lzma));
    a.comments = {"archive comment"};
    a.raw_body = {w::extra(w::signature::dummy, "dummy")};
    out.push_back(w::write(a));

    w::Archive solid;
    solid.solid = true;
    solid.entries = {w::file("s1", "first file "), w::file("s2", std::string(100, 's'))};
    out.push_back(w::write(solid));
    return out;
}

// Parses and, for each encrypted entry, sets up and authenticates as
// extraction would; the outcome is only required to be orderly.
void exercise(const std::string& bytes, bool crypto = true) {
    auto r = eggtest::parse(bytes);
    if (!r) {
        EXPECT_FALSE(r.error().render().empty());
        return;
    }
    if (!crypto) return;
    for (const auto& e : r->entries) {
        auto setup = egg::setup_decryptor(e, "pw");
        if (!setup || !setup->has_value() || !(*setup)->hmac) continue;
        (void)egg::verify_hmac(*r->reader, e, *(*setup)->hmac);
    }
}

TEST(DamagedArchives, EveryTruncation) {
    for (const std::string& full : samples()) {
        ASSERT_TRUE(eggtest::parse(full)) << eggtest::render(eggtest::parse(full));
        for (std::size_t n = 0; n < full.size(); ++n) {
            auto r = eggtest::parse(full.substr(0, n));
            // Cut anywhere but right after an end marker, the archive is incomplete.
            const bool after_marker = n >= 4 && full.compare(n - 4, 4, w::le32(w::signature::end)) == 0;
            if (!after_marker) {
                EXPECT_FALSE(r) << "cut at " << n;
            }
            exercise(full.substr(0, n));
        }
    }
}

TEST(DamagedArchives, BitFlips) {
    for (const std::string& full : samples()) {
        for (std::size_t i = 0; i < full.size(); ++i) {
            std::string damaged = full;
            damaged[i] = static_cast<char>(damaged[i] ^ (1 << (i % 8)));
            // Key derivation is slow on purpose; a sample of the flips goes that far.
            exercise(damaged, i % 16 == 0);
            damaged[i] = static_cast<char>(~full[i]);
            exercise(damaged, i % 16 == 8);
        }
    }
}

}  // namespace
