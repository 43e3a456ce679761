// The engine library without a process: the exit status each kind of
// failure's rendering chooses, and the exact-size copy every format's
// extraction goes through.
#include "failure.hpp"
#include "output.hpp"
#include "support/byte_streams.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(ExitCode, EveryKindOfFailureByItsRendering) {
    using engine::Failure;
    // `failure` takes any of the error types in the table, so one loop covers the engine's own
    // words, system errors and each format's errors.
    struct Case {
        const char* what;
        Failure failure;
        int status;
    };
    // A failure that matches no known word ends as 2, as "rar" and the CRC rows show. Words match
    // wherever they stand in the rendering: ENOTEMPTY gives 12 through its message, and the 7z
    // open failure gives 11 through its path, not through ENOENT. A change to an error's wording
    // can therefore change its status.
    const Case cases[] = {
        {"engine word password", engine::EngineWord{"password"}, 10},
        {"engine word volume", engine::EngineWord{"volume"}, 11},
        {"engine word empty", engine::EngineWord{"empty"}, 12},
        {"engine word unsupported", engine::EngineWord{"unsupported"}, 14},
        {"engine word rar", engine::EngineWord{"rar"}, 2},
        {"a full disk", io::Error::os(ENOSPC), 13},
        {"access denied", io::Error::os(EACCES), 15},
        {"not permitted", io::Error::os(EPERM), 2},
        {"a folder not empty (its message says empty)", io::Error::os(ENOTEMPTY), 12},
        {"data beyond the declared size", io::Error::kind(io::ErrorKind::InvalidData), 2},
        {"ZIP wrong password", zipfmt::ZipError::invalid_password(), 10},
        {"ZIP feature refused", zipfmt::ZipError::unsupported_archive("Multi-disk zip archives not supported"), 14},
        {"ZIP method unknown", zipfmt::ZipError::compression_method_not_supported(98), 14},
        {"ZIP damaged", zipfmt::ZipError::invalid_archive("Not a zip archive"), 2},
        {"7z password required", sevenz::Error::password_required(), 10},
        {"7z maybe a bad password", sevenz::Error::maybe_bad_password(io::Error::kind(io::ErrorKind::InvalidData)), 10},
        {"7z version", sevenz::Error::unsupported_version(1, 9), 14},
        {"7z coder", sevenz::Error::unsupported_compression_method("Deflate64"), 14},
        {"7z CRC", sevenz::Error::checksum_verification_failed(), 2},
        {"7z open failure below /Volumes", sevenz::Error::io(io::Error::os(ENOENT), "/Volumes/a.7z"), 11},
        {"ALZ password", alz::AlzError::password_not_set(), 10},
        {"ALZ method", alz::AlzError::unknown_compression_method(5), 14},
        {"ALZ CRC", alz::AlzError::invalid_file_crc(1, 2), 2},
        {"EGG authentication", egg::EggError::authentication_failed(), 10},
        {"EGG encryption method", egg::EggError::unsupported_encryption(3), 14},
        {"EGG volume missing",
         egg::EggError::cant_open_file(
             io::Error::custom(io::ErrorKind::NotFound, "split volume with ID 0x0000abcd not found")),
         11},
        {"a NUL in a path", engine::NulError{1, std::string("a\0b", 3)}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::exit_code_for(c.failure), c.status) << c.what;
    // The NUL's position, then the bytes in decimal: a is 97, b is 98. The explicit length 3 is
    // needed, since a string built from the literal alone would stop at the NUL.
    EXPECT_EQ(engine::render_failure(engine::NulError{1, std::string("a\0b", 3)}), "NulError(1, [97, 0, 98])");
}


TEST(CopyExact, TheDeclaredSizeExactly) {
    const std::string data(200000, 'd');
    struct Case {
        const char* what;
        std::uint64_t declared;
        // Passed to the writer to make it fail partway; nullopt means it accepts everything.
        std::optional<std::size_t> fail_after;
        // The exact error expected, or nullopt when the copy must succeed.
        std::optional<io::Error> error;
    };
    // With 200000 bytes in the source, declaring 199999 leaves a byte over and gives InvalidData,
    // while declaring 200001 runs dry and gives UnexpectedEof. The limit of 70000 lies inside the
    // data, so the write error comes mid-copy and must be passed on unchanged.
    const Case cases[] = {
        {"exact", data.size(), std::nullopt, std::nullopt},
        {"one byte more than declared", data.size() - 1, std::nullopt, io::Error::kind(io::ErrorKind::InvalidData)},
        {"one byte short of it", data.size() + 1, std::nullopt, io::Error::kind(io::ErrorKind::UnexpectedEof)},
        {"a full disk", data.size(), 70000, io::Error::os(ENOSPC)},
    };
    for (const Case& c : cases) {
        // Source and writer are made anew for each case, since a copy uses up the one and fills
        // the other.
        testsupport::StringSource source(data);
        testsupport::StringWriter out;
        out.fail_after = c.fail_after;
        auto r = engine::copy_exact(source, out, c.declared);
        EXPECT_EQ(r.has_value(), !c.error) << c.what;
        if (r) {
            // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 200000
            // bytes.
            EXPECT_TRUE(out.data == data) << c.what;
        } else if (c.error) {
            // Reached only when an error was expected, as reading an empty optional is undefined;
            // an unexpected failure has already been reported by the has_value check.
            EXPECT_EQ(r.error(), *c.error) << c.what;
        }
    }
}

}  // namespace
