// Shared pieces of the application's tests: the private settings folder that
// app_main sets up, waiting on the event loop for a condition, archives made
// by the real tools and the working names a job leaves.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class QFont;
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// GoogleTest shows texts in its messages as text, not as UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace apptest {

// The XDG_CONFIG_HOME of this test process (a fresh temporary folder).
QString configHome();

// The file QSettings writes the application's defaults to.
QString settingsFile();

// Removes every stored default, so a test starts from a first launch.
void clearDefaults();

// Runs the event loop until `done` holds or `ms` pass; answers `done()`.
bool waitFor(const std::function<bool()>& done, int ms = 30000);

// The file URLs of paths.
QUrl fileUrl(const std::string& path);
QList<QUrl> fileUrls(const std::vector<std::string>& paths);

// Every ".poclet-" working name under the folder, at any depth.
std::vector<std::string> workingNames(const std::string& folder);

// `text` laid out as the application's wrapping labels lay it out (at word
// boundaries, or anywhere in a word too long for the line) at `width`: how
// many lines, and how tall they are together, every font they use counted.
struct Lines {
    int count = 0;
    int height = 0;
};
Lines laidOut(const QString& text, const QFont& font, int width);

// Makes `archive` from the files under `folder` with the given command
// ("zip -q -r", "7zz a -bd" and the like), run inside that folder on ".".
void archive(const std::string& command, const std::string& folder, const std::string& archive);

}  // namespace apptest
