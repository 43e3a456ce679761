// Display texts and renderings of the 7z reader's errors. Renderings go
// through formats/io's helpers so they read like every other reader's:
// `Name`, `Name(payload, ...)` or `Name { field: value }`.
#include "sevenz/error.hpp"

#include <utility>

namespace sevenz {

using io::render::fields;
using io::render::quoted;
using io::render::tuple;

// Turns an Error's kind and payload into text in three ways, each a switch over kind(). display()
// gives a sentence for people, name() gives the bare variant name, and render() builds the
// diagnostic form by joining name() to whatever payload the kind carries. The three switches are
// separate, so a new kind needs its own place in display() and name(), and in render() too if it
// has a payload.
std::string Error::display() const {
    switch (kind()) {
    case Kind::PasswordRequired: return "a password is required";
    case Kind::MaybeBadPassword: return "the data cannot be decoded; the password may be wrong";
    case Kind::UnsupportedVersion:
        return "7z format version " + std::to_string(first()) + "." + std::to_string(second()) +
               " is not supported";
    case Kind::UnsupportedCompressionMethod: return "compression method " + text() + " is not supported";
    case Kind::Unsupported: return text() + " is not supported";
    case Kind::ExternalUnsupported: return "header data stored outside the header is not supported";
    // The context is joined on only when there is one, so an error made by from_io() reads without
    // a leading colon.
    case Kind::Io: return text().empty() ? io_error().display() : text() + ": " + io_error().display();
    case Kind::BadSignature: return "not a 7z archive";
    case Kind::StartHeaderCrcMismatch: return "the start header is damaged";
    case Kind::NextHeaderCrcMismatch: return "the archive header is damaged";
    case Kind::ChecksumVerificationFailed: return "CRC mismatch";
    case Kind::UnexpectedEnd: return "the archive ends too early";
    case Kind::BadHeader: return "damaged header: " + text();
    }
    // Reached only when kind() holds a value outside the enumerators.
    return "7z error";
}

// The views point at string literals, so they stay valid after the Error is gone.
std::string_view Error::name() const {
    switch (kind()) {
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
    switch (kind()) {
    // The underlying io error appears only here; display() leaves it out.
    case Kind::MaybeBadPassword: return tuple(name(), {io_render()});
    case Kind::UnsupportedVersion:
        return fields(name(), {{"major", std::to_string(first())}, {"minor", std::to_string(second())}});
    case Kind::UnsupportedCompressionMethod:
    case Kind::Unsupported:
    case Kind::BadHeader: return tuple(name(), {quoted(text())});
    case Kind::Io: return tuple(name(), {io_render(), quoted(text())});
    // Kinds without a payload render as their name alone. A kind with a payload that lands here
    // would lose it silently.
    default: return std::string(name());
    }
}

}  // namespace sevenz
