// The writer keeps to what readers of the format expect: "ALZ" 01 with a
// version, one "BLZ" 01 record per entry (name, then the 12-byte ZipCrypto
// header, then the data), "CLZ" 01 and "CLZ" 02 at the end. DLZ blocks are cut
// from one-block bzip2 streams: each block's bits after its randomised bit,
// up to the end-of-stream magic, which is found exactly by the block CRC that
// follows it.
#include "support/alz_writer.hpp"

#include <bzlib.h>
#include <unicode/ucnv.h>
#include <zlib.h>

#include <stdexcept>

namespace testsupport::alzw {

namespace {

// The low byte comes first, so put_le(out, 0x0A, 4) appends 0A 00 00 00. Bytes of v above the
// given width are dropped without error, which lets an entry with a forced narrow width store a
// cut size.
void put_le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Both sizes of a record share one width, so the larger decides: 200 and 70000 give 4.
int width_for(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t m = std::max(a, b);
    if (m < 0x100) return 1;
    if (m < 0x10000) return 2;
    if (m < 0x100000000ull) return 4;
    return 8;
}

// The width goes into the high four bits of the flags byte. A width with no code, such as 3,
// throws here before any of its record is written.
std::uint8_t width_bits(int width) {
    switch (width) {
    case 0: return 0x00;
    case 1: return 0x10;
    case 2: return 0x20;
    case 4: return 0x40;
    case 8: return 0x80;
    }
    throw std::invalid_argument("size-field width");
}

class Crypto {
public:
    explicit Crypto(std::string_view password) {
        for (unsigned char c : password) update(c);
    }
    // The key stream byte comes from the keys as they stand before this byte, and the keys then
    // advance with the plain byte, not the encrypted one. A reader has to decrypt first and update
    // after, so calls must follow the order of the stored bytes.
    char encrypt(unsigned char plain) {
        const std::uint32_t t = k_[2] | 2;
        const unsigned char c = plain ^ static_cast<unsigned char>((t * (t ^ 1)) >> 8);
        update(plain);
        return static_cast<char>(c);
    }

private:
    // One CRC-32 byte step without the usual inversion before and after, which is why zlib's crc32
    // is not called here. The subtraction makes a mask of all ones or all zeros from the lowest
    // bit.
    static std::uint32_t step(std::uint32_t crc, unsigned char b) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        return crc;
    }
    // Each key takes in the new value of the one before it, so the three lines cannot change
    // places.
    void update(unsigned char b) {
        k_[0] = step(k_[0], b);
        k_[1] = (k_[1] + (k_[0] & 0xFF)) * 134775813u + 1;
        k_[2] = step(k_[2], static_cast<unsigned char>(k_[1] >> 24));
    }
    std::uint32_t k_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

struct Bits {
    std::string bytes;
    std::uint64_t count = 0;
    // Bits fill each byte from the top, and a zero byte is added at every eighth bit, so the last
    // byte is padded with zeros. The bits 101 on an empty object give 0xA0.
    void put_bit(int b) {
        if (count % 8 == 0) bytes += '\0';
        if (b) bytes.back() = static_cast<char>(bytes.back() | (0x80 >> (count % 8)));
        ++count;
    }
    void put(std::uint64_t v, int n) {
        while (n-- > 0) put_bit((v >> n) & 1);
    }
};

// Uses the same order as Bits::put_bit: index 0 is the 0x80 bit of the first byte. The index is
// not checked.
int bit_at(std::string_view bytes, std::uint64_t i) {
    return (static_cast<unsigned char>(bytes[i / 8]) >> (7 - i % 8)) & 1;
}

std::uint64_t bits_at(std::string_view bytes, std::uint64_t i, int n) {
    std::uint64_t v = 0;
    for (int k = 0; k < n; ++k) v = (v << 1) | bit_at(bytes, i + k);
    return v;
}

std::string bzip2_stream(std::string_view data) {
    // libbz2 asks for 1% more than the input plus 600 bytes; the 1024 covers that and the rounding
    // of the division.
    std::string out(data.size() + data.size() / 100 + 1024, '\0');
    unsigned length = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                 static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2 compression failed");
    out.resize(length);
    return out;
}

// Appends the one block of a one-block bzip2 stream of chunk, as a DLZ block.
void append_block(Bits& out, std::string_view chunk) {
    const std::string stream = bzip2_stream(chunk);
    const std::uint64_t total = stream.size() * 8;
    // The 48 bits after the four-byte stream header are the block magic. An empty chunk has no
    // block and throws here.
    if (bits_at(stream, 32, 48) != 0x314159265359ull) throw std::runtime_error("not one block");
    // The CRC takes bits 80 to 111 and the randomised bit is 112, hence the copy below starting at
    // 113. A chunk that bzip2 splits into several blocks has a combined CRC that differs from this
    // one, so the search for the end fails.
    const std::uint64_t block_crc = bits_at(stream, 80, 32);
    // The stream ends with its magic, the combined CRC (the block CRC for one
    // block) and fewer than 8 padding bits.
    std::uint64_t end = 0;
    for (std::uint64_t pad = 0; pad < 8; ++pad) {
        const std::uint64_t at = total - pad - 80;
        if (bits_at(stream, at, 48) == 0x177245385090ull && bits_at(stream, at + 48, 32) == block_crc) {
            end = at;
            break;
        }
    }
    // Zero can mean "not found" because a real end lies after the block's header bits.
    if (end == 0) throw std::runtime_error("end of stream not found");
    // Only the first marker is sure to start on a byte boundary; later ones follow the previous
    // block's last bit directly.
    out.put(0x444C5A01, 32);
    for (std::uint64_t i = 113; i < end; ++i) out.put_bit(bit_at(stream, i));
}

}  // namespace

// Seconds are stored halved, so 31 becomes 15 and reads back as 30. Arguments must fit their
// fields, as nothing is masked: a month of 16 would set the lowest year bit.
std::uint32_t dos_time(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<std::uint32_t>(year - 1980) << 25) | (static_cast<std::uint32_t>(month) << 21) |
           (static_cast<std::uint32_t>(day) << 16) | (static_cast<std::uint32_t>(hour) << 11) |
           (static_cast<std::uint32_t>(minute) << 5) | static_cast<std::uint32_t>(second / 2);
}

