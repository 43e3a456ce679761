// Minimal plain-header 7z parsing for the coder tests. It walks only the
// main streams info (pack sizes, folders, unpack sizes), which is all a
// one-folder archive from 7zz needs, and refuses everything else loudly.
#include "plain7z.hpp"

#include "sevenz/coders/bcj2.hpp"
#include "sevenz/coders/ppmd.hpp"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace plain7z {

// The extern declarations in the header give these two ids external linkage; a namespace-scope
// const would otherwise be local to its source file.
const std::string kPpmdId("\x03\x04\x01", 3);
const std::string kBcj2Id("\x03\x03\x01\x1B", 4);
namespace {
const std::string kLzmaId("\x03\x01\x01", 3);
const std::string kLzma2Id("\x21", 1);
// The explicit length matters: without it the literal would become an empty string and would not
// match the one-byte id.
const std::string kCopyId("\x00", 1);

// Throws, unlike io::fail, which hands an error back as a value. Being noreturn, it can also end
// functions such as Builder::input without a return statement.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("plain7z: " + what); }

// Reads the header front to back, with a bounds check in `byte` and `take`, on which the other
// methods build. It holds a view, so the archive bytes must outlive it, whereas strings from
// `take` are copies.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    std::uint8_t byte() {
        if (pos_ >= bytes_.size()) fail("header ends early");
        return static_cast<std::uint8_t>(bytes_[pos_++]);
    }
    std::string take(std::uint64_t n) {
        // `pos_` stays within the size, so the subtraction cannot wrap. Testing `pos_ + n` instead
        // could overflow for a huge n from the header.
        if (n > bytes_.size() - pos_) fail("header ends early");
        std::string s(bytes_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    // The leading one bits of the first byte count the extra bytes, which follow low byte first;
    // the bits below the first zero become the top of the value. For 81 02, the loop stores 0x02,
    // then finds bit 0x40 clear and adds (0x81 & 0x3F) << 8, giving 0x102 = 258.
    std::uint64_t number() {
        std::uint8_t first = byte();
        std::uint8_t mask = 0x80;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; i++) {
            if ((first & mask) == 0) return value | (static_cast<std::uint64_t>(first & (mask - 1)) << (8 * i));
            value |= static_cast<std::uint64_t>(byte()) << (8 * i);
            mask >>= 1;
        }
        // Reached when the first byte is 0xFF: the value is then all eight following bytes.
        return value;
    }
    void expect(std::uint8_t id) {
        if (byte() != id) fail("unexpected property id");
    }
    // A nonzero first byte means every digest is present; otherwise a bitmap follows, highest bit
    // first. With n = 10 and bitmap FF 80, 8 + 1 = 9 are defined, so 36 bytes are skipped. Padding
    // bits beyond n are not counted.
    void skip_digests(std::uint64_t n) {
        std::uint64_t defined = n;
        if (byte() == 0) {
            defined = 0;
            for (std::uint64_t i = 0; i < n; i += 8) {
                std::uint8_t bits = byte();
                for (std::uint64_t b = 0; b < 8 && i + b < n; b++) defined += (bits >> (7 - b)) & 1;
            }
        }
        take(4 * defined);
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Goes from the last byte down, so 34 12 gives 0x1234. The cast keeps a char above 0x7F from being
// sign-extended. The caller must make sure that `at + n` lies within the string.
std::uint64_t le(const std::string& s, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
    return v;
}

// In each coder's flag byte the low four bits give the id length, 0x10 announces stream counts and
// 0x20 properties. For example 0x23 means a three-byte id with properties and the default of one
// stream each way.
Folder parse_folder(Cursor& c) {
    Folder f;
    std::uint64_t num_coders = c.number();
    std::uint64_t total_in = 0, total_out = 0;
    for (std::uint64_t i = 0; i < num_coders; i++) {
        Coder coder;
        std::uint8_t flag = c.byte();
        if (flag & 0x80) fail("alternative coders");
        coder.id = c.take(flag & 0x0F);
        if (flag & 0x10) {
            coder.num_in = c.number();
            coder.num_out = c.number();
        }
        if (flag & 0x20) coder.props = c.take(c.number());
        total_in += coder.num_in;
        total_out += coder.num_out;
        f.coders.push_back(std::move(coder));
    }
    // All outputs but one feed another coder, hence one pair fewer than outputs. BCJ2 with three
    // LZMA coders has 4 + 3 = 7 inputs and 4 outputs, so 3 pairs and 4 packed streams. Writing `i
    // + 1 < total_out` avoids a wrap at zero outputs.
    for (std::uint64_t i = 0; i + 1 < total_out; i++) {
        std::uint64_t in = c.number();
        std::uint64_t out = c.number();
        f.bind_pairs.emplace_back(in, out);
    }
    std::uint64_t num_packed = total_in - f.bind_pairs.size();
    // A single packed stream has no index in the header; it is the input that no bind pair names.
    // Several are listed explicitly, in pack stream order.
    if (num_packed == 1) {
        for (std::uint64_t i = 0; i < total_in; i++)
            if (std::none_of(f.bind_pairs.begin(), f.bind_pairs.end(), [&](auto& p) { return p.first == i; }))
                f.packed.push_back(i);
    } else {
        for (std::uint64_t i = 0; i < num_packed; i++) f.packed.push_back(c.number());
    }
    return f;
}

// Where a coder's streams start in the folder's global in/out numbering.
struct Layout {
    std::vector<std::uint64_t> first_in, first_out;
};

// Running sums over the coders: for BCJ2 followed by three LZMA coders, first_in is 0, 4, 5, 6 and
// first_out is 0, 1, 2, 3.
Layout layout(const Folder& f) {
    Layout l;
    std::uint64_t in = 0, out = 0;
    for (auto& c : f.coders) {
        l.first_in.push_back(in);
        l.first_out.push_back(out);
        in += c.num_in;
        out += c.num_out;
    }
    return l;
}

std::string lzma_decode(const Coder& coder, const std::string& packed, std::uint64_t size) {
    lzma_stream strm = LZMA_STREAM_INIT;
    std::string input;
    lzma_ret ret;
    lzma_options_lzma opts{};
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (coder.id == kLzmaId) {
        // The .lzma header with the known size lets liblzma stop exactly there.
        input = coder.props;
        // The LZMA properties are the first five bytes of a .lzma header; the size as eight
        // little-endian bytes completes its thirteen.
        for (int i = 0; i < 8; i++) input.push_back(static_cast<char>(size >> (8 * i)));
        input += packed;
        ret = lzma_alone_decoder(&strm, UINT64_MAX);
    } else {
        unsigned d = static_cast<std::uint8_t>(coder.props.at(0));
        // Even and odd values alternate between 2 and 3 times a power of two: d = 16 gives 2 << 19
        // = 1 MiB, d = 17 gives 3 << 19 = 1.5 MiB. From 40 on, the 32-bit maximum is used.
        opts.dict_size = d >= 40 ? 0xFFFFFFFFu : (2u | (d & 1)) << (d / 2 + 11);
        input = packed;
        ret = lzma_raw_decoder(&strm, filters);
    }
    if (ret != LZMA_OK) fail("liblzma init");
    std::string out(size, '\0');
    strm.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
    strm.avail_in = input.size();
    strm.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    strm.avail_out = out.size();
    // Success is judged by the filled output, not by `ret`, because the last call may return
    // LZMA_STREAM_END together with the final bytes. A size of zero skips the loop.
    while (strm.avail_out > 0) {
        ret = lzma_code(&strm, LZMA_FINISH);
        if (ret != LZMA_OK) break;
    }
    // Must come before the check below, which throws and would leak the decoder's memory.
    lzma_end(&strm);
    if (strm.avail_out != 0) fail("liblzma could not decode a side stream");
    return out;
}

// Follows the folder backwards: `output` finds the coder behind an out index and asks `input` for
// its sources, which are pack streams or again the output of another coder. The references are
// needed just while building, since the resulting readers own their bytes.
struct Builder {
    const Archive& archive;
    const Folder& f;
    Layout l;

    std::unique_ptr<io::Reader> input(std::uint64_t in_index) {
        for (std::size_t k = 0; k < f.packed.size(); k++)
            if (f.packed[k] == in_index) {
                // `packed` counts within the folder, while `pack_streams` covers the whole
                // archive, so `first_pack` bridges the two.
                return mem(archive.pack_streams.at(f.first_pack + k));
            }
        for (auto& [in, out] : f.bind_pairs)
            if (in == in_index) return output(out);
        fail("unbound input");
    }

    // Picks the last coder whose first out index is not above the wanted one. With first_out 0, 1,
    // 2, 3, index 2 stops at coder 2.
    std::unique_ptr<io::Reader> output(std::uint64_t out_index) {
        std::size_t ci = 0;
        while (ci + 1 < f.coders.size() && l.first_out[ci + 1] <= out_index) ci++;
        const Coder& coder = f.coders[ci];
        std::uint64_t size = f.unpack_sizes.at(out_index);
        std::uint64_t in0 = l.first_in[ci];
        if (coder.id == kPpmdId) {
            auto props = sevenz::parse_ppmd_props(
                std::span(reinterpret_cast<const std::uint8_t*>(coder.props.data()), coder.props.size()));
            if (!props) fail("PPMd properties");
            return sevenz::make_ppmd_reader(*props, input(in0), size);
        }
        if (coder.id == kBcj2Id)
            return sevenz::make_bcj2_reader(input(in0), input(in0 + 1), input(in0 + 2), input(in0 + 3), size);
        // Other coders are read and decoded completely at this point, so damage in them throws
        // while the reader is built, not on a later read.
        auto in = input(in0);
        auto packed = read_all(*in);
        if (!packed) fail("side stream: " + packed.error().render());
        if (coder.id == kCopyId) return mem(*packed);
        if (coder.id == kLzmaId || coder.id == kLzma2Id) return mem(lzma_decode(coder, *packed, size));
        fail("unsupported coder in test archive");
    }
};

}  // namespace

// A result of 0 means the end, and `read_all` relies on that. An empty buffer or a chunk of 0
// would therefore look like the end as well.
io::Result<std::size_t> MemReader::read(std::span<std::uint8_t> buffer) {
    std::size_t n = std::min({buffer.size(), bytes_.size() - pos_, chunk_});
    std::memcpy(buffer.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
}

Archive parse(const std::string& bytes) {
    if (bytes.size() < 32 || bytes.compare(0, 6, std::string("7z\xBC\xAF\x27\x1C", 6)) != 0) fail("not a 7z archive");
    std::uint64_t next_offset = le(bytes, 12, 8);
    std::uint64_t next_size = le(bytes, 20, 8);
    // The offset counts from the end of the 32-byte start header. Subtracting from the known size
    // keeps large header values from wrapping a sum.
    if (next_offset > bytes.size() - 32 || next_size > bytes.size() - 32 - next_offset) fail("header out of range");
    Cursor c(std::string_view(bytes).substr(32 + next_offset, next_size));
    // A packed header starts with another id, which is why the archives are made with -mhc=off.
    if (c.byte() != 0x01) fail("header is not plain");
    Archive a;
    std::uint8_t id = c.byte();
    if (id == 0x02 || id == 0x03) fail("archive properties or additional streams");
    if (id != 0x04) return a;  // no streams: only empty files

    std::uint64_t pack_pos = 0;
    std::vector<std::uint64_t> sizes;
    // Stops at the end mark or at the substreams info (0x08), because by then the pack streams and
    // folders are known. File entries are not read.
    for (id = c.byte(); id != 0x00 && id != 0x08; id = c.byte()) {
        if (id == 0x06) {
            pack_pos = c.number();
            std::uint64_t n = c.number();
            for (std::uint8_t p = c.byte(); p != 0x00; p = c.byte()) {
                if (p == 0x09)
                    for (std::uint64_t i = 0; i < n; i++) sizes.push_back(c.number());
                else if (p == 0x0A)
                    c.skip_digests(n);
                else
                    fail("pack info property");
            }
        } else if (id == 0x07) {
            c.expect(0x0B);
            std::uint64_t n = c.number();
            if (c.byte() != 0) fail("external folders");
            std::size_t first_pack = 0;
            for (std::uint64_t i = 0; i < n; i++) {
                a.folders.push_back(parse_folder(c));
                // A running total: if the first folder uses four pack streams, the second starts
                // at 4.
                a.folders.back().first_pack = first_pack;
                first_pack += a.folders.back().packed.size();
            }
            c.expect(0x0C);
            for (auto& f : a.folders) {
                std::uint64_t outs = 0;
                for (auto& coder : f.coders) outs += coder.num_out;
                // Sizes follow after all folder records, one per out stream in coder order, so the
                // global out index can be used directly on `unpack_sizes`.
                for (std::uint64_t i = 0; i < outs; i++) f.unpack_sizes.push_back(c.number());
            }
            for (std::uint8_t p = c.byte(); p != 0x00; p = c.byte()) {
                if (p == 0x0A)
                    c.skip_digests(n);
                else
                    fail("unpack info property");
            }
        } else {
            fail("streams info property");
        }
    }
    // Pack streams lie back to back: with pack_pos 0 and sizes 100 and 50 they start at 32 and
    // 132.
    std::uint64_t at = 32 + pack_pos;
    for (std::uint64_t s : sizes) {
        if (at > bytes.size() || s > bytes.size() - at) fail("pack stream out of range");
        a.pack_streams.push_back(bytes.substr(at, s));
        at += s;
    }
    return a;
}

// The final output is the out stream that no bind pair consumes; building from there pulls in the
// coders it depends on.
std::unique_ptr<io::Reader> folder_reader(const Archive& archive, std::size_t folder) {
    const Folder& f = archive.folders.at(folder);
    Builder b{archive, f, layout(f)};
    for (std::uint64_t out = 0; out < f.unpack_sizes.size(); out++)
        if (std::none_of(f.bind_pairs.begin(), f.bind_pairs.end(), [&](auto& p) { return p.second == out; }))
            return b.output(out);
    fail("folder without a final output");
}

std::vector<std::string> coder_inputs(const Archive& archive, std::size_t folder, std::size_t coder) {
    const Folder& f = archive.folders.at(folder);
    Builder b{archive, f, layout(f)};
    std::vector<std::string> inputs;
    // `at` rejects a bad coder index before the unchecked `first_in[coder]` below uses it.
    for (std::uint64_t j = 0; j < f.coders.at(coder).num_in; j++) {
        auto in = b.input(b.l.first_in[coder] + j);
        auto bytes = read_all(*in);
        if (!bytes) fail("input: " + bytes.error().render());
        inputs.push_back(std::move(*bytes));
    }
    return inputs;
}

// `piece` must not be 0, since an empty read is taken as the end. On an error the bytes gathered
// so far are dropped.
io::Result<std::string> read_all(io::Reader& reader, std::size_t piece) {
    std::string out;
    std::string buf(piece, '\0');
    for (;;) {
        auto n = reader.read(std::span(reinterpret_cast<std::uint8_t*>(buf.data()), buf.size()));
        if (!n) return io::fail(n.error());
        if (*n == 0) return out;
        out.append(buf.data(), *n);
    }
}

}  // namespace plain7z
