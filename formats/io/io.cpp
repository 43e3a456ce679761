// I/O error value, renderings and a descriptor-owning file. The error keeps
// one of four forms (operating system, kind only, kind with a fixed message,
// kind with a run-time text) because the renderings differ by form.
#include "io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace io {

// No default label, so a compiler that checks switches can point out an ErrorKind added without a
// name. The strings repeat the enumerators letter for letter, because Error::render puts them
// unquoted into its output.
std::string_view kind_name(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::PermissionDenied: return "PermissionDenied";
    case ErrorKind::AlreadyExists: return "AlreadyExists";
    case ErrorKind::WouldBlock: return "WouldBlock";
    case ErrorKind::NotADirectory: return "NotADirectory";
    case ErrorKind::IsADirectory: return "IsADirectory";
    case ErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
    case ErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
    case ErrorKind::FilesystemLoop: return "FilesystemLoop";
    case ErrorKind::NotSeekable: return "NotSeekable";
    case ErrorKind::StorageFull: return "StorageFull";
    case ErrorKind::QuotaExceeded: return "QuotaExceeded";
    case ErrorKind::FileTooLarge: return "FileTooLarge";
    case ErrorKind::ResourceBusy: return "ResourceBusy";
    case ErrorKind::ExecutableFileBusy: return "ExecutableFileBusy";
    case ErrorKind::Deadlock: return "Deadlock";
    case ErrorKind::CrossesDevices: return "CrossesDevices";
    case ErrorKind::TooManyLinks: return "TooManyLinks";
    case ErrorKind::InvalidFilename: return "InvalidFilename";
    case ErrorKind::ArgumentListTooLong: return "ArgumentListTooLong";
    case ErrorKind::InvalidInput: return "InvalidInput";
    case ErrorKind::InvalidData: return "InvalidData";
    case ErrorKind::TimedOut: return "TimedOut";
    case ErrorKind::WriteZero: return "WriteZero";
    case ErrorKind::Interrupted: return "Interrupted";
    case ErrorKind::Unsupported: return "Unsupported";
    case ErrorKind::UnexpectedEof: return "UnexpectedEof";
    case ErrorKind::OutOfMemory: return "OutOfMemory";
    case ErrorKind::BrokenPipe: return "BrokenPipe";
    case ErrorKind::Other: return "Other";
    case ErrorKind::Uncategorized: return "Uncategorized";
    }
    // Reached only by a value that is no enumerator, such as a cast integer; without it such a
    // call would run off the end of the function.
    return "Uncategorized";
}

// Supplies Error::display with words for the Simple form, the one form that carries no text of its
// own.
std::string_view kind_description(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NotFound: return "entity not found";
    case ErrorKind::PermissionDenied: return "permission denied";
    case ErrorKind::AlreadyExists: return "entity already exists";
    case ErrorKind::WouldBlock: return "operation would block";
    case ErrorKind::NotADirectory: return "not a directory";
    case ErrorKind::IsADirectory: return "is a directory";
    case ErrorKind::DirectoryNotEmpty: return "directory not empty";
    case ErrorKind::ReadOnlyFilesystem: return "read-only filesystem or storage medium";
    case ErrorKind::FilesystemLoop: return "filesystem loop or indirection limit";
    case ErrorKind::NotSeekable: return "seek on unseekable file";
    case ErrorKind::StorageFull: return "no storage space";
    case ErrorKind::QuotaExceeded: return "filesystem quota exceeded";
    case ErrorKind::FileTooLarge: return "file too large";
    case ErrorKind::ResourceBusy: return "resource busy";
    case ErrorKind::ExecutableFileBusy: return "executable file busy";
    case ErrorKind::Deadlock: return "deadlock";
    case ErrorKind::CrossesDevices: return "cross-device link or rename";
    case ErrorKind::TooManyLinks: return "too many links";
    case ErrorKind::InvalidFilename: return "invalid filename";
    case ErrorKind::ArgumentListTooLong: return "argument list too long";
    case ErrorKind::InvalidInput: return "invalid input parameter";
    case ErrorKind::InvalidData: return "invalid data";
    case ErrorKind::TimedOut: return "timed out";
    case ErrorKind::WriteZero: return "write zero";
    case ErrorKind::Interrupted: return "operation interrupted";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::UnexpectedEof: return "unexpected end of file";
    case ErrorKind::OutOfMemory: return "out of memory";
    case ErrorKind::BrokenPipe: return "broken pipe";
    case ErrorKind::Other: return "other error";
    case ErrorKind::Uncategorized: return "uncategorized error";
    }
    return "uncategorized error";
}

