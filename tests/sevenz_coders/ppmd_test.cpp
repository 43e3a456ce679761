// PPMd decoding checked against 7zz's encoder: real text, code and random
// bytes at several orders and memory sizes (the smallest one makes the model
// run out of memory and restart many times), read in odd pieces, plus the
// ways a damaged or short stream must fail.
#include "plain7z.hpp"
#include "samples.hpp"
#include "sevenz/coders/ppmd.hpp"

#include <gtest/gtest.h>

namespace {

using plain7z::mem;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct PpmdArchive {
    std::string data;
    plain7z::Archive archive;
    sevenz::PpmdProps props;
};

PpmdArchive make(const std::string& data, const std::string& method) {
    testsupport::TempDir dir;
    PpmdArchive a{data, plain7z::parse(samples::archive_with_7zz(dir, data, {"-mf=off", "-m0=" + method})), {}};
    const auto& folder = a.archive.folders.at(0);
    EXPECT_EQ(folder.coders.size(), 1u);
    EXPECT_EQ(folder.coders[0].id, plain7z::kPpmdId);
    a.props = sevenz::parse_ppmd_props(bytes_of(folder.coders[0].props)).value();
    return a;
}

std::unique_ptr<io::Reader> reader(const PpmdArchive& a, std::string packed, std::uint64_t size) {
    return sevenz::make_ppmd_reader(a.props, mem(std::move(packed)), size);
}

struct RoundTrip {
    const char* name;
    std::string (*data)();
    const char* method;
    unsigned order;
    std::uint32_t mem;  // what the archive's properties must say
};

const RoundTrip kRoundTrips[] = {
    {"text_o2", [] { return samples::text(1 << 20); }, "PPMd:o=2:mem=16m", 2, 16u << 20},
    {"text_o6", [] { return samples::text(3 << 20); }, "PPMd:o=6:mem=16m", 6, 16u << 20},
    {"code_o6", [] { return samples::executables(2 << 20); }, "PPMd:o=6:mem=16m", 6, 16u << 20},
    {"random_o6", [] { return samples::random(1 << 20, 7); }, "PPMd:o=6:mem=16m", 6, 16u << 20},
    // 7zz shrinks the model for small inputs; 12 MiB is where it keeps 192 MiB.
    {"text_o32_192m", [] { return samples::text(12 << 20); }, "PPMd:o=32:mem=192m", 32, 192u << 20},
    // 64 KiB is 7zz's smallest model: it fills within a few thousand bytes,
    // so these streams restart the model hundreds of times.
    {"mixed_o8_64k",
     [] { return samples::text(1 << 20) + samples::executables(1 << 20) + samples::random(256 << 10, 3); },
     "PPMd:o=8:mem=64k", 8, 64u << 10},
    {"code_o32_1m", [] { return samples::executables(1 << 20); }, "PPMd:o=32:mem=1m", 32, 1u << 20},
    {"random_o4_64k", [] { return samples::random(512 << 10, 11); }, "PPMd:o=4:mem=64k", 4, 64u << 10},
    {"one_byte", [] { return std::string("x"); }, "PPMd:o=6", 0, 0},
};

class PpmdRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(PpmdRoundTrip, DecodesWhat7zzEncoded) {
    REQUIRE_TOOL("7zz");
    const auto& c = GetParam();
    auto a = make(c.data(), c.method);
    if (c.mem) {
        EXPECT_EQ(a.props.order, c.order);
        EXPECT_EQ(a.props.mem_size, c.mem);
    }
    auto r = reader(a, a.archive.pack_streams.at(0), a.data.size());
    auto out = plain7z::read_all(*r);
    ASSERT_TRUE(out.has_value()) << out.error().render();
    ASSERT_EQ(out->size(), a.data.size());
    EXPECT_TRUE(*out == a.data) << "decoded bytes differ from the original";
}

INSTANTIATE_TEST_SUITE_P(Inputs, PpmdRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// Text at 64 KiB, so the damaged cases also run through model restarts.
const PpmdArchive& small_text() {
    static const PpmdArchive a = make(samples::text(256 << 10), "PPMd:o=6:mem=64k");
    return a;
}

TEST(Ppmd, ReadsInAnyPieces) {
    REQUIRE_TOOL("7zz");
    const auto& a = small_text();
    struct Case {
        std::size_t piece;  // bytes asked for per read
        std::size_t chunk;  // packed bytes handed out per read
    };
    for (Case c : {Case{1, SIZE_MAX}, Case{7, 1}, Case{4096, 3}, Case{1 << 20, SIZE_MAX}}) {
        SCOPED_TRACE(testing::Message() << "piece " << c.piece << " chunk " << c.chunk);
        auto r = sevenz::make_ppmd_reader(a.props, mem(a.archive.pack_streams[0], c.chunk), a.data.size());
        auto out = plain7z::read_all(*r, c.piece);
        ASSERT_TRUE(out.has_value()) << out.error().render();
        EXPECT_TRUE(*out == a.data);
    }
}

TEST(Ppmd, StopsAtTheStatedSize) {
    REQUIRE_TOOL("7zz");
    const auto& a = small_text();
    for (std::size_t size : {std::size_t{1}, std::size_t{1000}, a.data.size() - 1}) {
        auto out = plain7z::read_all(*reader(a, a.archive.pack_streams[0], size));
        ASSERT_TRUE(out.has_value()) << out.error().render();
        EXPECT_TRUE(*out == a.data.substr(0, size)) << size;
    }
}

class FailingReader final : public io::Reader {
public:
    io::Result<std::size_t> read(std::span<std::uint8_t>) override { return io::fail(io::Error::os(EIO)); }
};

TEST(Ppmd, NothingStatedNothingRead) {
    auto r = sevenz::make_ppmd_reader({6, 16u << 20}, std::make_unique<FailingReader>(), 0);
    std::uint8_t buf[16];
    auto n = r->read(buf);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 0u);
}

TEST(Ppmd, InputErrorsPassThrough) {
    auto r = sevenz::make_ppmd_reader({6, 16u << 20}, std::make_unique<FailingReader>(), 100);
    auto out = plain7z::read_all(*r);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), io::Error::os(EIO));
}

