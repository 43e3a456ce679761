// QuickAction::decide over real files, folders and links in a temporary
// folder: every item must be a supported archive to unpack, all archive-like
// to be refused, and anything else makes the set a pack.
#include "PocletCore/QuickAction.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using testsupport::TempDir;

struct DecideCase {
    std::vector<std::string> items;  // names in the fixture folder; "url:" prefix gives a file URL
    QuickAction expected;
};

std::string show(const std::vector<std::string>& items) {
    std::string s;
    for (const auto& i : items) s += "[" + i + "]";
    return s;
}

TEST(QuickAction, Decide) {
    TempDir dir;
    for (const char* f : {"a.zip", "b.RAR", "c.egg", "d.alz", "e.7z", "notes.txt", "README", "a.tgz", "b.tar.gz",
                          "x.ZIPX", "\uD55C\uAE00.zip", ".zip"})
        testsupport::write_file(dir / f, "x");
    testsupport::make_dirs(dir / "x.zip");
    testsupport::make_dirs(dir / "folder");
    // A link named like an archive counts as that archive, even to a folder.
    ASSERT_EQ(symlink((dir / "folder").c_str(), (dir / "link.zip").c_str()), 0);

    const DecideCase table[] = {
        {{}, QuickAction::empty()},
        {{"a.zip", "https://example.com/a.zip"}, QuickAction::empty()},
        {{"a.zip"}, QuickAction::unpack()},
        {{"a.zip", "b.RAR", "c.egg", "d.alz", "e.7z"}, QuickAction::unpack()},
        {{"url:a.zip", "url:%ED%95%9C%EA%B8%80.zip"}, QuickAction::unpack()},
        {{"link.zip"}, QuickAction::unpack()},
        {{"missing.rar"}, QuickAction::unpack()},
        {{"a.zip", "b.tar.gz"}, QuickAction::unsupported("GZ")},
        {{"a.tgz"}, QuickAction::unsupported("TGZ")},
        {{"x.ZIPX", "a.tgz"}, QuickAction::unsupported("ZIPX")},
        {{"a.zip", "notes.txt"}, QuickAction::pack()},
        {{"a.zip", "folder"}, QuickAction::pack()},
        {{"x.zip"}, QuickAction::pack()},
        {{"url:x.zip/"}, QuickAction::pack()},
        {{"a.zip/"}, QuickAction::pack()},
        {{"README"}, QuickAction::pack()},
        {{".zip"}, QuickAction::pack()},
        {{"a.tgz", "notes.txt"}, QuickAction::pack()},
    };
    for (const auto& c : table) {
        std::vector<std::string> urls;
        for (const auto& item : c.items) {
            if (item.find("://") != std::string::npos) urls.push_back(item);
            else if (item.starts_with("url:")) urls.push_back("file://" + dir.path() + "/" + item.substr(4));
            else urls.push_back(dir / item);
        }
        EXPECT_EQ(QuickAction::decide(urls), c.expected) << show(c.items);
    }
}

TEST(QuickAction, FormatsAreTheFiveExtractedKinds) {
    EXPECT_EQ(QuickAction::formats(), (std::set<std::string>{"zip", "egg", "alz", "rar", "7z"}));
}

TEST(QuickAction, EqualityComparesThePayload) {
    EXPECT_EQ(QuickAction::unsupported("GZ"), QuickAction::unsupported("GZ"));
    EXPECT_NE(QuickAction::unsupported("GZ"), QuickAction::unsupported("XZ"));
    EXPECT_NE(QuickAction::pack(), QuickAction::unpack());
}

}  // namespace
