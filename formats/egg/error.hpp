// EggError, the one error type of the EGG reader. The engine picks its exit
// status by searching the diagnostic rendering for words, so variant names,
// payload forms and display texts are fixed and built with io::render.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "io/io.hpp"
#include "io/try.hpp"

namespace egg {

struct EggError {
    // In this order; the names appear verbatim in render().
    enum class Kind : std::uint8_t {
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

    Kind kind = Kind::CorruptedFile;
    std::optional<io::Error> io;   // CantOpenFile, CantOpenDestFile, Io
    std::uint32_t expected = 0;    // InvalidFileCrc
    std::uint32_t got = 0;         // InvalidFileCrc
    std::uint8_t method = 0;       // UnknownCompressionMethod, UnsupportedEncryption
    std::string text;              // PathTraversal to FileNotFound

    static EggError not_egg_file() { return of(Kind::NotEggFile); }
    static EggError corrupted_file() { return of(Kind::CorruptedFile); }
    static EggError cant_open_file(io::Error e) { return with_io(Kind::CantOpenFile, std::move(e)); }
    static EggError cant_open_dest_file(io::Error e) { return with_io(Kind::CantOpenDestFile, std::move(e)); }
    static EggError invalid_file_crc(std::uint32_t expected, std::uint32_t got);
    static EggError unknown_compression_method(std::uint8_t m) { return with_method(Kind::UnknownCompressionMethod, m); }
    static EggError unsupported_encryption(std::uint8_t m) { return with_method(Kind::UnsupportedEncryption, m); }
    static EggError password_not_set() { return of(Kind::PasswordNotSet); }
    static EggError invalid_password() { return of(Kind::InvalidPassword); }
    static EggError authentication_failed() { return of(Kind::AuthenticationFailed); }
    static EggError path_traversal(std::string t) { return with_text(Kind::PathTraversal, std::move(t)); }
    static EggError bzip2_failed(std::string t) { return with_text(Kind::Bzip2Failed, std::move(t)); }
    static EggError inflate_failed(std::string t) { return with_text(Kind::InflateFailed, std::move(t)); }
    static EggError lzma_failed(std::string t) { return with_text(Kind::LzmaFailed, std::move(t)); }
    static EggError azo_failed(std::string t) { return with_text(Kind::AzoFailed, std::move(t)); }
    static EggError file_not_found(std::string t) { return with_text(Kind::FileNotFound, std::move(t)); }
    static EggError from_io(io::Error e) { return with_io(Kind::Io, std::move(e)); }

    // The variant's name as it appears in the rendering.
    std::string_view name() const;
    // The fixed text shown to people, e.g. "CRC mismatch: expected 00001234, got 00000000".
    std::string display() const;
    // The diagnostic form the engine searches, e.g. InvalidFileCrc { expected: 4660, got: 0 }.
    std::string render() const;

    bool operator==(const EggError&) const = default;

private:
    static EggError of(Kind k) {
        EggError r;
        r.kind = k;
        return r;
    }
    static EggError with_io(Kind k, io::Error e) {
        EggError r = of(k);
        r.io = std::move(e);
        return r;
    }
    static EggError with_method(Kind k, std::uint8_t m) {
        EggError r = of(k);
        r.method = m;
        return r;
    }
    static EggError with_text(Kind k, std::string t) {
        EggError r = of(k);
        r.text = std::move(t);
        return r;
    }
};

std::string_view kind_name(EggError::Kind kind);

template <typename T>
using Result = std::expected<T, EggError>;

inline std::unexpected<EggError> fail(EggError e) { return std::unexpected<EggError>(std::move(e)); }

static_assert(io::ReaderError<EggError>);

}  // namespace egg
