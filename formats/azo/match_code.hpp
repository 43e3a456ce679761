// The match model of a coded block: flags choosing between a repeat of an
// earlier match, a recent distance or a coded one, the 7-bit code trees, the
// length model keyed by the distance's code, and the move-to-front caches.
// The code tables are built at compile time from their one-line rules.
#pragma once

#ifndef POCLET_AZO_INTERNAL
#error "azo/match_code.hpp is internal to the AZO decompressor; outside it, include azo/lib.hpp"
#endif

#include "azo/model.hpp"
#include "azo/recent.hpp"

#include <array>
#include <cstdint>

namespace tamsel {

struct CodeTable {
    std::array<std::uint32_t, 128> base;
    std::array<std::uint8_t, 128> extra;

    // The code whose range holds value: the largest c with base(c) <= value
    // (0 for values below base(0)).
    std::uint32_t code_of(std::uint32_t value) const;
};

// Codes 0 to 15 are the distances 1 to 16; then groups of four codes with
// one more extra bit each, up to 27.
constexpr CodeTable make_distance_table() {
    CodeTable t{};
    for (unsigned c = 0; c < 128; ++c) {
        t.extra[c] = std::uint8_t(c < 16 ? 0 : (c - 16) >> 2);
        t.base[c] = c == 0 ? 1 : t.base[c - 1] + (std::uint32_t(1) << t.extra[c - 1]);
    }
    return t;
}

// Codes 0 to 31 are the lengths 2 to 33; then groups of eight codes with one
// more extra bit each, up to 11.
constexpr CodeTable make_length_table() {
    CodeTable t{};
    for (unsigned c = 0; c < 128; ++c) {
        t.extra[c] = std::uint8_t(c < 32 ? 0 : (c - 32) >> 3);
        t.base[c] = c == 0 ? 2 : t.base[c - 1] + (std::uint32_t(1) << t.extra[c - 1]);
    }
    return t;
}

inline constexpr CodeTable kDistanceTable = make_distance_table();
inline constexpr CodeTable kLengthTable = make_length_table();

struct Match {
    std::uint32_t distance;
    std::uint32_t length;
};

class MatchCode {
public:
    MatchCode();

    // Decodes the match that starts at output position pos (after a set match flag).
    Match decode(RangeDecoder& rc, std::uint32_t pos);

private:
    HistoryBitModel<8> repeat_flag_;
    HistoryBitModel<8> recent_distance_flag_;
    HistoryBitModel<8> recent_slot_flag_;
    EntropyBitProb<1> recent_distance_index_;
    EntropyBitProb<7> distance_code_;
    EntropyBitProb<1> recent_slot_index_;
    EntropyBitProb<7> slot_;
    PredictProb<7> length_model_;
    RecentCache recent_distances_;
    RecentCache recent_slots_;
    RecentCache match_lengths_;
    RecentCache match_positions_;
};

}  // namespace tamsel
