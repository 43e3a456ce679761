// The entry is written under a temporary name and renamed into place, so a
// desktop that reads the folder at that moment never sees half an entry; the
// Exec line names the installed executable, which the D-Bus service file
// starts too.
#include "platform/LoginItem.hpp"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace LoginItem {

namespace {

QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (xdg.startsWith(QLatin1Char('/'))) return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString autostartFolder() { return configHome() + QStringLiteral("/autostart"); }

// Hidden=true in the [Desktop Entry] group switches the entry off.
bool hidden(const QByteArray& text) {
    bool inEntry = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || !line.startsWith("Hidden")) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || line.left(eq).trimmed() != "Hidden") continue;
        if (line.mid(eq + 1).trimmed() == "true") return true;
    }
    return false;
}

}  // namespace

QString path() { return autostartFolder() + QStringLiteral("/com.qmor.Poclet.desktop"); }

bool enabled() {
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) return false;
    return !hidden(file.readAll());
}

std::optional<QString> setEnabled(bool on, const QString& displayName) {
    const QString entry = path();
    if (!on) {
        // ENOTDIR: a folder on the way is a file, so there is no entry either.
        if (::unlink(QFile::encodeName(entry).constData()) != 0 && errno != ENOENT && errno != ENOTDIR)
            return entry + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(autostartFolder()).toStdString(), error);
    if (error)
        return autostartFolder() + QStringLiteral(": ") + QString::fromStdString(error.message());
    QSaveFile file(entry);
    if (!file.open(QIODevice::WriteOnly)) return entry + QStringLiteral(": ") + file.errorString();
    const QByteArray text = "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=" + displayName.toUtf8() + "\n"
                            "Exec=" POCLET_INSTALLED_EXECUTABLE "\n"
                            "Icon=com.qmor.Poclet\n"
                            "X-GNOME-Autostart-enabled=true\n";
    file.write(text);
    if (!file.commit()) return entry + QStringLiteral(": ") + file.errorString();
    return std::nullopt;
}

}  // namespace LoginItem
