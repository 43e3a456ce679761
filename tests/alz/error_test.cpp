// AlzError's display texts and renderings: the engine chooses its exit
// status from the rendering, so both are fixed.
#include "alz/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

using alz::AlzError;

// Builds errors through AlzError's factory functions and compares two texts for each: display, a
// sentence for people, and render, a structured form naming the variant and its values. Variants
// that wrap an io::Error carry its text inside their own, so a change in io::Error's wording shows
// up here too. A new variant needs a row of its own, since nothing here notices one that is left
// out.
TEST(AlzError, DisplayAndRenderingOfEveryVariant) {
    const io::Error not_found = io::Error::custom(io::ErrorKind::NotFound, "can't open: /a.alz");
    struct Case {
        AlzError error;
        const char* display;
        const char* render;
    };
    // The two texts format the same value differently: the CRC 0x12345678 is hexadecimal in
    // display and 305419896 in render, and width 0x30 becomes 48. Render also quotes and escapes
    // strings, as the path with a quote in it shows. An error made by from_io has no prefix in
    // display, but is still wrapped in Io(...) by render.
    const Case cases[] = {
        {AlzError::not_alz_file(), "not an ALZ file", "NotAlzFile"},
        {AlzError::corrupted_file(), "corrupted file", "CorruptedFile"},
        {AlzError::cant_open_file(not_found), "can't open archive file: can't open: /a.alz",
         "CantOpenFile(Custom { kind: NotFound, error: \"can't open: /a.alz\" })"},
        {AlzError::cant_open_dest_file(io::Error::os(ENOSPC)),
         "can't open dest file: No space left on device",
         "CantOpenDestFile(Os { code: 28, kind: StorageFull, message: \"No space left on device\" })"},
        {AlzError::invalid_filename_length(), "invalid filename length", "InvalidFilenameLength"},
        {AlzError::inflate_failed("invalid block type"), "inflate failed: invalid block type",
         "InflateFailed(\"invalid block type\")"},
        {AlzError::bzip2_failed("block boundary not found"),
         "bzip2 decompress failed: block boundary not found",
         "Bzip2Failed(\"block boundary not found\")"},
        {AlzError::invalid_file_crc(0x12345678, 0), "invalid file CRC: expected 12345678, got 00000000",
         "InvalidFileCrc { expected: 305419896, got: 0 }"},
        {AlzError::invalid_size_field_width(0x30), "invalid size field width: 0x30",
         "InvalidSizeFieldWidth(48)"},
        {AlzError::unknown_compression_method(5), "unknown compression method: 5",
         "UnknownCompressionMethod(5)"},
        {AlzError::uncompressed_size_exceeded(1000),
         "decompressed output exceeds declared size (1000 bytes)",
         "UncompressedSizeExceeded { limit: 1000 }"},
        {AlzError::too_many_entries(), "too many file entries for archive size", "TooManyEntries"},
        {AlzError::password_not_set(), "password was not set", "PasswordNotSet"},
        {AlzError::invalid_password(), "invalid password", "InvalidPassword"},
        {AlzError::path_traversal("../x\"y"), "path traversal blocked: ../x\"y",
         "PathTraversal(\"../x\\\"y\")"},
        {AlzError::from_io(io::Error::message(io::ErrorKind::UnexpectedEof, "failed to fill whole buffer")),
         "failed to fill whole buffer",
         "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.render(), c.render);
    }
}