// Many codes collapse into few kinds: EACCES and EPERM both give PermissionDenied, and an unlisted
// code such as ENXIO gives Uncategorized. A caller that must tell those apart needs
// raw_os_error(). InvalidData, WriteZero, UnexpectedEof and Other have no errno here, so they come
// only from errors built by kind, message or custom.
ErrorKind kind_from_errno(int code) {
    switch (code) {
    case ENOENT: return ErrorKind::NotFound;
    case EACCES:
    case EPERM: return ErrorKind::PermissionDenied;
    case EEXIST: return ErrorKind::AlreadyExists;
    case EAGAIN: return ErrorKind::WouldBlock;
    case ENOTDIR: return ErrorKind::NotADirectory;
    case EISDIR: return ErrorKind::IsADirectory;
    case ENOTEMPTY: return ErrorKind::DirectoryNotEmpty;
    case EROFS: return ErrorKind::ReadOnlyFilesystem;
    case ELOOP: return ErrorKind::FilesystemLoop;
    case ESPIPE: return ErrorKind::NotSeekable;
    case ENOSPC: return ErrorKind::StorageFull;
    case EDQUOT: return ErrorKind::QuotaExceeded;
    case EFBIG: return ErrorKind::FileTooLarge;
    case EBUSY: return ErrorKind::ResourceBusy;
    case ETXTBSY: return ErrorKind::ExecutableFileBusy;
    case EDEADLK: return ErrorKind::Deadlock;
    case EXDEV: return ErrorKind::CrossesDevices;
    case EMLINK: return ErrorKind::TooManyLinks;
    case ENAMETOOLONG: return ErrorKind::InvalidFilename;
    case E2BIG: return ErrorKind::ArgumentListTooLong;
    case EINVAL: return ErrorKind::InvalidInput;
    case ETIMEDOUT: return ErrorKind::TimedOut;
    case EINTR: return ErrorKind::Interrupted;
    case ENOSYS: return ErrorKind::Unsupported;
    case ENOMEM: return ErrorKind::OutOfMemory;
    case EPIPE: return ErrorKind::BrokenPipe;
    default: return ErrorKind::Uncategorized;
    }
}

// Keeps the number beside the kind and the system's text: os(ENOENT) on Linux holds NotFound, 2
// and "No such file or directory".
Error Error::os(int code) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be in buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    // The constructor takes a std::string, so the text is copied before buffer goes out of scope.
    return Error(Form::Os, kind_from_errno(code), code, text);
}

// Call it directly after the failing system call, since any library call in between may overwrite
// errno.
Error Error::last_os() { return os(errno); }

Error Error::kind(ErrorKind kind) { return Error(Form::Simple, kind, 0, {}); }

Error Error::message(ErrorKind kind, std::string_view message) {
    return Error(Form::SimpleMessage, kind, 0, std::string(message));
}

Error Error::custom(ErrorKind kind, std::string text) {
    return Error(Form::Custom, kind, 0, std::move(text));
}

// An Os error shows just the system's message, without its number or kind; render() gives all
// three.
std::string Error::display() const {
    if (form_ == Form::Simple) return std::string(kind_description(kind_));
    return text_;
}

// The form picks the outer name and the fields: Os { code: 2, kind: NotFound, message: "..." },
// Kind(InvalidData), Error { kind: ..., message: "..." } or Custom { kind: ..., error: "..." }.
// Texts pass through quoted(), so a quote or newline inside one cannot be taken for the structure
// around it.
std::string Error::render() const {
    const std::string kind(kind_name(kind_));
    switch (form_) {
    case Form::Os:
        return render::fields("Os", {{"code", std::to_string(code_)},
                                     {"kind", kind},
                                     {"message", render::quoted(text_)}});
    case Form::Simple: return render::tuple("Kind", {kind});
    case Form::SimpleMessage:
        return render::fields("Error", {{"kind", kind}, {"message", render::quoted(text_)}});
    case Form::Custom:
        return render::fields("Custom", {{"kind", kind}, {"error", render::quoted(text_)}});
    }
    return kind;
}

namespace render {

// Works byte by byte on unsigned char. With a signed char, bytes from 0x80 up would be negative,
// pass the c < 0x20 test and be escaped; as it is, UTF-8 sequences go through unchanged.
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char hex[12];
                std::snprintf(hex, sizeof hex, "\\u{%x}", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

// Payloads are inserted as they are, so a text must be quoted by the caller. An empty list gives
// the bare name, without parentheses.
std::string tuple(std::string_view name, std::initializer_list<std::string> payloads) {
    std::string out(name);
    if (payloads.size() == 0) return out;
    out += '(';
    bool first = true;
    for (const auto& p : payloads) {
        if (!first) out += ", ";
        first = false;
        out += p;
    }
    out += ')';
    return out;
}

// Like tuple, it inserts values unescaped. An empty list still gets braces: "Name { }".
std::string fields(std::string_view name,
                   std::initializer_list<std::pair<std::string_view, std::string>> fields) {
    std::string out(name);
    out += " {";
    bool first = true;
    for (const auto& [field, value] : fields) {
        out += first ? " " : ", ";
        first = false;
        out += field;
        out += ": ";
        out += value;
    }
    out += " }";
    return out;
}

// The width is a minimum and cuts nothing off: hex(0xAB, 8) gives "000000ab", while hex(0x12345,
// 4) gives "12345". The buffer has room for 23 characters, so digits must stay at or below 23.
std::string hex(std::uint64_t value, int digits) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(value));
    return buffer;
}

}  // namespace render

