// Display and diagnostic texts of the ZIP failure value; the rendering goes
// through formats/io's helpers like every other reader error.
#include "zip/error.hpp"

namespace zipfmt {

ZipError ZipError::unsupported_archive(std::string reason) {
    ZipError e(Kind::UnsupportedArchive);
    e.reason_ = std::move(reason);
    return e;
}

ZipError ZipError::invalid_archive(std::string reason) {
    ZipError e(Kind::InvalidArchive);
    e.reason_ = std::move(reason);
    return e;
}

ZipError ZipError::compression_method_not_supported(std::uint16_t method) {
    ZipError e(Kind::CompressionMethodNotSupported);
    e.method_ = method;
    return e;
}

ZipError ZipError::io(io::Error error) {
    ZipError e(Kind::Io);
    e.io_ = std::move(error);
    return e;
}

std::string ZipError::display() const {
    switch (kind_) {
    case Kind::InvalidPassword: return "invalid password for file in archive";
    case Kind::UnsupportedArchive: return "unsupported Zip archive: " + reason_;
    case Kind::InvalidArchive: return "invalid Zip archive: " + reason_;
    case Kind::CompressionMethodNotSupported:
        return "compression method " + std::to_string(method_) + " is not supported";
    case Kind::FileNotFound: return "specified file not found in archive";
    case Kind::Io: return io_->display();
    }
    return {};
}

std::string ZipError::render() const {
    namespace r = ::io::render;
    switch (kind_) {
    case Kind::InvalidPassword: return "InvalidPassword";
    case Kind::UnsupportedArchive: return r::tuple("UnsupportedArchive", {r::quoted(reason_)});
    case Kind::InvalidArchive: return r::tuple("InvalidArchive", {r::quoted(reason_)});
    case Kind::CompressionMethodNotSupported:
        return r::tuple("CompressionMethodNotSupported", {std::to_string(method_)});
    case Kind::FileNotFound: return "FileNotFound";
    case Kind::Io: return r::tuple("Io", {io_->render()});
    }
    return {};
}

}  // namespace zipfmt
