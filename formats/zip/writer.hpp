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
#include <string_view>
#include <vector>

namespace zipfmt {

// One file entry's data as it goes into the archive: a fresh random salt and
// the password verifier, the data Deflate-compressed, then encrypted and
// authenticated, and the authentication code. Sealers share nothing, so
// entries can be sealed on several threads while one ZipWriter lays them out.
class Sealer final : public io::Writer {
public:
    // Draws the salt from the system's secure random source and derives the
    // entry's keys from it; the salt and verifier are the first bytes made.
    static Result<Sealer> create(std::string_view password);

    Sealer(Sealer&&) noexcept;
    Sealer& operator=(Sealer&&) noexcept;
    ~Sealer() override;

    // Plain data: deflated at the encoder's default level, then sealed.
    io::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override;
    // Data deflated elsewhere: the next bytes of the entry's Deflate stream,
    // sealed in place (they are encrypted where they lie).
    Result<void> seal(std::span<std::uint8_t> deflated);
    // Ends the Deflate stream of plain data (with nothing written, or with
    // `deflated_elsewhere`, it only appends the authentication code).
    Result<void> finish(bool deflated_elsewhere = false);

    // The bytes made since the last call, handed over.
    std::vector<std::uint8_t> take();
    // Plain bytes taken in (by write) and entry bytes made, in all.
    std::uint64_t uncompressed() const;
    std::uint64_t compressed() const;

private:
    struct Impl;
    explicit Sealer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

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

    // A file entry whose data a Sealer made: its local header now, then the
    // sealed bytes as they come, then its sizes (`uncompressed` plain bytes).
    Result<void> start_sealed(std::string name, bool large_file);
    io::Result<void> write_sealed(std::span<const std::uint8_t> bytes);
    Result<void> finish_sealed(std::uint64_t uncompressed);

private:
    struct Impl;
    explicit ZipWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zipfmt
