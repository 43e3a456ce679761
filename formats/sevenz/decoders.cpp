// Builds a folder's decoder chain: each coder becomes a pull stream over the
// streams bound to its inputs (pack streams read from the file, or other
// coders' outputs). LZMA, LZMA2, the branch filters and Delta, Deflate and
// BZip2 are formats/codec's decoders; PPMd and BCJ2 are coders/, and
// AES-256-CBC runs in OpenSSL here.
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "codec/bzip2.hpp"
#include "codec/deflate.hpp"
#include "codec/lzma.hpp"
#include "codec/text.hpp"
#include "sevenz/coders/bcj2.hpp"
#include "sevenz/coders/ppmd.hpp"
#include "sevenz/internal.hpp"

namespace sevenz::detail {

namespace {

// Handed to each codec decoder set up below, in the folder chain and in the section reader alike,
// so a change here affects LZMA, LZMA2, the filters, Deflate and BZip2 together.
constexpr codec::Settings kCoder{.buffer = 128 * 1024, .at_cut = codec::AtCut::Fail};

using ReaderPtr = std::unique_ptr<io::Reader>;

// Two kinds of failure are kept apart: InvalidData for bytes that do not decode, UnexpectedEof for
// a stream that stops too soon.
io::Error data_error(const char* text) { return io::Error::message(io::ErrorKind::InvalidData, text); }
io::Error cut_short(const char* text) { return io::Error::message(io::ErrorKind::UnexpectedEof, text); }

// The first four property bytes, little-endian.
std::uint32_t le32(std::span<const std::uint8_t> b) {
    // Each byte is widened before its shift; a plain uint8_t would be promoted to signed int, and
    // a high byte shifted by 24 could reach the sign bit. The caller must pass at least four
    // bytes. 78 56 34 12 gives 0x12345678.
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

// One pack stream: a byte range of the archive file.
class PackReader final : public io::Reader {
public:
    PackReader(const Source& source, PackRange range) : source_(source), at_(range.offset), left_(range.size) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        // At left_ == 0 the stream reports its end, and the cap below keeps a read from running on
        // into whatever follows this range in the file.
        if (left_ == 0 || buffer.empty()) return 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
        POCLET_TRY(const std::size_t n, source_.read_at(at_, buffer.first(want)));
        // Zero bytes while left_ is above 0 means the file itself has ended. Passed on as 0, it
        // would look like a normal end of stream to the decoder above.
        POCLET_CHECK(n != 0, cut_short("the archive file ends inside a pack stream"));
        at_ += n;
        left_ -= n;
        return n;
    }

private:
    // Held by reference: the Source must outlive each reader chain built on it.
    const Source& source_;
    std::uint64_t at_;
    std::uint64_t left_;
};

// Yields exactly size bytes of a coder's output: less is an error, more is cut.
class SizedReader final : public io::Reader {
public:
    SizedReader(ReaderPtr inner, std::uint64_t size) : inner_(std::move(inner)), left_(size) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        // After the last counted byte the inner reader is not called again, so surplus output, or
        // an error it would raise beyond that point, is never seen.
        if (left_ == 0 || buffer.empty()) return 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
        POCLET_TRY(const std::size_t n, inner_->read(buffer.first(want)));
        // The buffer passed down is never empty here, so 0 can only mean the end of the inner
        // stream, and left_ says that is too early.
        POCLET_CHECK(n != 0, cut_short("a coder's output ends before its size"));
        left_ -= n;
        return n;
    }

private:
    ReaderPtr inner_;
    std::uint64_t left_;
};

// AES-256-CBC without padding; the packed size is a whole number of blocks.
class AesReader final : public io::Reader {
public:
    // The output buffer has one extra AES block because EVP_DecryptUpdate may write up to a block
    // more than it is given.
    explicit AesReader(ReaderPtr upstream) : upstream_(std::move(upstream)), in_(kBlock), out_(kBlock + 16) {}
    // EVP_CIPHER_CTX_free accepts null, so a reader whose init() was not called or failed early
    // can still be destroyed.
    ~AesReader() override { EVP_CIPHER_CTX_free(ctx_); }

    // Must succeed before the first read(). The key and IV are taken into the context, so neither
    // has to outlive this call.
    bool init(const std::vector<std::uint8_t>& key, const std::uint8_t iv[16]) {
        ctx_ = EVP_CIPHER_CTX_new();
        if (!ctx_ || EVP_DecryptInit_ex(ctx_, EVP_aes_256_cbc(), nullptr, key.data(), iv) != 1) return false;
        // With padding on, OpenSSL would hold back the last whole block until a final call, which
        // read() does not make. The setting comes after the init because it applies to a context
        // that has been set up.
        EVP_CIPHER_CTX_set_padding(ctx_, 0);
        return true;
    }

