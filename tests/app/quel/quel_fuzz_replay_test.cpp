// The hub link's fuzz target, replayed over its seeds in the normal build, so
// the target keeps compiling and its seeds keep passing without libFuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(QuelFuzzSeeds, EverySeedRunsClean) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QUEL_SEEDS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
}
