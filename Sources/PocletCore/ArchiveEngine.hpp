// The core's only way to reach poclet-engine: one child process per call, one
// JSON request on its standard input, its answer read from standard output to
// the end, and its exit status turned into a listing or a PocletError. The
// child belongs to the job while it runs, so cancelling the job ends it.
#pragma once

#include "PocletCore/Job.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace ArchiveEngine {

// One file or folder to put into a password-protected ZIP archive.
struct Input {
    std::string source;   // the file on disk (not read for a folder)
    std::string name;     // entry name, '/'-separated, folders ending "/"
    std::int64_t size = 0;
    bool folder = false;
};

// What the engine is asked to do. Absent optionals are left out of the JSON;
// a present empty list is sent as an empty array.
struct Request {
    std::string path;
    std::string format;
    std::optional<std::string> password;
    std::optional<std::string> output;
    std::optional<std::vector<std::int64_t>> ids;  // sent in this order
    std::optional<std::vector<Input>> inputs;      // present: a pack request
};

// One element of the engine's answer; its position is the engine's index.
struct Item {
    std::string name;
    std::int64_t size = 0;
    bool folder = false;
    bool locked = false;
    std::uint32_t crc = 0;
    bool skip = false;

    // All six fields equal, names under canonical equivalence.
    bool operator==(const Item& other) const;
};

// The failures that pass through unchanged rather than as a PocletError; what()
// is the description the application shows.

// A request that cannot be written as JSON (a text that is not UTF-8), or an
// answer that is not a list of items with the six keys and exact types.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writing to or closing the engine's standard input, or reading its standard
// output, failed; code() is the system's error and what() its description.
class PipeError : public std::system_error {
public:
    explicit PipeError(int err) : std::system_error(err, std::system_category()) {}
};

// Runs the engine once for `request`. Returns the listing on exit status 0;
// throws cancelled, moduleMissing, tooMany or the mapped error of the exit
// status, or one of the two errors above. Never leaves the child running or
// unreaped; the engine is killed if the calling thread or the whole process
// ends first.
std::vector<Item> run(const Request& request, Job& job);

// Where the engine is. By default the install tree's libexec/poclet/poclet-engine,
// found from the running executable's own folder (its bin/); tests point it at
// the build tree's engine or at a stand-in.
std::string executable();
void setExecutable(std::string path);

// The answer bytes as a listing: one JSON array of objects, each with the six
// keys of the exact JSON types and within their fields' ranges (other keys
// ignored). Throws JsonError otherwise.
std::vector<Item> decode(std::string_view answer);

// The request as the engine reads it. Throws JsonError for a text that is not
// UTF-8.
std::string encode(const Request& request);

}  // namespace ArchiveEngine
