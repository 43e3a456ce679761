// liblzma's step, and the framing that lets it run a filter on its own.
// liblzma runs a branch or delta filter only in front of an LZMA coder, so a
// filter over any stream is fed its input as stored LZMA2 chunks (control
// byte, 16-bit size, data) with the end marker last; that costs one copy.
#include "codec/lzma.hpp"

#include "codec/memory.hpp"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace codec {

namespace {

// Shown by Lzma::step when data run on past a size known beforehand, in place of its general
// "corrupt" text.
const char kPastSize[] = "decompressed output exceeds declared uncompressed size";

// liblzma's allocations: its window, the one large one, goes into a Block
// (huge pages for the matches' reach back); the rest is plain malloc.
class Memory {
public:
    Memory() = default;
    // allocator_ carries this object's address as its opaque pointer, so the copy of a Memory
    // would file its blocks in the original.
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    const lzma_allocator* allocator() const { return &allocator_; }

private:
    // liblzma calls this through a plain function pointer, hence static, with the Memory passed
    // back as opaque. A null result makes liblzma report LZMA_MEM_ERROR, which init and step turn
    // into OutOfMemory.
    static void* alloc(void* opaque, std::size_t count, std::size_t size) {
        std::size_t total = 0;
        if (__builtin_mul_overflow(count, size, &total)) return nullptr;
        // malloc may answer a request for zero bytes with null, which would read as a failure, so
        // one byte is asked for instead.
        if (total < kHugePage) return std::malloc(total ? total : 1);
        auto& blocks = static_cast<Memory*>(opaque)->blocks_;
        Block block(total);
        if (!block) return nullptr;
        void* data = block.data();
        // Moving a Block hands over its mapping without moving the bytes, so data stays valid here
        // and when the vector grows later.
        blocks.push_back(std::move(block));
        return data;
    }

    // The address alone tells how the memory was obtained: one found in blocks_ is unmapped by
    // erasing its Block, any other came from malloc. Sending a mapped address to free would
    // corrupt the heap.
    static void release(void* opaque, void* data) {
        auto& blocks = static_cast<Memory*>(opaque)->blocks_;
        for (auto it = blocks.begin(); it != blocks.end(); ++it)
            if (it->data() == data) {
                blocks.erase(it);
                return;
            }
        std::free(data);
    }

    std::vector<Block> blocks_;
    lzma_allocator allocator_{&Memory::alloc, &Memory::release, this};
};

// One liblzma raw decoder behind the Decoder interface, shared by lzma, lzma2 and filter, which
// differ in the chain they pass to init. init must succeed before the first step.
class Lzma final : public Decoder {
public:
    Lzma(Source source, Settings settings, std::string_view name, std::optional<std::uint64_t> size)
        : Decoder(std::move(source), settings, name), size_(size) {
        // s_ keeps a pointer into this object's own memory_, so the object must stay at one
        // address; the factories below create it on the heap.
        s_.allocator = memory_.allocator();
    }
    // lzma_end gives its memory back through memory_, so it has to run while that member still
    // exists; a destructor's body runs before its members are destroyed. After a failed init it
    // has nothing left to free.
    ~Lzma() override { lzma_end(&s_); }

    io::Result<void> init(const lzma_filter* chain) {
        const lzma_ret rc = lzma_raw_decoder(&s_, chain);
        if (rc == LZMA_OK) return {};
        if (rc == LZMA_MEM_ERROR) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
        return io::fail(io::Error::message(io::ErrorKind::Unsupported, "LZMA properties of this form"));
    }

protected:
    io::Result<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool last) override {
        s_.next_in = in.data();
        s_.avail_in = in.size();
        s_.next_out = out.data();
        s_.avail_out = out.size();
        // liblzma holds the caller to LZMA_FINISH: after one call with last set, later calls must
        // set it too and offer exactly the input left unconsumed, or it returns LZMA_PROG_ERROR.
        const lzma_ret rc = lzma_code(&s_, last ? LZMA_FINISH : LZMA_RUN);
        // liblzma lowers the avail counts as it works, so the differences are the bytes consumed
        // and produced. They are reported with a refusal as well, so output made before the bad
        // spot is still counted.
        Step done{in.size() - s_.avail_in, out.size() - s_.avail_out, rc == LZMA_STREAM_END, std::nullopt};
        switch (rc) {
        case LZMA_OK:
        case LZMA_STREAM_END:
        // LZMA_BUF_ERROR says only that no progress was possible; it does not spoil the stream,
        // and the zero counts in done tell the caller.
        case LZMA_BUF_ERROR: return done;
        case LZMA_MEM_ERROR: return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
        case LZMA_DATA_ERROR:
            // At a known size the decoder accepts only an end marker or the
            // end of the input: anything else is more output.
            if (size_ && s_.total_out == *size_) done.refused = io::Error::message(io::ErrorKind::InvalidData, kPastSize);
            else done.refused = io::Error::custom(io::ErrorKind::InvalidData, "corrupt " + std::string(name()) + " data");
            break;
        default:
            done.refused = io::Error::custom(io::ErrorKind::InvalidData,
                                             std::string(name()) + " decoder error " + std::to_string(static_cast<int>(rc)));
        }
        return done;
    }

private:
    std::optional<std::uint64_t> size_;
    Memory memory_;
    lzma_stream s_ = LZMA_STREAM_INIT;
};

