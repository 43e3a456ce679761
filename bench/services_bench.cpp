// Many archives through one Services call, with the main window shown: the
// application's own delegate on the session bus (the script gives it a
// private one and a display), a caller on a thread of its own that makes the
// real D-Bus call UnpackHere with N file URIs and times its answer, and the
// stall probe on the main thread from the call until the last row is done.
// A single archive goes through first, so what every run pays once (the
// window's first paint, the first job) is not counted. "term" sends SIGTERM
// once the call has been answered and times how long the process takes to
// leave its event loop. A run that has not ended after <limit> seconds is cut
// off there and says how many rows were done by then.
//   services_bench <folder> <count> [term] [limit]
// with <folder>/warm.zip and <folder>/1.zip ... <count>.zip; prints
//   call_ms <ms> run_s <s> per_archive_ms <ms> stall_ms <ms> stall_at_ms <ms> done <k>
// or, for "term", call_ms <ms> quit_ms <ms>.
#include "app/AppDelegate.hpp"
#include "model/Works.hpp"
#include "platform/ApplicationBus.hpp"
#include "platform/StopSignals.hpp"
#include "stall_probe.hpp"
#include "ui/Look.hpp"
#include "ui/MainWindow.hpp"
#include "ui/Symbols.hpp"
#include "ui/Translations.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

QStringList uris(const QString& folder, int count) {
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QUrl::fromLocalFile(folder + QStringLiteral("/%1.zip").arg(i)).toString(QUrl::FullyEncoded);
    return out;
}

// UnpackHere(uris) from another thread and connection, as the file manager
// calls it; `answered` runs on the main thread with the call's duration.
void call(const QStringList& uris, std::function<void(double ms, QString error)> answered) {
    std::thread([uris, answered = std::move(answered)] {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(ApplicationBus::name), QString::fromLatin1(ApplicationBus::path),
            QStringLiteral("com.qmor.Poclet.Services"), QStringLiteral("UnpackHere"));
        message << uris;
        const auto start = std::chrono::steady_clock::now();
        const QDBusMessage reply = bus.call(message, QDBus::Block, 10 * 60 * 1000);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        QString error = reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString()
                                                                   : reply.errorMessage();
        QMetaObject::invokeMethod(qApp, [answered, ms, error] { answered(ms, error); }, Qt::QueuedConnection);
    }).detach();
}

// Calls `done` once the queue has nothing left to run: looked at after each
// change of the list, once the change has been handled.
void whenIdle(std::function<void()> done) {
    auto* watch = new QObject(qApp);
    auto check = [watch, done] {
        const Works& works = Works::shared();
        if (works.job() || (!works.list().isEmpty() && works.list().front().state == Work::State::running)) return;
        delete watch;
        done();
    };
    QObject::connect(&Works::shared(), &Works::listChanged, watch,
                     [watch, check] { QTimer::singleShot(0, watch, check); });
    QTimer::singleShot(0, watch, check);
}

int finishedRows() {
    int n = 0;
    for (const Work& work : Works::shared().list()) n += work.state != Work::State::running;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: services_bench <folder> <count> [term] [limit]\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int count = std::atoi(argv[2]);
    int next = 3;
    const bool term = argc > next && std::string(argv[next]) == "term";
    if (term) ++next;
    const double limit = argc > next ? std::atof(argv[next]) : 0;

    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Poclet"));
    QApplication::setOrganizationName(QStringLiteral("qmor"));
    QApplication::setQuitOnLastWindowClosed(false);

    AppDelegate delegate;
    ApplicationBus bus(delegate);
    if (bus.claim() != ApplicationBus::Claim::owned) {
        std::fprintf(stderr, "services_bench: no session bus of its own to serve the Services on\n");
        return 2;
    }
    Translations::install();
    Look::install();
    Symbols::ensureResources();
    StopSignals stops;
    QObject::connect(&stops, &StopSignals::received, &delegate, &AppDelegate::stop);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::finishWork);
    delegate.applicationDidFinishLaunching(false);
    MainWindow::shared().show();

    StallProbe probe;
    QElapsedTimer clock;
    double callMs = 0;
    int status = 0;
    const QStringList batch = uris(folder, count);

    auto measure = [&] {
        probe.start();
        clock.start();
        call(batch, [&](double ms, const QString& error) {
            callMs = ms;
            if (!error.isEmpty()) {
                std::fprintf(stderr, "UnpackHere: %s\n", qPrintable(error));
                status = 1;
                QCoreApplication::exit(1);
                return;
            }
            if (term) {
                clock.start();
                std::raise(SIGTERM);
                return;
            }
            auto report = [&] {
                const double seconds = double(clock.nsecsElapsed()) / 1e9;
                probe.stop();
                std::printf("call_ms %.2f run_s %.3f per_archive_ms %.3f stall_ms %.2f stall_at_ms %.0f done %d\n",
                            callMs, seconds, seconds * 1000 / count, probe.longest(), probe.longestEndedAt(),
                            finishedRows());
                std::fflush(stdout);
                // Cut off: the rest of the queue is not waited for.
                if (Works::shared().job()) std::_Exit(3);
                QCoreApplication::exit(0);
            };
            whenIdle(report);
            if (limit > 0) QTimer::singleShot(int(limit * 1000 - clock.elapsed()), report);
        });
    };
    // The window's first paint and one archive first, off the clock.
    QTimer::singleShot(500, [&] {
        call({QUrl::fromLocalFile(folder + QStringLiteral("/warm.zip")).toString(QUrl::FullyEncoded)},
             [&](double, const QString& error) {
                 if (!error.isEmpty()) {
                     std::fprintf(stderr, "UnpackHere: %s\n", qPrintable(error));
                     QCoreApplication::exit(1);
                     return;
                 }
                 whenIdle([&] { QTimer::singleShot(200, measure); });
             });
    });
    const int code = app.exec();
    if (term) std::printf("call_ms %.2f quit_ms %.2f\n", callMs, double(clock.nsecsElapsed()) / 1e6);
    return status ? status : code;
}
