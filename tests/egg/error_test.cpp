// EggError's display texts and renderings, every variant: the engine
// chooses its exit status from the rendering, so both are fixed.
#include "egg/error.hpp"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

using egg::EggError;

// The two texts differ in more than wording: a CRC of 0x1234 is eight hex digits in display,
// 00001234, and decimal in render, 4660.
struct Case {
    EggError error;
    std::string display;
    std::string render;
};

TEST(EggError, DisplayAndRenderingOfEveryVariant) {
    // The way an io::Error is built shows in its rendering: custom gives Custom { kind, error },
    // message gives Error { kind, message }, and os gives Os { code, kind, message } with the
    // system's text for the errno value.
    const io::Error missing = io::Error::custom(io::ErrorKind::NotFound, "split volume with ID 0x0000abcd not found");
    // The path case holds a quote, a backslash and a tab. display gives them raw, while render
    // escapes them inside quotes, so a name cannot break up the rendering. The codes 13 and 28 are
    // the values of EACCES and ENOSPC on Linux.
    const Case cases[] = {
        {EggError::not_egg_file(), "not an EGG file", "NotEggFile"},
        {EggError::corrupted_file(), "corrupted file", "CorruptedFile"},
        {EggError::cant_open_file(missing), "can't open file: split volume with ID 0x0000abcd not found",
         R"(CantOpenFile(Custom { kind: NotFound, error: "split volume with ID 0x0000abcd not found" }))"},
        {EggError::cant_open_dest_file(io::Error::os(EACCES)), "can't open destination file: Permission denied",
         R"(CantOpenDestFile(Os { code: 13, kind: PermissionDenied, message: "Permission denied" }))"},
        {EggError::invalid_file_crc(0x1234, 0), "CRC mismatch: expected 00001234, got 00000000",
         "InvalidFileCrc { expected: 4660, got: 0 }"},
        {EggError::invalid_file_crc(0xDEADBEEF, 0x12345678), "CRC mismatch: expected deadbeef, got 12345678",
         "InvalidFileCrc { expected: 3735928559, got: 305419896 }"},
        {EggError::unknown_compression_method(7), "unknown compression method: 7", "UnknownCompressionMethod(7)"},
        {EggError::unsupported_encryption(3), "unsupported encryption method: 3", "UnsupportedEncryption(3)"},
        {EggError::password_not_set(), "password not set", "PasswordNotSet"},
        {EggError::invalid_password(), "invalid password", "InvalidPassword"},
        {EggError::authentication_failed(), "authentication failed (HMAC mismatch)", "AuthenticationFailed"},
        {EggError::path_traversal("../x\"\\\t"), "path traversal: ../x\"\\\t", R"(PathTraversal("../x\"\\\t"))"},
        {EggError::bzip2_failed("bad"), "bzip2 failed: bad", R"(Bzip2Failed("bad"))"},
        {EggError::inflate_failed("invalid block type"), "inflate failed: invalid block type",
         R"(InflateFailed("invalid block type"))"},
        {EggError::lzma_failed("truncated LZMA block"), "LZMA failed: truncated LZMA block",
         R"(LzmaFailed("truncated LZMA block"))"},
        {EggError::azo_failed("AZO error: x"), "AZO failed: AZO error: x", R"(AzoFailed("AZO error: x"))"},
        {EggError::file_not_found("99"), "file not found in archive: 99", R"(FileNotFound("99"))"},
        {EggError::from_io(io::Error::message(io::ErrorKind::UnexpectedEof, "failed to fill whole buffer")),
         "I/O error: failed to fill whole buffer",
         R"(Io(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" }))"},
        {EggError::from_io(io::Error::os(ENOSPC)), "I/O error: No space left on device",
         R"(Io(Os { code: 28, kind: StorageFull, message: "No space left on device" }))"},
    };
    for (const auto& c : cases) {
        // Both texts are compared in full. The decoder and extraction tests match some renderings
        // only by their prefix, so this table is what pins down the rest of the wording.
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.render(), c.render);
    }
}

}  // namespace
