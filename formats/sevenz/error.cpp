// Display texts and renderings of the 7z reader's errors. Renderings go
// through formats/io's helpers so they read like every other reader's:
// `Name`, `Name(payload, ...)` or `Name { field: value }`.
#include "sevenz/error.hpp"

#include <utility>

namespace sevenz {

using io::render::fields;
using io::render::quoted;
using io::render::tuple;

Error Error::maybe_bad_password(io::Error e) {
    Error out(Kind::MaybeBadPassword);
    out.io_ = std::move(e);
    return out;
}

Error Error::unsupported_version(unsigned major, unsigned minor) {
    Error out(Kind::UnsupportedVersion);
    out.major_ = major;
    out.minor_ = minor;
    return out;
}

Error Error::unsupported_compression_method(std::string name) {
    Error out(Kind::UnsupportedCompressionMethod);
    out.text_ = std::move(name);
    return out;
}

Error Error::unsupported(std::string text) {
    Error out(Kind::Unsupported);
    out.text_ = std::move(text);
    return out;
}

Error Error::io(io::Error e, std::string context) {
    Error out(Kind::Io);
    out.io_ = std::move(e);
    out.text_ = std::move(context);
    return out;
}

Error Error::bad_header(std::string text) {
    Error out(Kind::BadHeader);
    out.text_ = std::move(text);
    return out;
}

std::string Error::display() const {
    switch (kind_) {
    case Kind::PasswordRequired: return "a password is required";
    case Kind::MaybeBadPassword: return "the data cannot be decoded; the password may be wrong";
    case Kind::UnsupportedVersion:
        return "7z format version " + std::to_string(major_) + "." + std::to_string(minor_) +
               " is not supported";
    case Kind::UnsupportedCompressionMethod: return "compression method " + text_ + " is not supported";
    case Kind::Unsupported: return text_ + " is not supported";
    case Kind::ExternalUnsupported: return "header data stored outside the header is not supported";
    case Kind::Io: return text_.empty() ? io_->display() : text_ + ": " + io_->display();
    case Kind::BadSignature: return "not a 7z archive";
    case Kind::StartHeaderCrcMismatch: return "the start header is damaged";
    case Kind::NextHeaderCrcMismatch: return "the archive header is damaged";
    case Kind::ChecksumVerificationFailed: return "CRC mismatch";
    case Kind::UnexpectedEnd: return "the archive ends too early";
    case Kind::BadHeader: return "damaged header: " + text_;
    }
    return "7z error";
}

std::string_view Error::name() const {
    switch (kind_) {
    case Kind::PasswordRequired: return "PasswordRequired";
    case Kind::MaybeBadPassword: return "MaybeBadPassword";
    case Kind::UnsupportedVersion: return "UnsupportedVersion";
    case Kind::UnsupportedCompressionMethod: return "UnsupportedCompressionMethod";
    case Kind::Unsupported: return "Unsupported";
    case Kind::ExternalUnsupported: return "ExternalUnsupported";
    case Kind::Io: return "Io";
    case Kind::BadSignature: return "BadSignature";
    case Kind::StartHeaderCrcMismatch: return "StartHeaderCrcMismatch";
    case Kind::NextHeaderCrcMismatch: return "NextHeaderCrcMismatch";
    case Kind::ChecksumVerificationFailed: return "ChecksumVerificationFailed";
    case Kind::UnexpectedEnd: return "UnexpectedEnd";
    case Kind::BadHeader: return "BadHeader";
    }
    return "Unknown";
}

std::string Error::render() const {
    switch (kind_) {
    case Kind::MaybeBadPassword: return tuple(name(), {io_->render()});
    case Kind::UnsupportedVersion:
        return fields(name(), {{"major", std::to_string(major_)}, {"minor", std::to_string(minor_)}});
    case Kind::UnsupportedCompressionMethod:
    case Kind::Unsupported:
    case Kind::BadHeader: return tuple(name(), {quoted(text_)});
    case Kind::Io: return tuple(name(), {io_->render(), quoted(text_)});
    default: return std::string(name());
    }
}

}  // namespace sevenz
