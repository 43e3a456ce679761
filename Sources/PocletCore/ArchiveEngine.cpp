// The engine client. The child is started on close-on-exec pipes (every
// other descriptor is closed in the child, standard error goes to /dev/null),
// set to die with the thread that started it, and held through a pidfd, so
// cancelling can never signal a reused process id. The request is written and the answer read in one poll loop, so
// neither side can block the other on a full pipe; the answer is decoded by a
// streaming reader that checks every type and range itself.
#include "PocletCore/ArchiveEngine.hpp"

#include "PocletCore/Disk.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Text.hpp"
#include "PocletCore/platform/syscall.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using platform::retry;

namespace ArchiveEngine {

bool Item::operator==(const Item& o) const {
    return Text::equivalent(name, o.name) && size == o.size && folder == o.folder && locked == o.locked &&
           crc == o.crc && skip == o.skip;
}

// Where the engine is -------------------------------------------------------

namespace {

constexpr const char* kInstalled = "../libexec/poclet/poclet-engine";

std::mutex locationLock;
std::optional<std::string> location;

// Empty when the running executable cannot be found: a path relative to the
// working folder could start some other program.
std::string besideExecutable() {
    std::string self(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= self.size()) return {};
    self.resize(static_cast<std::size_t>(n));
    return Disk::join(Disk::parent(self), kInstalled);
}

}  // namespace

std::string executable() {
    std::lock_guard<std::mutex> hold(locationLock);
    if (!location) location = besideExecutable();
    return *location;
}

void setExecutable(std::string path) {
    std::lock_guard<std::mutex> hold(locationLock);
    location = std::move(path);
}

// Request -------------------------------------------------------------------

std::string encode(const Request& request) {
    nlohmann::json json = {{"path", request.path}, {"format", request.format}};
    if (request.password) json["password"] = *request.password;
    if (request.output) json["output"] = *request.output;
    if (request.ids) json["ids"] = *request.ids;
    if (request.inputs) {
        nlohmann::json inputs = nlohmann::json::array();
        for (const Input& in : *request.inputs)
            inputs.push_back({{"source", in.source}, {"name", in.name}, {"size", in.size}, {"folder", in.folder}});
        json["inputs"] = std::move(inputs);
    }
    try {
        return json.dump();
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(std::string("The request cannot be written for the engine: ") + e.what());
    }
}

// Answer --------------------------------------------------------------------

namespace {

// A SAX reader for the one shape the engine prints: an array of objects with
// the six keys. Keys it does not know are skipped whatever their value, so
// nothing but the items is ever held in memory.
class ListingReader {
public:
    using json = nlohmann::json;

    std::vector<Item> items;
    std::string problem;

