// Extraction: the filter pre-check, the ordinary block-by-block path, the
// solid path with SolidSink, safe joining of names and file times. Output
// files go through one 64 KiB buffer, so the decoders' small fixed buffers
// do not turn into one system call per 4 KiB; files are created without
// following a symbolic link, and an entry's file is removed when its data
// fails, so a failed extraction never leaves a file that looks complete.
#include "egg/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "codec/decoder.hpp"
#include "egg/crypto.hpp"
#include "egg/decompress/decoders.hpp"
#include "egg/internal.hpp"

namespace egg {

// A created file or standard output, written through a buffer. Buffered
// bytes reach the file only through flush() or close(), so every write
// failure is reported to the caller; dropping a file discards them.
class OutputFile final : public io::Writer {
public:
    // O_NOFOLLOW makes the open fail when the last component of the path is a symbolic link, and
    // O_TRUNC empties an existing file at once. The -1 marks the object as owning a file instead
    // of using standard output.
    static io::Result<std::unique_ptr<OutputFile>> create(const std::string& path) {
        POCLET_TRY(io::File file, io::File::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666));
        return std::unique_ptr<OutputFile>(new OutputFile(std::move(file), -1));
    }
    // The empty File is never used here. close() only flushes in this case, so descriptor 1 stays
    // open for the next entry.
    static std::unique_ptr<OutputFile> standard_output() {
        return std::unique_ptr<OutputFile>(new OutputFile(io::File(), STDOUT_FILENO));
    }
    // A failed flush has nowhere to go from a destructor, so a caller that must know about it
    // calls close() first. For a file nothing is flushed, which lets a failed entry be dropped
    // without writing more.
    ~OutputFile() override {
        // Bytes already handed over for standard output stay written.
        if (stdout_fd_ >= 0) (void)flush();
    }

    // The whole span is taken or an error returned, never a part. With 60000 bytes buffered and
    // 8192 arriving, 68192 would pass 65536, so the buffer is flushed first and then holds 8192. A
    // span of 65536 or more skips the buffer, and the flush before it keeps the bytes in order.
    io::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        if (buffer_.size() + bytes.size() > kCapacity) POCLET_TRY(flush());
        if (bytes.size() >= kCapacity) {
            POCLET_TRY(write_fd(bytes));
        } else {
            buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        }
        return bytes.size();
    }

    io::Result<void> flush() {
        auto r = write_fd(buffer_);
        // The buffer is emptied even after a failed write, so a later flush cannot send the same
        // bytes a second time.
        buffer_.clear();
        return r;
    }

    // The file is closed even when the flush failed, and the first of the two errors is the one
    // returned.
    io::Result<void> close() {
        auto r = flush();
        if (stdout_fd_ < 0) {
            auto c = file_.close();
            if (r && !c) r = c;
        }
        return r;
    }

private:
    static constexpr std::size_t kCapacity = 65536;

    OutputFile(io::File file, int stdout_fd) : file_(std::move(file)), stdout_fd_(stdout_fd) {
        buffer_.reserve(kCapacity);
    }

    io::Result<void> write_fd(std::span<const std::uint8_t> bytes) {
        return io::sys::write_all(stdout_fd_ >= 0 ? stdout_fd_ : file_.fd(), bytes);
    }

    io::File file_;
    // Negative when file_ is the target; otherwise the descriptor to write to, which this object
    // does not own.
    int stdout_fd_;
    std::vector<std::uint8_t> buffer_;
};

