// The engine's writer of password-protected ZIP archives: folders stored
// plain, files Deflate-compressed and encrypted with WinZip AES-256 in its
// AE-2 form, every entry dated 1980-01-01 00:00 and made on a Unix host.
// Sizes are known only after compression, so each local header is patched in
// place once its entry is done; the file must be seekable and writable.
#pragma once

#include "io/io.hpp"
#include "zip/error.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zipfmt {

class ZipWriter final : public io::Writer {
public:
    // The archive starts at the file's current position; offsets stored in
    // it are positions in the file, so data before it stays a valid prefix.
    static Result<ZipWriter> create(io::File& file, std::string password);

    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    ~ZipWriter() override;

    // A name that does not end in '/' or '\' gets a '/' appended.
    Result<void> add_folder(std::string name);
    // large_file reserves Zip64 fields for an entry that may pass 4 GiB;
    // without it an entry that grows past 0xFFFFFFFF bytes fails.
    Result<void> start_file(std::string name, bool large_file);
    // The started entry's data; compressed, encrypted and written as it comes.
    io::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override;
    Result<void> finish_file();
    // Drops the started entry from the central directory; the bytes already
    // written stay in the file.
    void abandon_file();
    // Finishes a started entry and writes the central directory.
    Result<void> finish();

private:
    struct Impl;
    explicit ZipWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zipfmt
