// The DLZ block search. A block's end is not stored, so each candidate end
// (the next bit position where a "DLZ" marker pattern appears, or the end of
// the data) is tried by wrapping the block's bits in a one-block bzip2 stream
// and decoding it with formats/codec's bzip2 decoder: a true end yields the
// block's bytes (before libbz2 reports the zeroed CRCs), a false one yields
// nothing. The search is
// bounded per block (4,096 candidates) and per entry (probe volume of
// 32 times the compressed size, at least 1 MiB).
#include "alz/decompress/bzip2.hpp"

#include "alz/internal.hpp"

#include "codec/bzip2.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace alz {

namespace {

constexpr std::uint32_t kBlockMarker = 0x444C5A01;  // "DLZ" 01
constexpr std::uint32_t kEndMarker = 0x444C5A02;    // "DLZ" 02
constexpr int kCandidatesPerBlock = 4096;
constexpr std::size_t kStep = 32768;

// Reads bits most significant first; positions past the end read as zero.
class BitView {
public:
    explicit BitView(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::uint64_t size() const { return bytes_.size() * 8; }

    std::uint32_t read32(std::uint64_t bit) const {
        const std::size_t byte = static_cast<std::size_t>(bit / 8);
        const unsigned shift = static_cast<unsigned>(bit % 8);
        std::uint64_t window = 0;
        for (std::size_t i = 0; i < 5; ++i)
            window = (window << 8) | (byte + i < bytes_.size() ? bytes_[byte + i] : 0);
        return static_cast<std::uint32_t>(window >> (8 - shift));
    }

    // The first position at or after from where a marker starts, if any.
    std::optional<std::uint64_t> find_marker(std::uint64_t from) const {
        for (std::size_t byte = static_cast<std::size_t>(from / 8); byte < bytes_.size(); ++byte) {
            // Eight bytes from here hold the 32 bits at each of the byte's 8 bit offsets.
            std::uint64_t window = 0;
            for (std::size_t i = 0; i < 8; ++i)
                window = (window << 8) | (byte + i < bytes_.size() ? bytes_[byte + i] : 0);
            for (unsigned shift = 0; shift < 8; ++shift) {
                const std::uint64_t p = std::uint64_t{byte} * 8 + shift;
                if (p < from) continue;
                if (p + 32 > size()) return std::nullopt;
                const auto v = static_cast<std::uint32_t>(window >> (32 - shift));
                if (v == kBlockMarker || v == kEndMarker) return p;
            }
        }
        return std::nullopt;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    const std::vector<std::uint8_t>& bytes_;
};

class BitWriter {
public:
    void put(std::uint64_t value, unsigned count) {
        while (count-- > 0) put_bit((value >> count) & 1);
    }
    void put_bit(unsigned bit) {
        if (used_ == 0) out_.push_back(0);
        if (bit) out_.back() |= static_cast<std::uint8_t>(0x80 >> used_);
        used_ = (used_ + 1) % 8;
    }
    // Bits [from, to) of the source, a byte at a time where possible.
    void put_range(const BitView& source, std::uint64_t from, std::uint64_t to) {
        while (from < to && from % 8 != 0) put_bit((source.read32(from++) >> 31) & 1);
        const auto& bytes = source.bytes();
        while (to - from >= 8) {
            const std::uint8_t b = bytes[static_cast<std::size_t>(from / 8)];
            if (used_ == 0) {
                out_.push_back(b);
            } else {
                out_.back() |= static_cast<std::uint8_t>(b >> used_);
                out_.push_back(static_cast<std::uint8_t>(b << (8 - used_)));
            }
            from += 8;
        }
        while (from < to) put_bit((source.read32(from++) >> 31) & 1);
    }
    std::vector<std::uint8_t>& bytes() { return out_; }

private:
    std::vector<std::uint8_t> out_;
    unsigned used_ = 0;  // bits used in the last byte, 0 when it is full
};

// A one-block bzip2 stream around bits [from, to) with zeroed CRCs.
std::vector<std::uint8_t> make_probe(const BitView& source, std::uint64_t from, std::uint64_t to) {
    BitWriter w;
    for (char c : {'B', 'Z', 'h', '9'}) w.put(static_cast<std::uint8_t>(c), 8);
    w.put(0x314159265359ull, 48);
    w.put(0, 32);  // block CRC
    w.put(0, 1);   // not randomised
    w.put_range(source, from, to);
    w.put(0x177245385090ull, 48);
    w.put(0, 32);  // stream CRC
    return std::move(w.bytes());
}

// Collects a probe's output.
class Collect final : public io::Writer {
public:
    std::vector<std::uint8_t> bytes;
    io::Result<std::size_t> write(std::span<const std::uint8_t> data) override {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return data.size();
    }
};

// Decodes a probe. Its CRCs are zero, so it nearly always ends in an error;
// only the bytes it yields before that count.
Result<std::vector<std::uint8_t>> decode_probe(const std::vector<std::uint8_t>& probe, std::uint64_t allowed) {
    io::Cursor source(probe);
    auto bunzip = codec::bunzip(source, {.buffer = 65536, .at_cut = codec::AtCut::End});
    if (!bunzip) return std::vector<std::uint8_t>{};
    Collect out;
    std::vector<std::uint8_t> step(kStep);
    auto result = codec::drain(**bunzip, out, step, {.limit = allowed, .crc = false});
    POCLET_CHECK(result || result.error().stage != codec::Stage::Limit, AlzError::uncompressed_size_exceeded(allowed));
    return std::move(out.bytes);
}


}  // namespace

Result<std::uint32_t> extract_bzip2(io::Reader& input, io::Writer& output,
                                    std::uint64_t compressed_size,
                                    std::uint64_t uncompressed_size, codec::ZipCrypto* crypto) {
    // Refused before allocating, so a forged size cannot claim the memory.
    POCLET_CHECK(compressed_size <= kBzip2CompressedLimit,
                AlzError::bzip2_failed("compressed size exceeds limit"));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(compressed_size));
    POCLET_TRY(io::read_exact(input, data));
    if (crypto) crypto->decrypt(data);

