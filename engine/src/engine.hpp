// The records every part of the engine shares: the request and its inputs
// as they arrive, the listing item each format's glue produces, and the
// glue functions the dispatch table names, one per format word.
#pragma once

#include "failure.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace engine {

struct Input {
    std::string source;
    std::string name;
    std::uint64_t size = 0;
    bool folder = false;
};

struct Request {
    std::string path;
    std::string format;
    std::optional<std::string> password;
    std::optional<std::string> output;
    std::optional<std::set<std::uint64_t>> ids;
    std::optional<std::vector<Input>> inputs;

    bool chosen(std::uint64_t index) const { return ids && ids->contains(index); }
    bool has_password() const { return password && !password->empty(); }
};

struct Item {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool folder = false;
    bool locked = false;
    bool skip = false;

    bool operator==(const Item&) const = default;
};

using Listing = Outcome<std::vector<Item>>;

// Each format's glue: lists the archive and extracts the chosen entries to
// <output>/<index>, or (run_pack) writes the password-protected archive.
Listing run_zip(const Request& request);
Listing run_7z(const Request& request);
Listing run_rar(const Request& request);
Listing run_alz(const Request& request);
Listing run_egg(const Request& request);
Listing run_pack(const Request& request);

// The pack request when "inputs" is there, else the glue of the format word
// (byte-exact), else the failure "unsupported".
Listing dispatch(const Request& request);

// Reads the request on standard input, dispatches, writes the answer and
// gives the exit status.
int run_engine();

}  // namespace engine
