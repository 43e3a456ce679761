// Display and diagnostic texts of the ZIP failure value; the rendering goes
// through formats/io's helpers like every other reader error.
#include "zip/error.hpp"

namespace zipfmt {

// Turns a ZIP failure into text in three ways: a sentence for people, the bare variant name, and a
// rendering that joins the name with the variant's payload. All three switch on kind() and read
// only the payload that the factory for that kind stored.
std::string ZipError::display() const {
    switch (kind()) {
    case Kind::InvalidPassword: return "invalid password for file in archive";
    case Kind::UnsupportedArchive: return "unsupported Zip archive: " + text();
    case Kind::InvalidArchive: return "invalid Zip archive: " + text();
    case Kind::CompressionMethodNotSupported:
        return "compression method " + std::to_string(method()) + " is not supported";
    case Kind::FileNotFound: return "specified file not found in archive";
    case Kind::Io: return io_error().display();
    }
    // The switch has no default, so compilers can warn when a new kind lacks a case.
    return {};
}

// The views point at string literals, so they stay valid after the error is gone.
std::string_view ZipError::name() const {
    switch (kind()) {
    case Kind::InvalidPassword: return "InvalidPassword";
    case Kind::UnsupportedArchive: return "UnsupportedArchive";
    case Kind::InvalidArchive: return "InvalidArchive";
    case Kind::CompressionMethodNotSupported: return "CompressionMethodNotSupported";
    case Kind::FileNotFound: return "FileNotFound";
    case Kind::Io: return "Io";
    }
    return "Io";
}

std::string ZipError::render() const {
    namespace r = ::io::render;
    switch (kind()) {
    case Kind::UnsupportedArchive:
    case Kind::InvalidArchive: return r::tuple(name(), {r::quoted(text())});
    case Kind::CompressionMethodNotSupported: return r::tuple(name(), {std::to_string(method())});
    case Kind::Io: return r::tuple(name(), {io_render()});
    case Kind::InvalidPassword:
    // These kinds carry no payload and render as the name alone.
    case Kind::FileNotFound: break;
    }
    return std::string(name());
}

}  // namespace zipfmt