// LimitedReader::read recognises a short source by comparing with this whole value, text included,
// so read_exact must keep returning exactly this error.
Error short_read() { return Error::message(ErrorKind::UnexpectedEof, "failed to fill whole buffer"); }

Error not_regular_file() { return Error::message(ErrorKind::InvalidInput, "not a regular file"); }

namespace {

Error short_write() { return Error::message(ErrorKind::WriteZero, "failed to write whole buffer"); }

// Runs one system call until no signal interrupts it.
template <typename Call>
Result<std::size_t> retried(Call call) {
    // The call must follow the system convention of a negative result with errno set. Zero counts
    // as success and is passed on, which leaves its meaning (end of data, nothing written) to the
    // caller.
    for (;;) {
        const ssize_t n = call();
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(Error::last_os());
    }
}

}  // namespace

// Each pass shrinks the span by what arrived: a 10-byte buffer may fill as 4 and then 6. An empty
// buffer succeeds without touching the reader. After a failure the bytes already taken stay
// consumed, and their number is not reported.
Result<void> read_exact(Reader& reader, std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        auto n = reader.read(buffer);
        if (!n) {
            // Meant for Reader implementations that report Interrupted themselves; a File has
            // already repeated the call inside sys::read.
            if (n.error().kind() == ErrorKind::Interrupted) continue;
            return fail(n.error());
        }
        if (*n == 0) return fail(short_read());
        buffer = buffer.subspan(*n);
    }
    return {};
}

// Handles writers that accept only part of the span. On failure a prefix may already be written,
// and its length is not reported.
Result<void> write_all(Writer& writer, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto n = writer.write(bytes);
        if (!n) {
            if (n.error().kind() == ErrorKind::Interrupted) continue;
            return fail(n.error());
        }
        // Without this check a writer that accepts nothing would keep the loop running forever, as
        // the span would never shrink.
        if (*n == 0) return fail(short_write());
        bytes = bytes.subspan(*n);
    }
    return {};
}

Result<std::uint64_t> discard(Reader& reader) {
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        auto n = reader.read(buffer);
        if (!n) return fail(n.error());
        if (*n == 0) return total;
        total += *n;
    }
}

namespace sys {

Result<std::size_t> read(int fd, std::span<std::uint8_t> buffer) {
    return retried([&] { return ::read(fd, buffer.data(), buffer.size()); });
}

// Leaves the descriptor's file position alone, so it can be mixed with read() and seek() on the
// same descriptor.
Result<std::size_t> pread(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset) {
    return retried([&] { return ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset)); });
}

Result<std::size_t> write(int fd, std::span<const std::uint8_t> bytes) {
    return retried([&] { return ::write(fd, bytes.data(), bytes.size()); });
}

// Needs no Interrupted case, unlike the Writer version above, because retried() has already
// absorbed EINTR.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto n = write(fd, bytes);
        if (!n) return fail(n.error());
        if (*n == 0) return fail(short_write());
        bytes = bytes.subspan(*n);
    }
    return {};
}

// Offset and span advance together: for 16 bytes at offset 100, a first read of 10 is followed by
// one for 6 bytes at 110.
Result<void> pread_exact(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset) {
    while (!buffer.empty()) {
        auto n = pread(fd, buffer, offset);
        if (!n) return fail(n.error());
        if (*n == 0) return fail(short_read());
        buffer = buffer.subspan(*n);
        offset += *n;
    }
    return {};
}

// The descriptor must not be open with O_APPEND: Linux then appends the data whatever offset is
// given.
Result<void> pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        auto n = retried([&] { return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
        if (!n) return fail(n.error());
        if (*n == 0) return fail(short_write());
        bytes = bytes.subspan(*n);
        offset += *n;
    }
    return {};
}

// getrandom may deliver fewer bytes than asked for, hence the loop. Flags of 0 make it wait until
// the system's random source is initialised instead of failing.
Result<void> random(std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        auto n = retried([&] { return ::getrandom(buffer.data(), buffer.size(), 0); });
        if (!n) return fail(n.error());
        buffer = buffer.subspan(*n);
    }
    return {};
}

}  // namespace sys

