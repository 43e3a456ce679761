// What the extension's tests share: the stand-in for the application's
// Services on the private bus (services_recorder, started by the bus as the
// application will be), and the bus questions a test asks from outside with
// gdbus. The end-to-end test will swap the stand-in for the installed
// application; everything else stays.
#pragma once

#include "support/desktop.hpp"

#include <glib.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace findertest {

struct RecordedCall {
    std::string title;
    std::vector<std::string> uris;
    bool operator==(const RecordedCall&) const = default;
};
void PrintTo(const RecordedCall& call, std::ostream* out);

// Makes `name` startable on `bus` (the bus starts `exec` on the first call to
// it) for as long as the object lives; afterwards nothing serves the name and
// nothing can start it.
class StartableService {
public:
    StartableService(const testsupport::SessionBus& bus, std::string name, const std::string& exec);
    ~StartableService();
    StartableService(const StartableService&) = delete;
    StartableService& operator=(const StartableService&) = delete;

private:
    std::string file_;
    std::string name_;
};

// The application's Services as a stand-in that records every PerformService
// call and answers with the reply set here ("" at first).
class ServicesRecorder {
public:
    explicit ServicesRecorder(const testsupport::SessionBus& bus);
    ~ServicesRecorder();
    ServicesRecorder(const ServicesRecorder&) = delete;
    ServicesRecorder& operator=(const ServicesRecorder&) = delete;

    void setReply(const std::string& text) const;
    std::vector<RecordedCall> calls() const;

private:
    testsupport::TempDir dir_;
    StartableService service_;
};

// Has some connection on the session bus the name `name`?
bool nameHasOwner(const std::string& name);

// The extension's LastSelection, asked from another process as the
// application asks it; nothing when the call fails. (It blocks, so the
// process that serves it must not be this one.)
std::optional<std::vector<std::string>> lastSelection();

// The application's answer to the Service `method` on `uris`, asked from
// another process; nothing when the call fails (no one serves the name). The
// application takes bus calls only once its launch handler has run, so an
// answer also says that everything the launch sets up is in place.
std::optional<std::string> serviceAnswer(const std::string& method, const std::vector<std::string>& uris);

// The texts of a reply of type (as).
std::vector<std::string> uriList(GVariant* reply);

// Polls `done` until it holds or `ms` have passed; answers whether it holds.
template <class Predicate>
bool waitFor(Predicate done, int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// file:// URIs of absolute paths, the form the file manager hands over.
std::string fileUri(const std::string& path);

}  // namespace findertest
