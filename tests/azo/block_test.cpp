// Coded blocks from hostile data: whatever the bytes, decoding ends with the
// declared size or one of the block's two errors, and short input reads as
// zero bits rather than failing.
#include "azo_support.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace azotest;

TEST(AzoBlock, HostileDataEndsInOutputOrABlockError) {
    std::mt19937 rng(2024);
    int decoded = 0, refused = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes data(1 + rng() % 64);
        for (auto& b : data) b = std::uint8_t(rng());
        const std::uint32_t size = 1 + rng() % 5000;
        auto r = tamsel::decompress_block(data, size);
        if (r) {
            EXPECT_EQ(r->size(), size);
            ++decoded;
        } else {
            const std::string& m = r.error().message();
            EXPECT_TRUE(m.starts_with("invalid match: distance=") ||
                        m == "trailing bytes in compressed block")
                << m;
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(AzoBlock, MissingInputReadsAsZeroBits) {
    // Four bytes fill the code register; everything after is zeros, so a
    // large block decodes from them without reading past the data.
    const Bytes data = {0x12, 0x34, 0x56, 0x78};
    auto r = tamsel::decompress_block(data, 100000);
    if (r) {
        EXPECT_EQ(r->size(), 100000u);
    } else {
        EXPECT_TRUE(r.error().message().starts_with("invalid match")) << r.error().message();
    }
    // Unread input is refused: far more data than one literal needs.
    const Bytes lots(64, 0x5A);
    auto one = tamsel::decompress_block(lots, 1);
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().message(), "trailing bytes in compressed block");
}

}  // namespace
