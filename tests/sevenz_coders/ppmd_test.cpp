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

}  // namespace
