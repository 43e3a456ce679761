// The ALZ reader's one error type. Each variant has a fixed display text and
// a diagnostic rendering built with formats/io's helpers; the engine searches
// the rendering for words to choose its exit status, so the variant names
// and their payload forms are part of its interface.
#pragma once

#include "io/io.hpp"
#include "io/try.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace alz {

struct AlzError {
    enum class Kind {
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

    Kind kind;
    std::optional<io::Error> io;  // CantOpenFile, CantOpenDestFile, Io
    std::string text;             // InflateFailed, Bzip2Failed, PathTraversal
    std::uint32_t expected = 0;   // InvalidFileCrc
    std::uint32_t got = 0;        // InvalidFileCrc
    std::uint64_t value = 0;      // size field width, method, limit

    static AlzError not_alz_file() { return AlzError(Kind::NotAlzFile); }
    static AlzError corrupted_file() { return AlzError(Kind::CorruptedFile); }
    static AlzError cant_open_file(io::Error e) { return with_io(Kind::CantOpenFile, std::move(e)); }
    static AlzError cant_open_dest_file(io::Error e) {
        return with_io(Kind::CantOpenDestFile, std::move(e));
    }
    static AlzError invalid_filename_length() { return AlzError(Kind::InvalidFilenameLength); }
    static AlzError inflate_failed(std::string t) { return with_text(Kind::InflateFailed, std::move(t)); }
    static AlzError bzip2_failed(std::string t) { return with_text(Kind::Bzip2Failed, std::move(t)); }
    static AlzError invalid_file_crc(std::uint32_t expected, std::uint32_t got) {
        AlzError e(Kind::InvalidFileCrc);
        e.expected = expected;
        e.got = got;
        return e;
    }
    static AlzError invalid_size_field_width(std::uint8_t width) {
        return with_value(Kind::InvalidSizeFieldWidth, width);
    }
    static AlzError unknown_compression_method(std::uint8_t method) {
        return with_value(Kind::UnknownCompressionMethod, method);
    }
    static AlzError uncompressed_size_exceeded(std::uint64_t limit) {
        return with_value(Kind::UncompressedSizeExceeded, limit);
    }
    static AlzError too_many_entries() { return AlzError(Kind::TooManyEntries); }
    static AlzError password_not_set() { return AlzError(Kind::PasswordNotSet); }
    static AlzError invalid_password() { return AlzError(Kind::InvalidPassword); }
    static AlzError path_traversal(std::string name) {
        return with_text(Kind::PathTraversal, std::move(name));
    }
    static AlzError from_io(io::Error e) { return with_io(Kind::Io, std::move(e)); }

    // The variant's name as it appears in the rendering.
    std::string_view name() const;
    std::string display() const;
    std::string render() const;

    bool operator==(const AlzError&) const = default;

private:
    explicit AlzError(Kind k) : kind(k) {}
    static AlzError with_io(Kind k, io::Error e) {
        AlzError r(k);
        r.io = std::move(e);
        return r;
    }
    static AlzError with_text(Kind k, std::string t) {
        AlzError r(k);
        r.text = std::move(t);
        return r;
    }
    static AlzError with_value(Kind k, std::uint64_t v) {
        AlzError r(k);
        r.value = v;
        return r;
    }
};

template <typename T>
using Result = std::expected<T, AlzError>;

inline std::unexpected<AlzError> fail(AlzError e) { return std::unexpected<AlzError>(std::move(e)); }

static_assert(io::ReaderError<AlzError>);

}  // namespace alz