// Runs init while the caller's option structs, locals that chain points to, are still alive. If it
// fails, the decoder is destroyed along with the source it owns.
io::Result<std::unique_ptr<Decoder>> started(std::unique_ptr<Lzma> decoder, const lzma_filter* chain) {
    if (auto r = decoder->init(chain); !r) return io::fail(r.error());
    return std::unique_ptr<Decoder>(std::move(decoder));
}

// The upstream bytes framed as stored LZMA2 chunks, then the end marker.
class StoredChunks final : public io::Reader {
public:
    explicit StoredChunks(Source upstream) : upstream_(std::move(upstream)) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (ended_ || buffer.empty()) return 0;
        // Three header bytes and at least one data byte must fit, since a stored chunk cannot be
        // empty.
        if (buffer.size() < 4) return io::fail(io::Error::message(io::ErrorKind::InvalidInput, "buffer too small"));
        const std::size_t room = std::min<std::size_t>(buffer.size() - 3, kChunk);
        // The data are read straight into their place behind the header, whose size field can be
        // filled in only once the count is known.
        auto n = upstream_.reader().read(buffer.subspan(3, room));
        if (!n) return n;
        if (*n == 0) {
            // The end marker also lets a branch filter release the last few bytes, which it holds
            // back while more input could complete an instruction. An empty upstream yields this
            // one byte, a valid LZMA2 stream.
            buffer[0] = 0x00;
            ended_ = true;
            return 1;
        }
        buffer[0] = first_ ? 0x01 : 0x02;  // a stored chunk, the first one resetting the dictionary
        // The field holds the size less one, high byte first, so 65536 bytes fit as FF FF. Five
        // bytes as the first chunk become 01 00 04 and the data, and read returns 8.
        buffer[1] = static_cast<std::uint8_t>((*n - 1) >> 8);
        buffer[2] = static_cast<std::uint8_t>((*n - 1) & 0xFF);
        first_ = false;
        return 3 + *n;
    }

private:
    static constexpr std::size_t kChunk = 64 * 1024;
    Source upstream_;
    bool first_ = true;
    bool ended_ = false;
};

}  // namespace

io::Result<LzmaProperties> lzma_properties(std::span<const std::uint8_t, 5> bytes) {
    if (bytes[0] >= 9 * 5 * 5) return io::fail(io::Error::message(io::ErrorKind::InvalidData, "invalid LZMA properties"));
    LzmaProperties p;
    // The byte is (pb * 5 + lp) * 9 + lc. For 93: 93 % 9 = 3, 93 / 9 % 5 = 0 and 93 / 45 = 2, so
    // lc 3, lp 0, pb 2. liblzma wants lc + lp of at most 4; that is not checked here but surfaces
    // as Unsupported from init.
    p.lc = bytes[0] % 9;
    p.lp = bytes[0] / 9 % 5;
    p.pb = bytes[0] / 45;
    p.dictionary = static_cast<std::uint32_t>(bytes[1]) | static_cast<std::uint32_t>(bytes[2]) << 8 |
                   static_cast<std::uint32_t>(bytes[3]) << 16 | static_cast<std::uint32_t>(bytes[4]) << 24;
    return p;
}

std::uint32_t lzma_window(std::uint64_t dictionary, std::uint64_t reach) {
    // Matches never reach before the start of the data.
    const std::uint64_t window = std::min<std::uint64_t>({dictionary, reach, 0xFFFFFFFFu});
    // liblzma's smallest window is the floor, even for empty data. A 64 MiB dictionary with a
    // reach of 10000 gives 10000; a reach of 0 gives LZMA_DICT_SIZE_MIN.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(window, LZMA_DICT_SIZE_MIN));
}

