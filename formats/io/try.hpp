// The one way every reader passes a failure on and refuses archive data:
// POCLET_TRY takes the value of a Result or returns its error, POCLET_CHECK
// returns the given error when a check on the data fails. Both lift an
// io::Error into the caller's own error type through that type's from_io,
// so a reader never spells out the lifting at a call site. Plain macros
// over std::expected, without compiler extensions.
#pragma once

#include "io/io.hpp"

#include <expected>
#include <type_traits>
#include <utility>

namespace io {

// A failure on its way out of a function: it becomes the error of whatever
// Result the function returns, as it is when that type can hold it, else
// lifted with from_io.
template <typename Failure>
class Propagated {
public:
    explicit Propagated(Failure failure) : failure_(std::move(failure)) {}

    template <typename T, typename E>
    operator std::expected<T, E>() && {
        if constexpr (std::is_constructible_v<E, Failure>) return std::unexpected<E>(E(std::move(failure_)));
        else return std::unexpected<E>(E::from_io(std::move(failure_)));
    }

private:
    Failure failure_;
};

template <typename Failure>
Propagated<std::decay_t<Failure>> propagate(Failure&& failure) {
    return Propagated<std::decay_t<Failure>>(std::forward<Failure>(failure));
}

}  // namespace io

#define POCLET_CONCAT_(a, b) a##b
#define POCLET_CONCAT(a, b) POCLET_CONCAT_(a, b)
#define POCLET_TRY_NAME POCLET_CONCAT(poclet_try_, __LINE__)

// POCLET_TRY(expr): returns the error of a failed Result, else goes on.
// POCLET_TRY(declaration, expr): the same, then declares the value, as in
// POCLET_TRY(auto size, file.size());
#define POCLET_TRY(...) POCLET_TRY_PICK(__VA_ARGS__, POCLET_TRY_BIND, POCLET_TRY_RUN, unused)(__VA_ARGS__)
#define POCLET_TRY_PICK(a, b, name, ...) name
#define POCLET_TRY_RUN(expr)                                                         \
    do {                                                                             \
        auto&& POCLET_TRY_NAME = (expr);                                             \
        if (!POCLET_TRY_NAME) return ::io::propagate(std::move(POCLET_TRY_NAME).error()); \
    } while (0)
#define POCLET_TRY_BIND(declaration, expr)                                           \
    auto&& POCLET_TRY_NAME = (expr);                                                 \
    if (!POCLET_TRY_NAME) return ::io::propagate(std::move(POCLET_TRY_NAME).error()); \
    declaration = std::move(POCLET_TRY_NAME).value()

// POCLET_CHECK(condition, error): the caller's error (or an I/O error,
// lifted) when the condition does not hold.
#define POCLET_CHECK(condition, error)                              \
    do {                                                            \
        if (!(condition)) return ::io::propagate(error);            \
    } while (0)
