// Parses the 7z signature header and the (decoded) next header: streams
// info (pack info, folders with their coder graphs, substreams) and files
// info. All reads go through one bounds-checked cursor, and every count is
// held against the bytes that remain, and against the reader's item limit,
// before anything is sized from it.

#include <algorithm>
#include <cstring>

#include "codec/decoder.hpp"
#include "codec/text.hpp"
#include "sevenz/internal.hpp"

namespace sevenz::detail {

namespace {

// Turns raw header bytes into checked records. parse_signature_header tells where the next header
// lies, header_kind says whether it is plain or encoded, and parse_header or parse_encoded_header
// then walks it. The section parsers share one Cursor by reference, so each begins where the one
// before stopped and must consume exactly its own bytes. Folders are read before substreams, and
// substreams before files, because each step derives counts, sizes and CRCs from the last. The ids
// below steer that walk, with kEnd closing each section.
enum Property : std::uint64_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStreamProperty = 0x0E,
    kEmptyFileProperty = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kCTime = 0x12,
    kATime = 0x13,
    kMTime = 0x14,
    kWinAttributes = 0x15,
    kEncodedHeader = 0x17,
};

constexpr std::uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

std::string hex(std::uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Testing after the first digit makes zero come out as "0x0". The lowest digit is found first,
    // so each one goes in at the front: 0x1c builds "c", then "1c".
    do {
        out.insert(out.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return "0x" + out;
}

// Keeps at_ no greater than bytes_.size(), so remaining() cannot wrap; every read checks before it
// advances. The bytes are borrowed and must outlive the cursor and the spans it hands out.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - at_; }

    Result<std::uint8_t> byte() {
        POCLET_CHECK(at_ < bytes_.size(), Error::bad_header("the header ends inside a field"));
        return bytes_[at_++];
    }

    Result<std::span<const std::uint8_t>> take(std::uint64_t n) {
        // n can be any 64-bit value from the header. Comparing it with what remains avoids at_ +
        // n, which could wrap, and makes the casts below lossless.
        POCLET_CHECK(n <= remaining(), Error::bad_header("the header ends inside a field"));
        auto out = bytes_.subspan(at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return out;
    }

    Result<std::uint32_t> u32() {
        POCLET_TRY(auto b, take(4));
        // Each byte is widened before its shift; a plain byte would promote to int, and a high
        // b[3] shifted by 24 would not fit.
        return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
               std::uint32_t{b[3]} << 24;
    }

    Result<std::uint64_t> u64() {
        POCLET_TRY(auto b, take(8));
        std::uint64_t v = 0;
        // The last byte is the most significant, so the loop runs from b[7] down.
        for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
        return v;
    }

    // The 7z variable-length number: leading one bits of the first byte
    // count the little-endian bytes that follow.
    Result<std::uint64_t> number() {
        POCLET_TRY(std::uint8_t first, byte());
        std::uint8_t mask = 0x80;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            // The first zero bit ends the count of following bytes, and the bits below it are the
            // top of the value. For 0x81 0x23, the second pass finds bit 0x40 clear, with 0x23
            // already read and 1 left in the low six bits, giving 0x123.
            if ((first & mask) == 0) {
                std::uint64_t high = first & (mask - 1u);
                return value | high << (8 * i);
            }
            POCLET_TRY(std::uint8_t next, byte());
            value |= std::uint64_t{next} << (8 * i);
            mask >>= 1;
        }
        // Only a first byte of 0xFF gets here: eight whole bytes followed and it adds no bits of
        // its own.
        return value;
    }

    // A number that sizes something: at most max.
    Result<std::size_t> count(std::uint64_t max, const char* what) {
        POCLET_TRY(std::uint64_t n, number());
        POCLET_CHECK(n <= max, Error::bad_header(std::string("too many ") + what));
        return static_cast<std::size_t>(n);
    }

    // A count of files, folders or streams: held against the bytes left and
    // against the reader's own limit, which is an unsupported feature.
    Result<std::size_t> items(std::uint64_t max, const char* what) {
        POCLET_TRY(std::uint64_t n, number());
        // A count beyond both limits must fall through to the next check. Five million files with
        // too few bytes left is a damaged header; the same count with enough bytes is merely
        // unsupported.
        POCLET_CHECK(n <= kMaxItems || n > max,
                     Error::unsupported("archives with more than " + std::to_string(kMaxItems) + " " + what));
        POCLET_CHECK(n <= max, Error::bad_header(std::string("too many ") + what));
        return static_cast<std::size_t>(n);
    }

    Result<std::uint64_t> size() {
        POCLET_TRY(std::uint64_t n, number());
        // With each size below 2^62, adding one to a total already checked against a similar bound
        // stays within 64 bits.
        POCLET_CHECK(n < kMaxSize, Error::bad_header("a size is out of range"));
        return n;
    }

    Result<void> expect(std::uint64_t id, const char* where) {
        POCLET_TRY(std::uint64_t got, number());
        POCLET_CHECK(got == id,
                     Error::bad_header(std::string("property ") + hex(got) + " where " + where + " belongs"));
        return {};
    }

    // Works only for properties that store their length first. A digest list does not, so the pack
    // and unpack loops parse kCrc instead of skipping it.
    Result<void> skip_data() {
        POCLET_TRY(std::uint64_t n, number());
        POCLET_TRY(take(n));
        return {};
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

Result<std::vector<bool>> bit_vector(Cursor& in, std::size_t n) {
    // Checked before the vector is sized. The first item sits in the highest bit: ten items take
    // two bytes, item 8 is bit 0x80 of the second, and that byte's low six bits are ignored.
    POCLET_CHECK((n + 7) / 8 <= in.remaining(), Error::bad_header("a bit field is cut short"));
    std::vector<bool> bits(n);
    std::uint8_t current = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 8 == 0) {
            POCLET_TRY(current, in.byte());
        }
        bits[i] = (current & (0x80 >> (i % 8))) != 0;
    }
    return bits;
}

// "All defined" byte, or a bit field.
Result<std::vector<bool>> defined_vector(Cursor& in, std::size_t n) {
    POCLET_TRY(std::uint8_t all, in.byte());
    // No bit field follows in this case, so n is not held against any bytes here; callers must
    // have bounded it already.
    if (all != 0) return std::vector<bool>(n, true);
    return bit_vector(in, n);
}

Result<std::vector<std::optional<std::uint32_t>>> digests(Cursor& in, std::size_t n) {
    POCLET_TRY(auto defined, defined_vector(in, n));
    std::size_t count = static_cast<std::size_t>(std::count(defined.begin(), defined.end(), true));
    // Only defined items have a CRC stored. Three items with bits 101 take eight bytes, which fill
    // slots 0 and 2 and leave slot 1 empty.
    POCLET_CHECK(count <= in.remaining() / 4, Error::bad_header("the CRC list is cut short"));
    std::vector<std::optional<std::uint32_t>> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (defined[i]) {
            POCLET_TRY(out[i], in.u32());
        }
    }
    return out;
}

// Reads the coders, then the bonds, then the pack stream indices. Inputs and outputs are numbered
// across the whole folder in coder order: after a first coder with four inputs, the second coder's
// first input is 4.
Result<Folder> parse_folder(Cursor& in) {
    Folder folder;
    POCLET_TRY(std::size_t num_coders, in.count(kMaxCodersPerFolder, "coders in a folder"));
    POCLET_CHECK(num_coders != 0, Error::bad_header("a folder without coders"));
    std::size_t total_in = 0;
    for (std::size_t c = 0; c < num_coders; ++c) {
        Coder coder;
        POCLET_TRY(std::uint8_t flags, in.byte());
        POCLET_CHECK((flags & 0xC0) == 0, Error::unsupported("alternative coder methods"));
        // The low four bits give the id length, 0x10 announces stream counts and 0x20 announces
        // properties. Without 0x10 the coder keeps its defaults of one input and one output.
        std::size_t id_size = flags & 0x0F;
        POCLET_CHECK(id_size <= 8, Error::unsupported("coder ids longer than 8 bytes"));
        POCLET_TRY(auto id, in.take(id_size));
        coder.method.assign(id.begin(), id.end());
        if (flags & 0x10) {
            POCLET_TRY(coder.num_in, in.count(kMaxStreamsPerCoder, "coder streams"));
            POCLET_TRY(coder.num_out, in.count(kMaxStreamsPerCoder, "coder streams"));
            POCLET_CHECK(coder.num_in != 0, Error::bad_header("a coder without input"));
            POCLET_CHECK(coder.num_out == 1, Error::unsupported("coders with several outputs"));
        }
        if (flags & 0x20) {
            POCLET_TRY(std::size_t n, in.count(in.remaining(), "property bytes"));
            POCLET_TRY(auto props, in.take(n));
            coder.props.assign(props.begin(), props.end());
        }
        total_in += coder.num_in;
        folder.coders.push_back(std::move(coder));
    }
    const std::size_t total_out = folder.num_out_total();
    // Each coder has exactly one output and there is at least one coder, so this cannot wrap. Four
    // coders with 4, 1, 1 and 1 inputs have 7 inputs and 4 outputs, hence 3 bonds and 4 pack
    // streams.
    const std::size_t num_bonds = total_out - 1;
    // Leaves at least one input to be fed from a pack stream.
    POCLET_CHECK(num_bonds < total_in, Error::bad_header("more bonds than coder inputs"));
    std::vector<bool> in_used(total_in), out_used(total_out);
    for (std::size_t b = 0; b < num_bonds; ++b) {
        Bond bond;
        POCLET_TRY(bond.in_index, in.count(total_in - 1, "bond inputs"));
        POCLET_TRY(bond.out_index, in.count(total_out - 1, "bond outputs"));
        // Keeping the bonds distinct is what guarantees that exactly one output is left over for
        // main_out.
        POCLET_CHECK(!in_used[bond.in_index] && !out_used[bond.out_index], Error::bad_header("a stream bound twice"));
        in_used[bond.in_index] = true;
        out_used[bond.out_index] = true;
        folder.bonds.push_back(bond);
    }
    const std::size_t num_packed = total_in - num_bonds;
    // A lone pack stream has no index in the header; it is the one input no bond feeds. Reading an
    // index here would swallow the next field.
    if (num_packed == 1) {
        auto it = std::find(in_used.begin(), in_used.end(), false);
        folder.packed_streams.push_back(static_cast<std::size_t>(it - in_used.begin()));
    } else {
        for (std::size_t p = 0; p < num_packed; ++p) {
            POCLET_TRY(std::size_t index, in.count(total_in - 1, "packed streams"));
            POCLET_CHECK(!in_used[index], Error::bad_header("a packed stream that is also bound"));
            // Marking the input also rejects an index listed twice.
            in_used[index] = true;
            folder.packed_streams.push_back(index);
        }
    }
    auto main = std::find(out_used.begin(), out_used.end(), false);
    folder.main_out = static_cast<std::size_t>(main - out_used.begin());
    return folder;
}

Result<void> parse_pack_info(Cursor& in, StreamsInfo& info) {
    POCLET_TRY(info.pack_pos, in.size());
    POCLET_TRY(std::size_t n, in.items(in.remaining(), "pack streams"));
    POCLET_TRY(std::uint64_t id, in.number());
    // Sizes stay zero when no kSize property follows.
    info.pack_sizes.assign(n, 0);
    if (id == kSize) {
        for (auto& size : info.pack_sizes) {
            POCLET_TRY(size, in.size());
        }
        POCLET_TRY(id, in.number());
    }
    while (id != kEnd) {
        // Pack stream CRCs and anything newer: not needed to decode.
        if (id == kCrc) {
            // The digests are dropped; the call is made to move the cursor past them.
            POCLET_TRY(digests(in, n));
        } else {
            POCLET_TRY(in.skip_data());
        }
        POCLET_TRY(id, in.number());
    }
    return {};
}

Result<void> parse_unpack_info(Cursor& in, StreamsInfo& info) {
    POCLET_TRY(in.expect(kFolder, "the folder list"));
    // A folder takes at least two bytes, its coder count and one coder's flags, so half the
    // remaining bytes bounds the count before the reserve below.
    POCLET_TRY(std::size_t n, in.items(in.remaining() / 2, "folders"));
    POCLET_TRY(std::uint8_t external, in.byte());
    POCLET_CHECK(external == 0, Error::external_unsupported());
    info.folders.reserve(n);
    for (std::size_t f = 0; f < n; ++f) {
        POCLET_TRY(auto folder, parse_folder(in));
        info.folders.push_back(std::move(folder));
    }
    POCLET_TRY(in.expect(kCodersUnpackSize, "the unpack sizes"));
    // The sizes come after all the folders, one per output in coder order. Folder::unpack_size()
    // must not be called before this loop, since it looks up main_out in this list.
    for (auto& folder : info.folders) {
        folder.unpack_sizes.resize(folder.num_out_total());
        for (auto& size : folder.unpack_sizes) {
            POCLET_TRY(size, in.size());
        }
    }
    POCLET_TRY(std::uint64_t id, in.number());
    while (id != kEnd) {
        if (id == kCrc) {
            POCLET_TRY(auto crcs, digests(in, n));
            // A folder without a defined digest keeps an empty crc, and parse_substreams_info then
            // expects its CRC in the substream list.
            for (std::size_t f = 0; f < n; ++f) info.folders[f].crc = crcs[f];
        } else {
            POCLET_TRY(in.skip_data());
        }
        POCLET_TRY(id, in.number());
    }
    return {};
}

Result<void> parse_substreams_info(Cursor& in, StreamsInfo& info) {
    const std::size_t nf = info.folders.size();
    // Without a kNumUnpackStream property each folder holds one stream.
    info.substreams.assign(nf, 1);
    POCLET_TRY(std::uint64_t id, in.number());
    if (id == kNumUnpackStream) {
        // Every stream after a folder's first needs a size byte.
        std::uint64_t total = 0;
        for (auto& n : info.substreams) {
            POCLET_TRY(n, in.items(in.remaining() + 1, "substreams"));
            total += n;
            // Each folder gets one stream free of a size byte: with 3 folders and 10 bytes left,
            // at most 13 streams are possible.
            POCLET_CHECK(total <= in.remaining() + nf, Error::bad_header("too many substreams"));
            // items() limits one folder's count, so the sum over folders needs this limit of its
            // own.
            POCLET_CHECK(total <= kMaxItems,
                         Error::unsupported("archives with more than " + std::to_string(kMaxItems) + " substreams"));
        }
        POCLET_TRY(id, in.number());
    }
    info.substream_sizes.clear();
    for (std::size_t f = 0; f < nf; ++f) {
        const std::size_t n = info.substreams[f];
        // The size list is flat over all folders, so an empty folder must add nothing to it.
        if (n == 0) continue;
        const std::uint64_t total = info.folders[f].unpack_size();
        std::uint64_t sum = 0;
        if (id == kSize) {
            // The last stream's size is not stored but is what the others leave: a folder of 100
            // bytes with stored sizes 30 and 50 ends with a stream of 20.
            for (std::size_t s = 1; s < n; ++s) {
                POCLET_TRY(std::uint64_t size, in.size());
                sum += size;
                // Checked after every addition, so total - sum below cannot wrap.
                POCLET_CHECK(sum <= total, Error::bad_header("substreams larger than their folder"));
                info.substream_sizes.push_back(size);
            }
        } else {
            // With no sizes stored, only a folder with a single stream can be worked out.
            POCLET_CHECK(n <= 1, Error::bad_header("substream sizes are missing"));
        }
        info.substream_sizes.push_back(total - sum);
    }
    // If there were no sizes, id already holds the next property and reading again would skip it.
    if (id == kSize) {
        POCLET_TRY(id, in.number());
    }

    // Streams whose CRC is not already the folder's.
    std::size_t unknown = 0;
    for (std::size_t f = 0; f < nf; ++f) {
        const std::size_t n = info.substreams[f];
        // This count must match what the CRC list holds, since it decides how many bytes digests()
        // consumes.
        if (!(n == 1 && info.folders[f].crc)) unknown += n;
    }
    info.substream_crcs.assign(info.substream_sizes.size(), std::nullopt);
    bool have_crcs = false;
    while (id != kEnd) {
        if (id == kCrc && !have_crcs) {
            POCLET_TRY(auto crcs, digests(in, unknown));
            have_crcs = true;
            // k runs through the CRCs just read and s through all substreams. A folder with one
            // stream and a known CRC, followed by one with two streams, fills s = 0 from the
            // folder and s = 1 and 2 from k = 0 and 1.
            std::size_t k = 0, s = 0;
            for (std::size_t f = 0; f < nf; ++f) {
                const std::size_t n = info.substreams[f];
                if (n == 1 && info.folders[f].crc) {
                    info.substream_crcs[s++] = info.folders[f].crc;
                } else {
                    for (std::size_t i = 0; i < n; ++i) info.substream_crcs[s++] = crcs[k++];
                }
            }
        } else {
            POCLET_TRY(in.skip_data());
        }
        POCLET_TRY(id, in.number());
    }
    // A folder's CRC covers all its data, so it can stand in for a stream's only when that stream
    // is the whole folder. Other streams stay without a CRC.
    if (!have_crcs) {
        std::size_t s = 0;
        for (std::size_t f = 0; f < nf; ++f) {
            const std::size_t n = info.substreams[f];
            for (std::size_t i = 0; i < n; ++i, ++s)
                if (n == 1) info.substream_crcs[s] = info.folders[f].crc;
        }
    }
    return {};
}

// Checks the folders' pack streams against the pack list and the file.
Result<void> check_streams(StreamsInfo& info, std::uint64_t file_size) {
    // pack_pos counts from the end of the signature header. Checking after each size keeps the
    // running end within the file before the next is added.
    std::uint64_t end = kSignatureHeaderSize + info.pack_pos;
    for (auto size : info.pack_sizes) {
        end += size;
        POCLET_CHECK(end <= file_size, Error::unexpected_end());
    }
    // Covers an empty pack list, where the loop checks nothing.
    POCLET_CHECK(end <= file_size, Error::unexpected_end());
    std::size_t next = 0;
    info.first_pack_stream.clear();
    for (const auto& folder : info.folders) {
        // Pack streams are dealt out in folder order: folders using 4 and 1 of them start at 0 and
        // 4.
        info.first_pack_stream.push_back(next);
        next += folder.packed_streams.size();
        POCLET_CHECK(next <= info.pack_sizes.size(), Error::bad_header("folders use more pack streams than there are"));
    }
    return {};
}

// Each section may be absent, but the order is fixed: one out of place is not picked up and fails
// the kEnd check.
Result<StreamsInfo> parse_streams_info(Cursor& in, std::uint64_t file_size) {
    StreamsInfo info;
    POCLET_TRY(std::uint64_t id, in.number());
    if (id == kPackInfo) {
        POCLET_TRY(parse_pack_info(in, info));
        POCLET_TRY(id, in.number());
    }
    if (id == kUnpackInfo) {
        POCLET_TRY(parse_unpack_info(in, info));
        POCLET_TRY(id, in.number());
    }
    bool have_substreams = false;
    if (id == kSubStreamsInfo) {
        POCLET_TRY(parse_substreams_info(in, info));
        have_substreams = true;
        POCLET_TRY(id, in.number());
    }
    // Treats each folder as one stream with the folder's own size and CRC, so later code need not
    // tell the two layouts apart.
    if (!have_substreams) {
        info.substreams.assign(info.folders.size(), 1);
        for (const auto& folder : info.folders) {
            info.substream_sizes.push_back(folder.unpack_size());
            info.substream_crcs.push_back(folder.crc);
        }
    }
    POCLET_CHECK(id == kEnd, Error::bad_header("property " + hex(id) + " in the streams info"));
    POCLET_TRY(check_streams(info, file_size));
    return info;
}

// Properties with one value per file, some of them absent.
template <typename T>
Result<std::vector<std::optional<T>>> file_values(Cursor& in, std::size_t n) {
    POCLET_TRY(auto defined, defined_vector(in, n));
    POCLET_TRY(std::uint8_t external, in.byte());
    POCLET_CHECK(external == 0, Error::external_unsupported());
    std::vector<std::optional<T>> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Absent values take no bytes, so reading one here would shift all the values after it.
        if (!defined[i]) continue;
        if constexpr (sizeof(T) == 8) {
            POCLET_TRY(out[i], in.u64());
        } else {
            POCLET_TRY(out[i], in.u32());
        }
    }
    return out;
}