    io::Result<std::size_t> read(std::span<std::uint8_t> out) override {
        // Loops because a round may decrypt nothing: if fewer than 16 bytes have gathered, whole
        // is 0, at_ and have_ both become 0, and more input is needed. Returning 0 at that point
        // would signal the end of the stream.
        while (at_ == have_) {
            if (ended_) return 0;
            // Top up to whole blocks, keeping a partial block for the next round.
            POCLET_TRY(const std::size_t n, upstream_->read(std::span(in_).subspan(partial_)));
            if (n == 0) {
                ended_ = true;  // a trailing partial block carries no data
                return 0;
            }
            const std::size_t total = partial_ + n;
            // With nothing left over, a read of 37 bytes gives whole = 32 and partial_ = 5. The
            // five bytes move to the front of in_, and the next read lands behind them. partial_
            // stays below 16, so the space offered upstream is never empty.
            const std::size_t whole = total / 16 * 16;
            int len = 0;
            const bool decrypted =
                whole == 0 || EVP_DecryptUpdate(ctx_, out_.data(), &len, in_.data(), static_cast<int>(whole)) == 1;
            POCLET_CHECK(decrypted, data_error("AES decryption failed"));
            partial_ = total - whole;
            std::memmove(in_.data(), in_.data() + whole, partial_);
            at_ = 0;
            have_ = static_cast<std::size_t>(len);
        }
        // Serves what is already decrypted, which may be less than the caller asked for; upstream
        // is read again only once out_ is used up.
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

enum class Method {
    Copy, Lzma, Lzma2, Ppmd, Bcj2, Deflate, Deflate64, Bzip2, Aes, Delta,
    X86, PowerPc, Ia64, Arm, ArmThumb, Sparc, Arm64, RiscV, Unknown,
};

// The id bytes are not owned by copies: an initializer_list refers to an array that lives as long
// as the table entry it was written in.
struct MethodId {
    std::initializer_list<std::uint8_t> id;
    Method method;
    const char* name;
};

// Several filters appear twice, under a one-byte id and a longer one, and both lead to the same
// Method and name. The names also end up in error texts and in method_name().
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

// The four-iterator form of std::equal compares lengths too, so 03 matches Delta only and is not
// taken for a prefix of 03 01 01, LZMA. An id outside the table gives nullptr.
const MethodId* find_method(std::span<const std::uint8_t> id) {
    for (const auto& m : kMethods)
        if (std::equal(id.begin(), id.end(), m.id.begin(), m.id.end())) return &m;
    return nullptr;
}

// The dictionary an LZMA2 property byte (0 to 40) names.
std::uint64_t lzma2_dictionary(std::uint8_t prop) {
    // The low bit picks a factor of 2 or 3, the rest the shift: 0 gives 2 << 11 = 4 KiB, 1 gives 3
    // << 11 = 6 KiB, 24 gives 2 << 23 = 16 MiB. For 40 the formula would give 4 GiB, one more than
    // 32 bits hold, hence its own case. Callers refuse values above 40 first.
    return prop == 40 ? 0xFFFFFFFFull : (std::uint64_t{2} | (prop & 1u)) << (prop / 2 + 11);
}

// Builds the chain backwards from the wanted output: output() calls input() for each input, which
// either calls output() for the bound coder or opens a pack stream. The key cache and the budget
// are needed only while building, so the Builder may go away once output() has returned; the
// readers keep using the Source.
class Builder {
public:
    Builder(const Source& source, const Folder& folder, std::span<const PackRange> packs, KeyCache& keys,
            std::uint64_t budget)
        : source_(source), folder_(folder), packs_(packs), keys_(keys), budget_(budget),
          visiting_(folder.coders.size(), false) {
        // Inputs are numbered across the whole folder, so each coder needs the number of its first
        // one. Coders with 4, 1 and 1 inputs start at 0, 4 and 5.
        std::size_t in = 0;
        for (const auto& c : folder.coders) {
            first_in_.push_back(in);
            in += c.num_in;
        }
    }

    // Coders have one output each, so output index and coder index agree.
    Result<ReaderPtr> output(std::size_t out_index) {
        POCLET_CHECK(out_index < folder_.coders.size(), Error::bad_header("a bond names a missing coder output"));
        POCLET_CHECK(!visiting_[out_index], Error::bad_header("the coders are bound in a cycle"));
        // Marks the coders on the current path of the recursion. Meeting a marked one again means
        // its output feeds itself, which would otherwise recurse without end. The mark is cleared
        // on the way back, so it does not outlast the path.
        visiting_[out_index] = true;
        const Coder& coder = folder_.coders[out_index];
        std::vector<ReaderPtr> inputs;
        for (std::size_t j = 0; j < coder.num_in; ++j) {
            POCLET_TRY(auto in, input(first_in_[out_index] + j));
            inputs.push_back(std::move(in));
        }
        POCLET_TRY(auto reader, make_coder(coder, std::move(inputs), folder_.unpack_sizes.at(out_index)));
        visiting_[out_index] = false;
        // Each coder is wrapped, not just the last, so a coder fed by another one also sees
        // exactly the size the header states.
        return ReaderPtr(std::make_unique<SizedReader>(std::move(reader), folder_.unpack_sizes.at(out_index)));
    }

private:
    Result<ReaderPtr> input(std::size_t in_index) {
        // Bonds are looked up first; an input that no bond names must be listed among the packed
        // streams.
        for (const auto& bond : folder_.bonds)
            if (bond.in_index == in_index) return output(bond.out_index);
        const auto& packed = folder_.packed_streams;
        // The position in packed_streams, not the input number, selects the pack range: with {2,
        // 5}, input 5 reads packs_[1]. An input that is not listed gives p == packed.size() and is
        // refused.
        const auto p = static_cast<std::size_t>(std::find(packed.begin(), packed.end(), in_index) - packed.begin());
        POCLET_CHECK(p < packed.size(), Error::bad_header("a coder input that nothing feeds"));
        POCLET_CHECK(p < packs_.size(), Error::bad_header("a coder input without a pack stream"));
        return ReaderPtr(std::make_unique<PackReader>(source_, packs_[p]));
    }

    // The budget covers the whole chain and nothing is given back, because the coders of a chain
    // hold their memory at the same time. With 100 MiB to spend, a 64 MiB model leaves 36 MiB for
    // the rest. Comparing before subtracting keeps the unsigned value from wrapping.
    Result<void> spend(std::uint64_t bytes, const char* what) {
        POCLET_CHECK(bytes <= budget_, Error::unsupported(std::string(what) + " of " + std::to_string(bytes) +
                                                          " bytes, above the reader's limit"));
        budget_ -= bytes;
        return {};
    }

    Result<ReaderPtr> make_coder(const Coder& coder, std::vector<ReaderPtr> inputs, std::uint64_t unpack_size) {
        const MethodId* m = find_method(coder.method);
        const Method method = m ? m->method : Method::Unknown;
        const std::size_t want_in = method == Method::Bcj2 ? 4 : 1;
        // An unknown id passes this check so that the next one can report it as an unsupported
        // method instead of a wrong input count. Past this point inputs[0] exists, and for BCJ2
        // inputs[0] to inputs[3].
        POCLET_CHECK(method == Method::Unknown || inputs.size() == want_in,
                     Error::bad_header(std::string(m->name) + " coder with a wrong number of inputs"));
        POCLET_CHECK(method != Method::Unknown, Error::unsupported_compression_method(method_name(coder.method)));
        // Known, but no decoder here reads them.
        POCLET_CHECK(method != Method::Deflate64 && method != Method::RiscV,
                     Error::unsupported_compression_method(m->name));
        const auto& props = coder.props;
        switch (method) {
        case Method::Copy: return std::move(inputs[0]);
        case Method::Lzma: {
            POCLET_CHECK(props.size() >= 5, Error::unsupported("LZMA properties of this form"));
            auto parsed = codec::lzma_properties(std::span(props).first<5>());
            POCLET_CHECK(parsed, Error::unsupported("LZMA properties of this form"));
            // Charged before the decoder is created, so a dictionary over the limit is refused
            // without being set up. The charge is the window computed from both the dictionary and
            // the output size.
            POCLET_TRY(spend(codec::lzma_window(parsed->dictionary, unpack_size), "an LZMA dictionary"));
            return started(codec::lzma(std::move(inputs[0]),
                                       {.properties = *parsed, .size = unpack_size, .reach = unpack_size}, kCoder),
                           "LZMA properties of this form");
        }
        case Method::Lzma2: {
            POCLET_CHECK(props.size() >= 1 && props[0] <= 40, Error::unsupported("LZMA2 properties of this form"));
            const std::uint64_t dict = lzma2_dictionary(props[0]);
            POCLET_TRY(spend(codec::lzma_window(dict, unpack_size), "an LZMA2 dictionary"));
            return started(codec::lzma2(std::move(inputs[0]), {.dictionary = dict, .reach = unpack_size}, kCoder),
                           "LZMA2 properties of this form");
        }
        case Method::Delta:
            // The property byte stores the distance less one: 0 means 1 and 255 means 256. Without
            // properties the distance is 1.
            return started(codec::filter(std::move(inputs[0]), codec::Filter::Delta,
                                         props.empty() ? 1 : props[0] + 1u, kCoder),
                           "Delta properties of this form");
        case Method::X86:
        case Method::PowerPc:
        case Method::Ia64:
        case Method::Arm:
        case Method::ArmThumb:
        case Method::Sparc:
        case Method::Arm64: {
            static const std::pair<Method, codec::Filter> kinds[] = {
                {Method::X86, codec::Filter::X86},   {Method::PowerPc, codec::Filter::PowerPc},
                {Method::Ia64, codec::Filter::Ia64}, {Method::Arm, codec::Filter::Arm},
                {Method::ArmThumb, codec::Filter::ArmThumb}, {Method::Sparc, codec::Filter::Sparc},
                {Method::Arm64, codec::Filter::Arm64},
            };
            // The starting value is always replaced, since each case label above has an entry in
            // kinds. A filter added to the labels needs one too, or it would run as X86.
            codec::Filter kind = codec::Filter::X86;
            for (const auto& [mm, k] : kinds)
                if (mm == method) kind = k;
            // Fewer than four property bytes count as a value of 0 and are not an error.
            return started(codec::filter(std::move(inputs[0]), kind, props.size() >= 4 ? le32(props) : 0, kCoder),
                           std::string(m->name) + " properties of this form");
        }
        case Method::Deflate: return started(codec::inflate(std::move(inputs[0]), kCoder), "Deflate");
        case Method::Bzip2:
            return started(codec::bunzip(std::move(inputs[0]), kCoder, codec::Streams::Chained), "BZip2");
        case Method::Aes: return aes(props, std::move(inputs[0]));
        case Method::Ppmd: {
            auto parsed = parse_ppmd_props(props);
            POCLET_CHECK(parsed, Error::unsupported("PPMd properties of this form"));
            POCLET_TRY(spend(parsed->mem_size, "a PPMd model"));
            return make_ppmd_reader(*parsed, std::move(inputs[0]), unpack_size);
        }
        case Method::Bcj2:
            return make_bcj2_reader(std::move(inputs[0]), std::move(inputs[1]), std::move(inputs[2]),
                                    std::move(inputs[3]), unpack_size);
        case Method::Deflate64:
        case Method::RiscV:
        case Method::Unknown: break;
        }
        // Reaching this is undefined behaviour, so a new Method needs either a case in the switch
        // or a refusal before it.
        std::unreachable();  // the methods left out were refused above
    }

    // A coder that cannot be set up: out of memory, or properties the
    // library refuses (unsupported, named by what).
    static Result<ReaderPtr> started(io::Result<std::unique_ptr<codec::Decoder>> decoder, const std::string& what) {
        // Running out of memory stays an io error, so it can be told apart from an archive whose
        // properties are not supported.
        if (decoder) return ReaderPtr(std::move(*decoder));
        if (decoder.error().kind() == io::ErrorKind::OutOfMemory) return fail(Error::io(decoder.error(), what));
        return fail(Error::unsupported(what));
    }

    // Properties: cycles power and salt/IV flags, then the sizes, salt and IV.
    Result<ReaderPtr> aes(const std::vector<std::uint8_t>& props, ReaderPtr upstream) {
        POCLET_CHECK(!props.empty(), Error::bad_header("AES coder without properties"));
        // The low six bits are the cycles power; the top two announce a salt (bit 7) and an IV
        // (bit 6).
        const unsigned cycles = props[0] & 0x3F;
        std::size_t salt_size = 0, iv_size = 0;
        if (props[0] & 0xC0) {
            POCLET_CHECK(props.size() >= 2, Error::bad_header("AES properties are cut short"));
            // Each size is its flag bit plus a nibble of the second byte, so at most 1 + 15 = 16,
            // which is what lets the IV fit iv[16]. For 53 07: cycles 19, salt 0 + 0 = 0, IV 1 + 7
            // = 8, so at least 10 property bytes are required.
            salt_size = ((props[0] >> 7) & 1u) + (props[1] >> 4);
            iv_size = ((props[0] >> 6) & 1u) + (props[1] & 0x0Fu);
            POCLET_CHECK(props.size() >= 2 + salt_size + iv_size, Error::bad_header("AES properties are cut short"));
        }
        // Must precede the key derivation, whose work doubles with each step of the power. 0x3F is
        // let through because it selects the form without hashing.
        POCLET_CHECK(cycles <= kMaxAesCyclesPower || cycles == 0x3F,
                     Error::unsupported("AES key stretching of 2^" + std::to_string(cycles) + " rounds"));
        // Asked only after the properties have been checked, so malformed ones are reported as
        // such even when no password was given.
        POCLET_CHECK(keys_.has_password(), Error::password_required());
        std::span<const std::uint8_t> salt;
        if (salt_size) salt = std::span(props).subspan(2, salt_size);
        // An IV shorter than 16 bytes is filled up with zeros at the end; without one it is all
        // zeros.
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
    return file_.read_at(offset, buffer);
}

// The password is converted once, and one cache serves one password, which is why the slots in
// key() do not include it.
KeyCache::KeyCache(std::string_view password) : utf16_(codec::text::utf8_to_utf16le(password)) {}

// Returns a reference into the cache, so the cache must outlive its use. Deriving a key is slow by
// design; coders with the same salt and power share one result.
const std::vector<std::uint8_t>& KeyCache::key(std::span<const std::uint8_t> salt, unsigned cycles_power) {
    auto slot = std::make_pair(std::vector<std::uint8_t>(salt.begin(), salt.end()), cycles_power);
    auto found = keys_.find(slot);
    if (found != keys_.end()) return found->second;
    std::vector<std::uint8_t> key(32, 0);
    if (cycles_power == 0x3F) {
        // No stretching: salt and password themselves, cut to the key size.
        std::vector<std::uint8_t> raw(salt.begin(), salt.end());
        raw.insert(raw.end(), utf16_.begin(), utf16_.end());
        // Input shorter than 32 bytes leaves the zeros in place: no salt and the password "ab"
        // give 61 00 62 00 and 28 zero bytes. Anything beyond 32 bytes is ignored.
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
            // The last batch may be smaller: a power of 3 means 8 rounds in one batch of 8, while
            // 19 means 524288 rounds in 2048 full ones. The digest depends only on the joined
            // bytes, so the batch size does not affect the key.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, rounds - done));
            for (std::size_t i = 0; i < n; ++i) {
                std::uint8_t* at = batch.data() + i * round;
                std::copy(salt.begin(), salt.end(), at);
                std::copy(utf16_.begin(), utf16_.end(), at + salt.size());
                // Counts on across batches and is written as eight little-endian bytes: round 258
                // ends in 02 01 followed by six zeros.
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

namespace {

// A folder that is one LZMA2 coder over one pack stream: its dictionary.
std::optional<std::uint64_t> plain_lzma2(const Folder& folder) {
    // The conditions rule out anything chained in front of or behind the LZMA2 coder, since
    // sections are read straight from the pack stream. The property check keeps lzma2_dictionary()
    // within its range.
    if (folder.coders.size() != 1 || folder.packed_streams.size() != 1 || !folder.bonds.empty()) return std::nullopt;
    const Coder& coder = folder.coders[0];
    const MethodId* m = find_method(coder.method);
    if (!m || m->method != Method::Lzma2 || coder.props.size() < 1 || coder.props[0] > 40) return std::nullopt;
    return lzma2_dictionary(coder.props[0]);
}

// One section's packed bytes, and after an inner one the end marker its
// stream would have had, had it ended there.
class SectionInput final : public io::Reader {
public:
    SectionInput(const Source& source, PackRange range, bool inner) : pack_(source, range), inner_(inner) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        auto n = pack_.read(buffer);
        // Errors and data pass through unchanged. The marker is due only when the pack range is
        // used up; the test for an empty buffer keeps a zero-length read from being taken for that
        // end, and buffer[0] from being written out of bounds.
        if (!n || *n > 0 || !inner_ || buffer.empty()) return n;
        // Cleared so the marker is given once; the next read reports the end.
        inner_ = false;
        buffer[0] = 0x00;
        return 1;
    }

private:
    PackReader pack_;
    bool inner_;
};

// Decodes consecutive sections, each with a fresh decoder, and joins their output. It starts at
// the beginning of section next and stops at output offset end, which may lie inside a section.
class SectionsReader final : public io::Reader {
public:
    SectionsReader(const Source& source, PackRange pack, std::uint64_t dictionary, std::span<const Section> sections,
                   std::size_t next, std::uint64_t end)
        : source_(source), pack_(pack), dictionary_(dictionary), sections_(sections), next_(next),
          remaining_(end - sections[next].offset) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (buffer.empty() || remaining_ == 0) return 0;
        buffer = buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_)));
        if (!current_) {
            if (next_ == sections_.size()) return 0;
            // next_ moves on before it is compared below, so next_ < sections_.size() asks whether
            // another section follows. Only then is an end marker added; the last section has the
            // stream's own.
            const Section& s = sections_[next_++];
            auto input = std::make_unique<SectionInput>(
                source_, PackRange{pack_.offset + s.packed_offset, s.packed_size}, next_ < sections_.size());
            POCLET_TRY(auto decoder,
                       codec::lzma2(std::move(input), {.dictionary = dictionary_, .reach = s.size}, kCoder));
            current_ = std::make_unique<SizedReader>(std::move(decoder), s.size);
            left_ = s.size;
        }
        // A read stops at the section's edge, as SizedReader gives no more than s.size, so callers
        // may get less than they asked for there.
        POCLET_TRY(const std::size_t n, current_->read(buffer));
        left_ -= n;
        remaining_ -= n;
        // Frees the finished decoder and its window before the next one is created, so only one
        // section's memory is held at a time.
        if (left_ == 0) current_.reset();
        return n;
    }

private:
    const Source& source_;
    PackRange pack_;
    std::uint64_t dictionary_;
    // A view only: the caller's list of sections must outlive the reader.
    std::span<const Section> sections_;
    std::size_t next_;
    std::uint64_t remaining_;
    std::unique_ptr<SizedReader> current_;
    std::uint64_t left_ = 0;
};

}  // namespace

std::vector<Section> folder_sections(const Source& source, const Folder& folder, std::span<const PackRange> packs) {
    // An empty list stands for every case without usable sections: another kind of folder, a pack
    // count other than one, or a scan that failed. A scan error is not reported from here.
    if (!plain_lzma2(folder) || packs.size() != 1) return {};
    const PackRange pack = packs[0];
    const auto read_at = [&](std::uint64_t offset, std::span<std::uint8_t> out) -> io::Result<void> {
        // Offsets count from the start of the pack stream. The loop is needed because one read may
        // return fewer bytes than asked, while the scan gets either a full buffer or an error.
        for (std::uint64_t at = pack.offset + offset; !out.empty();) {
            POCLET_TRY(const std::size_t n, source.read_at(at, out));
            POCLET_CHECK(n != 0, io::short_read());
            at += n;
            out = out.subspan(n);
        }
        return {};
    };
    auto found = codec::lzma2_sections(read_at, pack.size, folder.unpack_size());
    if (!found) return {};
    std::vector<Section> sections;
    for (const auto& s : *found) sections.push_back({s.packed_offset, s.packed_size, s.offset, s.size});
    return sections;
}

std::uint64_t section_window(const Folder& folder, const Section& section) {
    // Sized by the section's own output rather than the folder's. A folder that is not plain LZMA2
    // counts as having a dictionary of 0.
    return codec::lzma_window(plain_lzma2(folder).value_or(0), section.size);
}

std::unique_ptr<io::Reader> make_sections_reader(const Source& source, const Folder& folder,
                                                 std::span<const PackRange> packs, std::span<const Section> sections,
                                                 std::size_t first, std::uint64_t end) {
    // Expects a non-empty list from folder_sections() for the same folder and packs; that
    // guarantees packs[0] and a real dictionary, so the fallback of 0 is not used then.
    return std::make_unique<SectionsReader>(source, packs[0], plain_lzma2(folder).value_or(0), sections, first, end);
}

bool folder_is_encrypted(const Folder& folder) {
    // Looks at all coders, because the AES coder can stand anywhere in the list.
    for (const auto& coder : folder.coders) {
        const MethodId* m = find_method(coder.method);
        if (m && m->method == Method::Aes) return true;
    }
    return false;
}

std::string method_name(std::span<const std::uint8_t> id) {
    // Ids in the table give their name, the rest upper-case hex: 04 01 7F becomes "04017F". An
    // empty id matches no entry and gives "none", so error texts are never left blank.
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
