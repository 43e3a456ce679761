// Names, display texts and diagnostic renderings of AlzError. The
// renderings go through io::render so that they match every other reader's
// form: `Name`, `Name(payload)` and `Name { field: value }`.
#include "alz/error.hpp"

namespace alz {

// Turns an error's kind and payload into three strings: a bare identifier, a sentence for people,
// and a diagnostic form that puts the payload after the identifier. The switches read just the
// payload slots that the matching factory in AlzError filled, so a factory and its cases here have
// to change together. render() starts from name(), so renaming a variant here also changes the
// text the engine searches for its exit status.
std::string_view AlzError::name() const {
    switch (kind()) {
    case Kind::NotAlzFile: return "NotAlzFile";
    case Kind::CorruptedFile: return "CorruptedFile";
    case Kind::CantOpenFile: return "CantOpenFile";
    case Kind::CantOpenDestFile: return "CantOpenDestFile";
    case Kind::InvalidFilenameLength: return "InvalidFilenameLength";
    case Kind::InflateFailed: return "InflateFailed";
    case Kind::Bzip2Failed: return "Bzip2Failed";
    case Kind::InvalidFileCrc: return "InvalidFileCrc";
    case Kind::InvalidSizeFieldWidth: return "InvalidSizeFieldWidth";
    case Kind::UnknownCompressionMethod: return "UnknownCompressionMethod";
    case Kind::UncompressedSizeExceeded: return "UncompressedSizeExceeded";
    case Kind::TooManyEntries: return "TooManyEntries";
    case Kind::PasswordNotSet: return "PasswordNotSet";
    case Kind::InvalidPassword: return "InvalidPassword";
    case Kind::PathTraversal: return "PathTraversal";
    case Kind::Io: return "Io";
    }
    // Reached only when kind() holds a value outside the enumerators, since each of them returns
    // above.
    return "Io";
}

std::string AlzError::display() const {
    // Fetched before the switch, so io_display() also runs for kinds created without an io::Error.
    const std::string io_text = io_display();
    switch (kind()) {
    case Kind::NotAlzFile: return "not an ALZ file";
    case Kind::CorruptedFile: return "corrupted file";
    case Kind::CantOpenFile: return "can't open archive file: " + io_text;
    case Kind::CantOpenDestFile: return "can't open dest file: " + io_text;
    case Kind::InvalidFilenameLength: return "invalid filename length";
    case Kind::InflateFailed: return "inflate failed: " + text();
    case Kind::Bzip2Failed: return "bzip2 decompress failed: " + text();
    case Kind::InvalidFileCrc:
        return "invalid file CRC: expected " + io::render::hex(first(), 8) + ", got " +
               io::render::hex(second(), 8);
    case Kind::InvalidSizeFieldWidth: return "invalid size field width: 0x" + io::render::hex(first(), 2);
    // decode() passes raw_method, so the number shown is the byte stored in the archive, not the
    // mapped method 3.
    case Kind::UnknownCompressionMethod: return "unknown compression method: " + std::to_string(first());
    case Kind::UncompressedSizeExceeded:
        return "decompressed output exceeds declared size (" + std::to_string(first()) + " bytes)";
    case Kind::TooManyEntries: return "too many file entries for archive size";
    case Kind::PasswordNotSet: return "password was not set";
    case Kind::InvalidPassword: return "invalid password";
    case Kind::PathTraversal: return "path traversal blocked: " + text();
    case Kind::Io: return io_text;
    }
    return io_text;
}

std::string AlzError::render() const {
    const std::string_view n = name();
    switch (kind()) {
    case Kind::CantOpenFile:
    case Kind::CantOpenDestFile:
    case Kind::Io: return io::render::tuple(n, {io_render()});
    case Kind::InflateFailed:
    case Kind::Bzip2Failed:
    case Kind::PathTraversal: return io::render::tuple(n, {io::render::quoted(text())});
    case Kind::InvalidFileCrc:
        // Checksums are decimal here but hexadecimal in display(): an expected 0x000000FF reads
        // 255 in this form.
        return io::render::fields(n, {{"expected", std::to_string(first())}, {"got", std::to_string(second())}});
    case Kind::InvalidSizeFieldWidth:
    case Kind::UnknownCompressionMethod: return io::render::tuple(n, {std::to_string(first())});
    case Kind::UncompressedSizeExceeded:
        return io::render::fields(n, {{"limit", std::to_string(first())}});
    // Kinds without a payload render as the bare name. A new kind that carries one needs its own
    // case, or its payload is silently dropped here.
    default: return std::string(n);
    }
}

}  // namespace alz
