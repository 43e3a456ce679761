// The peers an archive written here must satisfy: Info-ZIP's unzip, 7-Zip's
// 7zz and python3's zipfile, each testing the archive and extracting it. They
// run under a UTF-8 locale, since the tools turn entry names into file names
// through it.
#pragma once

#include "support/support.hpp"

#include <gtest/gtest.h>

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

}  // namespace ziptools
