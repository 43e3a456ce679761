// The ALZ reader's one error type, on formats/io's shape of reader errors.
// Each variant has a fixed display text and a diagnostic rendering built
// with formats/io's helpers; the engine searches the rendering for words to
// choose its exit status, so the variant names and their payload forms are
// part of its interface.
#pragma once

#include "io/io.hpp"
#include "io/reader_error.hpp"
#include "io/try.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace alz {

enum class AlzErrorKind {
    NotAlzFile,
    CorruptedFile,
    CantOpenFile,
    CantOpenDestFile,
    InvalidFilenameLength,
    InflateFailed,
    Bzip2Failed,
    InvalidFileCrc,
    InvalidSizeFieldWidth,
    UnknownCompressionMethod,
    UncompressedSizeExceeded,
    TooManyEntries,
    PasswordNotSet,
    InvalidPassword,
    PathTraversal,
    Io,
};

class AlzError : public io::ReaderErrorBase<AlzErrorKind> {
public:
    using Kind = AlzErrorKind;

    static AlzError not_alz_file() { return AlzError(Kind::NotAlzFile); }
    static AlzError corrupted_file() { return AlzError(Kind::CorruptedFile); }
    static AlzError cant_open_file(io::Error e) { return AlzError(Kind::CantOpenFile, {.io = std::move(e)}); }
    static AlzError cant_open_dest_file(io::Error e) { return AlzError(Kind::CantOpenDestFile, {.io = std::move(e)}); }
    static AlzError invalid_filename_length() { return AlzError(Kind::InvalidFilenameLength); }
    static AlzError inflate_failed(std::string t) { return AlzError(Kind::InflateFailed, {.text = std::move(t)}); }
    static AlzError bzip2_failed(std::string t) { return AlzError(Kind::Bzip2Failed, {.text = std::move(t)}); }
    static AlzError invalid_file_crc(std::uint32_t expected, std::uint32_t got) {
        return AlzError(Kind::InvalidFileCrc, {.first = expected, .second = got});
    }
    static AlzError invalid_size_field_width(std::uint8_t width) {
        return AlzError(Kind::InvalidSizeFieldWidth, {.first = width});
    }
    static AlzError unknown_compression_method(std::uint8_t method) {
        return AlzError(Kind::UnknownCompressionMethod, {.first = method});
    }
    static AlzError uncompressed_size_exceeded(std::uint64_t limit) {
        return AlzError(Kind::UncompressedSizeExceeded, {.first = limit});
    }
    static AlzError too_many_entries() { return AlzError(Kind::TooManyEntries); }
    static AlzError password_not_set() { return AlzError(Kind::PasswordNotSet); }
    static AlzError invalid_password() { return AlzError(Kind::InvalidPassword); }
    static AlzError path_traversal(std::string name) { return AlzError(Kind::PathTraversal, {.text = std::move(name)}); }
    static AlzError from_io(io::Error e) { return AlzError(Kind::Io, {.io = std::move(e)}); }

    // The variant's name as it appears in the rendering.
    std::string_view name() const;
    std::string display() const;
    std::string render() const;

private:
    using ReaderErrorBase::ReaderErrorBase;
};

template <typename T>
using Result = std::expected<T, AlzError>;

inline std::unexpected<AlzError> fail(AlzError e) { return std::unexpected<AlzError>(std::move(e)); }

static_assert(io::ReaderError<AlzError>);

}  // namespace alz
