// Helpers shared by the reader's sources and nothing else. Every place where
// archive data is trusted or refused goes through ALZ_REQUIRE, so a reader of
// the code can find them all.
#pragma once

#include "alz/error.hpp"

#define ALZ_REQUIRE(condition, error)                           \
    do {                                                        \
        if (!(condition)) return ::alz::fail(error);            \
    } while (0)
