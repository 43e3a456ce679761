// The packer's internals, private to the library (its tests include them).
// The plain ZIP writer works in one pass: a local header before each file's
// data, rewritten in place once the CRC-32 and sizes are known, the central
// directory kept in memory and written with the end records after the last
// entry. Zip64 records appear only where a size, an offset or the entry count
// needs them. Workers read and compress entries ahead of the one thread that
// writes them in order.
#pragma once

#include "PocletCore/Disk.hpp"
#include "PocletCore/Job.hpp"
#include "PocletCore/Packer.hpp"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <string_view>
#include <utility>
#include <vector>

namespace Packer {

// A header under construction; every integer is little-endian.
struct Bytes {
    std::vector<std::uint8_t> data;

    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);  // two u32, low half first
    void text(std::string_view s);
    std::size_t size() const { return data.size(); }
};

// Entries measured above this many bytes get Zip64 local headers.
inline constexpr std::int64_t kZip64Size = 0xF0000000;

// The layout of each record, apart from the writer so its edge values can be
// checked without gigabytes of data.
namespace records {

struct Dos {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    bool operator==(const Dos&) const = default;
};

// Local time to DOS time and date; years outside 1980 to 2107 give
// 1 January 1980, 00:00:00.
Dos dos(std::int64_t time);

// The local header, in its first writing (zero CRC and sizes) or its rewrite.
// A plain header cannot hold a size of 0xFFFFFFFF or more (that value means
// "see the Zip64 block", which it lacks), so such sizes throw cannotRead(name).
Bytes localHeader(std::string_view name, bool zip64, std::uint16_t method, Dos when, std::uint32_t crc,
                  std::int64_t packed, std::int64_t size);

// One central directory header; sizes and the offset that do not fit in 32
// bits move into its Zip64 block.
Bytes centralHeader(std::string_view name, bool zip64, std::uint16_t method, Dos when, std::uint32_t crc,
                    std::int64_t packed, std::int64_t size, std::int64_t offset, std::uint16_t mode,
                    bool isFolder);

// The end records for a directory of `count` headers, `size` bytes long,
// starting at `offset`: the Zip64 record and locator when needed, then the
// end of central directory record.
Bytes endRecords(std::int64_t count, std::int64_t size, std::int64_t offset);

}  // namespace records

// Deflated entries measured above this size are compressed in blocks of
// kBlock bytes on several workers, each block primed with the 32 KiB before
// it, so one large file does not wait on one stream; smaller entries keep
// the one stream a single pass gives.
inline constexpr std::int64_t kBlocksFrom = std::int64_t{16} << 20;
inline constexpr std::size_t kBlock = std::size_t{1} << 20;

class Writer {
public:
    // `offset` is the archive's length so far, which the file's position must
    // match (0 for a new file). `threads` workers compress ahead of the
    // writing (0: one per processor this process may run on).
    Writer(File file, Job& job, std::int64_t offset = 0, unsigned threads = 0);

    // Writes the whole archive for the entries, in order. The file is complete
    // and consistent only when this returns normally.
    void write(const std::vector<Entry>& entries);

    // The lower-case extensions whose data is already compressed.
    static const std::set<std::string, std::less<>>& stored();

private:
    void put(const Bytes& bytes);

    File file;
    Job& job;
    std::int64_t offset;
    unsigned threads;
};

// One packing's walk: the keys of the names given so far, the entries and the
// result, shared by every collected item.
struct Walk {
    std::unordered_set<std::string> taken;  // parent entry name + final name, lower-cased and composed
    std::vector<Entry> entries;
    Result result;
    Job& job;
};

// Collects one item under its stored name below the parent entry name
// `under` (empty at the top) and, for a folder, everything inside it.
void collect(const std::string& path, const std::string& stored, const std::string& under, Walk& walk);

}  // namespace Packer
