// The stream and block layers of the AZO decompressor. The whole compressed
// input is read into memory first (it may need decrypting as a whole), then
// every block header is checked in a fixed order before its data is touched,
// so a crafted header can never demand more than 256 MiB or the caller's
// limit. A coded block is one loop of literals and matches over one output
// buffer with models made fresh for it.
#include "azo/lib.hpp"

#include "azo/match_code.hpp"
#include "azo/model.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tamsel {

std::string AzoError::display() const {
    if (kind() == Kind::Io) return "I/O error: " + io_error().display();
    return "AZO error: " + message();
}

std::string AzoError::render() const {
    if (kind() == Kind::Io) return io::render::tuple(name(), {io_render()});
    return io::render::tuple(name(), {io::render::quoted(message())});
}

namespace {

// Every refusal of the input goes through here.
std::unexpected<AzoError> refuse(std::string message) {
    return std::unexpected(AzoError::invalid(std::move(message)));
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

AzoResult<void> decode_block_into(std::span<const std::uint8_t> data, std::span<std::uint8_t> out) {
    const std::uint32_t size = std::uint32_t(out.size());
    RangeDecoder rc(data);
    if (size > 0) {
        HistoryBitModel<8> match_flag;
        PredictProb<8> literals(256, 5);
        MatchCode matches;
        std::uint8_t* const o = out.data();
        o[0] = std::uint8_t(literals.decode(rc, 0));
        std::uint32_t pos = 1;
        while (pos < size) {
            if (!match_flag.decode(rc)) {
                o[pos] = std::uint8_t(literals.decode(rc, o[pos - 1]));
                ++pos;
                continue;
            }
            const Match m = matches.decode(rc, pos);
            if (m.distance == 0 || m.distance > pos)
                return refuse("invalid match: distance=" + std::to_string(m.distance) +
                              ", pos=" + std::to_string(pos));
            // A match may run past the end; the excess is dropped.
            const std::uint32_t n = std::min(m.length, size - pos);
            std::uint8_t* dst = o + pos;
            const std::uint8_t* src = dst - m.distance;
            if (m.distance >= n) {
                std::memcpy(dst, src, n);
            } else {
                // Overlapping: each byte may be one this copy just wrote.
                for (std::uint32_t j = 0; j < n; ++j) dst[j] = src[j];
            }
            pos += m.length;
        }
    }
    // Missing input reads as zero bits and is left to the caller's CRC check;
    // unread input is refused here.
    if (rc.bytes_taken() != data.size()) return refuse("trailing bytes in compressed block");
    return {};
}

// Reads up to length bytes, growing the buffer only as data actually arrives,
// so a large declared length over a short source costs no more than the source.
AzoResult<std::vector<std::uint8_t>> read_input(io::Reader& reader, std::uint64_t length) {
    std::vector<std::uint8_t> input;
    std::uint64_t filled = 0;
    while (filled < length) {
        if (filled == input.size()) {
            const std::uint64_t grow =
                std::min<std::uint64_t>(length - filled, std::max<std::uint64_t>(filled, 1u << 16));
            input.resize(std::size_t(filled + grow));
        }
        auto got = reader.read(std::span(input).subspan(std::size_t(filled)));
        if (!got) return std::unexpected(AzoError::from_io(std::move(got.error())));
        if (*got == 0) break;
        filled += *got;
    }
    input.resize(std::size_t(filled));
    if (filled < length) return refuse("truncated AZO stream");
    return input;
}

}  // namespace

AzoResult<std::vector<std::uint8_t>> decompress_block(std::span<const std::uint8_t> data,
                                                      std::uint32_t size) {
    std::vector<std::uint8_t> out(size);
    if (auto done = decode_block_into(data, out); !done) return std::unexpected(std::move(done.error()));
    return out;
}

AzoResult<std::uint32_t> decompress_stream(io::Reader& reader, io::Writer& writer,
                                           std::uint64_t compressed_length, bool limit_on,
                                           std::uint64_t limit, const DecryptHook& decrypt) {
    auto read = read_input(reader, compressed_length);
    if (!read) return std::unexpected(std::move(read.error()));
    std::vector<std::uint8_t>& input = *read;
    if (decrypt) decrypt(std::span(input));

    if (input.size() < 2) return refuse("data too short");
    if (input[0] != 0x31) return refuse("unsupported AZO version: " + std::to_string(input[0]));
    const bool x86 = input[1] & 1;

    std::uint32_t crc = 0xFFFFFFFFu;
    std::uint64_t total = 0;
    std::size_t pos = 2;
    // One output buffer serves every coded block; it only grows.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint32_t capacity = 0;
    for (;;) {
        if (input.size() - pos < 12) return refuse("truncated block header");
        const std::uint8_t* header = input.data() + pos;
        const std::uint32_t u = be32(header), c = be32(header + 4), k = be32(header + 8);
        if (u == 0) {
            if (c == 0) return ~crc;
            return refuse(k == c ? "zero block size" : "block check value mismatch");
        }
        if ((u ^ c) != k) return refuse("block check value mismatch");
        if (c == 0) return refuse("zero compressed size");
        if (u > kMaxBlockSize) return refuse("block size " + std::to_string(u) + " exceeds limit");
        if (limit_on) {
            std::uint64_t sum;
            if (__builtin_add_overflow(total, std::uint64_t(u), &sum) || sum > limit)
                return refuse("output exceeds max_output");
            total = sum;
        }
        if (input.size() - pos - 12 < c) return refuse("truncated block data");

        std::span<std::uint8_t> data(input.data() + pos + 12, c);
        std::span<std::uint8_t> out;
        if (c == u) {
            out = data;
        } else {
            if (capacity < u) {
                buffer.reset();
                buffer = std::make_unique_for_overwrite<std::uint8_t[]>(u);
                capacity = u;
            }
            out = std::span(buffer.get(), u);
            if (auto done = decode_block_into(data, out); !done)
                return std::unexpected(std::move(done.error()));
        }
        if (x86) x86_filter(out);
        crc = Crc32::update(crc, out);
        if (auto wrote = io::write_all(writer, out); !wrote)
            return std::unexpected(AzoError::from_io(std::move(wrote.error())));
        pos += 12 + std::size_t(c);
    }
}

}  // namespace tamsel
