// The engine client against a stand-in engine (every exit status, a signal
// death, bad and oversized answers, an engine that never reads, a hanging
// engine to cancel) and against the real poclet-engine. After every run the
// process must hold the same descriptors as before and no child at all.
#include "PocletCore/ArchiveEngine.hpp"
#include "PocletCore/PocletError.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

using ArchiveEngine::Item;
using ArchiveEngine::Request;
using testsupport::TempDir;
using testsupport::exists;
using testsupport::read_file;
using testsupport::write_file;

const std::string kFake = FAKE_ENGINE;
const std::string kEngine = POCLET_ENGINE;

// Lists the process's open descriptors from /proc. Reading the directory opens one itself, which
// is left out; otherwise the set would hold a number that is closed again before the function
// returns.
std::set<int> openDescriptors() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    int own = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        int fd = std::atoi(e->d_name);
        if (fd != own) fds.insert(fd);
    }
    closedir(dir);
    return fds;
}

// With WNOHANG a child that is still running gives 0, and so does an exited one that nobody has
// waited for. Only a process without children gets -1 and ECHILD. WNOWAIT leaves an exited child
// as it was, so the check does not hide what it finds.
bool noChildren() {
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

Request ask(std::string format, std::string path = "/nowhere/사진 모음.rar") {
    Request r;
    r.path = std::move(path);
    r.format = std::move(format);
    return r;
}

// The error a run throws, as text, so outcomes can be compared as a whole.
std::string outcome(const Request& request) {
    // Each call has its own Job, so no state passes from one run to the next. An exception of
    // another kind is not caught and fails the test.
    Job job;
    try {
        auto items = ArchiveEngine::run(request, job);
        nlohmann::json list = nlohmann::json::array();
        // All six fields go into the text, so a difference in any one of them makes two outcomes
        // unequal.
        for (const Item& i : items) list.push_back({i.name, i.size, i.folder, i.locked, i.crc, i.skip});
        return "listing " + list.dump();
    } catch (const PocletError& e) {
        return "PocletError " + e.description();
    } catch (const ArchiveEngine::JsonError& e) {
        return "JsonError";
    } catch (const ArchiveEngine::PipeError& e) {
        return "PipeError " + std::to_string(e.code().value());
    }
}

// More than a pipe holds, so an engine that does not read blocks the writer.
std::vector<ArchiveEngine::Input> manyInputs() {
    // The two paths of an entry take at least 34 bytes, so 4000 entries come to more than 136000,
    // against the 65536 a Linux pipe holds by default.
    std::vector<ArchiveEngine::Input> inputs;
    for (int i = 0; i < 4000; ++i)
        inputs.push_back({"/source/folder/file-" + std::to_string(i), "folder/file-" + std::to_string(i), i, false});
    return inputs;
}

testsupport::RunOptions inDir(const std::string& cwd) {
    testsupport::RunOptions o;
    o.cwd = cwd;
    return o;
}

// Polls every 2 ms and returns only once the path exists, so the caller must be sure that
// something will create it.
void waitFor(const std::string& path) {
    while (!exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::uint32_t crcOf(std::string_view data) {
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

class EngineClient : public ::testing::Test {
protected:
    void SetUp() override {
        before_ = openDescriptors();
        ArchiveEngine::setExecutable(kFake);
    }
    void TearDown() override {
        EXPECT_EQ(openDescriptors(), before_) << "a descriptor leaked";
        EXPECT_TRUE(noChildren()) << "a child is left unreaped";
    }

private:
    std::set<int> before_;
};

// pack decides whether the request carries an input list, which is what makes it a packing request
// rather than a reading one.
struct StatusCase {
    std::string format;
    std::optional<std::string> password;
    bool pack;
    PocletError expected;
};

TEST_F(EngineClient, MapsEveryWayTheEngineEnds) {
    const std::string name = "사진 모음.rar";
    // Some ends depend on the request. Status 10 means encrypted when no password was given, but
    // wrong password when one was, even an empty one. Status 2 is damage when reading and
    // cannotWrite when packing. Statuses without a meaning of their own (1, 9, 16) count as damage
    // when reading, and 255 as cannotWrite when packing. Death by a signal is damage either way.
    const StatusCase table[] = {
        {"exit:2", std::nullopt, false, PocletError::damaged(name)},
        {"exit:2", std::nullopt, true, PocletError::cannotWrite("암호 ZIP")},
        {"exit:10", std::nullopt, false, PocletError::encrypted()},
        {"exit:10", "", false, PocletError::wrongPassword()},
        {"exit:10", "secret", false, PocletError::wrongPassword()},
        {"exit:11", std::nullopt, false, PocletError::volume()},
        {"exit:12", "secret", true, PocletError::emptyEncrypted()},
        {"exit:13", std::nullopt, false, PocletError::noSpace()},
        {"exit:14", std::nullopt, false, PocletError::unsupported(name)},
        {"exit:15", std::nullopt, false, PocletError::cannotRead(name)},
        {"exit:1", std::nullopt, false, PocletError::damaged(name)},
        {"exit:9", std::nullopt, false, PocletError::damaged(name)},
        {"exit:16", std::nullopt, false, PocletError::damaged(name)},
        {"exit:255", "secret", true, PocletError::cannotWrite("암호 ZIP")},
        {"signal", std::nullopt, false, PocletError::damaged(name)},
        {"signal", "secret", true, PocletError::damaged(name)},
    };
    for (const auto& row : table) {
        Request r = ask(row.format);
        r.password = row.password;
        if (row.pack) r.inputs.emplace();  // an empty list still makes a pack request
        Job job;
        try {
            ArchiveEngine::run(r, job);
            ADD_FAILURE() << row.format << " returned a listing";
        } catch (const PocletError& e) {
            EXPECT_EQ(e, row.expected) << row.format << ": " << e.description();
        }
    }
}

TEST_F(EngineClient, MissingOrUnrunnableEngine) {
    TempDir dir;
    write_file(dir / "plain", "#!/bin/sh\nexit 0\n");
    chmod((dir / "plain").c_str(), 0644);
    // Three ways a program cannot be started: no such file, a script without its execute bit, and
    // a directory. The caller sees the same error for each.
    for (const std::string& path : {dir / "missing", dir / "plain", dir.path()}) {
        ArchiveEngine::setExecutable(path);
        Job job;
        try {
            ArchiveEngine::run(ask("exit:0"), job);
            ADD_FAILURE() << path << " ran";
        } catch (const PocletError& e) {
            EXPECT_EQ(e, PocletError::moduleMissing()) << path;
        }
    }
}

TEST_F(EngineClient, DecodesOnlyTheExactShape) {
    // 4294967295 is the largest 32-bit value, so the base case already sits on the upper edge for
    // crc.
    const std::string good = R"({"name":"a","size":1,"folder":false,"locked":true,"crc":4294967295,"skip":false})";
    // Replaces one field by raw text. The key is erased and the new text goes in right after the
    // opening brace, so with("crc", "0") gives [{"crc":0,"folder":false,...}]. Setting the value
    // through the JSON library would rewrite forms such as 1e3 or refuse broken ones. An empty
    // value leaves the key out.
    auto with = [&](const std::string& key, const std::string& value) {
        nlohmann::json j = nlohmann::json::parse(good);
        j.erase(key);
        std::string text = j.dump();
        if (!value.empty()) text.insert(1, "\"" + key + "\":" + value + ",");
        return "[" + text + "]";
    };
    const std::string decodable[] = {
        "[]",
        " [ ] \n",
        "[" + good + "]",
        "[" + good + "," + good + "]",
        // Unknown keys are skipped whatever they hold.
        R"([{"x":{"y":[1,{"z":null}],"w":"v"},"name":"a","size":1,"folder":false,"locked":true,"crc":4294967295,"skip":false,"n":-1.5}])",
        with("size", "-1"),
        with("size", "9223372036854775807"),
        with("crc", "0"),
        with("name", R"("a\u0000b")"),
    };
    for (const auto& text : decodable) EXPECT_NO_THROW(ArchiveEngine::decode(text)) << text;
    EXPECT_EQ(ArchiveEngine::decode(with("size", "-1"))[0].size, -1);
    // The length is given because a plain literal would end at the zero byte. The name must come
    // through with all three characters.
    EXPECT_EQ(ArchiveEngine::decode(with("name", R"("a\u0000b")"))[0].name, std::string("a\0b", 3));
    EXPECT_EQ(ArchiveEngine::decode("[" + good + "]"), (std::vector<Item>{{"a", 1, false, true, 0xFFFFFFFF, false}}));

    // Number edges are one step past the type: 4294967296 for crc, 9223372036854775808 for size.
    // 1.0 and 1e3 are whole numbers but not written as integers, so they are refused. So are a
    // missing field, a field given twice, a byte that is not UTF-8 and half a surrogate pair.
    const std::string undecodable[] = {
        "", "null", "{}", "[1]", "[[]]", "[null]", "[]x", "[] []", "[", "[" + good,
        with("crc", "4294967296"), with("crc", "-1"), with("crc", "1.0"), with("crc", "\"1\""),
        with("size", "1.5"), with("size", "1e3"), with("size", "9223372036854775808"),
        with("size", "18446744073709551616"), with("size", "true"),
        with("skip", ""), with("name", ""), with("name", "1"), with("folder", "0"), with("locked", "null"),
        with("name", R"("a","name":"b")"), with("name", "\"\xFF\""), with("name", R"("\ud800")"),
        with("skip", "{}"), with("crc", "[0]"),
    };
    for (const auto& text : undecodable) EXPECT_THROW(ArchiveEngine::decode(text), ArchiveEngine::JsonError) << text;
}

TEST_F(EngineClient, AnswersFromTheEngine) {
    TempDir dir;
    write_file(dir / "empty", "");
    write_file(dir / "list", R"([{"name":"a/b","size":3,"folder":false,"locked":false,"crc":7,"skip":true}])");
    // Differs in substance from the good answer only by a crc one above the 32-bit range. The
    // engine's status is 0, so the error comes from decoding.
    write_file(dir / "bad", R"([{"name":"a","size":3,"folder":false,"locked":false,"crc":4294967296,"skip":true}])");
    Job job;
    // Status 0 with nothing printed is not an empty listing.
    EXPECT_THROW(ArchiveEngine::run(ask("answer", dir / "empty"), job), ArchiveEngine::JsonError);
    EXPECT_THROW(ArchiveEngine::run(ask("answer", dir / "bad"), job), ArchiveEngine::JsonError);
    EXPECT_EQ(ArchiveEngine::run(ask("answer", dir / "list"), job), (std::vector<Item>{{"a/b", 3, false, false, 7, true}}));
    // A two-byte answer that parses as an empty listing, in contrast to the empty answer above.
    EXPECT_TRUE(ArchiveEngine::run(ask("blank:2"), job).empty());
}

TEST_F(EngineClient, AnswersUpTo128MiB) {
    Job job;
    // 134217728 is 128 * 1024 * 1024, the largest answer taken. One byte more is refused as
    // tooMany, before any question of what it says.
    EXPECT_TRUE(ArchiveEngine::run(ask("blank:134217728"), job).empty());
    try {
        ArchiveEngine::run(ask("blank:134217729"), job);
        ADD_FAILURE() << "an answer over the limit was decoded";
    } catch (const PocletError& e) {
        EXPECT_EQ(e, PocletError::tooMany());
    }
}

TEST_F(EngineClient, WritesTheRequestTheEngineReads) {
    Job job;
    auto sent = [&](const Request& r) {
        auto items = ArchiveEngine::run(r, job);
        EXPECT_EQ(items.size(), 1u);
        return items.empty() ? nlohmann::json() : nlohmann::json::parse(items[0].name);
    };
    // Absent optionals are left out, never sent as null.
    EXPECT_EQ(sent(ask("echo", "/x/a.zip")), (nlohmann::json{{"path", "/x/a.zip"}, {"format", "echo"}}));

    Request full = ask("echo", "/x/가.zip");
    // An empty password is still a password and must be sent; it is not the same as none.
    full.password = "";
    full.output = "/x/.poclet-1.parts";
    // The ids go out in the order given, repeats included.
    full.ids = std::vector<std::int64_t>{3, 1, 3};
    full.inputs = std::vector<ArchiveEngine::Input>{{"/s/f", "d/f", 5, false}, {"/s/d", "d/", 0, true}};
    EXPECT_EQ(sent(full), nlohmann::json::parse(R"({"path":"/x/가.zip","format":"echo","password":"",
        "output":"/x/.poclet-1.parts","ids":[3,1,3],"inputs":[
        {"source":"/s/f","name":"d/f","size":5,"folder":false},{"source":"/s/d","name":"d/","size":0,"folder":true}]})"));

    Request empties = ask("echo", "p");
    // An optional that holds an empty list is sent as [], unlike one that was never set, which is
    // left out. For inputs the difference decides whether the request packs.
    empties.ids.emplace();
    empties.inputs.emplace();
    EXPECT_EQ(sent(empties), nlohmann::json::parse(R"({"path":"p","format":"echo","ids":[],"inputs":[]})"));

    // A path that is not UTF-8 cannot be put into JSON; nothing is started.
    EXPECT_THROW(ArchiveEngine::run(ask("echo", "/x/\xB0\xA1.zip"), job), ArchiveEngine::JsonError);
}

TEST_F(EngineClient, ChildGetsOnlyItsThreeDescriptors) {
    // A descriptor the application left inheritable, and the standard
    // descriptors closed, so the pipes' own ends land on 0 to 2.
    int stray = open("/dev/null", O_RDONLY);
    int saved[3];
    // The copies are numbered 10 or higher, out of the way of 0 to 2, and close on exec, so the
    // child does not inherit them.
    for (int fd = 0; fd < 3; ++fd) saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    for (int fd = 0; fd < 3; ++fd) close(fd);
    std::vector<Item> items;
    std::string failure;
    // With the standard descriptors closed a failure could not be printed, so it is only noted
    // here and checked after they are back.
    try {
        Job job;
        items = ArchiveEngine::run(ask("fds"), job);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Must come before the first assertion: an early return would leave the test program without
    // its output and TearDown with a changed set of descriptors.
    for (int fd = 0; fd < 3; ++fd) {
        dup2(saved[fd], fd);
        close(saved[fd]);
    }
    close(stray);
    ASSERT_EQ(failure, "");
    // Exactly three items means the stray descriptor did not reach the child.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].name.starts_with("0 pipe:")) << items[0].name;
    EXPECT_TRUE(items[1].name.starts_with("1 pipe:")) << items[1].name;
    EXPECT_EQ(items[2].name, "2 /dev/null");
}

TEST_F(EngineClient, CancelledBeforeStartStartsNothing) {
    TempDir dir;
    Job job;
    job.cancel();
    try {
        ArchiveEngine::run(ask("hang", dir / "started"), job);
        ADD_FAILURE() << "ran";
    } catch (const PocletError& e) {
        EXPECT_EQ(e, PocletError::cancelled());
    }
    EXPECT_FALSE(exists(dir / "started"));
}

TEST_F(EngineClient, CancelEndsTheRunWhateverItWaitsOn) {
    TempDir dir;
    ASSERT_EQ(symlink(kFake.c_str(), (dir / "stall-engine").c_str()), 0);
    struct Case {
        std::string executable;
        Request request;
    };
    Request hang = ask("hang", dir / "started");
    Request stall = ask("exit:0");
    // The request is larger than the pipe, so the client is stuck writing when the cancel arrives.
    // In the hang case it is waiting for an answer instead.
    stall.inputs = manyInputs();
    for (const Case& c : {Case{kFake, hang}, Case{dir / "stall-engine", stall}}) {
        ArchiveEngine::setExecutable(c.executable);
        // The file from the first case would let the second canceller go at once, before its
        // engine has started.
        unlink((dir / "started").c_str());
        Job job;
        // Cancelling waits until the engine is running, so this is not the cancel-before-start
        // path of the test above.
        std::thread canceller([&] {
            waitFor(dir / "started");
            job.cancel();
        });
        try {
            ArchiveEngine::run(c.request, job);
            ADD_FAILURE() << c.executable << " returned";
        } catch (const PocletError& e) {
            EXPECT_EQ(e, PocletError::cancelled()) << c.executable;
        }
        // The thread uses job and dir by reference, so it must end before they do.
        canceller.join();
    }
}

TEST_F(EngineClient, EngineThatExitsWithoutReading) {
    TempDir dir;
    ASSERT_EQ(symlink(kFake.c_str(), (dir / "noread-engine").c_str()), 0);
    ArchiveEngine::setExecutable(dir / "noread-engine");
    Request r = ask("exit:0");
    // A small request would fit in the pipe and be written without error even though nobody reads
    // it. This one cannot, so the write must meet the closed end.
    r.inputs = manyInputs();
    Job job;
    try {
        ArchiveEngine::run(r, job);
        ADD_FAILURE() << "returned";
    } catch (const ArchiveEngine::PipeError& e) {
        // The write fails with the pipe's error; no SIGPIPE ends the process.
        EXPECT_EQ(e.code().value(), EPIPE);
        EXPECT_STREQ(e.what(), strerror(EPIPE));
    }
}

void ignoreSignal(int) {}

TEST_F(EngineClient, SameResultsUnderASignalStorm) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    write_file(dir / "a.txt", std::string(300000, 'a'));
    ASSERT_EQ(testsupport::run({"zip", "-q", "-r", "a.zip", "a.txt"}, inDir(dir.path())).status, 0);
    write_file(dir / "list", R"([{"name":"x","size":1,"folder":true,"locked":false,"crc":2,"skip":false}])");
    Request big = ask("echo");
    big.inputs = manyInputs();
    // The calm and the stormy pass share this list of requests, so their results can be compared
    // one by one. It sets the engine's path itself, since each pass ends on the real engine.
    auto outcomes = [&] {
        std::vector<std::string> all;
        ArchiveEngine::setExecutable(kFake);
        for (const Request& r : {ask("exit:10"), ask("signal"), ask("blank:300000"), ask("answer", dir / "list"), big})
            all.push_back(outcome(r));
        ArchiveEngine::setExecutable(kEngine);
        all.push_back(outcome(ask("zip", dir / "a.zip")));
        return all;
    };
    const auto calm = outcomes();

    // Every blocking call of the client is interrupted over and over.
    struct sigaction handler {}, saved {};
    // The handler does nothing but has to exist: an ignored signal would not interrupt a system
    // call, and the default action of SIGUSR1 would end the process.
    handler.sa_handler = ignoreSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;  // no SA_RESTART
    sigaction(SIGUSR1, &handler, &saved);
    std::atomic<bool> stop{false};
    // The signals are aimed at the thread that runs the client; sent to the process, they could be
    // delivered to the storm thread instead.
    const pthread_t target = pthread_self();
    std::thread storm([&] {
        while (!stop) {
            pthread_kill(target, SIGUSR1);
            std::this_thread::yield();
        }
    });
    const auto stormy = outcomes();
    // The order matters. The old action comes back only after the thread has ended, because a
    // signal sent after that could kill the process.
    stop = true;
    storm.join();
    sigaction(SIGUSR1, &saved, nullptr);

    EXPECT_EQ(stormy, calm);
    // Two equal failures would satisfy the comparison above, so the real engine's run must also
    // have given a listing.
    EXPECT_EQ(calm.back().find("listing"), 0u) << calm.back();
}

TEST_F(EngineClient, RealEngineListsAndExtractsZip) {
    REQUIRE_TOOL("zip");
    ArchiveEngine::setExecutable(kEngine);
    TempDir dir;
    testsupport::make_dirs(dir / "in/sub");
    write_file(dir / "in/a.txt", "hello");
    write_file(dir / "in/sub/b.txt", std::string(70000, 'b'));
    // Run from inside the folder, so the names are relative to it, and the archive is written one
    // level up, outside the tree being packed.
    ASSERT_EQ(testsupport::run({"zip", "-q", "-r", "../a.zip", "a.txt", "sub"}, inDir(dir / "in")).status, 0);
    Job job;
    auto items = ArchiveEngine::run(ask("zip", dir / "a.zip"), job);
    // An item's position in this list is its id: a.txt is 0, sub/ is 1 and sub/b.txt is 2.
    const std::vector<Item> expected = {
        {"a.txt", 5, false, false, crcOf("hello"), false},
        {"sub/", 0, true, false, 0, false},
        {"sub/b.txt", 70000, false, false, crcOf(std::string(70000, 'b')), false},
    };
    EXPECT_EQ(items, expected);

    Request extract = ask("zip", dir / "a.zip");
    testsupport::make_dirs(dir / "out");
    extract.output = dir / "out";
    extract.ids = std::vector<std::int64_t>{2};
    // Extracting returns the complete listing again, not just the chosen item. The file is written
    // under its id, out/2, rather than its name.
    EXPECT_EQ(ArchiveEngine::run(extract, job), expected);
    EXPECT_EQ(read_file(dir / "out/2"), std::string(70000, 'b'));
    // Item 0 was not asked for, so it must not be written.
    EXPECT_FALSE(exists(dir / "out/0"));

    try {
        // The archive is the same good one, so only the spelling of the format word can cause the
        // refusal.
        ArchiveEngine::run(ask("ZIP", dir / "a.zip"), job);
        ADD_FAILURE() << "an upper-case format word was taken";
    } catch (const PocletError& e) {
        EXPECT_EQ(e, PocletError::unsupported("a.zip"));
    }
}

TEST_F(EngineClient, RealEngineAndPasswords) {
    REQUIRE_TOOL("7zz");
    ArchiveEngine::setExecutable(kEngine);
    TempDir dir;
    write_file(dir / "a.txt", "secret text");
    ASSERT_EQ(testsupport::run({"7zz", "a", "-tzip", "-psecret", "-mem=AES256", "x.zip", "a.txt"}, inDir(dir.path()))
                  .status,
              0);
    Job job;
    // Listing needs no password; the item is only marked as locked.
    auto items = ArchiveEngine::run(ask("zip", dir / "x.zip"), job);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].locked);

    testsupport::make_dirs(dir / "out");
    Request extract = ask("zip", dir / "x.zip");
    extract.output = dir / "out";
    extract.ids = std::vector<std::int64_t>{0};
    // The same request is run with no password, a wrong one and the right one, into the same
    // folder. The first two must fail in different ways, so that a caller can tell asking for a
    // password from asking again.
    EXPECT_EQ(outcome(extract), "PocletError " + PocletError::encrypted().description());
    extract.password = "wrong";
    EXPECT_EQ(outcome(extract), "PocletError " + PocletError::wrongPassword().description());
    extract.password = "secret";
    // The listing does not depend on the password: it equals the one read without it, locked flag
    // included.
    EXPECT_EQ(ArchiveEngine::run(extract, job), items);
    EXPECT_EQ(read_file(dir / "out/0"), "secret text");
}

}  // namespace
