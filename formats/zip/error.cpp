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

ZipError ZipError::from_io(io::Error error) {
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

std::string_view ZipError::name() const {
    switch (kind_) {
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
    switch (kind_) {
    case Kind::UnsupportedArchive:
    case Kind::InvalidArchive: return r::tuple(name(), {r::quoted(reason_)});
    case Kind::CompressionMethodNotSupported: return r::tuple(name(), {std::to_string(method_)});
    case Kind::Io: return r::tuple(name(), {io_->render()});
    case Kind::InvalidPassword:
    case Kind::FileNotFound: break;
    }
    return std::string(name());
}

}  // namespace zipfmt