io::Result<std::unique_ptr<Decoder>> lzma(Source source, const Lzma1& options, Settings settings) {
    lzma_options_lzma opt{};
    opt.lc = options.properties.lc;
    opt.lp = options.properties.lp;
    opt.pb = options.properties.pb;
    opt.dict_size = lzma_window(options.properties.dictionary, options.reach);
    lzma_filter chain[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (options.size) {
        // Plain LZMA1 in liblzma has no place for a known size; the extended filter id takes one,
        // and the flag permits an end marker as well.
        chain[0].id = LZMA_FILTER_LZMA1EXT;
        opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(opt, *options.size);
    }
    return started(std::make_unique<Lzma>(std::move(source), settings, "LZMA", options.size), chain);
}

io::Result<std::unique_ptr<Decoder>> lzma2(Source source, const Lzma2& options, Settings settings) {
    lzma_options_lzma opt{};
    // Only the window is set: lc, lp and pb arrive in the stream's own chunk headers.
    opt.dict_size = lzma_window(options.dictionary, options.reach);
    const lzma_filter chain[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    return started(std::make_unique<Lzma>(std::move(source), settings, "LZMA2", std::nullopt), chain);
}

std::optional<std::vector<Lzma2Section>> lzma2_sections(const ReadAt& read_at, std::uint64_t packed,
                                                        std::uint64_t decoded) {
    std::vector<Lzma2Section> sections;
    std::uint64_t at = 0, out = 0;
    for (;;) {
        std::uint8_t head[6];
        // at never exceeds packed, as each chunk is checked to fit before at moves past it, so
        // this subtraction cannot wrap.
        if (packed - at < 1 || !read_at(at, std::span(head, 1))) return std::nullopt;
        const unsigned control = head[0];
        if (control == 0x00) break;
        // A dictionary reset leaves the decoder as a fresh one is: empty
        // window, new properties to come.
        const bool reset = control == 0x01 || control >= 0xE0;
        if (sections.empty() && !reset) return std::nullopt;
        std::uint64_t header = 3, size = 0, data = 0;
        // Compressed chunks carry two sizes, and from 0xC0 on a properties byte too. Controls 0x03
        // to 0x7F do not exist in LZMA2.
        if (control >= 0x80) header = control >= 0xC0 ? 6 : 5;
        else if (control > 0x02) return std::nullopt;
        if (packed - at < header || !read_at(at, std::span(head, header))) return std::nullopt;
        if (control >= 0x80) {
            // Both sizes are stored less one, and the control's low five bits top the decoded one.
            // E0 0F FF 03 FF gives 0x0FFF + 1 = 4096 decoded and 0x03FF + 1 = 1024 packed bytes,
            // so with its 6-byte header the chunk moves at by 1030.
            size = ((std::uint64_t{control} & 0x1F) << 16 | std::uint64_t{head[1]} << 8 | head[2]) + 1;
            data = (std::uint64_t{head[3]} << 8 | head[4]) + 1;
        } else {
            size = data = (std::uint64_t{head[1]} << 8 | head[2]) + 1;
        }
        if (reset) {
            // A section's packed length is known only when the next one starts. Sections before
            // the last thus end at a chunk boundary, with no end marker of their own.
            if (!sections.empty()) sections.back().packed_size = at - sections.back().packed_offset;
            sections.push_back({at, 0, out, 0});
        }
        if (packed - at - header < data) return std::nullopt;
        at += header + data;
        out += size;
        sections.back().size += size;
    }
    if (out != decoded) return std::nullopt;
    sections.back().packed_size = packed - sections.back().packed_offset;
    return sections;
}

io::Result<std::unique_ptr<Decoder>> filter(Source source, Filter kind, std::uint32_t parameter, Settings settings) {
    lzma_options_delta delta{};
    delta.type = LZMA_DELTA_TYPE_BYTE;
    // liblzma checks the parameter during init: a distance outside 1 to 256, or a start offset
    // that breaks the branch filter's alignment, comes back as Unsupported.
    delta.dist = parameter;
    lzma_options_bcj branch{};
    branch.start_offset = parameter;
    lzma_filter first{LZMA_FILTER_DELTA, &delta};
    switch (kind) {
    case Filter::Delta: break;
    case Filter::X86: first = {LZMA_FILTER_X86, &branch}; break;
    case Filter::PowerPc: first = {LZMA_FILTER_POWERPC, &branch}; break;
    case Filter::Ia64: first = {LZMA_FILTER_IA64, &branch}; break;
    case Filter::Arm: first = {LZMA_FILTER_ARM, &branch}; break;
    case Filter::ArmThumb: first = {LZMA_FILTER_ARMTHUMB, &branch}; break;
    case Filter::Sparc: first = {LZMA_FILTER_SPARC, &branch}; break;
    case Filter::Arm64: first = {LZMA_FILTER_ARM64, &branch}; break;
    }
    lzma_options_lzma stored{};
    // Stored chunks contain no matches, so the smallest window is enough.
    stored.dict_size = LZMA_DICT_SIZE_MIN;
    const lzma_filter chain[3] = {first, {LZMA_FILTER_LZMA2, &stored}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Room for a full stored chunk with its header, 65539 bytes.
    settings.buffer = std::max<std::size_t>(settings.buffer, 3 + 64 * 1024);
    auto framed = std::make_unique<StoredChunks>(std::move(source));
    return started(std::make_unique<Lzma>(std::move(framed), settings, "filter", std::nullopt), chain);
}

}  // namespace codec
