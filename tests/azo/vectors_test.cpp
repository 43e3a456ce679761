// The checked-in vectors of the test-side encoder: each stream must decode to
// its input with that input's CRC-32, and each malformed one must fail with
// its message. They pin both sides: a change to either shows here.
#include "azo_support.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace azotest;
namespace fs = std::filesystem;

const fs::path kVectors = fs::path(AZO_TEST_DIR) / "vectors";

std::vector<fs::path> streams_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".azo") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AzoVectors, DecodeToTheirInputs) {
    const auto streams = streams_in(kVectors);
    ASSERT_GE(streams.size(), 12u);
    for (const auto& path : streams) {
        SCOPED_TRACE(path.filename().string());
        const Bytes expected = bytes(testsupport::read_file(fs::path(path).replace_extension(".bin")));
        const auto d = decode(bytes(testsupport::read_file(path)));
        ASSERT_TRUE(d.result) << d.result.error().display();
        EXPECT_TRUE(d.written == expected);
        EXPECT_EQ(*d.result, crc32_of(expected));
    }
}

TEST(AzoVectors, MalformedOnesFailWithTheirMessage) {
    const auto streams = streams_in(kVectors / "invalid");
    ASSERT_GE(streams.size(), 2u);
    for (const auto& path : streams) {
        SCOPED_TRACE(path.filename().string());
        std::string message = testsupport::read_file(fs::path(path).replace_extension(".txt"));
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        const auto d = decode(bytes(testsupport::read_file(path)));
        ASSERT_FALSE(d.result);
        EXPECT_EQ(d.result.error().display(), "AZO error: " + message);
    }
}

}  // namespace