Result<std::vector<std::string>> file_names(Cursor& in, std::size_t n) {
    POCLET_TRY(std::uint8_t external, in.byte());
    POCLET_CHECK(external == 0, Error::external_unsupported());
    // Takes exactly what remains, so value() cannot fail. The cursor must therefore cover the
    // names property alone.
    auto rest = in.take(in.remaining()).value();
    POCLET_CHECK(rest.size() % 2 == 0, Error::bad_header("names of odd length"));
    std::vector<std::string> names;
    std::size_t start = 0;
    // Steps by whole UTF-16 units, so that a zero high byte followed by a zero low byte of the
    // next unit is not taken for a terminator.
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
        if (rest[i] == 0 && rest[i + 1] == 0) {
            POCLET_CHECK(names.size() != n, Error::bad_header("more names than files"));
            names.push_back(codec::text::utf16_to_utf8(rest.subspan(start, i - start), false));
            start = i + 2;
        }
    }
    // Requiring start to reach the end rejects text after the last terminator.
    POCLET_CHECK(names.size() == n && start == rest.size(), Error::bad_header("fewer names than files"));
    return names;
}

Result<std::vector<Entry>> parse_files_info(Cursor& in, const StreamsInfo& streams) {
    const std::size_t num_streams = streams.substream_sizes.size();
    // A file without data still needs its name (two bytes at least).
    POCLET_TRY(std::size_t n, in.items(num_streams + in.remaining() / 2, "files"));
    std::vector<Entry> entries(n);
    std::vector<bool> empty_stream(n, false), empty_file, anti;
    std::size_t num_empty = 0;
    for (;;) {
        POCLET_TRY(std::uint64_t type, in.number());
        if (type == kEnd) break;
        POCLET_TRY(std::uint64_t size, in.number());
        POCLET_TRY(auto data, in.take(size));
        // Each property gets a cursor over its own bytes. It cannot read into the next one, and
        // bytes it leaves unread do not disturb the outer walk.
        Cursor prop(data);
        switch (type) {
        case kEmptyStreamProperty: {
            POCLET_TRY(empty_stream, bit_vector(prop, n));
            // The empty-file and anti fields hold one bit per file without data, not per file, so
            // this property has to come before them. Both lists are reset here so that their
            // lengths keep matching num_empty.
            num_empty = static_cast<std::size_t>(std::count(empty_stream.begin(), empty_stream.end(), true));
            empty_file.assign(num_empty, false);
            anti.assign(num_empty, false);
            break;
        }
        case kEmptyFileProperty: {
            POCLET_TRY(empty_file, bit_vector(prop, num_empty));
            break;
        }
        case kAnti: {
            POCLET_TRY(anti, bit_vector(prop, num_empty));
            break;
        }
        case kName: {
            POCLET_TRY(auto names, file_names(prop, n));
            for (std::size_t i = 0; i < n; ++i) entries[i].name = std::move(names[i]);
            break;
        }
        case kCTime:
        case kATime:
        case kMTime: {
            POCLET_TRY(auto times, file_values<std::uint64_t>(prop, n));
            for (std::size_t i = 0; i < n; ++i) {
                auto& e = entries[i];
                (type == kCTime ? e.creation_time : type == kATime ? e.access_time : e.modification_time) = times[i];
            }
            break;
        }
        case kWinAttributes: {
            POCLET_TRY(auto attributes, file_values<std::uint32_t>(prop, n));
            for (std::size_t i = 0; i < n; ++i) entries[i].attributes = attributes[i];
            break;
        }
        default:
            // kDummy padding, start positions, comments and newer properties.
            break;
        }
    }

    // Files with a stream take the substreams in order.
    std::size_t stream = 0, empty = 0, folder = 0, left_in_folder = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Entry& e = entries[i];
        e.has_stream = !empty_stream[i];
        if (e.has_stream) {
            // Also bounds the folder search below: while a stream is left, some folder at or after
            // the current one still has streams.
            POCLET_CHECK(stream < num_streams, Error::bad_header("more files with data than streams"));
            // Passes over folders without streams. With counts 0, 2 and 1, the first file with
            // data moves folder to 2 and gets index 1.
            while (left_in_folder == 0) {
                left_in_folder = streams.substreams[folder++];
                if (left_in_folder == 0) continue;
            }
            --left_in_folder;
            e.folder = folder - 1;
            e.size = streams.substream_sizes[stream];
            e.crc = streams.substream_crcs[stream];
            ++stream;
        } else {
            // A file without data is a directory unless its empty-file bit is set.
            e.is_directory = !empty_file[empty];
            e.is_anti_item = anti[empty];
            ++empty;
        }
    }
    // Together with the check in the loop, this pairs each substream with exactly one file.
    POCLET_CHECK(stream == num_streams, Error::bad_header("streams without files"));
    return entries;
}

}  // namespace

