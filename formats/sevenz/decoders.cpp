// Builds a folder's decoder chain: each coder becomes a pull stream over the
// streams bound to its inputs (pack streams read from the file, or other
// coders' outputs). LZMA, LZMA2, the branch filters and Delta run in liblzma,
// Deflate in zlib, BZip2 in libbz2, AES-256-CBC in OpenSSL. liblzma runs a
// branch filter only in front of an LZMA coder, so a filter over any other
// stream is fed to it framed as stored LZMA2 chunks; that costs one copy.
#include <bzlib.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sevenz/internal.hpp"

#ifdef SEVENZ_HAVE_CODERS
#include "sevenz/coders/bcj2.hpp"
#include "sevenz/coders/ppmd.hpp"
#endif

namespace sevenz::detail {

namespace {

constexpr std::size_t kInputBuffer = 128 * 1024;

using ReaderPtr = std::unique_ptr<io::Reader>;

io::Error data_error(const char* text) { return io::Error::message(io::ErrorKind::InvalidData, text); }
io::Error cut_short(const char* text) { return io::Error::message(io::ErrorKind::UnexpectedEof, text); }

// One pack stream: a byte range of the archive file.
class PackReader final : public io::Reader {
public:
    PackReader(const Source& source, PackRange range) : source_(source), at_(range.offset), left_(range.size) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (left_ == 0 || buffer.empty()) return 0;
        auto n = source_.read_at(at_, buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_))));
        if (!n) return n;
        if (*n == 0) return io::fail(cut_short("the archive file ends inside a pack stream"));
        at_ += *n;
        left_ -= *n;
        return *n;
    }

private:
    const Source& source_;
    std::uint64_t at_;
    std::uint64_t left_;
};

// Yields exactly size bytes of a coder's output: less is an error, more is cut.
class SizedReader final : public io::Reader {
public:
    SizedReader(ReaderPtr inner, std::uint64_t size) : inner_(std::move(inner)), left_(size) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (left_ == 0 || buffer.empty()) return 0;
        auto n = inner_->read(buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_))));
        if (!n) return n;
        if (*n == 0) return io::fail(cut_short("a coder's output ends before its size"));
        left_ -= *n;
        return *n;
    }

private:
    ReaderPtr inner_;
    std::uint64_t left_;
};

// Input side shared by the library-backed decoders.
class Refill {
public:
    explicit Refill(ReaderPtr upstream) : upstream_(std::move(upstream)), buffer_(kInputBuffer) {}

    // Reads the next piece; an empty span at the end.
    io::Result<std::span<const std::uint8_t>> next() {
        if (ended_) return std::span<const std::uint8_t>{};
        auto n = upstream_->read(buffer_);
        if (!n) return io::fail(n.error());
        if (*n == 0) ended_ = true;
        return std::span<const std::uint8_t>(buffer_.data(), *n);
    }
    bool ended() const { return ended_; }

private:
    ReaderPtr upstream_;
    std::vector<std::uint8_t> buffer_;
    bool ended_ = false;
};

class LzmaReader final : public io::Reader {
public:
    LzmaReader(ReaderPtr upstream, const char* name) : in_(std::move(upstream)), name_(name) {}
    ~LzmaReader() override { lzma_end(&strm_); }

    lzma_ret init(const lzma_filter* filters) { return lzma_raw_decoder(&strm_, filters); }

    io::Result<std::size_t> read(std::span<std::uint8_t> out) override {
        if (done_ || out.empty()) return 0;
        strm_.next_out = out.data();
        strm_.avail_out = out.size();
        while (strm_.avail_out == out.size()) {
            if (strm_.avail_in == 0 && !in_.ended()) {
                auto piece = in_.next();
                if (!piece) return io::fail(piece.error());
                strm_.next_in = piece->data();
                strm_.avail_in = piece->size();
            }
            lzma_ret ret = lzma_code(&strm_, in_.ended() ? LZMA_FINISH : LZMA_RUN);
            if (ret == LZMA_STREAM_END) {
                done_ = true;
                break;
            }
            if (ret == LZMA_BUF_ERROR) return io::fail(cut_short(cut_text()));
            if (ret == LZMA_MEM_ERROR) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
            if (ret != LZMA_OK) return io::fail(data_error(data_text()));
        }
        return out.size() - strm_.avail_out;
    }

private:
    const char* cut_text() const {
        return std::strcmp(name_, "LZMA2") == 0 ? "the LZMA2 data are cut short" : "the LZMA data are cut short";
    }
    const char* data_text() const {
        return std::strcmp(name_, "LZMA2") == 0 ? "LZMA2 data error" : "LZMA data error";
    }