TEST(Ppmd, ShortOrBrokenStreamsFail) {
    REQUIRE_TOOL("7zz");
    const auto& a = small_text();
    const std::string& packed = a.archive.pack_streams[0];
    struct Case {
        const char* name;
        std::string packed;
        std::uint64_t size;
    };
    std::string bad_start = packed;
    bad_start[0] = 1;  // the range coder's first byte is always 0
    const Case cases[] = {
        {"empty", "", a.data.size()},
        {"start only", packed.substr(0, 3), a.data.size()},
        {"halved", packed.substr(0, packed.size() / 2), a.data.size()},
        {"last byte missing", packed.substr(0, packed.size() - 1), a.data.size()},
        {"more stated than stored", packed, a.data.size() + 1000},
        {"bad first byte", bad_start, a.data.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = reader(a, c.packed, c.size);
        auto out = plain7z::read_all(*r);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().kind(), io::ErrorKind::InvalidData) << out.error().render();
        std::uint8_t byte;
        EXPECT_FALSE(r->read(std::span(&byte, 1)).has_value()) << "the failure must stay";
    }
}

// A flipped bit sends the model down another path: the decoder must end in
// an error or in exactly the stated size, never out of its memory.
TEST(Ppmd, FlippedBitsStayInBounds) {
    REQUIRE_TOOL("7zz");
    const PpmdArchive code = make(samples::executables(128 << 10), "PPMd:o=16:mem=16m");
    for (const PpmdArchive* a : {&small_text(), &code}) {
        const std::string& packed = a->archive.pack_streams[0];
        for (std::size_t k = 0; k < 24; k++) {
            std::string damaged = packed;
            std::size_t at = 1 + (packed.size() - 1) * k / 24;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << (k % 8)));
            auto out = plain7z::read_all(*reader(*a, damaged, a->data.size()));
            if (out)
                EXPECT_EQ(out->size(), a->data.size()) << "flip at " << at;
            else
                EXPECT_EQ(out.error().kind(), io::ErrorKind::InvalidData) << out.error().render();
        }
    }
}

TEST(Ppmd, RandomBytesStayInBounds) {
    for (std::uint32_t seed = 1; seed <= 16; seed++) {
        std::string packed = samples::random(4096, seed);
        packed[0] = 0;
        sevenz::PpmdProps props{2 + seed % 30, (seed % 2 ? 2048u : 64u << 10)};
        auto out = plain7z::read_all(*sevenz::make_ppmd_reader(props, mem(packed), 1 << 16));
        if (!out) {
            EXPECT_EQ(out.error().kind(), io::ErrorKind::InvalidData) << out.error().render();
        }
    }
}

TEST(Ppmd, PropertiesAreChecked) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool ok;
        unsigned order;
        std::uint32_t mem;
    };
    const Case cases[] = {
        {{6, 0x00, 0x00, 0x00, 0x01}, true, 6, 16u << 20},
        {{2, 0x00, 0x08, 0x00, 0x00}, true, 2, 2048},                   // smallest order and memory
        {{64, 0xDB, 0xFF, 0xFF, 0xFF}, true, 64, 0xFFFFFFFFu - 36},     // largest
        {{1, 0x00, 0x00, 0x00, 0x01}, false, 0, 0},                     // order too small
        {{65, 0x00, 0x00, 0x00, 0x01}, false, 0, 0},                    // order too large
        {{6, 0xFF, 0x07, 0x00, 0x00}, false, 0, 0},                     // too little memory for the first context
        {{6, 0xDC, 0xFF, 0xFF, 0xFF}, false, 0, 0},                     // beyond 32-bit references
        {{6, 0x00, 0x00, 0x00}, false, 0, 0},                           // short
        {{}, false, 0, 0},
    };
    for (const auto& c : cases) {
        auto p = sevenz::parse_ppmd_props(c.bytes);
        ASSERT_EQ(p.has_value(), c.ok) << testing::PrintToString(c.bytes);
        if (p) {
            EXPECT_EQ(p->order, c.order);
            EXPECT_EQ(p->mem_size, c.mem);
        }
    }
}

}  // namespace
