// The real engine behind a script that can hold its answer, so a job or a
// listing stays running for as long as a test needs.
#pragma once

#include "support/app_support.hpp"
#include "support/support.hpp"

#include <string>

namespace apptest {

// The real engine (at `engine`) behind a script that answers the requests
// holding `key` (a JSON key such as "output" or "inputs") only once released:
// the engine has done its work by then, so its files are in place and the
// caller is still waiting. Stopping the script (a cancel) ends the request.
// Puts the plain engine back when it goes.
class HeldEngine {
public:
    HeldEngine(std::string engine, const std::string& key);
    ~HeldEngine();
    HeldEngine(const HeldEngine&) = delete;
    HeldEngine& operator=(const HeldEngine&) = delete;

    // Runs the event loop until a request is being held.
    bool waitHeld(int ms = 60000) const;
    void release() const;

private:
    std::string engine_;
    testsupport::TempDir dir_;
};

}  // namespace apptest
