// What the window's tests and the screens program stand on: the work queue's
// support (a private bus with a fake file manager, the real engine, a held
// engine), and a scene of real rows in every state, made by real jobs on
// archives the real tools wrote.
#pragma once

#include "../works/works_support.hpp"
#include "support/desktop.hpp"

#include "model/Works.hpp"

#include <memory>
#include <string>

namespace windowtest {

using workstest::HeldEngine;
using workstest::TempDir;

// Files for the scene in `dir`: a text file to pack, a ZIP to unpack, a
// damaged ZIP that fails, and two archives for the running and waiting rows.
struct Files {
    explicit Files(const TempDir& dir);
    std::string report;     // 2024 보고서.txt
    std::string photos;     // 여행 사진.zip, three files inside a folder
    std::string broken;     // 망가진 파일.zip, not an archive at all
    std::string album;      // a 7z with a name too long for its row
    std::string documents;  // 회의 자료.zip
};

// A ZIP in `dir` whose one entry has a 300-byte name without spaces. No file
// on disk can have such a name, so python3's zipfile writes the entry; its
// unpack fails with a detail that holds the whole name.
std::string longNameArchive(const TempDir& dir);

// Runs the finished rows' jobs to their end: a done pack, a done unpack and a
// failed unpack, newest first (failed, unpack, pack).
void finishedRows(Works& works, const Files& files);

// Starts the album's unpack, held by the engine so it stays running, and the
// documents' unpack behind it, waiting. Answers the hold; releasing it (or
// letting it go) lets both run to their end.
std::unique_ptr<HeldEngine> runningRows(Works& works, const Files& files);

// An X display (Xvfb with openbox) where another client holds
// Control+Super+Z while a window of the file manager's class is in front:
// FinderShortcut::install() then meets a real conflict. DISPLAY points at it
// while it lives.
class HeldCombination {
public:
    HeldCombination();
    // Empty when the display, the window and the other client's grab are up.
    const std::string& problem() const { return problem_; }

private:
    testsupport::XServer x_;
    TempDir dir_;
    testsupport::Child window_;
    testsupport::Child other_;
    std::string problem_;
};

// Runs the event loop until no job runs.
bool waitIdle(Works& works, int ms = 60000);

}  // namespace windowtest
