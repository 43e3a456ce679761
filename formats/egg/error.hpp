// EggError, the one error type of the EGG reader. The engine picks its exit
// status by searching the diagnostic rendering for words, so variant names,
// payload forms and display texts are fixed and built with io::render.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "io/io.hpp"
#include "io/reader_error.hpp"
#include "io/try.hpp"

namespace egg {

enum class EggErrorKind : std::uint8_t {
    NotEggFile,
    CorruptedFile,
    CantOpenFile,
    CantOpenDestFile,
    InvalidFileCrc,
    UnknownCompressionMethod,
    UnsupportedEncryption,
    PasswordNotSet,
    InvalidPassword,
    AuthenticationFailed,
    PathTraversal,
    Bzip2Failed,
    InflateFailed,
    LzmaFailed,
    AzoFailed,
    FileNotFound,
    Io,
};

class EggError : public io::ReaderErrorBase<EggErrorKind> {
public:
    // In this order; the names appear verbatim in render().
    using Kind = EggErrorKind;

    static EggError not_egg_file() { return EggError(Kind::NotEggFile); }
    static EggError corrupted_file() { return EggError(Kind::CorruptedFile); }
    static EggError cant_open_file(io::Error e) { return EggError(Kind::CantOpenFile, {.io = std::move(e)}); }
    static EggError cant_open_dest_file(io::Error e) { return EggError(Kind::CantOpenDestFile, {.io = std::move(e)}); }
    static EggError invalid_file_crc(std::uint32_t expected, std::uint32_t got) {
        return EggError(Kind::InvalidFileCrc, {.first = expected, .second = got});
    }
    static EggError unknown_compression_method(std::uint8_t m) { return EggError(Kind::UnknownCompressionMethod, {.first = m}); }
    static EggError unsupported_encryption(std::uint8_t m) { return EggError(Kind::UnsupportedEncryption, {.first = m}); }
    static EggError password_not_set() { return EggError(Kind::PasswordNotSet); }
    static EggError invalid_password() { return EggError(Kind::InvalidPassword); }
    static EggError authentication_failed() { return EggError(Kind::AuthenticationFailed); }
    static EggError path_traversal(std::string t) { return EggError(Kind::PathTraversal, {.text = std::move(t)}); }
    static EggError bzip2_failed(std::string t) { return EggError(Kind::Bzip2Failed, {.text = std::move(t)}); }
    static EggError inflate_failed(std::string t) { return EggError(Kind::InflateFailed, {.text = std::move(t)}); }
    static EggError lzma_failed(std::string t) { return EggError(Kind::LzmaFailed, {.text = std::move(t)}); }
    static EggError azo_failed(std::string t) { return EggError(Kind::AzoFailed, {.text = std::move(t)}); }
    static EggError file_not_found(std::string t) { return EggError(Kind::FileNotFound, {.text = std::move(t)}); }
    static EggError from_io(io::Error e) { return EggError(Kind::Io, {.io = std::move(e)}); }

    // The variant's name as it appears in the rendering.
    std::string_view name() const;
    // The fixed text shown to people, e.g. "CRC mismatch: expected 00001234, got 00000000".
    std::string display() const;
    // The diagnostic form the engine searches, e.g. InvalidFileCrc { expected: 4660, got: 0 }.
    std::string render() const;

private:
    using ReaderErrorBase::ReaderErrorBase;
};

std::string_view kind_name(EggError::Kind kind);

template <typename T>
using Result = std::expected<T, EggError>;

inline std::unexpected<EggError> fail(EggError e) { return std::unexpected<EggError>(std::move(e)); }

static_assert(io::ReaderError<EggError>);

}  // namespace egg