namespace {

// The start of 1970 in 100-nanosecond ticks since the start of 1601: 11644473600 seconds times
// 10000000.
constexpr std::uint64_t kUnixEpochFiletime = 116444736000000000ull;

// "a/b/c" gives "a/b" and "/a" gives "/". A bare "a" gives an empty string, which create_dirs
// accepts as nothing to do.
std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder and every missing ancestor, mode 0777 before the creation mask.
io::Result<void> create_dirs(const std::string& path) {
    // The folder itself is tried first, and the recursion climbs only while mkdir reports a
    // missing parent. For "a/b/c" with only "a" present, it climbs to "a/b", makes it, and then
    // retries "a/b/c".
    if (path.empty() || is_directory(path)) return {};
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    int error = errno;
    if (error == ENOENT) {
        const std::string parent = parent_of(path);
        // The parent of "/" is "/" itself, so without the second test the recursion could fail to
        // end.
        if (!parent.empty() && parent != path) {
            POCLET_TRY(create_dirs(parent));
            if (::mkdir(path.c_str(), 0777) == 0) return {};
            error = errno;
        }
    }
    // Someone else may have made it meanwhile.
    if (error == EEXIST && is_directory(path)) return {};
    return io::fail(io::Error::os(error));
}

Result<void> create_dirs_or_dest_error(const std::string& path) {
    if (auto r = create_dirs(path); !r) return fail(EggError::cant_open_dest_file(r.error()));
    return {};
}

// An empty file, truncating an existing one, and its parent folders.
Result<void> create_empty_file(const std::string& path) {
    POCLET_TRY(create_dirs_or_dest_error(parent_of(path)));
    auto file = OutputFile::create(path);
    if (!file) return fail(EggError::cant_open_dest_file(file.error()));
    // Closed explicitly, because the destructor would hide an error.
    if (auto r = (*file)->close(); !r) return fail(EggError::cant_open_dest_file(r.error()));
    return {};
}

void remove_file(const std::string& path) { (void)::unlink(path.c_str()); }

// A block's stored bytes through its method's decoder; the CRC-32 of what
// it wrote.
BlockResult decode_block(io::Reader& source, io::Writer& output, const EggBlock& block, Decryptor* decryptor) {
    // This check must come first: the last return takes whatever method the tests before it did
    // not match, so an unknown one would be decoded as LZMA.
    POCLET_CHECK(block.method != CompressionMethod::unknown, EggError::unknown_compression_method(block.raw_method));
    if (block.method == CompressionMethod::store) return copy_stored(source, output, block.compressed_size, decryptor);
    if (block.method == CompressionMethod::deflate)
        return decompress_deflate(source, output, block.compressed_size, decryptor);
    if (block.method == CompressionMethod::bzip2)
        return decompress_bzip2(source, output, block.compressed_size, decryptor);
    if (block.method == CompressionMethod::azo)
        return decompress_azo(source, output, block.compressed_size, block.uncompressed_size, decryptor);
    return decompress_lzma(source, output, block.compressed_size, block.uncompressed_size, decryptor);
}

// One block: seek to its data, decode at most compressed_size stored bytes
// into at most uncompressed_size bytes, and check the CRC-32.
Result<void> extract_block(io::SeekReader& reader, const EggBlock& block, io::Writer& output, Decryptor* decryptor) {
    // The offset is absolute, so it does not matter where the previous block's decoder or the HMAC
    // check left the reader.
    POCLET_TRY(reader.seek(io::Whence::Start, static_cast<std::int64_t>(block.data_offset)));
    LimitedReader source(reader, block.compressed_size);
    LimitedWriter limited(output, block.uncompressed_size);
    POCLET_TRY(const std::uint32_t crc, decode_block(source, limited, block, decryptor));
    // The sum covers the decoded bytes, and they have already gone to the output by now. The
    // caller therefore has to remove the file when this fails.
    POCLET_CHECK(crc == block.crc32, EggError::invalid_file_crc(block.crc32, crc));
    return {};
}

// The first failure ends the run. Entries finished before it stay on disk, and only the file of
// the failing entry is removed.
Result<void> extract_ordinary(EggArchive& archive, const std::vector<EggFileEntry>& entries,
                              const std::string& destination, std::optional<std::string_view> password,
                              bool to_stdout, const Filters& filters) {
    for (const EggFileEntry& entry : entries) {
        if (!should_extract(entry, filters)) continue;
        // Names are checked for standard output as well, so a refused name fails the run even
        // where no path is needed.
        POCLET_TRY(const std::string path, safe_join(destination, entry.name));
        if (entry.is_folder()) {
            if (!to_stdout) POCLET_TRY(create_dirs_or_dest_error(path));
            continue;
        }
        // No blocks is valid only for a file of length zero, which still has to be created.
        if (entry.blocks.empty()) {
            POCLET_CHECK(entry.file_length == 0, EggError::corrupted_file());
            if (!to_stdout) POCLET_TRY(create_empty_file(path));
            continue;
        }

        // One decryptor serves all blocks of the entry and keeps its state between them, so the
        // blocks must be decoded in their stored order.
        POCLET_TRY(auto decryption, setup_decryptor(entry, password));
        // The HMAC is checked before the output is created, so a mismatch neither truncates an
        // existing file nor prints anything for this entry.
        if (decryption && decryption->hmac) POCLET_TRY(verify_hmac(*archive.reader, entry, *decryption->hmac));
        Decryptor* decryptor = decryption ? decryption->decryptor.get() : nullptr;

        std::unique_ptr<OutputFile> output;
        if (to_stdout) {
            output = OutputFile::standard_output();
        } else {
            POCLET_TRY(create_dirs_or_dest_error(parent_of(path)));
            auto created = OutputFile::create(path);
            if (!created) return fail(EggError::cant_open_dest_file(created.error()));
            output = std::move(*created);
        }

        // Gathering the block errors and the closing error in one result gives them a single
        // cleanup below. close() belongs inside, since the last buffered bytes may fail to be
        // written only there.
        Result<void> written = [&]() -> Result<void> {
            for (const EggBlock& block : entry.blocks) POCLET_TRY(extract_block(*archive.reader, block, *output, decryptor));
            POCLET_TRY(output->close());
            return {};
        }();
        if (!written) {
            // Dropping the object discards a file's unwritten bytes before the unlink; for
            // standard output it writes out what was already decoded.
            output.reset();
            if (!to_stdout) remove_file(path);
            return written;
        }
        output.reset();
        // The time is set after close(), because a later write of buffered bytes would change it
        // again.
        if (entry.mtime && !to_stdout) set_file_time(path, *entry.mtime);
    }
    return {};
}

// Times of the chosen files, once all of them are in place.
Result<void> apply_solid_times(const std::vector<EggFileEntry>& entries, const std::string& destination,
                               const Filters& filters) {
    for (const EggFileEntry& entry : entries) {
        if (entry.is_folder() || !entry.mtime || !should_extract(entry, filters)) continue;
        POCLET_TRY(const std::string path, safe_join(destination, entry.name));
        set_file_time(path, *entry.mtime);
    }
    return {};
}

// Reads exactly n bytes; a short read is damage, not an I/O failure.
Result<void> read_stored(io::Reader& reader, std::span<std::uint8_t> out) {
    auto r = io::read_exact(reader, out);
    // Only the error equal to io::short_read() becomes CorruptedFile; other failures pass on
    // through the next line.
    POCLET_CHECK(r || r.error() != io::short_read(), EggError::corrupted_file());
    POCLET_TRY(r);
    return {};
}

// All blocks of all files form one compressed stream here, so files that were not chosen must be
// read and decoded too. The stored bytes are gathered and decrypted in memory first, then decoded
// into a SolidSink, which cuts the output back into files.
Result<void> extract_solid(EggArchive& archive, const std::vector<EggFileEntry>& entries,
                           const std::string& destination, std::optional<std::string_view> password, bool to_stdout,
                           const Filters& filters) {
    std::vector<SolidFile> files;
    std::vector<SolidBlock> blocks;
    std::vector<SolidRead> reads;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EggFileEntry& entry = entries[i];
        if (entry.is_folder()) {
            if (!to_stdout && should_extract(entry, filters)) {
                POCLET_TRY(const std::string path, safe_join(destination, entry.name));
                POCLET_TRY(create_dirs_or_dest_error(path));
            }
            continue;
        }
        // Every file's name is checked, chosen or not: the stream runs through all of them.
        POCLET_TRY(safe_join(destination, entry.name));
        files.push_back({i, entry.file_length});
        // blocks and reads grow together, so index k means the same block in both. Folders add to
        // neither list, nor to files.
        for (const EggBlock& block : entry.blocks) {
            blocks.push_back({block.uncompressed_size, block.crc32});
            reads.push_back({i, block.data_offset, block.compressed_size});
        }
    }

