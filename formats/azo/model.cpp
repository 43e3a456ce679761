// The parts of the arithmetic decoder that are not on the per-bit path: its
// start and the equiprobable raw bits that follow distance and length codes.
// The per-bit path lives inline in model.hpp so the models' loops can inline it.
#include "azo/model.hpp"

namespace tamsel {

RangeDecoder::RangeDecoder(std::span<const std::uint8_t> data)
    : data_(data.data()), size_(data.size()) {
    code_ = take(32);
}

std::uint32_t RangeDecoder::decode_raw_bits(unsigned n) {
    const std::uint64_t range = std::uint64_t(high_) - low_ + 1;
    std::uint64_t r = range >> n;
    if (r == 0) r = 1;
    const std::uint64_t diff = std::uint64_t(code_) - std::uint64_t(low_);
    std::uint64_t v = diff / r;
    const std::uint64_t largest = (std::uint64_t(1) << n) - 1;
    if (v > largest) v = largest;
    high_ = std::uint32_t(low_ + r * (v + 1) - 1);
    low_ = std::uint32_t(low_ + r * v);
    normalize();
    return std::uint32_t(v);
}

}  // namespace tamsel
