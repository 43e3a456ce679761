// Shared by the core's tests: the PocletError a call throws, so a failure
// can be compared as a value, and an instant from local calendar fields.
#pragma once

#include "PocletCore/PocletError.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace coretest {

// The PocletError that f() throws; a test failure when it throws none.
template <class F>
PocletError failure(F&& f) {
    try {
        f();
    } catch (const PocletError& e) {
        return e;
    }
    ADD_FAILURE() << "no PocletError thrown";
    return PocletError::cancelled();
}

// The instant the fields name in the local zone, daylight saving time as the
// zone has it then.
inline std::int64_t localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace coretest
