// ZIP listing and extraction through libzip, which reads the archive's
// records and hands out each entry's stored bytes; WinZip AES is decrypted
// and every method decoded by formats/zip (libzip decrypts ZipCrypto). Names
// are read raw from the central directory where libzip would mangle them.
#include "engine.hpp"
#include "names.hpp"
#include "output.hpp"
#include "zip/aes.hpp"
#include "zip/central_names.hpp"
#include "zip/decompress.hpp"

#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace engine {

namespace {

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_reason(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// The reader's failures by class; the reason texts are the library's.
zipfmt::ZipError zip_failure(int code, int system_errno, std::uint16_t method) {
    switch (code) {
    case ZIP_ER_WRONGPASSWD: return zipfmt::ZipError::invalid_password();
    case ZIP_ER_NOPASSWD: return zipfmt::ZipError::unsupported_archive("Password required to decrypt file");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_OPNOTSUPP: return zipfmt::ZipError::unsupported_archive(zip_reason(code));
    case ZIP_ER_COMPNOTSUPP: return zipfmt::ZipError::compression_method_not_supported(method);
    case ZIP_ER_NOENT:
    case ZIP_ER_DELETED: return zipfmt::ZipError::file_not_found();
    case ZIP_ER_MEMORY: return zipfmt::ZipError::from_io(io::Error::kind(io::ErrorKind::OutOfMemory));
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN:
        if (system_errno != 0) return zipfmt::ZipError::from_io(io::Error::os(system_errno));
        [[fallthrough]];
    default: return zipfmt::ZipError::invalid_archive(zip_reason(code));
    }
}

zipfmt::ZipError zip_failure(zip_error_t* e, std::uint16_t method) {
    const int sys = zip_error_system_type(e) == ZIP_ET_SYS ? zip_error_code_system(e) : 0;
    return zip_failure(zip_error_code_zip(e), sys, method);
}

// An entry's stored bytes, exactly `size` of them: the last read never goes
// to libzip, whose end-of-data CRC check is wrong for AE-2 entries; the
// decoders check the CRC themselves.
class ZipRawReader final : public io::Reader {
public:
    ZipRawReader(zip_file_t* file, std::uint64_t size) : file_(file), remaining_(size) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (remaining_ == 0 || buffer.empty()) return 0;
        const auto want = std::min<std::uint64_t>(buffer.size(), remaining_);
        const zip_int64_t n = zip_fread(file_.get(), buffer.data(), want);
        if (n >= 0) {
            remaining_ = n == 0 ? 0 : remaining_ - static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
        zip_error_t* e = zip_file_get_error(file_.get());
        const int code = zip_error_code_zip(e);
        if (zip_error_system_type(e) == ZIP_ET_SYS && zip_error_code_system(e) != 0)
            return io::fail(io::Error::os(zip_error_code_system(e)));
        if (code == ZIP_ER_EOF) return io::fail(io::Error::custom(io::ErrorKind::UnexpectedEof, zip_reason(code)));
        return io::fail(io::Error::custom(io::ErrorKind::InvalidData, zip_reason(code)));
    }

private:
    std::unique_ptr<zip_file_t, ZipFileClose> file_;
    std::uint64_t remaining_;
};

// 1, 2, 3 for WinZip AES-128, -192, -256; 0 otherwise.
int aes_strength(zip_uint16_t method) {
    switch (method) {
    case ZIP_EM_AES_128: return 1;
    case ZIP_EM_AES_192: return 2;
    case ZIP_EM_AES_256: return 3;
    default: return 0;
    }
}

Outcome<void> extract_zip_entry(const Request& request, zip_t* archive, zip_uint64_t index, const zip_stat_t& st,
                                bool locked) {
    if (locked && !request.has_password()) return word("password");
    const int strength = locked ? aes_strength(st.encryption_method) : 0;
    // WinZip AES is decrypted here from the stored bytes; libzip decrypts
    // ZipCrypto (whose 12-byte header it consumes) and nothing decompresses.
    zip_file_t* file = strength
                           ? zip_fopen_index(archive, index, ZIP_FL_ENCRYPTED)
                           : zip_fopen_index_encrypted(archive, index, ZIP_FL_COMPRESSED,
                                                       locked ? request.password->c_str() : nullptr);
    if (!file) return failed(zip_failure(zip_get_error(archive), st.comp_method));
    constexpr std::uint64_t kZipCryptoHeader = 12;
    const std::uint64_t stored = st.comp_size - (locked && !strength ? std::min(st.comp_size, kZipCryptoHeader) : 0);
    ZipRawReader raw(file, stored);

    std::unique_ptr<zipfmt::AesReader> aes;
    if (strength) {
        auto opened = zipfmt::AesReader::open(raw, stored, strength, *request.password);
        if (!opened) return failed(opened.error());
        aes = std::move(*opened);
    }
    // AE-2 entries store 0 for the CRC-32 (libzip hides the extra field
    // that names the version); their authentication code stands in for it.
    std::optional<std::uint32_t> crc = st.crc;
    if (strength && st.crc == 0) crc.reset();
    io::Reader& data = aes ? static_cast<io::Reader&>(*aes) : raw;
    auto decoder = zipfmt::open_decoder(st.comp_method, data, crc, st.size);
    if (!decoder) return failed(decoder.error());

    auto out = create_entry_file(request, index);
    if (!out) return failed(out.error());
    POCLET_TRY(copy_exact(**decoder, *out, st.size));
    POCLET_TRY(out->close());
    return {};
}

}  // namespace

Listing run_zip(const Request& request) {
    auto file = io::File::open_read(request.path);
    if (!file) return failed(file.error());
    // libzip takes over a descriptor of its own.
    const int fd = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return failed(io::Error::last_os());
    int code = 0;
    std::unique_ptr<zip_t, ZipDiscard> archive(zip_fdopen(fd, 0, &code));
    if (!archive) {
        const int sys = errno;
        ::close(fd);
        return failed(zip_failure(code, sys, 0));
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    auto raw_names = zipfmt::read_central_names(*file);
    if (raw_names && raw_names->size() != static_cast<std::size_t>(count)) raw_names.reset();
    std::vector<Item> items;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &st) != 0)
            return failed(zip_failure(zip_get_error(archive.get()), 0));
        zip_uint8_t host = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), index, 0, &host, &attributes) != 0)
            return failed(zip_failure(zip_get_error(archive.get()), 0));

        std::string_view raw_name = st.name ? st.name : "";
        if (raw_names) {
            // libzip's name is ours with every NUL byte made a space.
            std::string spaced = (*raw_names)[index];
            std::replace(spaced.begin(), spaced.end(), '\0', ' ');
            if (spaced == raw_name) raw_name = (*raw_names)[index];
        }
        Item item;
        item.name = with_slashes(decode_name(raw_name));
        item.size = st.size;
        item.crc = st.crc;
        item.folder = raw_name.ends_with('/') || raw_name.ends_with('\\');
        item.locked = st.encryption_method != ZIP_EM_NONE;
        // A symbolic link made on a Unix-like host (mode bits 0120000 set).
        item.skip = host != 0 && attributes != 0 && ((attributes >> 16) & 0xA000) == 0xA000;

        if (request.chosen(index) && !item.folder && !item.skip)
            if (auto r = extract_zip_entry(request, archive.get(), index, st, item.locked); !r)
                return failed(r.error());
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace engine
