#include "egg/error.hpp"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

using egg::EggError;

struct Case {
    EggError error;
    std::string display;
    std::string render;
};

TEST(EggError, DisplayAndRenderingOfEveryVariant) {
    const io::Error missing = io::Error::custom(io::ErrorKind::NotFound, "split volume with ID 0x0000abcd not found");
    const Case cases[] = {
        {EggError::NotEggFile(), "not an EGG file", "NotEggFile"},
        {EggError::CorruptedFile(), "corrupted file", "CorruptedFile"},
        {EggError::CantOpenFile(missing), "can't open file: split volume with ID 0x0000abcd not found",
         R"(CantOpenFile(Custom { kind: NotFound, error: "split volume with ID 0x0000abcd not found" }))"},
        {EggError::CantOpenDestFile(io::Error::os(EACCES)), "can't open destination file: Permission denied",
         R"(CantOpenDestFile(Os { code: 13, kind: PermissionDenied, message: "Permission denied" }))"},
        {EggError::InvalidFileCrc(0x1234, 0), "CRC mismatch: expected 00001234, got 00000000",
         "InvalidFileCrc { expected: 4660, got: 0 }"},
        {EggError::InvalidFileCrc(0xDEADBEEF, 0x12345678), "CRC mismatch: expected deadbeef, got 12345678",
         "InvalidFileCrc { expected: 3735928559, got: 305419896 }"},
        {EggError::UnknownCompressionMethod(7), "unknown compression method: 7", "UnknownCompressionMethod(7)"},
        {EggError::UnsupportedEncryption(3), "unsupported encryption method: 3", "UnsupportedEncryption(3)"},
        {EggError::PasswordNotSet(), "password not set", "PasswordNotSet"},
        {EggError::InvalidPassword(), "invalid password", "InvalidPassword"},
        {EggError::AuthenticationFailed(), "authentication failed (HMAC mismatch)", "AuthenticationFailed"},
        {EggError::PathTraversal("../x\"\\\t"), "path traversal: ../x\"\\\t", R"(PathTraversal("../x\"\\\t"))"},
        {EggError::Bzip2Failed("bad"), "bzip2 failed: bad", R"(Bzip2Failed("bad"))"},
        {EggError::InflateFailed("invalid block type"), "inflate failed: invalid block type",
         R"(InflateFailed("invalid block type"))"},
        {EggError::LzmaFailed("truncated LZMA block"), "LZMA failed: truncated LZMA block",
         R"(LzmaFailed("truncated LZMA block"))"},
        {EggError::AzoFailed("AZO error: x"), "AZO failed: AZO error: x", R"(AzoFailed("AZO error: x"))"},
        {EggError::FileNotFound("99"), "file not found in archive: 99", R"(FileNotFound("99"))"},
        {EggError::Io(io::Error::message(io::ErrorKind::UnexpectedEof, "failed to fill whole buffer")),
         "I/O error: failed to fill whole buffer",
         R"(Io(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" }))"},
        {EggError::Io(io::Error::os(ENOSPC)), "I/O error: No space left on device",
         R"(Io(Os { code: 28, kind: StorageFull, message: "No space left on device" }))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.render(), c.render);
    }
}

}  // namespace
