// The small platform layer: code page 949 conversion that stops instead of
// substituting, extended attributes in the user namespace, and the
// no-replace rename with its reserved-name fallback.
#include "PocletCore/platform/codepage.hpp"
#include "PocletCore/platform/rename.hpp"
#include "PocletCore/platform/xattr.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;
using testsupport::exists;
using testsupport::read_file;
using testsupport::write_file;

TEST(CodePage949, ConvertsOrStops) {
    const std::pair<std::string, std::optional<std::string>> table[] = {
        {"\x81\x41", "\uAC02"},
        {"\xB0\xA1\xB3\xAA", "\uAC00\uB098"},
        {"abc", "abc"},
        {"", ""},
        {"\x41\xB0", std::nullopt},       // ends inside a character
        {"\xB0\x20", std::nullopt},       // no trail byte
        {"\xC9", std::nullopt},
    };
    for (const auto& [bytes, text] : table) EXPECT_EQ(platform::decodeCodePage949(bytes), text);
}

TEST(ExtendedAttributes, NamesGoToTheUserNamespace) {
    EXPECT_EQ(platform::attributeName("com.apple.quarantine"), "user.com.apple.quarantine");
    EXPECT_EQ(platform::attributeName("user.x"), "user.x");
    EXPECT_EQ(platform::attributeName("trusted.x"), "trusted.x");
}

TEST(ExtendedAttributes, SetAndGet) {
    TempDir dir;
    write_file(dir / "f", "");
    const std::vector<std::uint8_t> value{'0', '0', '8', '1', ';', 0, 0xFF};
    if (!platform::setAttribute(dir / "f", "com.apple.quarantine", value))
        GTEST_SKIP() << "this volume keeps no user attributes";
    EXPECT_EQ(platform::getAttribute(dir / "f", "com.apple.quarantine"), value);
    EXPECT_FALSE(platform::getAttribute(dir / "f", "other"));
    EXPECT_FALSE(platform::getAttribute(dir / "missing", "com.apple.quarantine"));
    // Links are not followed when setting: the target stays unmarked.
    write_file(dir / "target", "");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    platform::setAttribute(dir / "link", "com.apple.quarantine", value);
    EXPECT_FALSE(platform::getAttribute(dir / "target", "com.apple.quarantine"));
}

int noExclusive(const std::string&, const std::string&) { return ENOSYS; }

TEST(RenameNoReplace, NeverReplaces) {
    const platform::RenameCalls volumes[] = {{}, {noExclusive, platform::renamePlain}};
    for (const platform::RenameCalls& exclusive : volumes) {
        TempDir dir;
        write_file(dir / "a", "a");
        write_file(dir / "b", "b");
        EXPECT_EQ(platform::renameNoReplace(dir / "a", dir / "b", exclusive), EEXIST);
        EXPECT_EQ(read_file(dir / "b"), "b");
        EXPECT_EQ(platform::renameNoReplace(dir / "a", dir / "c", exclusive), 0);
        EXPECT_EQ(read_file(dir / "c"), "a");
        EXPECT_FALSE(exists(dir / "a"));

        // Folders, and an empty folder in the way.
        testsupport::make_dirs(dir / "tree/x");
        testsupport::make_dirs(dir / "empty");
        EXPECT_EQ(platform::renameNoReplace(dir / "tree", dir / "empty", exclusive), EEXIST);
        EXPECT_TRUE(exists(dir / "tree/x"));
        EXPECT_EQ(platform::renameNoReplace(dir / "tree", dir / "moved", exclusive), 0);
        EXPECT_TRUE(exists(dir / "moved/x"));

        // A failed move leaves no reservation behind.
        EXPECT_EQ(platform::renameNoReplace(dir / "gone", dir / "d", exclusive), ENOENT);
        EXPECT_FALSE(exists(dir / "d"));
        EXPECT_NE(platform::renameNoReplace(dir / "moved", dir / "moved/x/inside", exclusive), 0);
        EXPECT_FALSE(exists(dir / "moved/x/inside"));
    }
}

}  // namespace
