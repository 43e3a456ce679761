// The 7z reader's one error type: a kind with the payload that kind needs,
// a fixed display text and a diagnostic rendering. The engine searches the
// rendering for words to choose its exit status, so the variant names are
// fixed and the reason texts carry none of those words unless they mean them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "io/io.hpp"
#include "io/try.hpp"

namespace sevenz {

class Error {
public:
    enum class Kind {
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

    static Error password_required() { return Error(Kind::PasswordRequired); }
    static Error maybe_bad_password(io::Error e);
    static Error unsupported_version(unsigned major, unsigned minor);
    static Error unsupported_compression_method(std::string name);
    static Error unsupported(std::string text);
    static Error external_unsupported() { return Error(Kind::ExternalUnsupported); }
    static Error io(io::Error e, std::string context);
    static Error from_io(io::Error e) { return io(std::move(e), ""); }
    static Error bad_signature() { return Error(Kind::BadSignature); }
    static Error start_header_crc_mismatch() { return Error(Kind::StartHeaderCrcMismatch); }
    static Error next_header_crc_mismatch() { return Error(Kind::NextHeaderCrcMismatch); }
    static Error checksum_verification_failed() { return Error(Kind::ChecksumVerificationFailed); }
    static Error unexpected_end() { return Error(Kind::UnexpectedEnd); }
    static Error bad_header(std::string text);

    Kind kind() const { return kind_; }
    // The I/O error of MaybeBadPassword and Io.
    const std::optional<io::Error>& io_error() const { return io_; }
    // The name, feature, context or reason text, where the kind has one.
    const std::string& text() const { return text_; }

    std::string_view name() const;
    std::string display() const;
    std::string render() const;

    bool operator==(const Error&) const = default;

private:
    explicit Error(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::optional<io::Error> io_;
    std::string text_;
    unsigned major_ = 0;
    unsigned minor_ = 0;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

static_assert(io::ReaderError<Error>);

}  // namespace sevenz
