// The readers an archive written here must satisfy: Info-ZIP's unzip, 7-Zip's
// 7zz and python3's zipfile, each testing the archive and extracting it (under
// a UTF-8 locale, since the tools turn entry names into file names through
// it), and the core's own reader.
#pragma once

#include "PocletCore/Disk.hpp"
#include "PocletCore/Job.hpp"
#include "PocletCore/Unpacker.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ziptools {

inline testsupport::RunOptions utf8() {
    testsupport::RunOptions o;
    o.env = {"LC_ALL=C.UTF-8"};
    return o;
}

struct Peer {
    const char* tool;
    std::vector<std::string> (*test)(const std::string& archive);
    std::vector<std::string> (*extract)(const std::string& archive, const std::string& into);
};

inline const std::vector<Peer>& peers() {
    static const std::vector<Peer> all{
        {"unzip", [](const std::string& a) { return std::vector<std::string>{"unzip", "-t", "-qq", a}; },
         [](const std::string& a, const std::string& d) { return std::vector<std::string>{"unzip", "-qq", a, "-d", d}; }},
        {"7zz", [](const std::string& a) { return std::vector<std::string>{"7zz", "t", a}; },
         [](const std::string& a, const std::string& d) { return std::vector<std::string>{"7zz", "x", "-y", "-o" + d, a}; }},
        {"python3", [](const std::string& a) { return std::vector<std::string>{"python3", "-m", "zipfile", "-t", a}; },
         [](const std::string& a, const std::string& d) {
             return std::vector<std::string>{"python3", "-m", "zipfile", "-e", a, d};
         }},
    };
    return all;
}

// Every peer tests the archive without a complaint (7zz counts warnings as
// failures too; python's test reports a bad member in its output only).
inline void expectPeersAccept(const std::string& archive, const std::string& except = "") {
    for (const Peer& p : peers()) {
        if (p.tool == except) continue;
        if (!testsupport::have_tool(p.tool)) {
            ADD_FAILURE() << p.tool << " is not installed";
            continue;
        }
        testsupport::RunResult r = testsupport::run(p.test(archive), utf8());
        EXPECT_EQ(r.status, 0) << p.tool << " rejects " << archive << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.find("corrupted"), std::string::npos) << p.tool << "\n" << r.out;
        EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << p.tool << "\n" << r.out;
    }
}

// What the core's reader makes of the archive: each entry's path ("/"-joined
// parts) with its data ("/" for a folder), every file extracted into `into`.
struct Read {
    Unpacker::Entry entry;
    std::string data;
    std::string file;  // where it was extracted
};

inline std::map<std::string, Read> coreRead(const std::string& archive, const std::string& into,
                                            Unpacker::Result* counts = nullptr) {
    File file = File::reading(archive);
    Unpacker::Result result;
    std::map<std::string, Read> out;
    std::int64_t n = 0;
    for (const Unpacker::Entry& e : Unpacker::list(file, result)) {
        std::string path;
        for (const std::string& part : e.parts) path += (path.empty() ? "" : "/") + part;
        Read r{e, "/", ""};
        if (!e.isFolder) {
            Job job;
            r.file = into + "/" + std::to_string(n++);
            Unpacker::extract(e, file, r.file, job);
            r.data = testsupport::read_file(r.file);
        }
        out[path] = r;
    }
    if (counts) *counts = result;
    return out;
}

}  // namespace ziptools
