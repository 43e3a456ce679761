// The I/O error value shared by the engine and every archive reader, its
// display text and its diagnostic rendering, plus the byte-source interfaces
// the readers are written against and the one place where system calls are
// repeated after a signal. The engine chooses its exit status by searching
// renderings for words, so every library renders errors through the helpers
// here and the forms stay identical everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace io {

// The I/O error classes. Their names appear verbatim in renderings.
enum class ErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    WouldBlock,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    FilesystemLoop,
    NotSeekable,
    StorageFull,
    QuotaExceeded,
    FileTooLarge,
    ResourceBusy,
    ExecutableFileBusy,
    Deadlock,
    CrossesDevices,
    TooManyLinks,
    InvalidFilename,
    ArgumentListTooLong,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    BrokenPipe,
    Other,
    Uncategorized,
};

std::string_view kind_name(ErrorKind kind);
// Short lower-case description, used as the display text of a kind-only error.
std::string_view kind_description(ErrorKind kind);
ErrorKind kind_from_errno(int code);

class Error {
public:
    // An operating-system error; kind and message come from errno.
    static Error os(int code);
    static Error last_os() ;
    // A kind without any text: renders as Kind(InvalidData).
    static Error kind(ErrorKind kind);
    // A kind with a fixed message of the library: renders as Error { .. }.
    static Error message(ErrorKind kind, std::string_view message);
    // A kind with a text made at run time: renders as Custom { .. }.
    static Error custom(ErrorKind kind, std::string text);

    ErrorKind kind() const { return kind_; }
    // errno for operating-system errors, 0 otherwise.
    int raw_os_error() const { return code_; }
    bool is_os() const { return form_ == Form::Os; }

    std::string display() const;
    std::string render() const;

    bool operator==(const Error&) const = default;

private:
    enum class Form { Os, Simple, SimpleMessage, Custom };
    Error(Form form, ErrorKind kind, int code, std::string text)
        : form_(form), kind_(kind), code_(code), text_(std::move(text)) {}

    Form form_;
    ErrorKind kind_;
    int code_;
    std::string text_;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// Rendering helpers for error variants, so that every library writes
// `Name`, `Name(a, b)` and `Name { field: value }` the same way.
namespace render {
// A text payload: between double quotes, with quotes, backslashes and
// control characters escaped by a backslash.
std::string quoted(std::string_view text);
std::string tuple(std::string_view name, std::initializer_list<std::string> payloads);
std::string fields(std::string_view name,
                   std::initializer_list<std::pair<std::string_view, std::string>> fields);
// Lower-case hexadecimal digits, at least `digits` of them (zeros in front),
// as display texts show checksums and signatures.
std::string hex(std::uint64_t value, int digits);
}  // namespace render

enum class Whence { Start, Current, End };

// A byte source. read returns 0 only at the end of the data.
class Reader {
public:
    virtual ~Reader() = default;
    virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

class SeekReader : public Reader {
public:
    virtual Result<std::uint64_t> seek(Whence whence, std::int64_t offset) = 0;
};

class Writer {
public:
    virtual ~Writer() = default;
    // Writes some bytes and returns how many; never 0 for a non-empty buffer.
    virtual Result<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
};

// Fills the whole buffer or fails with UnexpectedEof "failed to fill whole buffer".
Result<void> read_exact(Reader& reader, std::span<std::uint8_t> buffer);
// Writes every byte; a writer that accepts nothing fails with WriteZero.
Result<void> write_all(Writer& writer, std::span<const std::uint8_t> bytes);

// The error read_exact gives when the data end before the buffer is full.
Error short_read();

// The error File::open_read gives for a FIFO, socket, device or folder. It
// names no path, so the words an engine searches for never come from one.
Error not_regular_file();

// Reads a source to its end and drops what it gives; returns how much.
Result<std::uint64_t> discard(Reader& reader);

// System calls on a descriptor, each repeated while a signal interrupts it,
// so that no caller meets EINTR.
namespace sys {
Result<std::size_t> read(int fd, std::span<std::uint8_t> buffer);
Result<std::size_t> pread(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset);
Result<std::size_t> write(int fd, std::span<const std::uint8_t> bytes);
// Every byte, or the first failure; a write of 0 bytes fails with WriteZero.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes);
// Fills the buffer from offset on, or fails like read_exact.
Result<void> pread_exact(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset);
// Every byte at offset on, or the first failure.
Result<void> pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);
// Fills the buffer from the system's secure random source.
Result<void> random(std::span<std::uint8_t> buffer);
}  // namespace sys

// At most `limit` bytes of a source, then the end of the data. With
// Bound::Exact every read fills its buffer (up to what is left of the limit)
// as read_exact does, so a source that ends before the limit fails at once
// (cut_short() tells that case apart); with Bound::AtMost it just ends.
enum class Bound { AtMost, Exact };

class LimitedReader final : public Reader {
public:
    LimitedReader(Reader& inner, std::uint64_t limit, Bound bound = Bound::AtMost)
        : inner_(inner), remaining_(limit), bound_(bound) {}
    Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
    std::uint64_t remaining() const { return remaining_; }
    bool cut_short() const { return cut_short_; }

private:
    Reader& inner_;
    std::uint64_t remaining_;
    Bound bound_;
    bool cut_short_ = false;
};

// A file descriptor the object owns; closed on destruction.
class File final : public SeekReader, public Writer {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() override;

    // Opens a regular file for reading. The open never blocks (O_NONBLOCK:
    // a FIFO would otherwise wait for a writer, and a tape or terminal for
    // its device), and whatever fstat does not call a regular file, a folder
    // included, fails with not_regular_file().
    static Result<File> open_read(const std::string& path);
    // flags are open(2) flags; O_CLOEXEC is always added.
    static Result<File> open(const std::string& path, int flags, unsigned mode = 0666);

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

    Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
    // Reads at an offset without moving the file position.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    Result<std::uint64_t> seek(Whence whence, std::int64_t offset) override;
    Result<std::size_t> write(std::span<const std::uint8_t> bytes) override;
    Result<std::uint64_t> size() const;
    Result<void> sync();
    // Closes now and reports the failure close(2) may give.
    Result<void> close();

private:
    int fd_ = -1;
};

// A seekable byte source over bytes in memory (not owned), for data a
// reader already holds and for tests. Seeking past the end is allowed and
// reads 0 there; a position before the start or beyond 2^63 fails.
class Cursor final : public SeekReader {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
    Result<std::uint64_t> seek(Whence whence, std::int64_t offset) override;
    std::uint64_t position() const { return position_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

// A Cursor that owns its bytes, for readers that must hold their source.
// It stays where it was made (the cursor points into its own bytes).
class OwnedCursor final : public SeekReader {
public:
    explicit OwnedCursor(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), cursor_(bytes_) {}
    explicit OwnedCursor(std::string_view bytes)
        : OwnedCursor(std::vector<std::uint8_t>(bytes.begin(), bytes.end())) {}
    OwnedCursor(const OwnedCursor&) = delete;
    OwnedCursor& operator=(const OwnedCursor&) = delete;

    Result<std::size_t> read(std::span<std::uint8_t> buffer) override { return cursor_.read(buffer); }
    Result<std::uint64_t> seek(Whence whence, std::int64_t offset) override { return cursor_.seek(whence, offset); }

private:
    std::vector<std::uint8_t> bytes_;
    Cursor cursor_;
};

}  // namespace io
