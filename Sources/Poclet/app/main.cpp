// The process entry. It decides first whether this is the session's one
// instance: the bus name is claimed before anything is shown, and a launch
// that finds it taken hands its files (or a plain launch again) to the owner
// and leaves. The one instance then takes the documents it was started with,
// runs the launch handler, and stays in the tray until asked to quit.
//   Poclet [file or file:// URI]...
#include "app/AppDelegate.hpp"

#include "model/AppInfo.hpp"
#include "platform/ApplicationBus.hpp"
#include "platform/StopSignals.hpp"
#include "ui/Look.hpp"
#include "ui/Symbols.hpp"
#include "ui/Translations.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QSessionManager>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt would abort without a display; say so plainly instead.
bool haveDisplay() {
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// A command-line argument as a file URI: a file:// URI stays as it is, a path
// is made absolute against the working folder, its bytes kept as they are.
QString uri(const char* argument) {
    const QByteArray text(argument);
    if (text.startsWith("file:")) return QString::fromUtf8(text);
    QByteArray path = text;
    if (!path.startsWith('/')) path = QFile::encodeName(QDir::currentPath()) + '/' + path;
    return QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding("/"));
}

}  // namespace

int main(int argc, char** argv) {
    if (!haveDisplay()) {
        std::fprintf(stderr, "Poclet: no display to show the window and the tray item on (DISPLAY is not set).\n");
        return 2;
    }
    const bool startedByBus = ApplicationBus::startedByBus();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Poclet"));
    QApplication::setOrganizationName(QStringLiteral("qmor"));
    // Every window's title shows the application's name: the desktop adds it
    // after a window's own title, and a window without one (the password
    // prompt, a panel with no message) is titled with it alone.
    QGuiApplication::setApplicationDisplayName(AppInfo::name());
    QGuiApplication::setDesktopFileName(QStringLiteral("com.qmor.Poclet"));
    // The tray item is the application: closing the window leaves it running.
    QApplication::setQuitOnLastWindowClosed(false);

    // QApplication took its own options out of argv.
    QStringList documents;
    for (int i = 1; i < argc; ++i) documents << uri(argv[i]);

    AppDelegate delegate;
    ApplicationBus bus(delegate);
    switch (bus.claim()) {
    case ApplicationBus::Claim::taken:
        return ApplicationBus::handOver(documents) ? 0 : 1;
    case ApplicationBus::Claim::owned:
    case ApplicationBus::Claim::noBus:
        break;
    }

    Translations::install();
    Look::install();
    Symbols::ensureResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/com.qmor.Poclet.svg")));

    StopSignals stops;
    QObject::connect(&stops, &StopSignals::received, &delegate, &AppDelegate::stop);
    // The session ends: stop the work now, so nothing is left half made.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&delegate] { delegate.stop(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::finishWork);

    if (!documents.isEmpty()) delegate.open(documents);
    delegate.applicationDidFinishLaunching(startedByBus);
    return app.exec();
}