    if (blocks.empty()) {
        if (to_stdout) return {};
        // All sizes are checked before the first file is created, so a bad one leaves no new files
        // behind.
        for (const SolidFile& f : files) POCLET_CHECK(f.declared_size == 0, EggError::corrupted_file());
        for (const SolidFile& f : files) {
            const EggFileEntry& entry = entries[f.entry_index];
            if (!should_extract(entry, filters)) continue;
            POCLET_TRY(const std::string path, safe_join(destination, entry.name));
            POCLET_TRY(create_empty_file(path));
        }
        if (entries.empty()) return {};
        return apply_solid_times(entries, destination, filters);
    }

    // The whole stored stream, decrypted entry by entry. The parser has seen
    // every block's data inside the source, so the total is bounded by it.
    std::uint64_t total = 0;
    for (const SolidRead& r : reads) total += r.compressed_size;
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(total));
    std::optional<EntryDecryption> decryption;
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < reads.size(); ++k) {
        const SolidRead& r = reads[k];
        // Key setup and the HMAC check run once per entry, when the entry index changes. For
        // indexes 0, 0, 2 that is at k = 0 and k = 2, and the second block of entry 0 continues
        // with the same decryptor.
        if (k == 0 || reads[k - 1].entry_index != r.entry_index) {
            const EggFileEntry& entry = entries[r.entry_index];
            POCLET_TRY(decryption, setup_decryptor(entry, password));
            if (decryption && decryption->hmac) POCLET_TRY(verify_hmac(*archive.reader, entry, *decryption->hmac));
        }
        POCLET_TRY(archive.reader->seek(io::Whence::Start, static_cast<std::int64_t>(r.data_offset)));
        const auto piece = std::span(stream.data() + at, r.compressed_size);
        POCLET_TRY(read_stored(*archive.reader, piece));
        // Decrypted in place, since the pieces must lie end to end in stream for the decoder to
        // see one stream.
        if (decryption) decryption->decryptor->decrypt(piece);
        at += r.compressed_size;
    }

    // The first file entry's first block names the method of the whole stream.
    const EggBlock& first = entries[reads.front().entry_index].blocks.front();
    std::uint64_t declared = 0;
    for (const SolidBlock& b : blocks) declared += b.size;

    // Refused before the sink exists, so no output file has been created yet.
    POCLET_CHECK(first.method != CompressionMethod::unknown, EggError::unknown_compression_method(first.raw_method));
    SolidSink sink(files, blocks, entries, destination, filters, to_stdout);
    io::Cursor cursor(stream);
    // The decoders get no decryptor, as the stream is already plain, and their CRC over the whole
    // output is dropped because the sink checks each block's own. The sink also bounds the output,
    // so no LimitedWriter is needed.
    Result<void> decoded = [&]() -> Result<void> {
        switch (first.method) {
        case CompressionMethod::store: POCLET_TRY(io::write_all(sink, stream)); break;
        case CompressionMethod::deflate: POCLET_TRY(decompress_deflate(cursor, sink, total, nullptr)); break;
        case CompressionMethod::bzip2: POCLET_TRY(decompress_bzip2(cursor, sink, total, nullptr)); break;
        case CompressionMethod::azo: POCLET_TRY(decompress_azo(cursor, sink, total, declared, nullptr)); break;
        case CompressionMethod::lzma: POCLET_TRY(decompress_lzma(cursor, sink, total, declared, nullptr)); break;
        case CompressionMethod::unknown: break;  // refused above

        }
        // A decoder may end early without an error, so success also needs the sink to have seen
        // all declared bytes.
        return sink.finish();
    }();
    if (!decoded) {
        // Every file the sink created goes, including those already complete, because the stream
        // succeeds or fails as a whole.
        if (!to_stdout) sink.cleanup();
        return decoded;
    }
    if (to_stdout || entries.empty()) return {};
    return apply_solid_times(entries, destination, filters);
}

}  // namespace

