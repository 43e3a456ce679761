// Shared by the core's tests: the PocletError a call throws, so a failure
// can be compared as a value, an instant from local calendar fields, and the
// one-line notation the listing tests compare listings in.
#pragma once

#include "PocletCore/PocletError.hpp"
#include "PocletCore/Unpacker.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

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

// An entry as its path, with "/" after a folder and ":size" after a file.
inline std::string shown(const Unpacker::Entry& e) {
    std::string joined;
    for (const auto& p : e.parts) joined += (joined.empty() ? "" : "/") + p;
    return joined + (e.isFolder ? "/" : ":" + std::to_string(e.size));
}

// The counters of a listing that are not zero, each after a space.
inline std::string counters(const Unpacker::Result& result) {
    std::string line;
    if (result.junk) line += " junk=" + std::to_string(result.junk);
    if (result.fixedNames) line += " fixed=" + std::to_string(result.fixedNames);
    if (!result.skipped.empty()) {
        line += " skipped=";
        for (std::size_t i = 0; i < result.skipped.size(); ++i) line += (i ? "," : "") + result.skipped[i];
    }
    return line;
}

}  // namespace coretest
