// Test-side pieces for AZO streams: a writer of stream and block headers
// (stored blocks and raw, possibly wrong, headers), in-memory readers and
// writers that can fail or hand out data in small pieces, and a reference
// CRC-32 from zlib.
#pragma once

#include "azo/lib.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace azotest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// A block header with every field given, then its data.
inline Bytes raw_block(std::uint32_t u, std::uint32_t c, std::uint32_t k, const Bytes& data = {}) {
    Bytes out;
    put_be32(out, u);
    put_be32(out, c);
    put_be32(out, k);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A block whose compressed size equals its uncompressed size: kept as it is.
inline Bytes stored_block(const Bytes& data) {
    const auto n = std::uint32_t(data.size());
    return raw_block(n, n, 0, data);
}

// A block of coded data (its size must differ from u).
inline Bytes coded_block(std::uint32_t u, const Bytes& data) {
    const auto c = std::uint32_t(data.size());
    return raw_block(u, c, u ^ c, data);
}

inline Bytes end_block() { return Bytes(12, 0); }

// Version byte '1', the flags, then the blocks as given (add end_block() yourself).
inline Bytes stream(std::uint8_t flags, std::initializer_list<Bytes> blocks) {
    Bytes out{0x31, flags};
    for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

inline std::uint32_t crc32_of(const Bytes& data) {
    return std::uint32_t(crc32(0, data.data(), uInt(data.size())));
}

// Hands out its bytes in pieces of at most `piece`, then fails if asked to.
class MemReader : public io::Reader {
public:
    explicit MemReader(Bytes data, std::size_t piece = SIZE_MAX,
                       std::optional<io::Error> fail_at_end = std::nullopt)
        : data_(std::move(data)), piece_(piece), fail_(std::move(fail_at_end)) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (pos_ == data_.size() && fail_) return io::fail(*fail_);
        const std::size_t n = std::min({buffer.size(), piece_, data_.size() - pos_});
        std::copy_n(data_.begin() + std::ptrdiff_t(pos_), n, buffer.begin());
        pos_ += n;
        return n;
    }
    std::size_t position() const { return pos_; }

private:
    Bytes data_;
    std::size_t piece_;
    std::optional<io::Error> fail_;
    std::size_t pos_ = 0;
};

// Collects what is written; refuses once `capacity` bytes are in, if given.
class MemWriter : public io::Writer {
public:
    explicit MemWriter(std::optional<std::size_t> capacity = std::nullopt) : capacity_(capacity) {}

    io::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        std::size_t n = bytes.size();
        if (capacity_) {
            if (out.size() >= *capacity_) return io::fail(io::Error::os(ENOSPC));
            n = std::min(n, *capacity_ - out.size());
        }
        out.insert(out.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        return n;
    }

    Bytes out;

private:
    std::optional<std::size_t> capacity_;
};

struct Decoded {
    tamsel::AzoResult<std::uint32_t> result;
    Bytes written;
};

inline Decoded decode(const Bytes& input, bool limit_on = false, std::uint64_t limit = 0) {
    MemReader reader(input);
    MemWriter writer;
    auto result = tamsel::decompress_stream(reader, writer, input.size(), limit_on, limit);
    return {std::move(result), std::move(writer.out)};
}

}  // namespace azotest

namespace azotest {

struct BlockInfo {
    std::uint32_t u, c;
    std::size_t data;  // offset of the block's data in the stream
};

// The blocks of a well-formed stream, end block excluded.
inline std::vector<BlockInfo> blocks_of(const Bytes& s) {
    std::vector<BlockInfo> out;
    std::size_t pos = 2;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(s[at]) << 24 | std::uint32_t(s[at + 1]) << 16 |
               std::uint32_t(s[at + 2]) << 8 | s[at + 3];
    };
    while (pos + 12 <= s.size()) {
        const std::uint32_t u = be32(pos), c = be32(pos + 4);
        if (u == 0) break;
        out.push_back({u, c, pos + 12});
        pos += 12 + c;
    }
    return out;
}

}  // namespace azotest