    bool null() { return value("null"); }
    bool boolean(bool b) {
        if (at_ != At::value || field_ < 0) return value("a boolean");
        if (field_ != kFolder && field_ != kLocked && field_ != kSkip) return wrongType();
        (field_ == kFolder ? item_.folder : field_ == kLocked ? item_.locked : item_.skip) = b;
        return stored();
    }
    bool number_integer(json::number_integer_t n) {
        // Only negative integers arrive here.
        if (at_ != At::value || field_ < 0) return value("a number");
        if (field_ != kSize) return wrongType();
        item_.size = n;
        return stored();
    }
    bool number_unsigned(json::number_unsigned_t n) {
        if (at_ != At::value || field_ < 0) return value("a number");
        if (field_ == kSize) {
            if (n > static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
                return fail("\"size\" is out of range");
            item_.size = static_cast<std::int64_t>(n);
        } else if (field_ == kCrc) {
            if (n > 0xFFFFFFFFu) return fail("\"crc\" is out of range");
            item_.crc = static_cast<std::uint32_t>(n);
        } else {
            return wrongType();
        }
        return stored();
    }
    bool number_float(json::number_float_t, const std::string&) {
        // Fractions, exponents and integers beyond 64 bits.
        if (at_ != At::value || field_ < 0) return value("a number");
        return wrongType();
    }
    bool string(std::string& s) {
        if (at_ != At::value || field_ < 0) return value("a string");
        if (field_ != kName) return wrongType();
        item_.name = std::move(s);
        return stored();
    }
    bool binary(json::binary_t&) { return fail("binary data"); }

    bool start_object(std::size_t) {
        switch (at_) {
        case At::array:
            at_ = At::item;
            item_ = Item{};
            seen_ = 0;
            return true;
        case At::value:
            if (field_ >= 0) return wrongType();
            at_ = At::skip;
            skipDepth_ = 1;
            return true;
        case At::skip:
            ++skipDepth_;
            return true;
        default:
            return fail("an object where none belongs");
        }
    }
    bool end_object() {
        if (at_ == At::skip) return leaveSkipped();
        if (at_ != At::item) return fail("an unexpected end of object");
        if (seen_ != kAll) return fail("an item lacks one of the six keys");
        items.push_back(std::move(item_));
        at_ = At::array;
        return true;
    }
    bool key(std::string& k) {
        if (at_ == At::skip) return true;
        if (at_ != At::item) return fail("a key where none belongs");
        field_ = -1;
        for (int i = 0; i < kFields; ++i)
            if (k == kKeys[i]) field_ = i;
        if (field_ >= 0 && (seen_ & (1u << field_))) return fail("\"" + k + "\" is given twice");
        at_ = At::value;
        return true;
    }
    bool start_array(std::size_t) {
        switch (at_) {
        case At::start:
            at_ = At::array;
            return true;
        case At::value:
            if (field_ >= 0) return wrongType();
            at_ = At::skip;
            skipDepth_ = 1;
            return true;
        case At::skip:
            ++skipDepth_;
            return true;
        default:
            return fail("an array where an item belongs");
        }
    }
    bool end_array() {
        if (at_ == At::skip) return leaveSkipped();
        if (at_ != At::array) return fail("an unexpected end of array");
        at_ = At::end;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        problem = e.what();
        return false;
    }

    bool complete() const { return at_ == At::end; }

private:
    enum class At { start, array, item, value, skip, end };
    static constexpr int kName = 0, kSize = 1, kFolder = 2, kLocked = 3, kCrc = 4, kSkip = 5, kFields = 6;
    static constexpr unsigned kAll = (1u << kFields) - 1;
    static constexpr const char* kKeys[kFields] = {"name", "size", "folder", "locked", "crc", "skip"};

    bool fail(std::string why) {
        problem = std::move(why);
        return false;
    }
    bool wrongType() { return fail(std::string("\"") + kKeys[field_] + "\" has the wrong type"); }

    // A scalar outside the six keys: the value of an unknown key, or a stray.
    bool value(const char* what) {
        if (at_ == At::skip) return true;
        if (at_ == At::value) {  // an unknown key's value
            at_ = At::item;
            return true;
        }
        return fail(std::string(what) + " where an item belongs");
    }
    bool stored() {
        seen_ |= 1u << field_;
        at_ = At::item;
        return true;
    }
    bool leaveSkipped() {
        if (--skipDepth_ == 0) at_ = At::item;
        return true;
    }

    At at_ = At::start;
    int field_ = -1;
    std::size_t skipDepth_ = 0;
    unsigned seen_ = 0;
    Item item_;
};

}  // namespace

std::vector<Item> decode(std::string_view answer) {
    ListingReader reader;
    bool ok = nlohmann::json::sax_parse(answer.begin(), answer.end(), &reader);
    if (!ok || !reader.complete()) {
        if (reader.problem.empty()) reader.problem = "it ends early";
        throw JsonError("The engine's answer is not a list of items: " + reader.problem);
    }
    return std::move(reader.items);
}

// Running -------------------------------------------------------------------

namespace {

constexpr std::size_t kChunk = 65536;
constexpr std::size_t kLimit = 134217728;  // 128 MiB

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& o) noexcept {
        if (this != &o) {
            close();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { close(); }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    // 0, or the errno of a failed close. The descriptor is gone either way
    // (Linux releases it even when close reports EINTR).
    int close() {
        if (fd_ < 0) return 0;
        int r = ::close(std::exchange(fd_, -1));
        return r == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int fd_ = -1;
};

// A close-on-exec pipe. An end that lands on 0, 1 or 2 (the application's
// own standard descriptors were closed) still reaches the child: spawn copies
// such an end out of the way first.
bool makePipe(Descriptor& readEnd, Descriptor& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd = Descriptor(fds[0]);
    writeEnd = Descriptor(fds[1]);
    return true;
}

// Keeps a write to a pipe whose reader is gone from raising SIGPIPE: the
// signal is blocked on this thread while the guard lives, and one that such a
// write raised is taken back before the mask is restored. The rest of the
// process keeps its own handling of the signal.
class QuietPipe {
public:
    QuietPipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~QuietPipe() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    QuietPipe(const QuietPipe&) = delete;
    QuietPipe& operator=(const QuietPipe&) = delete;

    // After a write failed with EPIPE.
    void takeBack() {
        if (pendingBefore_) return;
        timespec now{0, 0};
        retry([&] { return ::sigtimedwait(&pipe_, nullptr, &now); });
    }

private:
    sigset_t pipe_;
    sigset_t saved_;
    bool pendingBefore_ = false;
};

// The child as the job sees it: registered on construction, terminated when
// still running and always reaped and unregistered on the way out.
class Running {
public:
    Running(std::shared_ptr<platform::ChildProcess> child, Job& job) : child_(std::move(child)), job_(job) {
        if (job_.attach(child_)) child_->terminate();
    }
    ~Running() {
        if (!reaped_) {
            child_->terminate();
            child_->wait();
        }
        job_.detach();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    int wait() {
        reaped_ = true;
        return child_->wait();
    }
    void terminate() { child_->terminate(); }

private:
    std::shared_ptr<platform::ChildProcess> child_;
    Job& job_;
    bool reaped_ = false;
};

// What ended the exchange early: the answer grew too large, or a pipe failed.
struct Broken {
    bool tooMany = false;
    int err = 0;
};

// Writes the request and reads the answer until the engine has closed its
// standard output and taken (or refused) the whole request.
std::optional<Broken> exchange(const std::string& request, Descriptor& input, Descriptor& output,
                               std::string& answer) {
    QuietPipe quiet;
    if (::fcntl(input.get(), F_SETFL, O_NONBLOCK) != 0) return Broken{false, errno};
    std::size_t written = 0;
    std::vector<char> chunk(kChunk);
    while (input.open() || output.open()) {
        pollfd fds[2];
        nfds_t n = 0;
        int wi = -1, ri = -1;
        if (input.open()) {
            wi = static_cast<int>(n);
            fds[n++] = {input.get(), POLLOUT, 0};
        }
        if (output.open()) {
            ri = static_cast<int>(n);
            fds[n++] = {output.get(), POLLIN, 0};
        }
        if (retry([&] { return ::poll(fds, n, -1); }) < 0) return Broken{false, errno};

        if (wi >= 0 && fds[wi].revents) {
            std::size_t left = request.size() - written;
            ssize_t w = retry([&] { return ::write(input.get(), request.data() + written, left < kChunk ? left : kChunk); });
            if (w < 0 && errno != EAGAIN) {
                int err = errno;
                if (err == EPIPE) quiet.takeBack();
                return Broken{false, err};
            }
            if (w > 0) written += static_cast<std::size_t>(w);
            // The engine reads to the end of its input, so the end is sent at once.
            if (written == request.size())
                if (int err = input.close()) return Broken{false, err};
        }
        if (ri >= 0 && fds[ri].revents) {
            ssize_t r = retry([&] { return ::read(output.get(), chunk.data(), chunk.size()); });
            if (r < 0 && errno != EAGAIN) return Broken{false, errno};
            if (r == 0) {
                output.close();
            } else if (r > 0) {
                if (answer.size() + static_cast<std::size_t>(r) > kLimit) return Broken{true, 0};
                answer.append(chunk.data(), static_cast<std::size_t>(r));
            }
        }
    }
    return std::nullopt;
}

[[noreturn]] void mapStatus(const Request& request, int status) {
    const std::string name = Disk::last(request.path);
    if (!WIFEXITED(status)) throw PocletError::damaged(name);
    switch (WEXITSTATUS(status)) {
    case 10: throw request.password ? PocletError::wrongPassword() : PocletError::encrypted();
    case 11: throw PocletError::volume();
    case 12: throw PocletError::emptyEncrypted();
    case 13: throw PocletError::noSpace();
    case 14: throw PocletError::unsupported(name);
    case 15: throw PocletError::cannotRead(name);
    default:
        if (request.inputs) throw PocletError::cannotWrite("암호 ZIP");
        throw PocletError::damaged(name);
    }
}

}  // namespace

std::vector<Item> run(const Request& request, Job& job) {
    job.check();
    const std::string bytes = encode(request);

    Descriptor childInput, input, output, childOutput;
    if (!makePipe(childInput, input) || !makePipe(output, childOutput)) throw PocletError::moduleMissing();
    // The engine dies with this thread, which waits for it below.
    pid_t pid = platform::spawn(executable(), childInput.get(), childOutput.get());
    if (pid < 0) throw PocletError::moduleMissing();
    childInput.close();
    childOutput.close();

    auto handle = platform::ChildProcess::adopt(pid);
    if (!handle) {
        // Without a pidfd the child cannot be handed to the job safely; it is
        // still unreaped, so its id is still its own.
        ::kill(pid, SIGKILL);
        int ignored;
        retry([&] { return ::waitpid(pid, &ignored, 0); });
        throw PocletError::moduleMissing();
    }
    Running child(std::move(handle), job);

    std::string answer;
    if (auto broken = exchange(bytes, input, output, answer)) {
        input.close();
        child.terminate();
        child.wait();
        if (job.isCancelled()) throw PocletError::cancelled();
        if (broken->tooMany) throw PocletError::tooMany();
        throw PipeError(broken->err);
    }
    int status = child.wait();
    if (job.isCancelled()) throw PocletError::cancelled();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return decode(answer);
    mapStatus(request, status);
}

}  // namespace ArchiveEngine
