// Display texts and diagnostic renderings of EggError. Renderings go through
// io::render so that every reader's variants look alike to the engine.
#include "error.hpp"

namespace egg {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. These strings begin every rendering, so changing one changes what render()
// gives the engine.
std::string_view kind_name(EggError::Kind kind) {
    using K = EggError::Kind;
    switch (kind) {
    case K::NotEggFile: return "NotEggFile";
    case K::CorruptedFile: return "CorruptedFile";
    case K::CantOpenFile: return "CantOpenFile";
    case K::CantOpenDestFile: return "CantOpenDestFile";
    case K::InvalidFileCrc: return "InvalidFileCrc";
    case K::UnknownCompressionMethod: return "UnknownCompressionMethod";
    case K::UnsupportedEncryption: return "UnsupportedEncryption";
    case K::PasswordNotSet: return "PasswordNotSet";
    case K::InvalidPassword: return "InvalidPassword";
    case K::AuthenticationFailed: return "AuthenticationFailed";
    case K::PathTraversal: return "PathTraversal";
    case K::Bzip2Failed: return "Bzip2Failed";
    case K::InflateFailed: return "InflateFailed";
    case K::LzmaFailed: return "LzmaFailed";
    case K::AzoFailed: return "AzoFailed";
    case K::FileNotFound: return "FileNotFound";
    case K::Io: return "Io";
    }
    // Every enumerator returns above, so this is reached only by a value outside the enumeration.
    return "CorruptedFile";
}

std::string EggError::display() const {
    switch (kind()) {
    case Kind::NotEggFile: return "not an EGG file";
    case Kind::CorruptedFile: return "corrupted file";
    case Kind::CantOpenFile: return "can't open file: " + io_display();
    case Kind::CantOpenDestFile: return "can't open destination file: " + io_display();
    // Both sums are padded to eight hexadecimal digits here, while render() writes the same two
    // numbers in decimal.
    case Kind::InvalidFileCrc: return "CRC mismatch: expected " + io::render::hex(first(), 8) + ", got " +
                                      io::render::hex(second(), 8);
    // The payload is the stored method byte as a decimal number, so a byte of 0x0A reads as 10.
    case Kind::UnknownCompressionMethod: return "unknown compression method: " + std::to_string(first());
    case Kind::UnsupportedEncryption: return "unsupported encryption method: " + std::to_string(first());
    case Kind::PasswordNotSet: return "password not set";
    case Kind::InvalidPassword: return "invalid password";
    case Kind::AuthenticationFailed: return "authentication failed (HMAC mismatch)";
    case Kind::PathTraversal: return "path traversal: " + text();
    case Kind::Bzip2Failed: return "bzip2 failed: " + text();
    case Kind::InflateFailed: return "inflate failed: " + text();
    case Kind::LzmaFailed: return "LZMA failed: " + text();
    case Kind::AzoFailed: return "AZO failed: " + text();
    case Kind::FileNotFound: return "file not found in archive: " + text();
    case Kind::Io: return "I/O error: " + io_display();
    }
    // As in kind_name, only a value outside the enumeration gets here, and it reads as a corrupted
    // file in both places.
    return "corrupted file";
}

std::string_view EggError::name() const { return kind_name(kind()); }

// The form follows the payload: a tuple for one I/O error, number or text, named fields for the
// two CRCs, and the bare name for a kind without payload. Texts go through quoted(), numbers do
// not.
std::string EggError::render() const {
    const std::string_view name = this->name();
    switch (kind()) {
    case Kind::CantOpenFile:
    case Kind::CantOpenDestFile:
    case Kind::Io: return io::render::tuple(name, {io_render()});
    case Kind::InvalidFileCrc:
        return io::render::fields(name, {{"expected", std::to_string(first())}, {"got", std::to_string(second())}});
    case Kind::UnknownCompressionMethod:
    case Kind::UnsupportedEncryption: return io::render::tuple(name, {std::to_string(first())});
    case Kind::PathTraversal:
    case Kind::Bzip2Failed:
    case Kind::InflateFailed:
    case Kind::LzmaFailed:
    case Kind::AzoFailed:
    case Kind::FileNotFound: return io::render::tuple(name, {io::render::quoted(text())});
    // The five kinds without payload end here. A new kind that carries one needs its own case
    // above, because this branch would drop the payload without a compiler warning.
    default: return std::string(name);
    }
}

}  // namespace egg
