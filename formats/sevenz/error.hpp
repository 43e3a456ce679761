// The 7z reader's one error type, on formats/io's shape of reader errors: a
// kind with the payload that kind needs, a fixed display text and a
// diagnostic rendering. The engine searches the
// rendering for words to choose its exit status, so the variant names are
// fixed and the reason texts carry none of those words unless they mean them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "io/io.hpp"
#include "io/reader_error.hpp"
#include "io/try.hpp"

namespace sevenz {

enum class ErrorKind {
    PasswordRequired,              // an AES coder and no password
    MaybeBadPassword,              // decoding through AES failed (io)
    UnsupportedVersion,            // major, minor
    UnsupportedCompressionMethod,  // text: the coder's name
    Unsupported,                   // text: the feature
    ExternalUnsupported,           // header data kept outside the header
    Io,                            // io, text: context
    BadSignature,
    StartHeaderCrcMismatch,
    NextHeaderCrcMismatch,
    ChecksumVerificationFailed,
    UnexpectedEnd,                 // a header points beyond the end of the file
    BadHeader,                     // text: what is malformed
};

class Error : public io::ReaderErrorBase<ErrorKind> {
public:
    using Kind = ErrorKind;

    static Error password_required() { return Error(Kind::PasswordRequired); }
    static Error maybe_bad_password(io::Error e) { return Error(Kind::MaybeBadPassword, {.io = std::move(e)}); }
    static Error unsupported_version(unsigned major, unsigned minor) {
        return Error(Kind::UnsupportedVersion, {.first = major, .second = minor});
    }
    static Error unsupported_compression_method(std::string name) {
        return Error(Kind::UnsupportedCompressionMethod, {.text = std::move(name)});
    }
    static Error unsupported(std::string text) { return Error(Kind::Unsupported, {.text = std::move(text)}); }
    static Error external_unsupported() { return Error(Kind::ExternalUnsupported); }
    static Error io(io::Error e, std::string context) {
        return Error(Kind::Io, {.io = std::move(e), .text = std::move(context)});
    }
    static Error from_io(io::Error e) { return io(std::move(e), ""); }
    static Error bad_signature() { return Error(Kind::BadSignature); }
    static Error start_header_crc_mismatch() { return Error(Kind::StartHeaderCrcMismatch); }
    static Error next_header_crc_mismatch() { return Error(Kind::NextHeaderCrcMismatch); }
    static Error checksum_verification_failed() { return Error(Kind::ChecksumVerificationFailed); }
    static Error unexpected_end() { return Error(Kind::UnexpectedEnd); }
    static Error bad_header(std::string text) { return Error(Kind::BadHeader, {.text = std::move(text)}); }

    std::string_view name() const;
    std::string display() const;
    std::string render() const;

private:
    using ReaderErrorBase::ReaderErrorBase;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

static_assert(io::ReaderError<Error>);

}  // namespace sevenz
