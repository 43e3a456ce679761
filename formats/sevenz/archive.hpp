// The 7z reader: opens an archive from an open file, lists its entries and
// walks them in decoding order, handing each entry's decoded data to a
// callback as a pull stream. Folders are decoded as streams, so memory stays
// bounded by the coders' dictionaries and models, not by the archive's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/io.hpp"
#include "sevenz/error.hpp"

namespace sevenz {

struct Entry {
    std::string name;  // UTF-8, as stored (a '\' stays a '\')
    bool has_stream = false;
    bool is_directory = false;
    bool is_anti_item = false;
    std::uint64_t size = 0;
    std::optional<std::uint32_t> crc;
    std::optional<std::uint32_t> attributes;  // Windows attributes; Unix mode in the high half
    // Windows FILETIME values (100 ns since 1601), where stored.
    std::optional<std::uint64_t> creation_time;
    std::optional<std::uint64_t> access_time;
    std::optional<std::uint64_t> modification_time;
    // The folder holding the entry's data, for entries with a stream.
    std::optional<std::size_t> folder;
};

// Largest dictionary or model, summed over one folder's coders, that the
// reader allocates; more is refused as unsupported.
inline constexpr std::uint64_t kMaxDecoderMemory = std::uint64_t{1} << 30;

namespace detail {
struct ArchiveData;
}

class Archive {
public:
    // Reads the headers (decrypting them with the password when they are
    // encrypted). An empty password is no password.
    static Result<Archive> open(io::File file, std::string_view password);

    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    ~Archive();

    const std::vector<Entry>& entries() const;
    // The entry's data pass through an AES coder.
    bool is_encrypted(std::size_t index) const;

    // The callback gets each entry of entries() (by reference, so its
    // position is &entry - entries().data()) in the archive's order. It may
    // read any part of the data; what it leaves is decoded and checked all
    // the same. Its failure stops the walk and is returned (as
    // MaybeBadPassword when the failure came from decoding AES data).
    //
    // With threads above 1, a folder whose data split into independent
    // sections is decoded on up to that many threads at once, and the
    // callback is called from them concurrently (each section's entries in
    // order, on one thread), so it must be safe to call that way. The
    // result is the same: the failure of the first entry, in the archive's
    // order, that fails; entries after it may have been handed out by then.
    using Callback = std::function<Result<void>(const Entry&, io::Reader& data)>;
    Result<void> walk(const Callback& callback, unsigned threads = 1);

private:
    explicit Archive(std::unique_ptr<detail::ArchiveData> data);
    std::unique_ptr<detail::ArchiveData> data_;
};

}  // namespace sevenz
