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
            POCLET_CHECK(m.distance != 0 && m.distance <= pos,
                         AzoError::invalid("invalid match: distance=" + std::to_string(m.distance) +
                                           ", pos=" + std::to_string(pos)));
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
    POCLET_CHECK(rc.bytes_taken() == data.size(), AzoError::invalid("trailing bytes in compressed block"));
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
        POCLET_TRY(const std::size_t got, reader.read(std::span(input).subspan(std::size_t(filled))));
        if (got == 0) break;
        filled += got;
    }
    input.resize(std::size_t(filled));
    POCLET_CHECK(filled >= length, AzoError::invalid("truncated AZO stream"));
    return input;
}

}  // namespace

AzoResult<std::vector<std::uint8_t>> decompress_block(std::span<const std::uint8_t> data,
                                                      std::uint32_t size) {
    std::vector<std::uint8_t> out(size);
    POCLET_TRY(decode_block_into(data, out));
    return out;
}

AzoResult<std::uint32_t> decompress_stream(io::Reader& reader, io::Writer& writer,
                                           std::uint64_t compressed_length, bool limit_on,
                                           std::uint64_t limit, const DecryptHook& decrypt) {
    POCLET_TRY(std::vector<std::uint8_t> input, read_input(reader, compressed_length));
    if (decrypt) decrypt(std::span(input));

    POCLET_CHECK(input.size() >= 2, AzoError::invalid("data too short"));
    POCLET_CHECK(input[0] == 0x31, AzoError::invalid("unsupported AZO version: " + std::to_string(input[0])));
    const bool x86 = input[1] & 1;

    std::uint32_t crc = 0xFFFFFFFFu;
    std::uint64_t total = 0;
    std::size_t pos = 2;
    // One output buffer serves every coded block; it only grows.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint32_t capacity = 0;
    for (;;) {
        POCLET_CHECK(input.size() - pos >= 12, AzoError::invalid("truncated block header"));
        const std::uint8_t* header = input.data() + pos;
        const std::uint32_t u = be32(header), c = be32(header + 4), k = be32(header + 8);
        if (u == 0 && c == 0) return ~crc;  // the end block
        POCLET_CHECK(u != 0 || k != c, AzoError::invalid("zero block size"));
        POCLET_CHECK((u ^ c) == k, AzoError::invalid("block check value mismatch"));
        POCLET_CHECK(c != 0, AzoError::invalid("zero compressed size"));
        POCLET_CHECK(u <= kMaxBlockSize, AzoError::invalid("block size " + std::to_string(u) + " exceeds limit"));
        if (limit_on) {
            std::uint64_t sum;
            POCLET_CHECK(!__builtin_add_overflow(total, std::uint64_t(u), &sum) && sum <= limit,
                         AzoError::invalid("output exceeds max_output"));
            total = sum;
        }
        POCLET_CHECK(input.size() - pos - 12 >= c, AzoError::invalid("truncated block data"));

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
            POCLET_TRY(decode_block_into(data, out));
        }
        if (x86) x86_filter(out);
        crc = Crc32::update(crc, out);
        POCLET_TRY(io::write_all(writer, out));
        pos += 12 + std::size_t(c);
    }
}

}  // namespace tamsel
