// The x86 filter on its own and inside a stream: which operands change, how
// far the scan skips, offsets counted per block, and the CRC taken after it.
#include "azo_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace azotest;

struct FilterCase {
    const char* name;
    std::size_t offset;  // where `bytes` sit in the block (zeros before)
    Bytes bytes;
    Bytes expected;
};

// The operand is little-endian, and the opcode's offset in the block is subtracted from it: 0x10
// at offset 0x20 gives -0x10, stored as F0 FF FF FF. Bit 24 of the difference then decides whether
// the top byte is FF or 00. The two skip cases put a second opcode inside the first one's operand;
// scanning it as well would change the bytes after it.
TEST(AzoX86Filter, Operands) {
    const FilterCase cases[] = {
        {"call, target becomes relative", 0x20, {0xE8, 0x10, 0, 0, 0}, {0xE8, 0xF0, 0xFF, 0xFF, 0xFF}},
        {"jmp too", 0x20, {0xE9, 0x10, 0, 0, 0}, {0xE9, 0xF0, 0xFF, 0xFF, 0xFF}},
        {"forward target keeps 00", 0x10, {0xE8, 0x30, 0, 0, 0}, {0xE8, 0x20, 0, 0, 0}},
        {"FF operand, bit 24 clear", 0x20, {0xE8, 0x10, 0, 0, 0xFF}, {0xE8, 0xF0, 0xFF, 0xFF, 0x00}},
        {"FF operand, bit 24 set", 0x00, {0xE8, 0x10, 0, 0, 0xFF}, {0xE8, 0x10, 0, 0, 0xFF}},
        {"offset wraps below zero", 0x100, {0xE8, 0x00, 0x01, 0, 0}, {0xE8, 0, 0, 0, 0}},
        {"other top byte stays, next four bytes skipped", 0,
         {0xE8, 0xE9, 0, 0, 0x01, 0, 0, 0, 0}, {0xE8, 0xE9, 0, 0, 0x01, 0, 0, 0, 0}},
        {"converted operand is skipped too", 0,
         {0xE8, 0xE8, 0, 0, 0, 0, 0, 0, 0}, {0xE8, 0xE8, 0, 0, 0, 0, 0, 0, 0}},
        {"EA and other bytes are not opcodes", 0x20, {0xEA, 0x10, 0, 0, 0}, {0xEA, 0x10, 0, 0, 0}},
        {"opcode in the last four bytes is left", 0x21, {0xE8, 0x10, 0, 0}, {0xE8, 0x10, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 0x90 is neither E8 nor E9, so the scan passes over the lead-in and meets the case's
        // opcode at exactly c.offset.
        Bytes block(c.offset, 0x90);
        block.insert(block.end(), c.bytes.begin(), c.bytes.end());
        tamsel::x86_filter(block);
        EXPECT_EQ(Bytes(block.begin() + std::ptrdiff_t(c.offset), block.end()), c.expected);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + std::ptrdiff_t(c.offset)), Bytes(c.offset, 0x90));
    }
}

TEST(AzoX86Filter, ShortBlocksAreLeftAlone) {
    // Fewer than five bytes cannot hold an opcode and its four-byte operand.
    for (std::size_t n = 0; n < 5; ++n) {
        Bytes block(n, 0);
        if (n) block[0] = 0xE8;
        const Bytes before = block;
        tamsel::x86_filter(block);
        EXPECT_EQ(block, before);
    }
    // The opcode is at offset 0, so subtracting the offset leaves the operand 5 as it was.
    Bytes five = {0xE8, 0x05, 0, 0, 0};
    tamsel::x86_filter(five);
    EXPECT_EQ(five, (Bytes{0xE8, 0x05, 0, 0, 0}));
}

TEST(AzoX86Filter, AppliesPerBlockAndTheCrcIsOfTheFilteredOutput) {
    Bytes block(0x20, 0x90);
    for (std::uint8_t b : {0xE8, 0x10, 0x00, 0x00, 0x00}) block.push_back(b);
    Bytes expected(0x20, 0x90);
    for (std::uint8_t b : {0xE8, 0xF0, 0xFF, 0xFF, 0xFF}) expected.push_back(b);
    // If offsets ran on across blocks, the second opcode would be at 0x45 and its operand would
    // become CB FF FF FF instead.
    Bytes twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());

    // Each block's offsets start at 0, so both blocks change the same way.
    const auto on = decode(stream(0x01, {stored_block(block), stored_block(block), end_block()}));
    ASSERT_TRUE(on.result) << on.result.error().display();
    EXPECT_EQ(on.written, twice);
    EXPECT_EQ(*on.result, crc32_of(twice));

    // The same block with the flag clear must come out unchanged, with the CRC of those unchanged
    // bytes.
    const auto off = decode(stream(0x00, {stored_block(block), end_block()}));
    ASSERT_TRUE(off.result);
    EXPECT_EQ(off.written, block);
    EXPECT_EQ(*off.result, crc32_of(block));
}

}  // namespace
