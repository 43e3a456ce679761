// formats/io's error values and file opening: every error renders in one
// fixed form (the engine reads them), and a read open takes only a regular
// file and never waits on a FIFO or device.
#include "io/io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "support/support.hpp"

namespace {

// Checks the text forms of io::Error and the io::render helpers against literal strings, then
// provokes real failures through io::File. The rendering cases need no files; the file cases work
// in a temporary folder and compare the error they get with a rendering, a kind or a ready-made
// error value.
struct RenderCase {
    io::Error error;
    std::string rendering;
};

// The os() rows fix the Linux errno numbers and messages: ENOSPC must render as code 28. EACCES
// and EPERM share a kind but keep their own code and message.
TEST(IoError, RenderingsByForm) {
    const RenderCase cases[] = {
        {io::Error::os(ENOSPC), R"(Os { code: 28, kind: StorageFull, message: "No space left on device" })"},
        {io::Error::os(EACCES), R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })"},
        {io::Error::os(EPERM), R"(Os { code: 1, kind: PermissionDenied, message: "Operation not permitted" })"},
        {io::Error::os(ENOTEMPTY), R"(Os { code: 39, kind: DirectoryNotEmpty, message: "Directory not empty" })"},
        {io::Error::kind(io::ErrorKind::InvalidData), "Kind(InvalidData)"},
        {io::Error::message(io::ErrorKind::UnexpectedEof, "failed to fill whole buffer"),
         R"(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" })"},
        {io::Error::custom(io::ErrorKind::NotFound, "split volume with ID 0x0000abcd not found"),
         R"(Custom { kind: NotFound, error: "split volume with ID 0x0000abcd not found" })"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.render(), c.rendering);
}

TEST(IoError, DisplayIsTheMessageText) {
    EXPECT_EQ(io::Error::os(ENOENT).display(), "No such file or directory");
    // Unlike render(), display() adds no quotes and escapes nothing.
    EXPECT_EQ(io::Error::custom(io::ErrorKind::Other, "a \"b\"").display(), "a \"b\"");
    // A bare kind carries no message, so the text comes from the kind itself.
    EXPECT_EQ(io::Error::kind(io::ErrorKind::UnexpectedEof).display(), "unexpected end of file");
}

TEST(IoRender, VariantForms) {
    using namespace io::render;
    // With no arguments the parentheses go too.
    EXPECT_EQ(tuple("NotEggFile", {}), "NotEggFile");
    EXPECT_EQ(tuple("UnknownCompressionMethod", {"7"}), "UnknownCompressionMethod(7)");
    // Arguments are put in as given, so a caller quotes its own strings first.
    EXPECT_EQ(tuple("NulError", {"3", "[97, 0]"}), "NulError(3, [97, 0])");
    EXPECT_EQ(fields("InvalidFileCrc", {{"expected", "305419896"}, {"got", "0"}}),
              "InvalidFileCrc { expected: 305419896, got: 0 }");
    EXPECT_EQ(quoted("a\"b\\c\td\n\x01"), R"("a\"b\\c\td\n\u{1}")");
    // Text beyond ASCII stays readable, not escaped.
    EXPECT_EQ(quoted("한글"), "\"한글\"");
}

TEST(IoFile, ReadExactAtEndIsUnexpectedEof) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "f", "abc");
    auto f = io::File::open_read(dir / "f");
    ASSERT_TRUE(f);
    // One byte more than the three in the file, so the read meets the end with the buffer part
    // full.
    std::uint8_t buf[4];
    auto r = io::read_exact(*f, buf);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), R"(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" })");
    auto missing = io::File::open_read(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), io::ErrorKind::NotFound);
    // The kind is derived from errno, yet the number itself stays available.
    EXPECT_EQ(missing.error().raw_os_error(), ENOENT);
}

TEST(IoFile, OpenReadTakesOnlyARegularFileAndNeverWaits) {
    testsupport::TempDir dir;
    std::vector<std::pair<std::string, std::string>> cases = {{"folder", dir / "folder.zip"}};
    // Each path here ends in .zip, so a refusal rests on what the path is, not on its name.
    testsupport::make_dirs(dir / "folder.zip");
    for (const auto& special : testsupport::kSpecials) {
        cases.emplace_back(special.what, dir / (std::string(special.what) + ".zip"));
        testsupport::make_special(cases.back().second, special.kind);
    }
    for (const auto& [what, path] : cases) {
        // A FIFO has no writer here, so an open that waited would hang the test at this line.
        auto f = io::File::open_read(path);
        ASSERT_FALSE(f) << what;
        EXPECT_EQ(f.error(), io::not_regular_file()) << what;
    }
    // No path in it, so no word of a path can change an exit status.
    EXPECT_EQ(io::not_regular_file().render(), R"(Error { kind: InvalidInput, message: "not a regular file" })");
}

}  // namespace
