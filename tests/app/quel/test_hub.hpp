// The tests' side of the stand-in hub (quel_hub): starts it as a process of
// its own, sends it commands, and collects the events it reports while the
// test's event loop keeps running, so the link under test is served on the
// main thread as it would be in the application.
#pragma once

#include "support/desktop.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace queltest {

// The built stand-in hub.
std::string hubProgram();

class TestHub {
public:
    struct Options {
        std::string socket;
        std::string program = hubProgram();  // the executable to run (a copy, say)
        std::optional<uid_t> uid{};           // listen as this user
        bool orphan = false;                  // the listener's process exits
    };
    explicit TestHub(const Options& options);
    ~TestHub();
    TestHub(const TestHub&) = delete;
    TestHub& operator=(const TestHub&) = delete;

    bool ok() const { return listening_; }
    // The process that was started, which listened (with --orphan it exits
    // and leaves the socket to its child): waits for it to end and reaps it.
    bool reapListener() { return child_.wait(15000) == 0; }

    // Commands act on the newest connection.
    void command(const std::string& line);
    void send(const std::string& bytes);                // as they are
    void sendLine(const std::string& json) { send(json + "\n"); }
    void sendInPieces(const std::string& bytes, int pieces);
    void sendPadded(std::size_t size, const std::string& json);  // one line of exactly `size` bytes
    void closeClient() { command("close"); }

    // Runs the event loop, reading events, until `done` holds (false after
    // `ms`).
    bool waitUntil(const std::function<bool()>& done, int ms = 30000);
    // Every command sent so far has been carried out.
    bool sync();

    int accepts() const { return accepts_; }
    bool closed(int connection) const { return totals_.count(connection) != 0; }
    long long total(int connection) const { return totals_.at(connection); }
    // The lines the hub received on a connection, in order.
    std::vector<std::string> lines(int connection) const;

private:
    void pump();

    int in_ = -1;   // the hub's standard input
    int out_ = -1;  // its standard output
    testsupport::Child child_;
    bool listening_ = false;
    std::string pending_;
    int accepts_ = 0;
    int pongs_ = 0;
    int pings_ = 0;
    std::map<int, long long> totals_;
    std::vector<std::pair<int, std::string>> lines_;
};

std::string hex(const std::string& bytes);

// Connects to `path` as a plain client and says "probe": the stand-in hub
// reports which of its connections that was.
void probe(const std::string& path);

}  // namespace queltest
