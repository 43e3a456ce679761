// The ZIP failure value shared by the engine's reading glue and the AES ZIP
// writer, on formats/io's shape of reader errors. Its variant names are read
// by the engine's word search on the rendering, so they are fixed; the
// reason texts are ours. The namespace is zipfmt because libzip already
// takes the name zip.
#pragma once

#include "io/io.hpp"
#include "io/reader_error.hpp"
#include "io/try.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace zipfmt {

enum class ZipErrorKind {
    InvalidPassword,
    UnsupportedArchive,
    InvalidArchive,
    CompressionMethodNotSupported,
    FileNotFound,
    Io,
};

class ZipError : public io::ReaderErrorBase<ZipErrorKind> {
public:
    using Kind = ZipErrorKind;

    static ZipError invalid_password() { return ZipError(Kind::InvalidPassword); }
    static ZipError unsupported_archive(std::string reason) { return ZipError(Kind::UnsupportedArchive, {.text = std::move(reason)}); }
    static ZipError invalid_archive(std::string reason) { return ZipError(Kind::InvalidArchive, {.text = std::move(reason)}); }
    static ZipError compression_method_not_supported(std::uint16_t method) {
        return ZipError(Kind::CompressionMethodNotSupported, {.first = method});
    }
    static ZipError file_not_found() { return ZipError(Kind::FileNotFound); }
    static ZipError from_io(io::Error error) { return ZipError(Kind::Io, {.io = std::move(error)}); }

    const std::string& reason() const { return text(); }
    std::uint16_t method() const { return static_cast<std::uint16_t>(first()); }

    std::string_view name() const;
    std::string display() const;
    std::string render() const;

private:
    using ReaderErrorBase::ReaderErrorBase;
};

template <typename T>
using Result = std::expected<T, ZipError>;

inline std::unexpected<ZipError> fail(ZipError e) { return std::unexpected<ZipError>(std::move(e)); }

static_assert(io::ReaderError<ZipError>);

}  // namespace zipfmt
