// The dispatch table and the engine's main routine. A pack request goes to
// the pack glue whatever its format word; every other request to the glue
// its format word names, compared byte for byte.
#include "answer.hpp"
#include "engine.hpp"
#include "request.hpp"

#include <csignal>
#include <string_view>

namespace engine {

namespace {

struct Format {
    std::string_view word;
    Listing (*run)(const Request&);
};

constexpr Format kFormats[] = {
    {"zip", run_zip}, {"7z", run_7z}, {"rar", run_rar}, {"alz", run_alz}, {"egg", run_egg},
};

}  // namespace

Listing dispatch(const Request& request) {
    if (request.inputs) return run_pack(request);
    for (const Format& format : kFormats)
        if (format.word == request.format) return format.run(request);
    return word("unsupported");
}

int run_engine() {
    // A closed answer pipe must be a write error, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto text = read_standard_input();
    if (!text) return 2;
    const auto request = read_request(*text);
    if (!request) return 2;
    const Listing listing = dispatch(*request);
    if (!listing) return exit_code_for(listing.error());
    return write_answer(*listing) ? 0 : 2;
}

}  // namespace engine