// The filter "docs/" matches "docs" and "docs/a.txt" but not "docs2/a.txt", since the character
// after the prefix must be a slash.
bool matches_filter(std::string_view name, std::string_view filter) {
    while (!filter.empty() && filter.back() == '/') filter.remove_suffix(1);
    if (name == filter) return true;
    return name.size() > filter.size() && name.starts_with(filter) && name[filter.size()] == '/';
}

// No filter list chooses everything, while a list that is present but empty chooses nothing.
bool should_extract(const EggFileEntry& entry, const Filters& filters) {
    if (!filters) return true;
    for (const std::string& f : *filters)
        if (matches_filter(entry.name, f)) return true;
    return false;
}

// Under "out", the name "a//./b" becomes "out/a/b". A leading slash or a ".." part is refused,
// even in "a/../b", which would stay inside. A name with no real part, such as "." or an empty
// one, counts as corruption, because the result would be the destination itself.
Result<std::string> safe_join(const std::string& destination, std::string_view name) {
    std::string result = destination;
    bool appended = false;
    POCLET_CHECK(!name.starts_with('/'), EggError::path_traversal(std::string(name)));
    std::size_t at = 0;
    // The test allows at == size, so "a/" yields one last empty part, which is skipped; after that
    // at is size + 1 and the loop ends.
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        POCLET_CHECK(part != "..", EggError::path_traversal(std::string(name)));
        if (!result.empty() && result.back() != '/') result += '/';
        result += part;
        appended = true;
    }
    POCLET_CHECK(appended, EggError::corrupted_file());
    return result;
}

