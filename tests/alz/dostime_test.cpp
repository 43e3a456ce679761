// MS-DOS date-time to an instant in the local zone, under fixed zones.
#include "alz/dostime.hpp"
#include "support/alz_writer.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using testsupport::Zone;

std::time_t utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return timegm(&tm);
}

using testsupport::alzw::dos_time;

}  // namespace

TEST(DosTime, LocalTimeInAZoneWithDaylightSaving) {
    // US Eastern rules: summer time from the second Sunday of March 02:00 to
    // the first Sunday of November 02:00.
    Zone zone("EST5EDT,M3.2.0,M11.1.0");
    struct Case {
        const char* what;
        std::uint32_t dos;
        std::optional<std::time_t> expected;
    };
    const Case cases[] = {
        {"winter", dos_time(2024, 1, 15, 12, 0, 0), utc(2024, 1, 15, 17, 0, 0)},
        {"summer", dos_time(2024, 7, 4, 9, 30, 10), utc(2024, 7, 4, 13, 30, 10)},
        {"inside the spring gap", dos_time(2024, 3, 10, 2, 30, 0), std::nullopt},
        {"just after the gap", dos_time(2024, 3, 10, 3, 0, 0), utc(2024, 3, 10, 7, 0, 0)},
        // 01:30 happens twice on 3 November; the earlier one is still summer time.
        {"twice in autumn: the earlier", dos_time(2024, 11, 3, 1, 30, 0), utc(2024, 11, 3, 5, 30, 0)},
        {"after the repeat", dos_time(2024, 11, 3, 2, 30, 0), utc(2024, 11, 3, 7, 30, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(alz::dos_time_to_unix(c.dos), c.expected) << c.what;
}

TEST(DosTime, ASouthernZoneRepeatsInApril) {
    // Sydney: summer time ends on the first Sunday of April at 03:00.
    Zone zone("AEST-10AEDT,M10.1.0,M4.1.0/3");
    EXPECT_EQ(alz::dos_time_to_unix(dos_time(2024, 4, 7, 2, 30, 0)), utc(2024, 4, 6, 15, 30, 0));
    EXPECT_EQ(alz::dos_time_to_unix(dos_time(2024, 10, 6, 2, 30, 0)), std::nullopt);
}

TEST(DosTime, InvalidFieldsGiveNoTime) {
    Zone zone("UTC0");
    struct Case {
        const char* what;
        std::uint32_t dos;
    };
    const Case cases[] = {
        {"month 0", dos_time(2024, 0, 1, 0, 0, 0)},
        {"month 13", dos_time(2024, 13, 1, 0, 0, 0)},
        {"day 0", dos_time(2024, 5, 0, 0, 0, 0)},
        {"hour 24", dos_time(2024, 5, 1, 24, 0, 0)},
        {"minute 60", dos_time(2024, 5, 1, 0, 60, 0)},
        {"second 60", dos_time(2024, 5, 1, 0, 0, 60)},
        {"30 February", dos_time(2023, 2, 30, 0, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(alz::dos_time_to_unix(c.dos), std::nullopt) << c.what;
    EXPECT_EQ(alz::dos_time_to_unix(dos_time(2024, 2, 29, 23, 59, 58)), utc(2024, 2, 29, 23, 59, 58));
    EXPECT_EQ(alz::dos_time_to_unix(dos_time(1980, 1, 1, 0, 0, 0)), utc(1980, 1, 1, 0, 0, 0));
    EXPECT_EQ(alz::dos_time_to_unix(0xFF9FBF7Du), utc(2107, 12, 31, 23, 59, 58));
}
