// Decoding of one match: either a repeat of one of the last 128 matches
// (picked by slot, itself possibly one of the two recent slots), or a new
// match whose distance is recent or coded and whose length is coded in the
// row of the distance's code. Only new matches enter the length and
// position caches, so a repeat never displaces what it repeats.
#include "azo/match_code.hpp"

#include <algorithm>

namespace tamsel {

namespace {

std::vector<std::uint32_t> counting(std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint32_t> v(count);
    for (std::uint32_t i = 0; i < count; ++i) v[i] = first + i;
    return v;
}

std::uint32_t value_of(RangeDecoder& rc, const CodeTable& table, std::uint32_t code) {
    const unsigned extra = table.extra[code];
    return table.base[code] + (extra ? rc.decode_raw_bits(extra) : 0);
}

}  // namespace

std::uint32_t CodeTable::code_of(std::uint32_t value) const {
    const auto above = std::upper_bound(base.begin(), base.end(), value);
    return above == base.begin() ? 0 : std::uint32_t(above - base.begin() - 1);
}

MatchCode::MatchCode()
    : length_model_(128, 4),
      recent_distances_({1, 2}),
      recent_slots_({0, 1}),
      match_lengths_(counting(2, 128)),
      match_positions_(std::vector<std::uint32_t>(128, 0)) {}

Match MatchCode::decode(RangeDecoder& rc, std::uint32_t pos) {
    Match m;
    if (repeat_flag_.decode(rc)) {
        std::uint32_t slot;
        if (recent_slot_flag_.decode(rc)) {
            slot = recent_slots_.take(recent_slot_index_.decode(rc));
        } else {
            slot = slot_.decode(rc);
            recent_slots_.push(slot);
        }
        m.length = match_lengths_.take(slot);
        m.distance = pos - match_positions_.take(slot);
        return m;
    }
    if (recent_distance_flag_.decode(rc)) {
        m.distance = recent_distances_.take(recent_distance_index_.decode(rc));
    } else {
        m.distance = value_of(rc, kDistanceTable, distance_code_.decode(rc));
        recent_distances_.push(m.distance);
    }
    const std::uint32_t row = kDistanceTable.code_of(m.distance);
    m.length = value_of(rc, kLengthTable, length_model_.decode(rc, row));
    match_lengths_.push(m.length);
    match_positions_.push(pos);
    return m;
}

}  // namespace tamsel