void set_file_time(const std::string& path, std::uint64_t filetime) {
    // Times before 1970 are left unset, because the unsigned subtraction below would wrap around.
    if (filetime < kUnixEpochFiletime) return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(filetime / 10000000 - 11644473600ull);
    // The remainder counts 100-nanosecond ticks, so 1234567 becomes 123456700 nanoseconds.
    times[1].tv_nsec = static_cast<long>((filetime % 10000000) * 100);
    (void)::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

Result<void> extract_archive(EggArchive& archive, const std::string& destination,
                             std::optional<std::string_view> password, bool to_stdout, const Filters& filters) {
    // The first filter that matches nothing is reported, but only once the
    // rest of the extraction has succeeded.
    std::optional<std::string> unmatched;
    if (filters) {
        for (const std::string& f : *filters) {
            const bool found = std::any_of(archive.entries.begin(), archive.entries.end(),
                                           [&](const EggFileEntry& e) { return matches_filter(e.name, f); });
            if (!found) {
                unmatched = f;
                break;
            }
        }
    }
    const std::vector<EggFileEntry> entries = archive.entries;
    Result<void> r = archive.is_solid ? extract_solid(archive, entries, destination, password, to_stdout, filters)
                                      : extract_ordinary(archive, entries, destination, password, to_stdout, filters);
    POCLET_TRY(r);
    // By now the files that did match are in place, and they stay there although an error is
    // returned.
    POCLET_CHECK(!unmatched, EggError::file_not_found(*unmatched));
    return {};
}

// ---------------------------------------------------------------------------
// SolidSink

SolidSink::SolidSink(const std::vector<SolidFile>& files, const std::vector<SolidBlock>& blocks,
                     const std::vector<EggFileEntry>& entries, std::string destination, const Filters& filters,
                     bool to_stdout)
    : file_list_(files),
      block_list_(blocks),
      entries_(entries),
      destination_(std::move(destination)),
      filters_(filters),
      to_stdout_(to_stdout) {}

// Destroying current_output_ needs the full definition of OutputFile, which this file holds.
SolidSink::~SolidSink() = default;

// opened_ is set for a file that was not chosen as well, and current_output_ then stays null.
// write() takes that as a sign to count and checksum the bytes without storing them.
io::Result<void> SolidSink::open_current() {
    if (opened_) return {};
    opened_ = true;
    const EggFileEntry& entry = entries_[file_list_[file_index_].entry_index];
    if (!should_extract(entry, filters_)) return {};
    if (to_stdout_) {
        current_output_ = OutputFile::standard_output();
        return {};
    }
    auto path = safe_join(destination_, entry.name);
    // The Writer interface carries io::Error, so the path error survives only as its display text.
    if (!path) return io::fail(io::Error::custom(io::ErrorKind::InvalidData, path.error().display()));
    POCLET_TRY(create_dirs(parent_of(*path)));
    POCLET_TRY(std::unique_ptr<OutputFile> file, OutputFile::create(*path));
    // Recorded only once the file is open, so cleanup() does not remove a path this sink failed to
    // open.
    created_.push_back(*path);
    current_output_ = std::move(file);
    return {};
}

io::Result<void> SolidSink::close_current() {
    if (!current_output_) return {};
    auto r = current_output_->close();
    // Dropped even when close() failed, so the same output is not closed twice.
    current_output_.reset();
    return r;
}

// Steps past each file that has all its bytes. For an empty file open_current() creates it here,
// since no write would; for one already open it returns at once. With sizes 0 and 10, the first
// call creates and closes the first file and stops at the second.
io::Result<void> SolidSink::advance() {
    while (file_index_ < file_list_.size() && file_written_ >= file_list_[file_index_].declared_size) {
        POCLET_TRY(open_current());
        POCLET_TRY(close_current());
        ++file_index_;
        file_written_ = 0;
        opened_ = false;
    }
    return {};
}

// Files and blocks have separate boundaries, and each piece ends at the nearer one. With files of
// 10 and 20 bytes and blocks of 16 and 14, a write of 30 bytes is cut into 10, 6 and 14.
io::Result<std::size_t> SolidSink::write(std::span<const std::uint8_t> bytes) {
    const std::size_t length = bytes.size();
    while (!bytes.empty()) {
        POCLET_TRY(advance());
        POCLET_CHECK(file_index_ < file_list_.size(),
                     io::Error::message(io::ErrorKind::InvalidData, "solid output exceeds declared uncompressed size"));
        POCLET_CHECK(block_index_ < block_list_.size(),
                     io::Error::message(io::ErrorKind::InvalidData, "solid output exceeds declared block size"));
        POCLET_TRY(open_current());

        const SolidBlock& block = block_list_[block_index_];
        // advance() has left a file with room, so n is zero only for an empty block. Such a block
        // is completed below with a sum of 0, and the loop moves on to the next.
        const std::uint64_t n = std::min<std::uint64_t>(
            {bytes.size(), file_list_[file_index_].declared_size - file_written_, block.size - block_written_});
        const auto piece = bytes.first(static_cast<std::size_t>(n));
        block_crc_ = codec::crc32(block_crc_, piece);
        if (current_output_) POCLET_TRY(io::write_all(*current_output_, piece));
        file_written_ += n;
        block_written_ += n;
        // The block's bytes have been handed on before its sum can be judged, so a mismatch relies
        // on the caller running cleanup().
        if (block_written_ == block.size) {
            const std::uint32_t crc = std::exchange(block_crc_, 0);
            POCLET_CHECK(crc == block.crc32,
                         io::Error::message(io::ErrorKind::InvalidData, "solid block CRC mismatch"));
            ++block_index_;
            block_written_ = 0;
        }
        bytes = bytes.subspan(piece.size());
    }
    return length;
}

io::Result<void> SolidSink::flush() {
    if (!current_output_) return {};
    return current_output_->flush();
}

// Call it once the decoder has returned. advance() closes the last file and creates empty ones
// that follow it; a file or block still unfinished after that means the stream was too short.
Result<void> SolidSink::finish() {
    POCLET_TRY(advance());
    POCLET_CHECK(file_index_ == file_list_.size() && block_index_ == block_list_.size() && block_written_ == 0, EggError::corrupted_file());
    return {};
}

void SolidSink::cleanup() {
    // The open output goes first, so its buffered bytes are discarded before the paths are
    // unlinked. Folders made on the way remain.
    current_output_.reset();
    for (const std::string& path : created_) remove_file(path);
}

}  // namespace egg
