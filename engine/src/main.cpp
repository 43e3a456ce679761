// poclet-engine: one archive operation per process. It reads one request as
// JSON on standard input, lists an archive and extracts chosen entries to
// <output>/<index>, or writes a password-protected ZIP archive, prints the
// listing as one JSON array and ends with an exit status. The work is the
// engine library's; this file only keeps the entry point.
#include "engine.hpp"

int main() {
    try {
        return engine::run_engine();
    } catch (...) {
        // Out of memory, mostly; an orderly status is better than an abort.
        return 2;
    }
}
