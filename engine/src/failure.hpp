// The engine's one failure value: a variant over the engine's own words,
// I/O errors and each reader's error type, rendered in one place. The exit
// status is chosen from that rendering alone, by the words it holds.
#pragma once

#include "alz/error.hpp"
#include "egg/error.hpp"
#include "io/io.hpp"
#include "io/try.hpp"
#include "sevenz/error.hpp"
#include "zip/error.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

// One of "password", "volume", "empty", "unsupported", "rar".
struct EngineWord {
    std::string_view word;
    std::string render() const;
};

// A path or password that holds a NUL and so cannot be handed to a C interface.
struct NulError {
    std::size_t position = 0;
    std::string bytes;
    std::string render() const;
};

// Every kind of failure renders itself; a new reader's error type joins by
// adding it here.
using Failure =
    std::variant<EngineWord, io::Error, zipfmt::ZipError, sevenz::Error, NulError, alz::AlzError, egg::EggError>;

template <typename T>
using Outcome = std::expected<T, Failure>;

std::unexpected<Failure> failed(Failure f);
std::unexpected<Failure> word(std::string_view w);

std::string render_failure(const Failure& failure);
// Full Unicode lower-casing (root locale); ill-formed bytes pass unchanged.
std::string lower_case(std::string_view text);
// The status the first word found in the lower-cased rendering names, else 2.
int exit_code_for(const Failure& failure);

}  // namespace engine
