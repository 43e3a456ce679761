// The one place where system calls interrupted by a signal are repeated.
// Every call of the core that may fail with EINTR goes through retry(), so no
// call site has to remember the loop.
#pragma once

#include <cerrno>
#include <utility>

namespace platform {

// Calls f until it returns something other than -1 with errno EINTR.
template <class F>
auto retry(F&& f) {
    for (;;) {
        auto r = f();
        if (!(r == -1 && errno == EINTR)) return r;
    }
}

}  // namespace platform
