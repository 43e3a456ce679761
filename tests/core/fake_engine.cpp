// A stand-in for poclet-engine that the engine client's tests start in its
// place. The request's "format" word says how to behave (exit with a status,
// print a prepared answer, die by a signal, hang, exit without reading), so
// every outcome the client must map can be produced on demand; the two that
// must not read the request are chosen by the name it is started under. For
// the engine's own format words the "archive" holds the answer to print, and
// an extraction request writes its files as a sidecar "<archive>.x" says.
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string readAll(int fd) {
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

void writeAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(1, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::_Exit(2);
        done += static_cast<std::size_t>(n);
    }
}

void touch(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

[[noreturn]] void hang() {
    for (;;) pause();
}

void writeFile(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::_Exit(2);
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) std::_Exit(2);
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

// An extraction: each id that indexes the listing becomes <output>/<id>. By
// default a file of the item's size, filled with the first letter of its
// name; the sidecar's "files" object gives, per id, instead {"data": text},
// {"link": target}, {"hardlink": path}, {"folder": true}, {"fifo": true} or
// {"none": true}. "answer" is printed in place of the listing; "hang" makes
// it touch "<archive>.started" after writing and wait to be ended.
std::string extract(const nlohmann::json& request, const std::string& path, const std::string& listing) {
    nlohmann::json sidecar = nlohmann::json::object();
    int fd = open((path + ".x").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        sidecar = nlohmann::json::parse(readAll(fd));
        close(fd);
    }
    const nlohmann::json items = nlohmann::json::parse(listing);
    const std::string output = request["output"];
    const nlohmann::json files = sidecar.value("files", nlohmann::json::object());
    for (const auto& id : request["ids"]) {
        const std::size_t i = id;
        if (i >= items.size()) continue;
        const std::string out = output + "/" + std::to_string(i);
        const std::string key = std::to_string(i);
        if (!files.contains(key)) {
            const std::string name = items[i]["name"];
            writeFile(out, std::string(items[i]["size"].get<std::size_t>(), name.empty() ? 'x' : name[0]));
            continue;
        }
        const nlohmann::json& f = files[key];
        if (f.contains("data")) writeFile(out, f["data"]);
        else if (f.contains("link")) (void)!symlink(f["link"].get<std::string>().c_str(), out.c_str());
        else if (f.contains("hardlink")) (void)!link(f["hardlink"].get<std::string>().c_str(), out.c_str());
        else if (f.contains("folder")) mkdir(out.c_str(), 0755);
        else if (f.contains("fifo")) mkfifo(out.c_str(), 0644);
    }
    if (sidecar.value("hang", false)) {
        touch(path + ".started");
        hang();
    }
    return sidecar.contains("answer") ? sidecar["answer"].dump() : listing;
}

nlohmann::json item(const std::string& name) {
    return {{"name", name}, {"size", 0}, {"folder", false}, {"locked", false}, {"crc", 0}, {"skip", false}};
}

}  // namespace

int main(int, char** argv) {
    // Two behaviours come before the request is read, so they are chosen by
    // the name the program is started under (a link the test makes).
    const std::string self = argv[0];
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    const std::string called = self.substr(folder.size());
    if (called.find("noread") != std::string::npos) {
        close(0);
        writeAll("[]");
        return 0;
    }
    if (called.find("stall") != std::string::npos) {
        // Never reads; tells the test it runs, then waits to be ended.
        touch(folder + "started");
        hang();
    }

    const std::string text = readAll(0);
    nlohmann::json request;
    try {
        request = nlohmann::json::parse(text);
    } catch (...) {
        return 2;
    }
    const std::string format = request.value("format", "");
    const std::string path = request.value("path", "");

    if (format.starts_with("exit:")) return std::atoi(format.c_str() + 5);
    if (format == "egg" || format == "alz" || format == "rar" || format == "7z") {
        // The "archive" is the engine's answer, or "exit:N" for a status.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 2;
        const std::string archive = readAll(fd);
        if (archive.starts_with("exit:")) return std::atoi(archive.c_str() + 5);
        if (request.contains("ids") && request.contains("output")) {
            writeAll(extract(request, path, archive));
            return 0;
        }
        writeAll(archive);
        return 0;
    }
    if (format == "signal") {
        raise(SIGKILL);
        return 0;
    }
    if (format == "answer") {
        // Prints the file at "path" as the answer.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 2;
        writeAll(readAll(fd));
        return 0;
    }
    if (format.starts_with("blank:")) {
        // An empty listing of exactly this many bytes, padded with spaces.
        std::size_t size = std::strtoull(format.c_str() + 6, nullptr, 10);
        std::string answer(size, ' ');
        answer.front() = '[';
        answer.back() = ']';
        writeAll(answer);
        return 0;
    }
    if (format == "echo") {
        // One item whose name is the request exactly as it arrived.
        writeAll(nlohmann::json::array({item(text)}).dump());
        return 0;
    }
    if (format == "fds") {
        // One item per open descriptor: "number target".
        nlohmann::json items = nlohmann::json::array();
        DIR* dir = opendir("/proc/self/fd");
        if (!dir) return 2;
        int own = dirfd(dir);
        while (dirent* e = readdir(dir)) {
            std::string n = e->d_name;
            if (n == "." || n == ".." || std::atoi(n.c_str()) == own) continue;
            char target[4096];
            ssize_t len = readlink(("/proc/self/fd/" + n).c_str(), target, sizeof target - 1);
            target[len < 0 ? 0 : len] = '\0';
            items.push_back(item(n + " " + target));
        }
        closedir(dir);
        writeAll(items.dump());
        return 0;
    }
    if (format == "hang") {
        // Has read its request; tells the test it runs, then waits to be ended.
        touch(path);
        hang();
    }
    return 2;
}
