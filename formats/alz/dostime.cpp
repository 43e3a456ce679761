// mktime alone cannot tell a gap from a valid time and picks one instant of
// an ambiguous one by itself. So every candidate instant (from mktime with
// and without daylight saving, and from the zone offsets in force a day
// around) is kept only if it reads back as exactly the wanted fields, and the
// earliest such instant wins.
#include "alz/dostime.hpp"

#include <array>

namespace alz {

namespace {

bool same_fields(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

bool reads_back(std::time_t t, const std::tm& want) {
    std::tm got{};
    if (!localtime_r(&t, &got)) return false;
    return same_fields(got, want);
}

}  // namespace

std::optional<std::time_t> dos_time_to_unix(std::uint32_t dos_time) {
    const int second = static_cast<int>(dos_time & 0x1F) * 2;
    const int minute = static_cast<int>((dos_time >> 5) & 0x3F);
    const int hour = static_cast<int>((dos_time >> 11) & 0x1F);
    const int day = static_cast<int>((dos_time >> 16) & 0x1F);
    const int month = static_cast<int>((dos_time >> 21) & 0x0F);
    const int year = 1980 + static_cast<int>((dos_time >> 25) & 0x7F);
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    std::tm want{};
    want.tm_year = year - 1900;
    want.tm_mon = month - 1;
    want.tm_mday = day;
    want.tm_hour = hour;
    want.tm_min = minute;
    want.tm_sec = second;

    // The fields taken as UTC; a local instant is this minus its offset.
    std::tm utc = want;
    const std::time_t naive = timegm(&utc);
    if (!same_fields(utc, want)) return std::nullopt;  // a day past the month's end

    std::array<std::time_t, 5> candidates{};
    std::size_t count = 0;
    for (int dst : {0, 1}) {
        std::tm probe = want;
        probe.tm_isdst = dst;
        const std::time_t t = mktime(&probe);
        if (t != static_cast<std::time_t>(-1)) candidates[count++] = t;
    }
    for (std::time_t around : {naive - 86400, naive + 86400}) {
        std::tm local{};
        if (localtime_r(&around, &local)) candidates[count++] = naive - local.tm_gmtoff;
    }

    std::optional<std::time_t> best;
    for (std::size_t i = 0; i < count; ++i)
        if (reads_back(candidates[i], want) && (!best || candidates[i] < *best)) best = candidates[i];
    return best;
}

}  // namespace alz
