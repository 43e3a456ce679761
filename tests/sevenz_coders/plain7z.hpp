// Test-side reading of 7zz's archives whose header is plain (-mhc=off
// -mhe=off): the pack streams and the first folders' coders, just enough to
// feed the coders under test real data. The side coders (LZMA, LZMA2, Copy)
// are decoded with liblzma so that BCJ2 can be checked on whole folders.
#pragma once

#include "io/io.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plain7z {

struct Coder {
    std::string id;  // method id bytes
    std::uint64_t num_in = 1;
    std::uint64_t num_out = 1;
    std::string props;
};

struct Folder {
    std::vector<Coder> coders;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bind_pairs;  // (in index, out index)
    std::vector<std::uint64_t> packed;                                // in indexes fed by pack streams
    std::vector<std::uint64_t> unpack_sizes;                          // one per out stream
    std::size_t first_pack = 0;                                       // index of its first pack stream
};

struct Archive {
    std::vector<std::string> pack_streams;
    std::vector<Folder> folders;
};

// Throws std::runtime_error for anything it does not understand.
Archive parse(const std::string& bytes);

extern const std::string kPpmdId;
extern const std::string kBcj2Id;

// A reader over bytes that hands out at most `chunk` bytes per call.
class MemReader final : public io::Reader {
public:
    explicit MemReader(std::string bytes, std::size_t chunk = SIZE_MAX) : bytes_(std::move(bytes)), chunk_(chunk) {}
    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override;

private:
    std::string bytes_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

inline std::unique_ptr<io::Reader> mem(std::string bytes, std::size_t chunk = SIZE_MAX) {
    return std::make_unique<MemReader>(std::move(bytes), chunk);
}

// Builds the reader of the folder's final output: PPMd and BCJ2 through the
// coders under test, the other coders decoded up front with liblzma.
std::unique_ptr<io::Reader> folder_reader(const Archive& archive, std::size_t folder);

// The bytes each input of one coder of the folder receives, decoded.
std::vector<std::string> coder_inputs(const Archive& archive, std::size_t folder, std::size_t coder);

// Reads a reader to its end in pieces of `piece` bytes.
io::Result<std::string> read_all(io::Reader& reader, std::size_t piece = 1 << 16);

}  // namespace plain7z