    Refill in_;
    const char* name_;
    lzma_stream strm_ = LZMA_STREAM_INIT;
    bool done_ = false;
};

// A branch filter or Delta run by liblzma over any stream: the input is
// framed as stored LZMA2 chunks (control byte, 16-bit size, data) with the
// end marker last, so liblzma sees the chain it accepts.
class FilterReader final : public io::Reader {
public:
    explicit FilterReader(ReaderPtr upstream) : upstream_(std::move(upstream)), frame_(3 + kChunk) {}
    ~FilterReader() override { lzma_end(&strm_); }

    lzma_ret init(lzma_filter filter) {
        lzma2_.dict_size = LZMA_DICT_SIZE_MIN;
        lzma_filter chain[3] = {filter, {LZMA_FILTER_LZMA2, &lzma2_}, {LZMA_VLI_UNKNOWN, nullptr}};
        return lzma_raw_decoder(&strm_, chain);
    }

    io::Result<std::size_t> read(std::span<std::uint8_t> out) override {
        if (done_ || out.empty()) return 0;
        strm_.next_out = out.data();
        strm_.avail_out = out.size();
        while (strm_.avail_out == out.size()) {
            if (strm_.avail_in == 0 && !ended_) {
                auto n = upstream_->read(std::span(frame_).subspan(3));
                if (!n) return io::fail(n.error());
                if (*n == 0) {
                    frame_[0] = 0x00;
                    strm_.avail_in = 1;
                    ended_ = true;
                } else {
                    frame_[0] = first_ ? 0x01 : 0x02;
                    frame_[1] = static_cast<std::uint8_t>((*n - 1) >> 8);
                    frame_[2] = static_cast<std::uint8_t>((*n - 1) & 0xFF);
                    strm_.avail_in = 3 + *n;
                    first_ = false;
                }
                strm_.next_in = frame_.data();
            }
            lzma_ret ret = lzma_code(&strm_, ended_ ? LZMA_FINISH : LZMA_RUN);
            if (ret == LZMA_STREAM_END) {
                done_ = true;
                break;
            }
            if (ret != LZMA_OK) return io::fail(data_error("filter data error"));
        }
        return out.size() - strm_.avail_out;
    }

private:
    static constexpr std::size_t kChunk = 64 * 1024;
    ReaderPtr upstream_;
    std::vector<std::uint8_t> frame_;
    lzma_options_lzma lzma2_{};
    lzma_stream strm_ = LZMA_STREAM_INIT;
    bool first_ = true;
    bool ended_ = false;
    bool done_ = false;
};

class DeflateReader final : public io::Reader {
public:
    explicit DeflateReader(ReaderPtr upstream) : in_(std::move(upstream)) {}
    ~DeflateReader() override {
        if (ready_) inflateEnd(&strm_);
    }

    bool init() {
        ready_ = inflateInit2(&strm_, -15) == Z_OK;
        return ready_;
    }

    io::Result<std::size_t> read(std::span<std::uint8_t> out) override {
        if (done_ || out.empty()) return 0;
        const uInt want = static_cast<uInt>(std::min<std::size_t>(out.size(), 1u << 30));
        strm_.next_out = out.data();
        strm_.avail_out = want;
        while (strm_.avail_out == want) {
            if (strm_.avail_in == 0 && !in_.ended()) {
                auto piece = in_.next();
                if (!piece) return io::fail(piece.error());
                strm_.next_in = const_cast<Bytef*>(piece->data());
                strm_.avail_in = static_cast<uInt>(piece->size());
            }
            // With the input used up the inflater may still hold output.
            int ret = inflate(&strm_, Z_NO_FLUSH);
            if (ret == Z_BUF_ERROR && in_.ended()) return io::fail(cut_short("the Deflate data are cut short"));
            if (ret == Z_STREAM_END) {
                done_ = true;
                break;
            }
            if (ret == Z_MEM_ERROR) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
            if (ret != Z_OK && ret != Z_BUF_ERROR) return io::fail(data_error("Deflate data error"));
        }
        return want - strm_.avail_out;
    }

private:
    Refill in_;
    z_stream strm_{};
    bool ready_ = false;
    bool done_ = false;
};

