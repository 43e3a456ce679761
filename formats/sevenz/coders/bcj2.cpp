// BCJ2 decoder. The main stream holds the x86 code with every converted
// branch's 4-byte target taken out; after each E8 (CALL), E9 (JMP) or 0F 8x
// (Jcc) opcode an adaptive bit tells whether a target follows, and converted
// targets come big-endian from the call stream (E8) or the jump stream (the
// rest), as absolute addresses turned back into relative ones here. Inputs
// are read in blocks; the plain bytes between opcodes are copied in a tight
// loop over the main block.
#include "bcj2.hpp"

#include "io/try.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace sevenz {
namespace {

constexpr std::uint32_t kTopValue = 1u << 24;
constexpr unsigned kNumBitModelTotalBits = 11;
constexpr unsigned kBitModelTotal = 1u << kNumBitModelTotalBits;
constexpr unsigned kNumMoveBits = 5;
constexpr std::size_t kBlock = 1 << 16;

inline io::Error data_error(const char* what) { return io::Error::message(io::ErrorKind::InvalidData, what); }

// A block-buffered input whose end is an ordinary state, not an error.
class Input {
public:
    explicit Input(std::unique_ptr<io::Reader> reader, std::size_t block)
        : reader_(std::move(reader)), buf_(new std::uint8_t[block]), block_(block) {}

    std::size_t available() const { return static_cast<std::size_t>(end_ - pos_); }
    const std::uint8_t* data() const { return pos_; }
    void consume(std::size_t n) { pos_ += n; }

    // Reads the next block (at most `most` bytes) once the current one is
    // used up; false at the end.
    io::Result<bool> fill(std::uint64_t most = SIZE_MAX) {
        if (pos_ != end_) return true;
        if (at_end_) return false;
        POCLET_TRY(const std::size_t got,
                   reader_->read(std::span<std::uint8_t>(buf_.get(), std::min<std::uint64_t>(block_, most))));
        if (got == 0) {
            at_end_ = true;
            return false;
        }
        pos_ = buf_.get();
        end_ = pos_ + got;
        return true;
    }

    // Reads exactly out.size() bytes; false when the stream ends first.
    io::Result<bool> take(std::span<std::uint8_t> out) {
        std::size_t done = 0;
        while (done < out.size()) {
            POCLET_TRY(const bool more, fill());
            if (!more) return false;
            std::size_t n = std::min(available(), out.size() - done);
            std::memcpy(out.data() + done, pos_, n);
            pos_ += n;
            done += n;
        }
        return true;
    }

private:
    std::unique_ptr<io::Reader> reader_;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t block_;
    const std::uint8_t* pos_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    bool at_end_ = false;
};

inline bool is_jump(std::uint8_t b0, std::uint8_t b1) {
    return (b1 & 0xFE) == 0xE8 || (b0 == 0x0F && (b1 & 0xF0) == 0x80);
}

class Bcj2Reader final : public io::Reader {
public:
    Bcj2Reader(std::unique_ptr<io::Reader> main, std::unique_ptr<io::Reader> call, std::unique_ptr<io::Reader> jump,
               std::unique_ptr<io::Reader> range_coded, std::uint64_t unpack_size)
        : main_(std::move(main), kBlock),
          call_(std::move(call), kBlock / 4),
          jump_(std::move(jump), kBlock / 4),
          rc_(std::move(range_coded), kBlock / 4),
          total_(unpack_size) {
        std::fill(std::begin(probs_), std::end(probs_), static_cast<std::uint16_t>(kBitModelTotal >> 1));
    }

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (error_) return io::fail(*error_);
        auto r = decode(buffer);
        if (!r) error_ = r.error();
        return r;
    }

private:
    io::Result<std::size_t> decode(std::span<std::uint8_t> buffer);
    io::Result<unsigned> decode_bit(std::uint16_t* prob);
    io::Result<std::uint8_t> rc_byte() {
        if (rc_.available() == 0) {
            POCLET_TRY(const bool more, rc_.fill());
            POCLET_CHECK(more, data_error("BCJ2 range-coded stream is truncated"));
        }
        std::uint8_t b = *rc_.data();
        rc_.consume(1);
        return b;
    }

    Input main_;
    Input call_;
    Input jump_;
    Input rc_;
    std::uint64_t total_;
    std::uint64_t position_ = 0;  // output bytes delivered so far
    std::uint8_t prev_byte_ = 0;
    std::uint8_t pending_[4] = {};
    unsigned pending_pos_ = 4;
    bool rc_started_ = false;
    std::uint32_t range_ = 0;
    std::uint32_t code_ = 0;
    // [0..255] CALL after each preceding byte, [256] JMP, [257] Jcc.
    std::uint16_t probs_[256 + 2];
    std::optional<io::Error> error_;
};

