// Events are read without blocking inside the wait loop, between turns of
// the event loop, so neither side ever waits on the other.
#include "test_hub.hpp"

#include "support/app_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace queltest {

std::string hubProgram() { return QUEL_HUB_PROGRAM; }

// Two lowercase digits per byte, so "A\n" becomes "410a" and a payload's newline cannot end the
// command line early. The unsigned loop variable keeps bytes above 0x7f from giving a negative
// index.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TestHub::TestHub(const Options& options) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    std::vector<std::string> argv = {options.program, options.socket};
    if (options.uid) argv.insert(argv.end(), {"--uid", std::to_string(*options.uid)});
    if (options.orphan) argv.push_back("--orphan");
    child_ = testsupport::Child::withPipes(argv, in[0], out[1]);
    // The child has its own copies of these ends. Keeping them open here would hide the end of the
    // hub's output from pump().
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    // The pid test spares a failed start the 15 second wait.
    listening_ = child_.pid() > 0 && waitUntil([&] { return listening_; }, 15000);
}

TestHub::~TestHub() {
    // The end of its input stops the hub, also an orphan's serving child.
    if (in_ >= 0) close(in_);
    child_.wait(5000);
    child_.stop();
    if (out_ >= 0) close(out_);
}

void TestHub::command(const std::string& line) {
    const std::string bytes = line + "\n";
    std::size_t done = 0;
    // A pipe may take only part of a long command, so the loop resumes after the bytes already
    // written.
    while (done < bytes.size()) {
        const ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

void TestHub::send(const std::string& bytes) { command("send " + hex(bytes)); }

void TestHub::sendInPieces(const std::string& bytes, int pieces) {
    command("pieces " + std::to_string(pieces) + " " + hex(bytes));
}

void TestHub::sendPadded(std::size_t size, const std::string& json) {
    command("pad " + std::to_string(size) + " " + json);
}

void TestHub::pump() {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(out_, buffer, sizeof buffer);
        // Stops at an empty pipe as well as at the end of output; half a line stays in pending_
        // for the next call.
        if (n <= 0) break;
        pending_.append(buffer, std::size_t(n));
    }
    for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos; pending_.erase(0, nl + 1)) {
        const std::string line = pending_.substr(0, nl);
        const std::string word = line.substr(0, line.find(' '));
        const std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        // "closed 2 4096" leaves rest as "2 4096", giving 2 and "4096"; later spaces stay in
        // second(). These are lambdas because std::stoi would throw on the empty rest of an event
        // such as "listening".
        const auto first = [&] { return std::stoi(rest.substr(0, rest.find(' '))); };
        const auto second = [&] { return rest.substr(rest.find(' ') + 1); };
        if (word == "listening") listening_ = true;
        else if (word == "accepted") ++accepts_;
        else if (word == "pong") ++pongs_;
        else if (word == "closed") totals_[first()] = std::stoll(second());
        else if (word == "line") lines_.emplace_back(first(), second());
        else if (word == "long") lines_.emplace_back(first(), "<long " + second() + ">");
    }
}

bool TestHub::waitUntil(const std::function<bool()>& done, int ms) {
    return apptest::waitFor([&] {
        pump();
        return done();
    }, ms);
}

bool TestHub::sync() {
    // Each call waits for its own number, so a late pong for an earlier ping that timed out does
    // not satisfy it.
    const int want = ++pings_;
    command("ping");
    return waitUntil([&] { return pongs_ >= want; });
}

std::vector<std::string> TestHub::lines(int connection) const {
    std::vector<std::string> out;
    for (const auto& [c, line] : lines_)
        if (c == connection) out.push_back(line);
    return out;
}

void probe(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << strerror(errno);
    // MSG_NOSIGNAL makes a vanished peer a failed assertion instead of a SIGPIPE that ends the
    // test program.
    ASSERT_EQ(send(fd, "probe\n", 6, MSG_NOSIGNAL), 6);
    close(fd);
}

}  // namespace queltest