// BZip2, also several streams one after the other.
class Bzip2Reader final : public io::Reader {
public:
    explicit Bzip2Reader(ReaderPtr upstream) : in_(std::move(upstream)) {}
    ~Bzip2Reader() override {
        if (ready_) BZ2_bzDecompressEnd(&strm_);
    }

    bool init() {
        ready_ = BZ2_bzDecompressInit(&strm_, 0, 0) == BZ_OK;
        return ready_;
    }

    io::Result<std::size_t> read(std::span<std::uint8_t> out) override {
        if (done_ || out.empty()) return 0;
        const unsigned want = static_cast<unsigned>(std::min<std::size_t>(out.size(), 1u << 30));
        strm_.next_out = reinterpret_cast<char*>(out.data());
        strm_.avail_out = want;
        while (strm_.avail_out == want) {
            if (strm_.avail_in == 0) {
                if (in_.ended()) {
                    if (between_streams_) {
                        done_ = true;
                        break;
                    }
                    return io::fail(cut_short("the BZip2 data are cut short"));
                }
                auto piece = in_.next();
                if (!piece) return io::fail(piece.error());
                strm_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(piece->data()));
                strm_.avail_in = static_cast<unsigned>(piece->size());
                continue;
            }
            if (between_streams_) {
                BZ2_bzDecompressEnd(&strm_);
                ready_ = false;
                if (!init()) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
                between_streams_ = false;
            }
            int ret = BZ2_bzDecompress(&strm_);
            if (ret == BZ_STREAM_END) {
                between_streams_ = true;
                continue;
            }
            if (ret == BZ_MEM_ERROR) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
            if (ret != BZ_OK) return io::fail(data_error("BZip2 data error"));
        }
        return want - strm_.avail_out;
    }

private:
    Refill in_;
    bz_stream strm_{};
    bool ready_ = false;
    bool between_streams_ = false;
    bool done_ = false;
};

// AES-256-CBC without padding; the packed size is a whole number of blocks.
class AesReader final : public io::Reader {
public:
    explicit AesReader(ReaderPtr upstream) : upstream_(std::move(upstream)), in_(kBlock), out_(kBlock + 16) {}
    ~AesReader() override { EVP_CIPHER_CTX_free(ctx_); }

    bool init(const std::vector<std::uint8_t>& key, const std::uint8_t iv[16]) {
        ctx_ = EVP_CIPHER_CTX_new();
        if (!ctx_ || EVP_DecryptInit_ex(ctx_, EVP_aes_256_cbc(), nullptr, key.data(), iv) != 1) return false;
        EVP_CIPHER_CTX_set_padding(ctx_, 0);
        return true;
    }

