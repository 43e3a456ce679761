// A stand-in for the hub, run by the link's tests as a process of its own so
// the application meets a real peer: it listens on a Unix socket, accepts
// every connection, and is driven over its standard input by one command a
// line; what happens is reported on its standard output, one event a line.
//
//   quel_hub <socket> [--uid N] [--orphan]
//     --uid N    listen as user N (binds as root first; the peer credentials
//                are taken when listening)
//     --orphan   the listening process exits; a child of it serves the socket
//
// Commands (on the newest connection): "send HEX", "pieces K HEX" (K writes
// with pauses between), "pad N JSON" (the JSON object padded to exactly N
// bytes, then a newline), "close", "shutrd", "stop" (no more reading),
// "trickle BYTES MS" (read BYTES every MS), "ping". Events: "listening",
// "accepted I", "line I TEXT", "long I SIZE", "closed I TOTAL", "pong".
// Standard input at its end stops the hub.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void say(const std::string& event) {
    const std::string line = event + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(1, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::exit(3);
        done += std::size_t(n);
    }
}

std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

struct Client {
    int index = 0;
    int fd = -1;
    enum class Mode { read, stopped, trickle } mode = Mode::read;
    std::size_t trickleBytes = 0;
    std::chrono::milliseconds every{0};
    Clock::time_point due{};
    long long total = 0;
    std::string partial;
};

// Reads what is there (at most `limit`); false at the end of the connection.
bool drain(Client& c, std::size_t limit) {
    std::vector<char> buffer(limit);
    const ssize_t n = recv(c.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    c.total += n;
    c.partial.append(buffer.data(), std::size_t(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = c.partial.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::size_t size = nl - start;
        if (size <= 65536) say("line " + std::to_string(c.index) + " " + c.partial.substr(start, size));
        else say("long " + std::to_string(c.index) + " " + std::to_string(size));
    }
    c.partial.erase(0, start);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::signal(SIGPIPE, SIG_IGN);
    const std::string path = argv[1];
    long uid = -1;
    bool orphan = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--uid") == 0 && i + 1 < argc) uid = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--orphan") == 0) orphan = true;
        else return 2;
    }

    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener < 0 || path.size() >= sizeof address.sun_path) return 4;
    std::memcpy(address.sun_path, path.data(), path.size());
    unlink(path.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 4;
    if (uid >= 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid_t(uid)) != 0 || setuid(uid_t(uid)) != 0) return 5;
        // Dropping root clears it; the sanitizers' leak check needs it back.
        prctl(PR_SET_DUMPABLE, 1);
    }
    if (listen(listener, 16) != 0) return 4;
    if (orphan) {
        const pid_t child = fork();
        if (child < 0) return 6;
        if (child > 0) _exit(0);
    }
    say("listening");

    std::vector<Client> clients;
    int accepted = 0;
    std::string input;
    Client* newest = nullptr;
    for (;;) {
        std::vector<pollfd> fds = {{0, POLLIN, 0}, {listener, POLLIN, 0}};
        std::vector<Client*> polled;
        int timeout = -1;
        const auto now = Clock::now();
        for (Client& c : clients) {
            if (c.mode == Client::Mode::read) {
                fds.push_back({c.fd, POLLIN, 0});
                polled.push_back(&c);
            } else if (c.mode == Client::Mode::trickle) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(c.due - now).count();
                timeout = timeout < 0 ? int(std::max<long long>(wait, 0)) : std::min(timeout, int(std::max<long long>(wait, 0)));
            }
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return 7;

        std::vector<int> gone;
        for (std::size_t i = 0; i < polled.size(); ++i)
            if (fds[i + 2].revents && !drain(*polled[i], 65536)) gone.push_back(polled[i]->index);
        for (Client& c : clients) {
            if (c.mode != Client::Mode::trickle || Clock::now() < c.due) continue;
            c.due = Clock::now() + c.every;
            if (!drain(c, c.trickleBytes)) gone.push_back(c.index);
        }
        for (int index : gone) {
            for (auto it = clients.begin(); it != clients.end(); ++it) {
                if (it->index != index) continue;
                say("closed " + std::to_string(index) + " " + std::to_string(it->total));
                close(it->fd);
                clients.erase(it);
                break;
            }
        }
        newest = clients.empty() || clients.back().index != accepted ? nullptr : &clients.back();

        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                Client c;
                c.index = ++accepted;
                c.fd = fd;
                clients.push_back(c);
                newest = &clients.back();
                say("accepted " + std::to_string(accepted));
            }
        }

        if (fds[0].revents) {
            char buffer[65536];
            const ssize_t n = read(0, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            input.append(buffer, std::size_t(n));
            for (std::size_t nl; (nl = input.find('\n')) != std::string::npos; input.erase(0, nl + 1)) {
                const std::string line = input.substr(0, nl);
                const std::string word = line.substr(0, line.find(' '));
                const std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
                if (word == "ping") {
                    say("pong");
                    continue;
                }
                if (newest == nullptr) continue;
                if (word == "send") {
                    writeAll(newest->fd, unhex(rest));
                } else if (word == "pieces") {
                    const std::size_t k = std::stoul(rest.substr(0, rest.find(' ')));
                    const std::string bytes = unhex(rest.substr(rest.find(' ') + 1));
                    const std::size_t step = (bytes.size() + k - 1) / k;
                    for (std::size_t at = 0; at < bytes.size(); at += step) {
                        writeAll(newest->fd, bytes.substr(at, step));
                        std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    }
                } else if (word == "pad") {
                    const std::size_t size = std::stoul(rest.substr(0, rest.find(' ')));
                    const std::string json = rest.substr(rest.find(' ') + 1);
                    // {"pad":"xxx…",<the rest of the object>
                    const std::string head = "{\"pad\":\"";
                    const std::string tail = "\"," + json.substr(1);
                    if (size < head.size() + tail.size()) continue;
                    writeAll(newest->fd, head + std::string(size - head.size() - tail.size(), 'x') + tail + "\n");
                } else if (word == "close") {
                    close(newest->fd);
                    clients.pop_back();
                    newest = nullptr;
                } else if (word == "shutrd") {
                    shutdown(newest->fd, SHUT_RD);
                    newest->mode = Client::Mode::stopped;
                } else if (word == "stop") {
                    newest->mode = Client::Mode::stopped;
                } else if (word == "trickle") {
                    newest->mode = Client::Mode::trickle;
                    newest->trickleBytes = std::stoul(rest.substr(0, rest.find(' ')));
                    newest->every = std::chrono::milliseconds(std::stol(rest.substr(rest.find(' ') + 1)));
                    newest->due = Clock::now();
                }
            }
        }
    }
    unlink(path.c_str());
    return 0;
}