std::size_t Folder::num_in_total() const {
    std::size_t n = 0;
    for (const auto& c : coders) n += c.num_in;
    return n;
}

std::size_t Folder::num_out_total() const {
    std::size_t n = 0;
    for (const auto& c : coders) n += c.num_out;
    return n;
}

Result<StartHeader> parse_signature_header(std::span<const std::uint8_t> bytes) {
    // Comparing only the bytes present lets a file cut off after "7z" report an early end, while
    // an empty or differing one is no 7z archive.
    const std::size_t sig = std::min<std::size_t>(bytes.size(), sizeof kSignature);
    POCLET_CHECK(std::memcmp(bytes.data(), kSignature, sig) == 0 && !bytes.empty(), Error::bad_signature());
    POCLET_CHECK(bytes.size() >= kSignatureHeaderSize, Error::unexpected_end());
    POCLET_CHECK(bytes[6] == 0, Error::unsupported_version(bytes[6], bytes[7]));
    // Bytes 8 to 11 hold the CRC of the 20 bytes after them: an 8-byte offset, an 8-byte size and
    // a 4-byte CRC. The cursor spans all 24, so the value() calls cannot fail.
    Cursor in(bytes.subspan(8, 24));
    const std::uint32_t start_crc = in.u32().value();
    // Checked before any field is used, so damage is reported as such and not as an odd offset.
    POCLET_CHECK(codec::crc32(0, bytes.subspan(12, 20)) == start_crc, Error::start_header_crc_mismatch());
    StartHeader out;
    out.next_header_offset = in.u64().value();
    out.next_header_size = in.u64().value();
    out.next_header_crc = in.u32().value();
    return out;
}

