// The small pieces the rows are made of: the byte-count text, file URLs that
// a file manager resolves to the same file, the actions and sheets by name,
// and which paths a row offers as its results.
#include "model/ByteCount.hpp"
#include "model/Works.hpp"

#include <gtest/gtest.h>

namespace {

// Units step by 1000, and rounding is to whole bytes and KB, one decimal for MB and two from GB
// up. A half rounds up, so 1500 bytes read 2 KB.
TEST(ByteCount, DecimalUnitsWithTheirOwnPrecision) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // The edges matter most: 999500 is 999.5 KB, which would round to 1000 KB and so must move on
    // to 1 MB. 1005000000 must give 1.01 GB, though 1.005 held as a double lies just under the
    // half and would round down to 1. Negative counts read as zero.
    const Case cases[] = {
        {-5, "0바이트"},
        {0, "0바이트"},
        {1, "1바이트"},
        {999, "999바이트"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {12345, "12 KB"},
        {999499, "999 KB"},
        {999500, "1 MB"},          // rounds up into the next unit
        {1000000, "1 MB"},
        {1049999, "1 MB"},
        {1050000, "1.1 MB"},
        {1234567, "1.2 MB"},
        {999950000, "1 GB"},
        {1234567890, "1.23 GB"},
        {1205000000, "1.21 GB"},
        {1200000000, "1.2 GB"},    // trailing zeros go
        {1002000000, "1 GB"},
        {1005000000, "1.01 GB"},
        {1000000000000, "1 TB"},
        {4321000000000000, "4.32 PB"},
        {INT64_MAX, "9.22 EB"},
    };
    for (const Case& c : cases) EXPECT_EQ(ByteCount::file(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(WorksUrl, EncodesWhatAFileManagerWouldReadOtherwise) {
    struct Case {
        const char* path;
        const char* url;
    };
    // A bare # or ? would end the path, and a bare % would start an escape. A name that already
    // contains %25 must become %2525, or it would decode to a different file.
    const Case cases[] = {
        {"/tmp/a.zip", "file:///tmp/a.zip"},
        {"/tmp/a b.zip", "file:///tmp/a%20b.zip"},
        {"/tmp/#1.zip", "file:///tmp/%231.zip"},
        {"/tmp/100%.zip", "file:///tmp/100%25.zip"},
        {"/tmp/100%25.zip", "file:///tmp/100%2525.zip"},
        {"/tmp/a;b?c.zip", "file:///tmp/a%3Bb%3Fc.zip"},
        {"/tmp/한글.zip", "file:///tmp/%ED%95%9C%EA%B8%80.zip"},
        {"/tmp/(x)+[y]~z&'$!,=@:*.zip", "file:///tmp/(x)+%5By%5D~z&'$!,=@:*.zip"},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        const QUrl url = Works::url(path);
        EXPECT_EQ(url.toEncoded(), QByteArray(c.url)) << c.path;
        // The round trip shows that the encoding lost nothing: decoding gives back the exact path.
        EXPECT_EQ(url.toLocalFile(), path) << c.path;
        EXPECT_TRUE(url.isLocalFile()) << c.path;
    }
}

TEST(Action, ThreeCasesInOrderWithTheirTitles) {
    ASSERT_EQ(allActions.size(), 3u);
    EXPECT_EQ(allActions[0], Action::pack);
    EXPECT_EQ(allActions[1], Action::rename);
    EXPECT_EQ(allActions[2], Action::unpack);
    // Pins the numeric value as well as the order, so inserting or reordering cases fails here.
    EXPECT_EQ(int(Action::unpack), 2);
    EXPECT_EQ(title(Action::pack), QStringLiteral("윈도우용으로 압축"));
    EXPECT_EQ(title(Action::rename), QStringLiteral("한글 이름 고치기"));
    EXPECT_EQ(title(Action::unpack), QStringLiteral("압축 풀기"));
}

TEST(WorkSheet, TheIdDependsOnTheCaseAlone) {
    const QUrl a = QUrl::fromLocalFile("/tmp/a.zip"), b = QUrl::fromLocalFile("/tmp/b.zip");
    EXPECT_EQ(WorkSheet::preview(a).id(), QStringLiteral("preview"));
    // Different files, same id: the URL takes no part in it.
    EXPECT_EQ(WorkSheet::preview(a).id(), WorkSheet::preview(b).id());
    EXPECT_EQ(WorkSheet::preview(a).url(), a);
    EXPECT_EQ(WorkSheet::pack({a, b}).id(), QStringLiteral("pack"));
    EXPECT_EQ(WorkSheet::protectedPack({a}).id(), QStringLiteral("protectedPack"));
    // Only a preview is shown to carry a single URL; a pack sheet answers with an empty one, even
    // for one file.
    EXPECT_EQ(WorkSheet::pack({a}).url(), QUrl());
    // Same files, different case: equality must look at the case too.
    EXPECT_NE(WorkSheet::pack({a}), WorkSheet::protectedPack({a}));
}

TEST(Work, ResultsAreTheExtractedItemsElseThePath) {
    Work work;
    // With no path set the list is empty, not a list holding one empty string.
    EXPECT_EQ(work.results(), QStringList());
    work.path = QStringLiteral("/a.zip");
    EXPECT_EQ(work.results(), QStringList{"/a.zip"});
    work.extracted = QStringList{"/x", "/y"};
    // Extracted items replace the archive path instead of joining it.
    EXPECT_EQ(work.results(), (QStringList{"/x", "/y"}));
}

}  // namespace