// The range coder starts only when the first flag is needed, so a stream
// without branches never reads it. Normalising before each bit reads no byte
// the decision does not need.
io::Result<unsigned> Bcj2Reader::decode_bit(std::uint16_t* prob) {
    if (!rc_started_) {
        rc_started_ = true;
        code_ = 0;
        range_ = 0xFFFFFFFF;
        for (int i = 0; i < 5; i++) {
            POCLET_TRY(const std::uint8_t b, rc_byte());
            code_ = (code_ << 8) | b;
        }
    }
    if (range_ < kTopValue) {
        POCLET_TRY(const std::uint8_t b, rc_byte());
        range_ <<= 8;
        code_ = (code_ << 8) | b;
    }
    unsigned p = *prob;
    std::uint32_t bound = (range_ >> kNumBitModelTotalBits) * p;
    if (code_ < bound) {
        range_ = bound;
        *prob = static_cast<std::uint16_t>(p + ((kBitModelTotal - p) >> kNumMoveBits));
        return 0;
    }
    range_ -= bound;
    code_ -= bound;
    *prob = static_cast<std::uint16_t>(p - (p >> kNumMoveBits));
    return 1;
}

io::Result<std::size_t> Bcj2Reader::decode(std::span<std::uint8_t> buffer) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), total_ - position_));
    std::uint8_t* out = buffer.data();
    std::size_t done = 0;
    std::uint8_t prev = prev_byte_;

    while (done < n) {
        if (pending_pos_ < 4) {
            std::size_t k = std::min<std::size_t>(4 - pending_pos_, n - done);
            std::memcpy(out + done, pending_ + pending_pos_, k);
            pending_pos_ += static_cast<unsigned>(k);
            done += k;
            position_ += k;
            continue;
        }
        if (main_.available() == 0) {
            // Each main byte gives at least one output byte: ask for no more than are left.
            POCLET_TRY(const bool more, main_.fill(total_ - position_));
            POCLET_CHECK(more, data_error("BCJ2 main stream is truncated"));
        }
        // Copy plain bytes up to and including the next branch opcode.
        const std::uint8_t* src = main_.data();
        const std::size_t lim = std::min(main_.available(), n - done);
        std::size_t i = 0;
        bool branch = false;
        std::uint8_t before = 0;
        while (i < lim) {
            std::uint8_t b = src[i++];
            out[done + i - 1] = b;
            if (is_jump(prev, b)) [[unlikely]] {
                before = prev;
                prev = b;
                branch = true;
                break;
            }
            prev = b;
        }
        main_.consume(i);
        done += i;
        position_ += i;
        // The last byte of the output carries no flag.
        if (!branch || position_ == total_) continue;

        std::uint16_t* prob = prev == 0xE8 ? &probs_[before] : &probs_[prev == 0xE9 ? 256 : 257];
        POCLET_TRY(const unsigned bit, decode_bit(prob));
        if (bit == 0) continue;

        std::uint8_t v[4];
        POCLET_TRY(const bool got, (prev == 0xE8 ? call_ : jump_).take(v));
        POCLET_CHECK(got, data_error(prev == 0xE8 ? "BCJ2 call stream is truncated" : "BCJ2 jump stream is truncated"));
        std::uint32_t dest = ((static_cast<std::uint32_t>(v[0]) << 24) | (static_cast<std::uint32_t>(v[1]) << 16) |
                              (static_cast<std::uint32_t>(v[2]) << 8) | v[3]) -
                             static_cast<std::uint32_t>(position_ + 4);
        pending_[0] = static_cast<std::uint8_t>(dest);
        pending_[1] = static_cast<std::uint8_t>(dest >> 8);
        pending_[2] = static_cast<std::uint8_t>(dest >> 16);
        pending_[3] = static_cast<std::uint8_t>(dest >> 24);
        pending_pos_ = 0;
        prev = pending_[3];
    }
    prev_byte_ = prev;
    return n;
}

}  // namespace

std::unique_ptr<io::Reader> make_bcj2_reader(std::unique_ptr<io::Reader> main, std::unique_ptr<io::Reader> call,
                                             std::unique_ptr<io::Reader> jump, std::unique_ptr<io::Reader> range_coded,
                                             std::uint64_t unpack_size) {
    return std::make_unique<Bcj2Reader>(std::move(main), std::move(call), std::move(jump), std::move(range_coded),
                                        unpack_size);
}

}  // namespace sevenz