std::uint32_t crc32(std::string_view data) {
    return static_cast<std::uint32_t>(
        ::crc32_z(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::string raw_deflate(std::string_view data) {
    z_stream z{};
    // Negative window bits give bare Deflate data with no zlib header or checksum; the CRC is kept
    // in the entry's record instead.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // With this much room a single Z_FINISH call completes the stream, so any other result is an
    // error.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string dlz_bzip2(std::string_view data, std::size_t block) {
    Bits out;
    // A block size of 0 means chunks of 100000 bytes: 250000 bytes make three blocks. Empty data
    // makes none and leaves just the end marker.
    if (block == 0) block = 100000;
    for (std::size_t at = 0; at < data.size(); at += block)
        append_block(out, data.substr(at, block));
    out.put(0x444C5A02, 32);
    return out.bytes;
}

std::string cp949(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(utf8.size() * 2 + 8, '\0');
    const int32_t n = ucnv_convert("windows-949-2000", "UTF-8", out.data(),
                                   static_cast<int32_t>(out.size()), utf8.data(),
                                   static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("cp949 conversion");
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string false_marker_data(std::size_t size) {
    // Byte usage decides the block's bit map right after its 24-bit origin
    // pointer: groups 1, 5, 9, 12 and 13 give 0x444C, and in group 1 the bytes
    // 0x11, 0x13, 0x14, 0x16 and 0x1F give 0x5A01: "DLZ" 01 inside the block.
    static const unsigned char alphabet[] = {0x11, 0x13, 0x14, 0x16, 0x1F, 0x50, 0x90, 0xC0, 0xD0};
    // Every byte at least once, then a pseudo-random mix.
    std::string out(reinterpret_cast<const char*>(alphabet), sizeof alphabet);
    std::uint32_t state = 12345;
    // A size below 9 still returns the whole alphabet. The fixed seed makes the result the same on
    // each run.
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        const char c = static_cast<char>(alphabet[(state >> 16) % sizeof alphabet]);
        // No run of four, so bzip2's first run-length step adds no other byte.
        if (out.size() >= 3 && out[out.size() - 1] == c && out[out.size() - 2] == c &&
            out[out.size() - 3] == c)
            continue;
        out += c;
    }
    return out;
}

std::string archive(const std::vector<Entry>& entries, const Options& options) {
    std::string out = "ALZ\x01";
    put_le(out, 0x0A, 4);  // version 10
    for (const Entry& e : entries) {
        std::string data;
        std::uint8_t method = 0;
        // A given payload skips the encoding and leaves the method at 0 unless method_byte is set
        // too.
        if (e.payload) {
            data = *e.payload;
        } else if (!e.folder) {
            switch (e.method) {
            case Method::Stored: data = e.data; method = 0; break;
            case Method::Bzip2: data = dlz_bzip2(e.data, e.block); method = 1; break;
            case Method::Deflate: data = raw_deflate(e.data); method = 2; break;
            }
        }
        if (e.method_byte) method = *e.method_byte;
        const std::uint32_t crc = e.crc.value_or(e.folder ? 0 : crc32(e.data));
        const std::uint64_t usize = e.uncompressed_size.value_or(e.data.size());
        // The 12 encryption header bytes are not counted: a stored 5-byte entry with a password
        // says 5 but takes 17.
        const std::uint64_t csize = e.compressed_size.value_or(data.size());
        const int width = e.width >= 0 ? e.width : (e.folder ? 0 : width_for(csize, usize));

        std::uint8_t flags = width_bits(width);
        if (e.password) flags |= 0x01;
        if (e.data_descriptor) flags |= 0x08;
        // This replaces the stored byte alone. The size fields still follow width, and encryption
        // still follows password.
        if (e.flags) flags = *e.flags;

        out += "BLZ\x01";
        put_le(out, e.name_length.value_or(static_cast<std::uint16_t>(e.name.size())), 2);
        out += static_cast<char>(e.folder ? 0x10 : 0x20);
        put_le(out, e.time, 4);
        out += static_cast<char>(flags);
        out += '\0';
        if (width > 0) {
            out += static_cast<char>(method);
            out += '\0';
            put_le(out, crc, 4);
            put_le(out, csize, width);
            put_le(out, usize, width);
        }
        out += e.name;
        if (e.password) {
            Crypto crypto(*e.password);
            // With the default time, whose low half is 0x6DAF, the data descriptor rule gives
            // 0x6D.
            const unsigned char check = e.data_descriptor ? static_cast<unsigned char>(e.time >> 8)
                                                          : static_cast<unsigned char>(crc >> 24);
            // Fixed filler keeps the output repeatable. Header, check byte and data share one key
            // stream, so their order matters.
            for (int i = 0; i < 11; ++i) out += crypto.encrypt(static_cast<unsigned char>(i * 37 + 5));
            out += crypto.encrypt(check);
            for (char c : data) out += crypto.encrypt(static_cast<unsigned char>(c));
        } else {
            out += data;
        }
    }
    if (options.central) {
        out += "CLZ\x01";
        out += std::string(12, '\0');
        out += "CLZ\x02";
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> volumes(const std::string& archive,
                                                         const std::string& base,
                                                         std::size_t payload) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    // The test on i gives an empty archive one volume. For other archives payload must be above
    // zero, or at never advances.
    for (unsigned i = 0; at < archive.size() || i == 0; ++i) {
        std::string name = base + ".alz";
        if (i > 0) {
            // The letter counts hundreds: n of 0 is a00, 99 is a99 and 100 is b00.
            const unsigned n = i - 1;
            name = base + "." + static_cast<char>('a' + n / 100) + static_cast<char>('0' + n % 100 / 10) +
                   static_cast<char>('0' + n % 10);
        }
        std::string bytes;
        // The first volume's header is already part of the archive's own bytes.
        if (i > 0) {
            bytes = "ALZ\x01";
            put_le(bytes, 0x0A, 4);
        }
        bytes += archive.substr(at, payload);
        at += payload;
        // The last volume gets no trailer. A 250-byte archive with a payload of 100 gives files of
        // 116, 124 and 58 bytes.
        if (at < archive.size()) {
            bytes += "ELZ\x01";
            bytes += std::string(12, '\0');
        }
        out.emplace_back(std::move(name), std::move(bytes));
    }
    return out;
}

}  // namespace testsupport::alzw
