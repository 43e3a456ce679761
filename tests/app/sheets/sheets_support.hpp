// What the sheets' tests stand on: the real engine, a work queue of each
// test's own whose jobs really run, archives made by the real archivers, and
// small ways to reach into a sheet the way a person does (find a widget,
// type, press a key, answer the folder panel).
#pragma once

#include "model/Works.hpp"
#include "support/app_support.hpp"
#include "support/held_engine.hpp"

#include <QLineEdit>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class QFileDialog;

namespace sheetstest {

using apptest::fileUrl;
using apptest::fileUrls;
using testsupport::exists;
using testsupport::make_dirs;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

class HeldEngine : public apptest::HeldEngine {
public:
    explicit HeldEngine(const std::string& key) : apptest::HeldEngine(POCLET_ENGINE, key) {}
};

// A work queue of the test's own: nothing revealed at the end, the main
// window a counter.
struct Queue {
    Queue();
    ~Queue();

    // Runs the event loop until the queue has rows and none of them runs.
    bool waitDone(int ms = 60000);
    // The details of the rows, newest first.
    QStringList details() const;

    Works works;
    int shown = 0;
};

// The named child of the sheet; fails the test when there is none.
template <typename T>
T* child(QWidget* sheet, const char* name) {
    T* found = sheet->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no " << name;
    return found;
}

// Types the text into the field key by key, as a keyboard without an input
// method sends it (so a decomposed text arrives decomposed).
void type(QLineEdit* field, const QString& text);

// While the next modal folder panel runs, `answer` is called with it.
void answerPanel(std::function<void(QFileDialog*)> answer);

// The files under the folder, as paths relative to it, sorted.
std::vector<std::string> filesUnder(const std::string& folder);

// A tree of files (relative path -> contents) under a new folder "src" of
// `dir`, packed with `command` into `dir/name`.
std::string makeArchive(const TempDir& dir, const std::string& name, const std::string& command,
                        const std::vector<std::pair<std::string, std::string>>& files);

// "한글" with its syllables spelt in jamo (NFD), as a file name written by a
// Mac, in UTF-8.
extern const std::string kDecomposed;

}  // namespace sheetstest