Result<HeaderKind> header_kind(std::span<const std::uint8_t> bytes) {
    POCLET_CHECK(!bytes.empty(), Error::bad_header("the header is missing"));
    // Only looks at the byte; the parser chosen from the result reads the id again through
    // expect().
    if (bytes[0] == kHeader) return HeaderKind::Plain;
    POCLET_CHECK(bytes[0] == kEncodedHeader, Error::bad_header("the header starts with property " + hex(bytes[0])));
    return HeaderKind::Encoded;
}

Result<Header> parse_header(std::span<const std::uint8_t> bytes, std::uint64_t file_size) {
    Cursor in(bytes);
    POCLET_TRY(in.expect(kHeader, "the header"));
    Header header;
    POCLET_TRY(std::uint64_t id, in.number());
    if (id == kArchiveProperties) {
        // Archive properties are a list of id, length and data closed by its own kEnd, so another
        // id must be read to reach the next section.
        for (;;) {
            POCLET_TRY(std::uint64_t type, in.number());
            if (type == kEnd) break;
            POCLET_TRY(in.skip_data());
        }
        POCLET_TRY(id, in.number());
    }
    if (id == kAdditionalStreamsInfo) {
        // Only external header data would use these, and that is refused.
        POCLET_TRY(parse_streams_info(in, file_size));
        POCLET_TRY(id, in.number());
    }
    if (id == kMainStreamsInfo) {
        POCLET_TRY(header.streams, parse_streams_info(in, file_size));
        POCLET_TRY(id, in.number());
    }
    if (id == kFilesInfo) {
        POCLET_TRY(header.entries, parse_files_info(in, header.streams));
        POCLET_TRY(id, in.number());
    } else {
        // Without a files section the streams would belong to no file. With one, parse_files_info
        // makes the matching check.
        POCLET_CHECK(header.streams.substream_sizes.empty(), Error::bad_header("streams without files"));
    }
    // Also catches sections that are repeated or out of order, since each is looked for once.
    POCLET_CHECK(id == kEnd, Error::bad_header("property " + hex(id) + " in the header"));
    return header;
}

Result<StreamsInfo> parse_encoded_header(std::span<const std::uint8_t> bytes, std::uint64_t file_size) {
    Cursor in(bytes);
    POCLET_TRY(in.expect(kEncodedHeader, "the encoded header"));
    POCLET_TRY(auto info, parse_streams_info(in, file_size));
    // The header to decode is a folder's output, so a caller can count on at least one folder.
    POCLET_CHECK(!info.folders.empty(), Error::bad_header("an encoded header without folders"));
    return info;
}

}  // namespace sevenz::detail
