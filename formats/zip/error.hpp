// The ZIP failure value shared by the engine's reading glue and the AES ZIP
// writer. Its variant names are read by the engine's word search on the
// rendering, so they are fixed; the reason texts are ours. The namespace is
// zipfmt because libzip already takes the name zip.
#pragma once

#include "io/io.hpp"
#include "io/try.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace zipfmt {

class ZipError {
public:
    enum class Kind {
        InvalidPassword,
        UnsupportedArchive,
        InvalidArchive,
        CompressionMethodNotSupported,
        FileNotFound,
        Io,
    };

    static ZipError invalid_password() { return ZipError(Kind::InvalidPassword); }
    static ZipError unsupported_archive(std::string reason);
    static ZipError invalid_archive(std::string reason);
    static ZipError compression_method_not_supported(std::uint16_t method);
    static ZipError file_not_found() { return ZipError(Kind::FileNotFound); }
    static ZipError from_io(io::Error error);

    Kind kind() const { return kind_; }
    const std::string& reason() const { return reason_; }
    std::uint16_t method() const { return method_; }
    // Only for Kind::Io.
    const io::Error& io_error() const { return *io_; }

    std::string_view name() const;
    std::string display() const;
    std::string render() const;

    bool operator==(const ZipError&) const = default;

private:
    explicit ZipError(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string reason_;
    std::uint16_t method_ = 0;
    std::optional<io::Error> io_;
};

template <typename T>
using Result = std::expected<T, ZipError>;

inline std::unexpected<ZipError> fail(ZipError e) { return std::unexpected<ZipError>(std::move(e)); }

static_assert(io::ReaderError<ZipError>);

}  // namespace zipfmt
