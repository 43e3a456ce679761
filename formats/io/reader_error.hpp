// The one shape of a reader's error value. Each reader's error type derives
// from ReaderErrorBase: a kind, and the payload that kind carries (an I/O
// error, a text, up to two numbers). The reader names every variant with one
// factory, lifts an I/O error with from_io, gives each variant its name, and
// renders it with io::render from the payload here, so every reader's errors
// are made, lifted, displayed and rendered the same way.
#pragma once

#include "io/io.hpp"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace io {

template <typename Kind>
class ReaderErrorBase {
public:
    Kind kind() const { return kind_; }
    // The I/O error of the variants that carry one.
    bool has_io_error() const { return io_.has_value(); }
    const Error& io_error() const { return *io_; }
    // The text of the variants that carry one (a reason, a name, a path).
    const std::string& text() const { return text_; }

    bool operator==(const ReaderErrorBase&) const = default;

protected:
    struct Payload {
        std::optional<Error> io = std::nullopt;
        std::string text = {};
        std::uint64_t first = 0;
        std::uint64_t second = 0;
    };

    explicit ReaderErrorBase(Kind kind, Payload payload = {})
        : kind_(kind), io_(std::move(payload.io)), text_(std::move(payload.text)), first_(payload.first),
          second_(payload.second) {}

    std::uint64_t first() const { return first_; }
    std::uint64_t second() const { return second_; }
    // The I/O error's rendering, or nothing for a variant without one.
    std::string io_render() const { return io_ ? io_->render() : std::string(); }
    std::string io_display() const { return io_ ? io_->display() : std::string(); }

private:
    Kind kind_;
    std::optional<Error> io_;
    std::string text_;
    std::uint64_t first_ = 0;
    std::uint64_t second_ = 0;
};

// What every reader's error type offers: the factory that lifts an I/O
// error, its variant's name, a fixed display text and the diagnostic
// rendering the engine searches.
template <typename E>
concept ReaderError = requires(const E& e, Error io_error) {
    { E::from_io(std::move(io_error)) } -> std::same_as<E>;
    { e.name() } -> std::convertible_to<std::string_view>;
    { e.display() } -> std::same_as<std::string>;
    { e.render() } -> std::same_as<std::string>;
};

}  // namespace io