    io::Result<std::size_t> read(std::span<std::uint8_t> out) override {
        while (at_ == have_) {
            if (ended_) return 0;
            // Top up to whole blocks, keeping a partial block for the next round.
            auto n = upstream_->read(std::span(in_).subspan(partial_));
            if (!n) return io::fail(n.error());
            if (*n == 0) {
                ended_ = true;  // a trailing partial block carries no data
                return 0;
            }
            const std::size_t total = partial_ + *n;
            const std::size_t whole = total / 16 * 16;
            int len = 0;
            if (whole > 0 && EVP_DecryptUpdate(ctx_, out_.data(), &len, in_.data(), static_cast<int>(whole)) != 1)
                return io::fail(data_error("AES decryption failed"));
            partial_ = total - whole;
            std::memmove(in_.data(), in_.data() + whole, partial_);
            at_ = 0;
            have_ = static_cast<std::size_t>(len);
        }
        const std::size_t n = std::min(out.size(), have_ - at_);
        std::memcpy(out.data(), out_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    ReaderPtr upstream_;
    std::vector<std::uint8_t> in_;
    std::vector<std::uint8_t> out_;
    EVP_CIPHER_CTX* ctx_ = nullptr;
    std::size_t partial_ = 0;
    std::size_t at_ = 0;
    std::size_t have_ = 0;
    bool ended_ = false;
};

std::uint32_t le32(std::span<const std::uint8_t> b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

enum class Method {
    Copy, Lzma, Lzma2, Ppmd, Bcj2, Deflate, Deflate64, Bzip2, Aes, Delta,
    X86, PowerPc, Ia64, Arm, ArmThumb, Sparc, Arm64, RiscV, Unknown,
};

struct MethodId {
    std::initializer_list<std::uint8_t> id;
    Method method;
    const char* name;
};

const MethodId kMethods[] = {
    {{0x00}, Method::Copy, "Copy"},
    {{0x03}, Method::Delta, "Delta"},
    {{0x04}, Method::X86, "BCJ"},
    {{0x05}, Method::PowerPc, "PPC"},
    {{0x06}, Method::Ia64, "IA64"},
    {{0x07}, Method::Arm, "ARM"},
    {{0x08}, Method::ArmThumb, "ARMT"},
    {{0x09}, Method::Sparc, "SPARC"},
    {{0x0A}, Method::Arm64, "ARM64"},
    {{0x0B}, Method::RiscV, "RISCV"},
    {{0x21}, Method::Lzma2, "LZMA2"},
    {{0x03, 0x01, 0x01}, Method::Lzma, "LZMA"},
    {{0x03, 0x03, 0x01, 0x03}, Method::X86, "BCJ"},
    {{0x03, 0x03, 0x01, 0x1B}, Method::Bcj2, "BCJ2"},
    {{0x03, 0x03, 0x02, 0x05}, Method::PowerPc, "PPC"},
    {{0x03, 0x03, 0x04, 0x01}, Method::Ia64, "IA64"},
    {{0x03, 0x03, 0x05, 0x01}, Method::Arm, "ARM"},
    {{0x03, 0x03, 0x07, 0x01}, Method::ArmThumb, "ARMT"},
    {{0x03, 0x03, 0x08, 0x05}, Method::Sparc, "SPARC"},
    {{0x03, 0x04, 0x01}, Method::Ppmd, "PPMD"},
    {{0x04, 0x01, 0x08}, Method::Deflate, "Deflate"},
    {{0x04, 0x01, 0x09}, Method::Deflate64, "Deflate64"},
    {{0x04, 0x02, 0x02}, Method::Bzip2, "BZip2"},
    {{0x06, 0xF1, 0x07, 0x01}, Method::Aes, "7zAES"},
};

const MethodId* find_method(std::span<const std::uint8_t> id) {
    for (const auto& m : kMethods)
        if (std::equal(id.begin(), id.end(), m.id.begin(), m.id.end())) return &m;
    return nullptr;
}

class Builder {
public:
    Builder(const Source& source, const Folder& folder, std::span<const PackRange> packs, KeyCache& keys,
            std::uint64_t budget)
        : source_(source), folder_(folder), packs_(packs), keys_(keys), budget_(budget),
          visiting_(folder.coders.size(), false) {
        std::size_t in = 0;
        for (const auto& c : folder.coders) {
            first_in_.push_back(in);
            in += c.num_in;
        }
    }

    // Coders have one output each, so output index and coder index agree.
    Result<ReaderPtr> output(std::size_t out_index) {
        if (out_index >= folder_.coders.size()) return damaged("a bond names a missing coder output");
        if (visiting_[out_index]) return damaged("the coders are bound in a cycle");
        visiting_[out_index] = true;
        const Coder& coder = folder_.coders[out_index];
        std::vector<ReaderPtr> inputs;
        for (std::size_t j = 0; j < coder.num_in; ++j) {
            SEVENZ_TRY(auto in, input(first_in_[out_index] + j));
            inputs.push_back(std::move(in));
        }
        SEVENZ_TRY(auto reader, make_coder(coder, std::move(inputs), folder_.unpack_sizes.at(out_index)));
        visiting_[out_index] = false;
        return ReaderPtr(std::make_unique<SizedReader>(std::move(reader), folder_.unpack_sizes.at(out_index)));
    }

private:
    Result<ReaderPtr> input(std::size_t in_index) {
        for (const auto& bond : folder_.bonds)
            if (bond.in_index == in_index) return output(bond.out_index);
        for (std::size_t p = 0; p < folder_.packed_streams.size(); ++p) {
            if (folder_.packed_streams[p] != in_index) continue;
            if (p >= packs_.size()) return damaged("a coder input without a pack stream");
            return ReaderPtr(std::make_unique<PackReader>(source_, packs_[p]));
        }
        return damaged("a coder input that nothing feeds");
    }

    Result<void> spend(std::uint64_t bytes, const char* what) {
        if (bytes > budget_)
            return fail(Error::unsupported(std::string(what) + " of " + std::to_string(bytes) +
                                           " bytes, above the reader's limit"));
        budget_ -= bytes;
        return {};
    }

    // A dictionary never needs to be larger than the data it serves.
    static std::uint32_t fit_dictionary(std::uint64_t dict, std::uint64_t unpack_size) {
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(LZMA_DICT_SIZE_MIN, std::min(dict, unpack_size)));
    }

    Result<ReaderPtr> make_coder(const Coder& coder, std::vector<ReaderPtr> inputs, std::uint64_t unpack_size) {
        const MethodId* m = find_method(coder.method);
        const Method method = m ? m->method : Method::Unknown;
        const std::size_t want_in = method == Method::Bcj2 ? 4 : 1;
        if (method != Method::Unknown && inputs.size() != want_in)
            return damaged(std::string(m->name) + " coder with a wrong number of inputs");
        const auto& props = coder.props;
        switch (method) {
        case Method::Copy: return std::move(inputs[0]);
        case Method::Lzma: {
            if (props.size() < 5 || props[0] >= 9 * 5 * 5)
                return fail(Error::unsupported("LZMA properties of this form"));
            lzma_options_lzma opt{};
            opt.lc = props[0] % 9;
            opt.lp = props[0] / 9 % 5;
            opt.pb = props[0] / 45;
            opt.dict_size = fit_dictionary(le32(std::span(props).subspan(1, 4)), unpack_size);
            SEVENZ_CHECK(spend(opt.dict_size, "an LZMA dictionary"));
            opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
            opt.ext_size_low = static_cast<std::uint32_t>(unpack_size);
            opt.ext_size_high = static_cast<std::uint32_t>(unpack_size >> 32);
            lzma_filter chain[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
            auto reader = std::make_unique<LzmaReader>(std::move(inputs[0]), "LZMA");
            const lzma_ret ret = reader->init(chain);
            return started(ret, std::move(reader), "LZMA properties of this form");
        }
        case Method::Lzma2: {
            if (props.size() < 1 || props[0] > 40) return fail(Error::unsupported("LZMA2 properties of this form"));
            const std::uint64_t dict = props[0] == 40 ? 0xFFFFFFFFull
                                                      : (std::uint64_t{2} | (props[0] & 1u)) << (props[0] / 2 + 11);
            lzma_options_lzma opt{};
            opt.dict_size = fit_dictionary(dict, unpack_size);
            SEVENZ_CHECK(spend(opt.dict_size, "an LZMA2 dictionary"));
            lzma_filter chain[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
            auto reader = std::make_unique<LzmaReader>(std::move(inputs[0]), "LZMA2");
            const lzma_ret ret = reader->init(chain);
            return started(ret, std::move(reader), "LZMA2 properties of this form");
        }
        case Method::Delta: {
            lzma_options_delta opt{};
            opt.type = LZMA_DELTA_TYPE_BYTE;
            opt.dist = props.empty() ? 1 : props[0] + 1u;
            return filter({LZMA_FILTER_DELTA, &opt}, std::move(inputs[0]), "Delta");
        }
        case Method::X86:
        case Method::PowerPc:
        case Method::Ia64:
        case Method::Arm:
        case Method::ArmThumb:
        case Method::Sparc:
        case Method::Arm64: {
            static const std::pair<Method, lzma_vli> ids[] = {
                {Method::X86, LZMA_FILTER_X86},   {Method::PowerPc, LZMA_FILTER_POWERPC},
                {Method::Ia64, LZMA_FILTER_IA64}, {Method::Arm, LZMA_FILTER_ARM},
                {Method::ArmThumb, LZMA_FILTER_ARMTHUMB}, {Method::Sparc, LZMA_FILTER_SPARC},
                {Method::Arm64, LZMA_FILTER_ARM64},
            };
            lzma_options_bcj opt{};
            if (props.size() >= 4) opt.start_offset = le32(props);
            lzma_vli id = 0;
            for (const auto& [mm, v] : ids)
                if (mm == method) id = v;
            return filter({id, &opt}, std::move(inputs[0]), m->name);
        }
        case Method::Deflate: {
            auto reader = std::make_unique<DeflateReader>(std::move(inputs[0]));
            if (!reader->init()) return fail(Error::io(io::Error::kind(io::ErrorKind::OutOfMemory), "Deflate"));
            return ReaderPtr(std::move(reader));
        }
        case Method::Bzip2: {
            auto reader = std::make_unique<Bzip2Reader>(std::move(inputs[0]));
            if (!reader->init()) return fail(Error::io(io::Error::kind(io::ErrorKind::OutOfMemory), "BZip2"));
            return ReaderPtr(std::move(reader));
        }
        case Method::Aes: return aes(props, std::move(inputs[0]));
#ifdef SEVENZ_HAVE_CODERS
        case Method::Ppmd: {
            auto parsed = parse_ppmd_props(props);
            if (!parsed) return fail(Error::unsupported("PPMd properties of this form"));
            SEVENZ_CHECK(spend(parsed->mem_size, "a PPMd model"));
            return make_ppmd_reader(*parsed, std::move(inputs[0]), unpack_size);
        }
        case Method::Bcj2:
            return make_bcj2_reader(std::move(inputs[0]), std::move(inputs[1]), std::move(inputs[2]),
                                    std::move(inputs[3]), unpack_size);
#else
        case Method::Ppmd:
        case Method::Bcj2:
#endif
        case Method::Deflate64:
        case Method::RiscV: return fail(Error::unsupported_compression_method(m->name));
        case Method::Unknown: break;
        }
        return fail(Error::unsupported_compression_method(method_name(coder.method)));
    }

    Result<ReaderPtr> started(lzma_ret ret, std::unique_ptr<LzmaReader> reader, const char* what) {
        if (ret == LZMA_MEM_ERROR) return fail(Error::io(io::Error::kind(io::ErrorKind::OutOfMemory), what));
        if (ret != LZMA_OK) return fail(Error::unsupported(what));
        return ReaderPtr(std::move(reader));
    }

    Result<ReaderPtr> filter(lzma_filter f, ReaderPtr upstream, const char* name) {
        auto reader = std::make_unique<FilterReader>(std::move(upstream));
        lzma_ret ret = reader->init(f);
        if (ret == LZMA_MEM_ERROR) return fail(Error::io(io::Error::kind(io::ErrorKind::OutOfMemory), name));
        if (ret != LZMA_OK) return fail(Error::unsupported(std::string(name) + " properties of this form"));
        return ReaderPtr(std::move(reader));
    }

    // Properties: cycles power and salt/IV flags, then the sizes, salt and IV.
    Result<ReaderPtr> aes(const std::vector<std::uint8_t>& props, ReaderPtr upstream) {
        if (props.empty()) return damaged("AES coder without properties");
        const unsigned cycles = props[0] & 0x3F;
        std::size_t salt_size = 0, iv_size = 0;
        if (props[0] & 0xC0) {
            if (props.size() < 2) return damaged("AES properties are cut short");
            salt_size = ((props[0] >> 7) & 1u) + (props[1] >> 4);
            iv_size = ((props[0] >> 6) & 1u) + (props[1] & 0x0Fu);
            if (props.size() < 2 + salt_size + iv_size) return damaged("AES properties are cut short");
        }
        if (cycles > kMaxAesCyclesPower && cycles != 0x3F)
            return fail(Error::unsupported("AES key stretching of 2^" + std::to_string(cycles) + " rounds"));
        if (!keys_.has_password()) return fail(Error::password_required());
        std::span<const std::uint8_t> salt;
        if (salt_size) salt = std::span(props).subspan(2, salt_size);
        std::uint8_t iv[16] = {};
        if (iv_size) std::memcpy(iv, props.data() + 2 + salt_size, iv_size);
        const auto& key = keys_.key(salt, cycles);
        auto reader = std::make_unique<AesReader>(std::move(upstream));
        if (!reader->init(key, iv)) return fail(Error::io(io::Error::kind(io::ErrorKind::OutOfMemory), "AES"));
        return ReaderPtr(std::move(reader));
    }

    const Source& source_;
    const Folder& folder_;
    std::span<const PackRange> packs_;
    KeyCache& keys_;
    std::uint64_t budget_;
    std::vector<bool> visiting_;
    std::vector<std::size_t> first_in_;
};

}  // namespace

io::Result<std::size_t> Source::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    for (;;) {
        ssize_t n = ::pread(file_.fd(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return io::fail(io::Error::last_os());
    }
}

KeyCache::KeyCache(std::string_view password) : utf16_(utf8_to_utf16le(password)) {}

const std::vector<std::uint8_t>& KeyCache::key(std::span<const std::uint8_t> salt, unsigned cycles_power) {
    auto slot = std::make_pair(std::vector<std::uint8_t>(salt.begin(), salt.end()), cycles_power);
    auto found = keys_.find(slot);
    if (found != keys_.end()) return found->second;
    std::vector<std::uint8_t> key(32, 0);
    if (cycles_power == 0x3F) {
        // No stretching: salt and password themselves, cut to the key size.
        std::vector<std::uint8_t> raw(salt.begin(), salt.end());
        raw.insert(raw.end(), utf16_.begin(), utf16_.end());
        std::copy_n(raw.begin(), std::min<std::size_t>(raw.size(), 32), key.begin());
    } else {
        // SHA-256 over 2^cycles rounds of salt, password and round counter;
        // rounds are hashed in batches to keep the per-call cost down.
        const std::size_t round = salt.size() + utf16_.size() + 8;
        constexpr std::size_t kBatch = 256;
        std::vector<std::uint8_t> batch(round * kBatch);
        const std::uint64_t rounds = std::uint64_t{1} << cycles_power;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (std::uint64_t done = 0; done < rounds;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, rounds - done));
            for (std::size_t i = 0; i < n; ++i) {
                std::uint8_t* at = batch.data() + i * round;
                std::copy(salt.begin(), salt.end(), at);
                std::copy(utf16_.begin(), utf16_.end(), at + salt.size());
                const std::uint64_t counter = done + i;
                for (int b = 0; b < 8; ++b) at[salt.size() + utf16_.size() + b] = static_cast<std::uint8_t>(counter >> (8 * b));
            }
            EVP_DigestUpdate(ctx, batch.data(), n * round);
            done += n;
        }
        unsigned len = 0;
        EVP_DigestFinal_ex(ctx, key.data(), &len);
        EVP_MD_CTX_free(ctx);
    }
    return keys_.emplace(std::move(slot), std::move(key)).first->second;
}

Result<std::unique_ptr<io::Reader>> make_folder_reader(const Source& source, const Folder& folder,
                                                       std::span<const PackRange> packs, KeyCache& keys,
                                                       std::uint64_t memory_limit) {
    Builder builder(source, folder, packs, keys, memory_limit);
    return builder.output(folder.main_out);
}

bool folder_is_encrypted(const Folder& folder) {
    for (const auto& coder : folder.coders) {
        const MethodId* m = find_method(coder.method);
        if (m && m->method == Method::Aes) return true;
    }
    return false;
}

std::string method_name(std::span<const std::uint8_t> id) {
    if (const MethodId* m = find_method(id)) return m->name;
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto b : id) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out.empty() ? std::string("none") : out;
}

}  // namespace sevenz::detail
