// The binary arithmetic decoder and the adaptive bit models it drives. The
// decoder keeps the 32-bit low/high/code registers with carry-free
// renormalisation: equal top bits are shifted out, and a range straddling the
// middle too narrowly is widened around it (the bit-30 rule). Shifts are done
// in bulk by counting leading bits, and a bit decision compares code - low
// with p * r instead of dividing, which decides the same as the quotient.
#pragma once

#ifndef POCLET_AZO_INTERNAL
#error "azo/model.hpp is internal to the AZO decompressor; outside it, include azo/lib.hpp"
#endif

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace tamsel {

class RangeDecoder {
public:
    // code takes the first 32 bits of the data.
    explicit RangeDecoder(std::span<const std::uint8_t> data);

    // Decodes one bit whose probability of being 0 is p / 2^k.
    std::uint32_t decode_bit(std::uint32_t p, unsigned k) {
        const std::uint64_t range = std::uint64_t(high_) - low_ + 1;
        std::uint64_t r = range >> k;
        if (r == 0) r = 1;
        const std::uint64_t bound = p * r;
        // (code - low) / r < p, with code - low as an unsigned 64-bit difference:
        // a code below low wraps to a huge value and decodes a 1.
        const std::uint64_t diff = std::uint64_t(code_) - std::uint64_t(low_);
        std::uint32_t bit;
        if (diff < bound) {
            bit = 0;
            high_ = std::uint32_t(low_ + bound - 1);
        } else {
            bit = 1;
            low_ = std::uint32_t(low_ + bound);
        }
        normalize();
        return bit;
    }

    // Decodes an n-bit value (1 <= n <= 31) with equal probabilities.
    std::uint32_t decode_raw_bits(unsigned n);

    // Input bytes whose first bit has been taken, at most the data's length.
    std::uint64_t bytes_taken() const {
        const std::uint64_t taken = (bit_pos_ + 7) / 8;
        return taken < size_ ? taken : size_;
    }

private:
    // The next n input bits (1 <= n <= 32), zeros past the end of the data.
    std::uint32_t take(unsigned n) {
        const std::uint64_t byte = bit_pos_ >> 3;
        const unsigned skip = unsigned(bit_pos_ & 7);
        std::uint64_t window;
        if (byte + 8 <= size_) {
            std::memcpy(&window, data_ + byte, 8);
            if constexpr (std::endian::native == std::endian::little) window = std::byteswap(window);
        } else {
            window = 0;
            for (std::uint64_t i = byte; i < byte + 8; ++i)
                window = (window << 8) | (i < size_ ? data_[i] : 0);
        }
        bit_pos_ += n;
        return std::uint32_t((window << skip) >> (64 - n));
    }

    void normalize() {
        // Shift out the leading bits low and high agree on.
        const std::uint32_t same = low_ ^ high_;
        if (!(same & 0x80000000u)) {
            const unsigned n = same ? unsigned(std::countl_zero(same)) : 32;
            const std::uint64_t ones = (std::uint64_t(1) << n) - 1;
            low_ = std::uint32_t(std::uint64_t(low_) << n);
            high_ = std::uint32_t((std::uint64_t(high_) << n) | ones);
            code_ = std::uint32_t((std::uint64_t(code_) << n) | take(n));
        }
        // While low is 01.. and high is 10.., drop the second bit of all three:
        // m such steps at once, code's top bit flipped once as the steps compose.
        const std::uint32_t straddle = (low_ & ~high_) << 1;
        if (straddle & 0x80000000u) {
            const unsigned m = unsigned(std::countl_one(straddle));
            const std::uint64_t ones = (std::uint64_t(1) << m) - 1;
            low_ = std::uint32_t((std::uint64_t(low_) << m) & 0x7FFFFFFFu);
            high_ = std::uint32_t(((std::uint64_t(high_) << m) & 0x7FFFFFFFu) | 0x80000000u | ones);
            code_ = std::uint32_t(((std::uint64_t(code_) << m) | take(m)) ^ 0x80000000u);
        }
    }

    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t bit_pos_ = 0;
    std::uint32_t low_ = 0;
    std::uint32_t high_ = 0xFFFFFFFFu;
    std::uint32_t code_ = 0;
};

// A bit predicted from the model's own last W bits, in 12-bit precision.
template <unsigned W>
class HistoryBitModel {
public:
    HistoryBitModel() { prob_.fill(2048); }

    std::uint32_t decode(RangeDecoder& rc) {
        std::uint16_t& p = prob_[context_];
        const std::uint32_t bit = rc.decode_bit(p, 12);
        if (bit)
            p = std::uint16_t(p - p / 64);
        else
            p = std::uint16_t(p + (4096 - p) / 64);
        context_ = ((context_ << 1) | bit) & ((1u << W) - 1);
        return bit;
    }

private:
    // Probabilities stay within 12 bits, so 16-bit cells keep the models small.
    std::array<std::uint16_t, (1u << W)> prob_;
    std::uint32_t context_ = 0;
};

// One probability update of a tree node, in 10-bit precision.
inline void adapt10(std::uint16_t& p, std::uint32_t bit) {
    if (bit)
        p = std::uint16_t(p - p / 16);
    else
        p = std::uint16_t(p + (1024 - p) / 16);
}

// An N-bit symbol coded bit by bit down a binary tree, first bit most significant.
template <unsigned N>
class EntropyBitProb {
public:
    EntropyBitProb() { prob_.fill(512); }

    std::uint32_t decode(RangeDecoder& rc) {
        std::uint32_t node = 1;
        for (unsigned i = 0; i < N; ++i) {
            const std::uint32_t bit = rc.decode_bit(prob_[node], 10);
            adapt10(prob_[node], bit);
            node = 2 * node + bit;
        }
        return node - (1u << N);
    }

private:
    std::array<std::uint16_t, (1u << N)> prob_;
};

// Symbols of N bits coded per row with either the row's own (fine) tree or
// the tree its group of 2^shift rows shares (coarse); a per-row counter
// follows whichever tree has lately given the symbols the higher probability.
template <unsigned N>
class PredictProb {
public:
    PredictProb(std::uint32_t rows, unsigned shift)
        : shift_(shift),
          fine_(std::size_t(rows) << N, 512),
          coarse_(std::size_t(rows >> shift) << N, 512),
          selector_(rows, 0) {}

    std::uint32_t decode(RangeDecoder& rc, std::uint32_t row) {
        std::uint16_t* fine = &fine_[std::size_t(row) << N];
        std::uint16_t* coarse = &coarse_[std::size_t(row >> shift_) << N];
        const bool use_coarse = selector_[row] < 0;
        std::uint16_t* coded = use_coarse ? coarse : fine;
        std::uint16_t* other = use_coarse ? fine : coarse;
        // Decoding, updating the other tree and scoring both walk the same
        // path and touch each node once, so one walk does all three.
        std::uint32_t f = 1, g = 1, node = 1;
        for (unsigned i = 0; i < N; ++i) {
            const std::uint32_t bit = rc.decode_bit(coded[node], 10);
            adapt10(coded[node], bit);
            adapt10(other[node], bit);
            if ((f | g) >= 0x400000u) {
                f >>= 10;
                g >>= 10;
            }
            f *= bit ? 1024u - fine[node] : fine[node];
            g *= bit ? 1024u - coarse[node] : coarse[node];
            node = 2 * node + bit;
        }
        if (f > g)
            ++selector_[row];
        else if (f < g)
            --selector_[row];
        return node - (1u << N);
    }

private:
    unsigned shift_;
    std::vector<std::uint16_t> fine_;
    std::vector<std::uint16_t> coarse_;
    std::vector<std::int32_t> selector_;
};

}  // namespace tamsel
