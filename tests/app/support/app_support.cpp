// The settings folder is made once per process, before the application object
// exists, so QSettings and the XDG paths never see the user's own.
#include "support/app_support.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTextLayout>
#include <QTimer>

#include "support/support.hpp"

#include <cmath>
#include <filesystem>

namespace apptest {

// Read from the environment on each call, so it follows the folder main sets; an unset variable
// gives an empty string.
QString configHome() { return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")); }

// The folder and file names must match the organisation and application names clearDefaults()
// passes to QSettings.
QString settingsFile() { return configHome() + QStringLiteral("/qmor/Poclet.conf"); }

void clearDefaults() {
    QSettings settings(QStringLiteral("qmor"), QStringLiteral("Poclet"));
    settings.clear();
    // Writes the cleared state to disk now, so a later read of the file can't find old values.
    settings.sync();
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        // Checked only after done() has failed, so even with ms at 0 the condition is tried once.
        if (deadline.hasExpired()) return false;
        // Sleeps in the event loop until something happens or 5 ms pass,
        // rather than spinning on an empty queue.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QUrl fileUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

QList<QUrl> fileUrls(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    for (const std::string& p : paths) urls << fileUrl(p);
    return urls;
}

Lines laidOut(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    Lines out;
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text this line takes, so it must be set before the height is
        // read or the next line created.
        line.setLineWidth(width);
        height += line.height();
        ++out.count;
    }
    layout.endLayout();
    // Rounded up once, after summing: two lines of 17.3 give 35, not 36.
    out.height = int(std::ceil(height));
    return out;
}

std::vector<std::string> workingNames(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a missing folder gives the end iterator and an empty result instead of
    // an exception.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename().string().starts_with(".poclet-")) out.push_back(it->path().string());
    return out;
}

void archive(const std::string& command, const std::string& folder, const std::string& archive) {
    const auto r = testsupport::sh("cd '" + folder + "' && " + command + " '" + archive + "' . >/dev/null");
    // A fatal failure returns from this helper only; the calling test runs on unless it checks for
    // it.
    ASSERT_EQ(r.status, 0) << command << ": " << r.err;
}

}  // namespace apptest
