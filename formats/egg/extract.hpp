// Extraction of a parsed EGG archive below a destination folder (or of its
// file data to standard output). Ordinary archives are decoded block by
// block, each block checked against its CRC-32; solid archives hold one
// stream over all entries, which is decoded once and cut into the entries by
// SolidSink, checking every block's CRC-32 on the way. A file whose data
// fails is removed; entries extracted before it stay.
//
// Names are joined below the destination with safe_join, which refuses
// absolute names and "..". Files are never opened through a symbolic link.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "egg/archive.hpp"
#include "egg/error.hpp"
#include "io/io.hpp"

namespace egg {

// None: every entry is chosen; a list: the entries some filter matches.
using Filters = std::optional<std::vector<std::string>>;

// Writes the chosen entries below `destination` (created as needed), or with
// to_stdout their data to standard output, creating nothing. The password's
// bytes are used as given. The first error ends the extraction; a filter
// that matches no entry gives FileNotFound, but only after everything else
// succeeded.
Result<void> extract_archive(EggArchive& archive, const std::string& destination,
                             std::optional<std::string_view> password, bool to_stdout, const Filters& filters);

// `name` is the filter without its trailing '/', or lies below it.
bool matches_filter(std::string_view name, std::string_view filter);
bool should_extract(const EggFileEntry& entry, const Filters& filters);

// destination + the name's normal components; PathTraversal for a root or
// "..", CorruptedFile when nothing is left to append (e.g. "" or "./.").
Result<std::string> safe_join(const std::string& destination, std::string_view name);

// Sets the modification time from a FILETIME, leaving the access time;
// times before 1970 and failures are ignored.
void set_file_time(const std::string& path, std::uint64_t filetime);

// Solid archives: every file entry, chosen or not, and every block of them,
// in archive order.
struct SolidFile {
    std::uint64_t entry_index = 0;
    std::uint64_t declared_size = 0;
};
struct SolidBlock {
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
};
struct SolidRead {
    std::uint64_t entry_index = 0;
    std::uint64_t data_offset = 0;
    std::uint32_t compressed_size = 0;
};

class OutputFile;

// The byte sink a solid stream is decoded into. File and block boundaries
// are independent: a block may span files and a file blocks. Bytes of files
// that are not chosen are counted and summed but written nowhere.
class SolidSink final : public io::Writer {
public:
    SolidSink(const std::vector<SolidFile>& files, const std::vector<SolidBlock>& blocks,
              const std::vector<EggFileEntry>& entries, std::string destination, const Filters& filters,
              bool to_stdout);
    ~SolidSink() override;

    // Consumes all bytes or fails: more data than the files or the blocks
    // declare, or a block whose CRC-32 does not match.
    io::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override;
    io::Result<void> flush();
    // Closes the last file; CorruptedFile unless every file and block was filled exactly.
    Result<void> finish();
    // Removes every file the sink created.
    void cleanup();

    const std::vector<std::string>& created() const { return created_; }

private:
    io::Result<void> advance();
    io::Result<void> open_current();
    io::Result<void> close_current();

    std::vector<std::string> created_;
    std::uint32_t block_crc_ = 0;
    const std::vector<SolidFile>& file_list_;
    const std::vector<SolidBlock>& block_list_;
    const std::vector<EggFileEntry>& entries_;
    std::string destination_;
    const Filters& filters_;
    std::size_t file_index_ = 0;
    std::uint64_t file_written_ = 0;
    std::unique_ptr<OutputFile> current_output_;
    std::size_t block_index_ = 0;
    std::uint64_t block_written_ = 0;
    bool to_stdout_ = false;
    bool opened_ = false;
};

}  // namespace egg