    const BitView bits(data);
    const std::uint64_t length = bits.size();
    const std::uint64_t budget = std::max<std::uint64_t>(32 * data.size(), 1 << 20);
    std::uint64_t scanned = 0;
    std::uint64_t written = 0;
    std::uint32_t crc = 0;

    std::uint64_t p = 0;
    for (;;) {
        if (length - p < 32) break;
        const std::uint32_t marker = bits.read32(p);
        if (marker == kEndMarker) break;
        POCLET_CHECK(marker == kBlockMarker,
                     AlzError::bzip2_failed("expected ALZ block header, got " + io::render::hex(marker, 8)));

        const std::uint64_t start = p + 32;
        std::uint64_t candidate = start;
        for (int failed = 0;;) {
            candidate = bits.find_marker(candidate).value_or(length);
            scanned += (candidate - start) / 8;
            POCLET_CHECK(scanned <= budget,
                        AlzError::bzip2_failed("bzip2 boundary search exceeded work budget"));

            auto probe = make_probe(bits, start, candidate);
            POCLET_TRY(const std::vector<std::uint8_t> decoded, decode_probe(probe, uncompressed_size - written));
            if (!decoded.empty()) {
                written += decoded.size();
                POCLET_CHECK(written <= uncompressed_size,
                            AlzError::uncompressed_size_exceeded(uncompressed_size));
                crc = codec::crc32(crc, decoded);
                if (auto ok = io::write_all(output, decoded); !ok)
                    return fail(AlzError::cant_open_dest_file(ok.error()));
                p = candidate;
                break;
            }
            POCLET_CHECK(candidate < length, AlzError::bzip2_failed("could not decode bzip2 block"));
            ++candidate;
            POCLET_CHECK(++failed < kCandidatesPerBlock,
                        AlzError::bzip2_failed("block boundary not found"));
        }
    }
    return crc;
}

}  // namespace alz
