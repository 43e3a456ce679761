// The script runs the real engine first and keeps its answer and exit status,
// then waits for a file the test writes; so what the engine does is real and
// only the moment its answer arrives is the test's.
#include "support/held_engine.hpp"

#include "support/app_support.hpp"

#include "PocletCore/ArchiveEngine.hpp"

#include <filesystem>

namespace apptest {

HeldEngine::HeldEngine(std::string engine, const std::string& key) : engine_(std::move(engine)) {
    const std::string script = dir_ / "engine";
    testsupport::write_file(script,
        "#!/bin/sh\n"
        "request=$(cat)\n"
        "printf '%s' \"$request\" | '" + engine_ + "' > '" + (dir_ / "answer") + "'\n"
        "status=$?\n"
        "case \"$request\" in *'\"" + key + "\"'*)\n"
        "  touch '" + (dir_ / "held") + "'\n"
        "  while [ ! -e '" + (dir_ / "release") + "' ]; do sleep 0.02; done ;;\n"
        "esac\n"
        "cat '" + (dir_ / "answer") + "'\n"
        "exit $status\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ArchiveEngine::setExecutable(script);
}

HeldEngine::~HeldEngine() {
    release();
    ArchiveEngine::setExecutable(engine_);
}

bool HeldEngine::waitHeld(int ms) const {
    return waitFor([this] { return testsupport::exists(dir_ / "held"); }, ms);
}

void HeldEngine::release() const { testsupport::write_file(dir_ / "release", ""); }

}  // namespace apptest
