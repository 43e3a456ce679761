// BCJ2 decoding checked on real x86-64 executables that 7zz split into its
// four streams: whole folders as 7zz lays them out, every way of cutting the
// output into reads, branch opcodes at the very end, stated sizes that stop
// inside a converted target, and streams that end too early.
#include "plain7z.hpp"
#include "samples.hpp"
#include "sevenz/coders/bcj2.hpp"

#include <gtest/gtest.h>

namespace {

using plain7z::mem;

// The tests keep both forms: `archive` lets a test decode the whole folder, while `in` holds the
// four streams already freed of their side coders, so a test can cut or damage one of them before
// BCJ2 sees it.
struct Bcj2Archive {
    std::string data;
    plain7z::Archive archive;
    std::vector<std::string> in;  // main, call, jump, range-coded
};

// Packs `data` with 7zz, parses the result and collects the inputs of the coder whose id is BCJ2.
// The archive holds copies of the pack streams, so nothing in the result depends on the temporary
// directory, which is gone on return.
Bcj2Archive make(const std::string& data, const std::vector<std::string>& methods) {
    testsupport::TempDir dir;
    Bcj2Archive a{data, plain7z::parse(samples::archive_with_7zz(dir, data, methods)), {}};
    const auto& coders = a.archive.folders.at(0).coders;
    for (std::size_t i = 0; i < coders.size(); i++)
        if (coders[i].id == plain7z::kBcj2Id) a.in = plain7z::coder_inputs(a.archive, 0, i);
    // If no coder matched, `in` is still empty. An ASSERT cannot be used in a function that
    // returns a value, so the mismatch is recorded here and the function still returns.
    EXPECT_EQ(a.in.size(), 4u) << "7zz did not use BCJ2";
    return a;
}

// `mem` takes its string by value, so every call copies the four streams and starts at their
// beginning. Tests can therefore build many readers from one shared archive.
std::unique_ptr<io::Reader> reader(const std::vector<std::string>& in, std::uint64_t size,
                                   std::size_t chunk = SIZE_MAX) {
    return sevenz::make_bcj2_reader(mem(in.at(0), chunk), mem(in.at(1), chunk), mem(in.at(2), chunk),
                                    mem(in.at(3), chunk), size);
}

const std::vector<std::string> kDefaultBcj2 = {"-mf=BCJ2"};
// Coder 0 is BCJ2, and the -mb switches bind its streams 0, 1 and 2 to the LZMA coders 1, 2 and 3.
// The fourth, range-coded stream is left unbound and is stored directly as a pack stream.
const std::vector<std::string> kExplicitBcj2 = {"-m0=BCJ2",   "-m1=LZMA:d=1m", "-m2=LZMA:d=64k", "-m3=LZMA:d=64k",
                                                "-mb0s0:1", "-mb0s1:2",      "-mb0s2:3"};

const Bcj2Archive& code_1m() {
    // The static runs 7zz once per process and shares the result. Callers must check REQUIRE_TOOL
    // first, because the first call already needs the tool, and they must copy `in` before
    // changing it.
    static const Bcj2Archive a = make(samples::executables(1 << 20), kDefaultBcj2);
    return a;
}

TEST(Bcj2, DecodesExecutablesAs7zzSplitThem) {
    REQUIRE_TOOL("7zz");
    const std::string data = samples::executables(3 << 20);
    for (const auto& methods : {kDefaultBcj2, kExplicitBcj2}) {
        SCOPED_TRACE(methods.front());
        auto a = make(data, methods);
        // Real code converts both kinds of branch.
        EXPECT_GT(a.in[1].size(), 10000u);
        EXPECT_GT(a.in[2].size(), 10000u);
        auto r = plain7z::folder_reader(a.archive, 0);
        auto out = plain7z::read_all(*r);
        ASSERT_TRUE(out.has_value()) << out.error().render();
        ASSERT_EQ(out->size(), data.size());
        // EXPECT_EQ would print both multi-megabyte strings on a mismatch, so the comparison is
        // reduced to a bool.
        EXPECT_TRUE(*out == data) << "decoded bytes differ from the original";
    }
}

TEST(Bcj2, ReadsInAnyPieces) {
    REQUIRE_TOOL("7zz");
    const auto& a = code_1m();
    struct Case {
        std::size_t piece;  // bytes asked for per read
        std::size_t chunk;  // bytes each input hands out per read
    };
    // Pieces of 1, 2 and 3 bytes split a four-byte branch target across several output reads.
    // Chunks of 1 and 3 do the same to the four-byte values coming from the call and jump streams.
    for (Case c : {Case{1, SIZE_MAX}, Case{2, 3}, Case{3, 1}, Case{4, SIZE_MAX}, Case{5, 7}, Case{4093, 1},
                   Case{1 << 20, SIZE_MAX}}) {
        SCOPED_TRACE(testing::Message() << "piece " << c.piece << " chunk " << c.chunk);
        auto r = reader(a.in, a.data.size(), c.chunk);
        auto out = plain7z::read_all(*r, c.piece);
        ASSERT_TRUE(out.has_value()) << out.error().render();
        EXPECT_TRUE(*out == a.data);
    }
}

// A stated size may end anywhere, also inside a converted target; the bytes
// before it must come out unchanged.
TEST(Bcj2, StopsAtEveryStatedSize) {
    REQUIRE_TOOL("7zz");
    const auto& a = code_1m();
    // The piece length cycles through 1 to 7 along with the size: size 2999 gives 2999 % 7 = 3, so
    // reads of 4 bytes. Size 0 must give an empty success.
    for (std::size_t size = 0; size < 3000; size++) {
        auto r = reader(a.in, size);
        auto out = plain7z::read_all(*r, 1 + size % 7);
        ASSERT_TRUE(out.has_value()) << size << ": " << out.error().render();
        ASSERT_TRUE(*out == a.data.substr(0, size)) << "size " << size;
    }
}

TEST(Bcj2, BranchOpcodesAtTheEnd) {
    REQUIRE_TOOL("7zz");
    const std::string code = samples::executables(64 << 10);
    // E8, E9 and 0F 8x are followed by a four-byte target, so the tails stop after part of an
    // opcode, inside a target or right behind it. Strings with a zero byte pass their length,
    // since the constructor would otherwise stop at that zero.
    for (std::string tail : {std::string("\xE8"), std::string("\xE8\x00", 2), std::string("\xE8\x10\x00\x00", 4),
                             std::string("\xE8\x10\x00\x00\x00", 5), std::string("\x0F"), std::string("\x0F\x85"),
                             std::string("\x0F\x85\xF0\xFF\xFF\xFF"), std::string("\xE9\x00\x01\x00\x00", 5)}) {
        SCOPED_TRACE(testing::Message() << "tail of " << tail.size() << " bytes");
        auto a = make(code + tail, kDefaultBcj2);
        auto out = plain7z::read_all(*reader(a.in, a.data.size()), 3);
        ASSERT_TRUE(out.has_value()) << out.error().render();
        EXPECT_TRUE(*out == a.data);
    }
}

TEST(Bcj2, StreamsThatEndEarlyFail) {
    REQUIRE_TOOL("7zz");
    const auto& a = code_1m();
    struct Case {
        const char* name;
        std::size_t stream;
        std::size_t keep;  // bytes of the stream left
    };
    // Taking 4 bytes off the call stream removes one whole target, while taking 1 leaves three
    // bytes of the last one. Three range-coder bytes are fewer than the five the decoder needs to
    // start.
    const Case cases[] = {
        {"main cut by one byte", 0, a.in[0].size() - 1},
        {"main empty", 0, 0},
        {"call target missing", 1, a.in[1].size() - 4},
        {"call target cut", 1, a.in[1].size() - 1},
        {"jump stream empty", 2, 0},
        {"range coder halved", 3, a.in[3].size() / 2},
        {"range coder without its start", 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy keeps the shared archive intact for the other cases and tests.
        auto in = a.in;
        in[c.stream].resize(c.keep);
        auto out = plain7z::read_all(*reader(in, a.data.size()));
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().kind(), io::ErrorKind::InvalidData) << out.error().render();
        // The failure stays: a second read reports it again.
        auto r = reader(in, a.data.size());
        (void)plain7z::read_all(*r);
        std::uint8_t byte;
        EXPECT_FALSE(r->read(std::span(&byte, 1)).has_value());
    }
}

// Damaged flags lead the decoder anywhere; it must still stop cleanly.
TEST(Bcj2, GarbageFlagsNeverOverrun) {
    REQUIRE_TOOL("7zz");
    const auto& a = code_1m();
    for (std::uint32_t seed = 1; seed <= 8; seed++) {
        auto in = a.in;
        in[3] = samples::random(in[3].size(), seed);
        auto out = plain7z::read_all(*reader(in, a.data.size()));
        // Random flags may still happen to yield all the stated bytes, so success is accepted too,
        // but then the size must match exactly. A short result without an error would fail here.
        if (out)
            EXPECT_EQ(out->size(), a.data.size());
        else
            EXPECT_EQ(out.error().kind(), io::ErrorKind::InvalidData);
    }
}

// Any read fails with a recognisable OS error, so a test can tell whether an input was touched and
// whether its error arrived unchanged.
class FailingReader final : public io::Reader {
public:
    io::Result<std::size_t> read(std::span<std::uint8_t>) override {
        return io::fail(io::Error::os(EIO));
    }
};

TEST(Bcj2, InputErrorsPassThrough) {
    REQUIRE_TOOL("7zz");
    const auto& a = code_1m();
    for (std::size_t failing = 0; failing < 4; failing++) {
        SCOPED_TRACE(failing);
        std::unique_ptr<io::Reader> in[4];
        for (std::size_t i = 0; i < 4; i++)
            in[i] = i == failing ? std::make_unique<FailingReader>() : mem(a.in[i]);
        auto r = sevenz::make_bcj2_reader(std::move(in[0]), std::move(in[1]), std::move(in[2]), std::move(in[3]),
                                          a.data.size());
        auto out = plain7z::read_all(*r);
        ASSERT_FALSE(out.has_value());
        // Comparing the whole error, not just its kind, catches a decoder that reports a failed
        // read as damaged data.
        EXPECT_EQ(out.error(), io::Error::os(EIO));
    }
}

// All four inputs fail on any read, so a successful result of 0 bytes shows that a stated size of
// zero needs no input, not even the range coder's start.
TEST(Bcj2, NothingStatedNothingRead) {
    auto r = sevenz::make_bcj2_reader(std::make_unique<FailingReader>(), std::make_unique<FailingReader>(),
                                      std::make_unique<FailingReader>(), std::make_unique<FailingReader>(), 0);
    std::uint8_t buf[16];
    auto n = r->read(buf);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 0u);
}

}  // namespace