// A result of 0 marks the end only for a non-empty buffer. Once the limit is used up, inner_ is
// not called again, so whatever follows in it stays unread.
Result<std::size_t> LimitedReader::read(std::span<std::uint8_t> buffer) {
    if (remaining_ == 0 || buffer.empty()) return 0;
    // The minimum is taken in 64 bits before narrowing, so a limit beyond size_t's range is not
    // truncated first. A 4096-byte buffer with 100 bytes remaining gives 100.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_));
    if (bound_ == Bound::Exact) {
        if (auto r = read_exact(inner_, buffer.first(want)); !r) {
            // Compares form, kind, code and text, so an operating-system failure in the source
            // leaves cut_short_ false.
            cut_short_ = r.error() == short_read();
            return fail(r.error());
        }
        remaining_ -= want;
        return want;
    }
    // A source that ends early returns 0 here, and remaining() then still shows how much of the
    // limit was not delivered.
    auto n = inner_.read(buffer.first(want));
    if (!n) return n;
    remaining_ -= *n;
    return *n;
}

// Closes the descriptor held so far before taking the other's, and leaves the other at -1 so that
// only one object closes it. Self-assignment is skipped, as it would close the descriptor being
// kept.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

// Checks the opened descriptor with fstat rather than the path, so the file examined is the file
// read even if the path is replaced meanwhile. On an early return the local File closes the
// descriptor.
Result<File> File::open_read(const std::string& path) {
    auto file = open(path, O_RDONLY | O_NONBLOCK);
    // What open refuses with ENXIO is no regular file either: a socket, or a
    // device without its driver.
    if (!file) return fail(file.error().raw_os_error() == ENXIO ? not_regular_file() : file.error());
    struct stat st;
    if (::fstat(file->fd(), &st) != 0) return fail(Error::last_os());
    // Opening a folder with O_RDONLY succeeds on Linux, so it is turned away here and not by open.
    if (!S_ISREG(st.st_mode)) return fail(not_regular_file());
    return file;
}

// The mode matters only when the flags can create a file, and the process's umask still reduces
// it. O_CLOEXEC keeps the descriptor from leaking into programs started later.
Result<File> File::open(const std::string& path, int flags, unsigned mode) {
    auto fd = retried([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
    if (!fd) return fail(fd.error());
    return File(static_cast<int>(*fd));
}

Result<std::size_t> File::read(std::span<std::uint8_t> buffer) { return sys::read(fd_, buffer); }

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    return sys::pread(fd_, buffer, offset);
}

Result<std::uint64_t> File::seek(Whence whence, std::int64_t offset) {
    int how = whence == Whence::Start ? SEEK_SET : whence == Whence::Current ? SEEK_CUR : SEEK_END;
    off_t at = ::lseek(fd_, offset, how);
    if (at < 0) return fail(Error::last_os());
    return static_cast<std::uint64_t>(at);
}

Result<std::size_t> File::write(std::span<const std::uint8_t> bytes) { return sys::write(fd_, bytes); }

Result<std::uint64_t> File::size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return fail(Error::last_os());
    return static_cast<std::uint64_t>(st.st_size);
}

Result<void> File::sync() {
    if (::fsync(fd_) != 0) return fail(Error::last_os());
    return {};
}

// Gives up fd_ before closing, so neither the destructor nor a second call closes the same number
// again; a second call succeeds. Linux releases the descriptor even when close reports EINTR, so
// that counts as success and is not retried: the number might by then belong to another file.
Result<void> File::close() {
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(Error::last_os());
    return {};
}

Result<std::size_t> Cursor::read(std::span<std::uint8_t> buffer) {
    // Must come before the subtraction below: seek allows positions past the end, where size minus
    // position would wrap to a huge count.
    if (position_ >= bytes_.size()) return 0;
    std::size_t n = std::min<std::uint64_t>(buffer.size(), bytes_.size() - position_);
    std::memcpy(buffer.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
}

// With 10 bytes, End and -3 give position 7, and Start and -1 fail. A failed seek leaves the
// position as it was. A negative offset cannot overflow the sum, since base is never negative.
Result<std::uint64_t> Cursor::seek(Whence whence, std::int64_t offset) {
    std::int64_t base = whence == Whence::Start     ? 0
                        : whence == Whence::Current ? static_cast<std::int64_t>(position_)
                                                    : static_cast<std::int64_t>(bytes_.size());
    // Both are at most 2^63 - 1 in size, so the sum is checked before it is made.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return fail(Error::message(ErrorKind::InvalidInput, "invalid seek to a negative or overflowing position"));
    position_ = static_cast<std::uint64_t>(base + offset);
    return position_;
}

}  // namespace io
