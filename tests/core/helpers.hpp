// Shared by the core's tests: the PocletError a call throws, so a failure
// can be compared as a value.
#pragma once

#include "PocletCore/PocletError.hpp"

#include <gtest/gtest.h>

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

}  // namespace coretest
