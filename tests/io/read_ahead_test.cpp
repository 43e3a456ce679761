// The read-ahead against the source it wraps: the same bytes in the same
// order, the source's failure at the same place and from then on, and an
// early stop that never waits for a source without end.
#include "io/read_ahead.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

std::uint8_t byte_at(std::uint64_t at) { return static_cast<std::uint8_t>(at * 131 + (at >> 9)); }

// Counted bytes in uneven pieces (1, 2, ... up to `piece` bytes a read),
// then the end, or a failure at `fail_at`; without a size it never ends.
// `given` counts the bytes handed out, for a test that outlives the source.
class Pattern final : public io::Reader {
public:
    Pattern(std::optional<std::uint64_t> size, std::size_t piece, std::optional<std::uint64_t> fail_at = {},
            std::atomic<std::uint64_t>* given = nullptr)
        : size_(size), piece_(piece), fail_at_(fail_at), given_(given) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (fail_at_ && at_ == *fail_at_) return io::fail(io::Error::message(io::ErrorKind::InvalidData, "bad"));
        std::uint64_t left = size_ ? *size_ - at_ : UINT64_MAX;
        if (fail_at_) left = std::min(left, *fail_at_ - at_);
        turn_ = turn_ % piece_ + 1;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>({buffer.size(), turn_, left}));
        for (std::size_t i = 0; i < n; ++i) buffer[i] = byte_at(at_ + i);
        at_ += n;
        if (given_) *given_ += n;
        return n;
    }

private:
    std::optional<std::uint64_t> size_;
    std::size_t piece_;
    std::optional<std::uint64_t> fail_at_;
    std::atomic<std::uint64_t>* given_;
    std::uint64_t at_ = 0;
    std::size_t turn_ = 0;
};

struct Shape {
    std::uint64_t size;
    std::size_t piece;    // the source's largest read
    std::size_t slot;     // read-ahead buffer size
    std::size_t depth;    // buffers
    std::size_t request;  // the caller's read size
    std::optional<std::uint64_t> fail_at;
};

// Everything the caller gets: the bytes, and the failure that ended them.
std::pair<std::vector<std::uint8_t>, std::optional<io::Error>> drain(io::Reader& r, std::size_t request) {
    std::vector<std::uint8_t> got, buffer(request);
    for (;;) {
        auto n = r.read(buffer);
        if (!n) return {got, n.error()};
        if (*n == 0) return {got, std::nullopt};
        got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
}

TEST(ReadAhead, SameBytesAndEndAsTheSource) {
    const Shape shapes[] = {
        {0, 7, 64, 2, 16, {}},                  // empty source
        {1, 1, 1, 1, 1, {}},                    // one byte, one one-byte slot
        {100000, 333, 4096, 3, 1000, {}},       // reads cross slot boundaries
        {100000, 5000, 1024, 4, 65536, {}},     // caller asks more than a slot holds
        {65536, 4096, 4096, 2, 4096, {}},       // everything lines up
        {300000, 65536, 8192, 1, 777, {}},      // a single slot
        {50000, 100, 4096, 3, 512, 20000},      // failure in the middle of a slot
        {50000, 100, 4096, 3, 512, 0},          // failure before the first byte
        {8192, 4096, 4096, 2, 4096, 8192},      // failure right after a full slot
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << "size " << s.size << " slot " << s.slot << " depth " << s.depth
                                        << " fail " << s.fail_at.value_or(UINT64_MAX));
        Pattern direct(s.size, s.piece, s.fail_at);
        auto expected = drain(direct, s.request);
        io::ReadAhead ahead(std::make_unique<Pattern>(s.size, s.piece, s.fail_at), s.slot, s.depth);
        auto got = drain(ahead, s.request);
        EXPECT_EQ(got.first, expected.first);
        EXPECT_EQ(got.second, expected.second);
        // What ended the data stays.
        std::uint8_t more[16];
        auto again = ahead.read(more);
        if (expected.second) {
            ASSERT_FALSE(again);
            EXPECT_EQ(again.error(), *expected.second);
        } else {
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, 0u);
        }
    }
}

// Reading stops part-way (the caller failed) and the read-ahead goes away:
// its thread stops after the read it is in, even on a source without end,
// and it never runs more than its buffers ahead of the caller.
TEST(ReadAhead, StopsWithTheCaller) {
    constexpr std::size_t kSlot = 4096, kDepth = 3;
    for (std::size_t taken : {0, 1, 10000, 200000}) {
        SCOPED_TRACE(taken);
        std::atomic<std::uint64_t> given = 0;
        {
            io::ReadAhead ahead(std::make_unique<Pattern>(std::nullopt, 512, std::nullopt, &given), kSlot, kDepth);
            std::vector<std::uint8_t> buffer(1000);
            std::size_t got = 0;
            while (got < taken) {
                auto n = ahead.read(std::span(buffer).first(std::min<std::size_t>(buffer.size(), taken - got)));
                ASSERT_TRUE(n && *n > 0);
                for (std::size_t i = 0; i < *n; ++i) ASSERT_EQ(buffer[i], byte_at(got + i));
                got += *n;
            }
        }
        // The slot being read out and the full ones behind it, no more.
        EXPECT_LE(given.load(), taken + (kDepth + 1) * kSlot);
    }
}

}  // namespace
