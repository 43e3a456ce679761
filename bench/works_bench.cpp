// One unpack of an archive into a fresh folder, timed from the request to the
// result, either through Works (the job on its worker thread, the result
// back on the main thread) or by Unpacker::unpack on the calling thread, so
// bench/works_run can put the two side by side. "stall" runs the queue with
// the stall probe on the main thread (a 1 ms timer, so the timed runs go
// without it).
//   works_bench <engine> <archive> <folder> direct|works|stall
// prints "<seconds> <longest stall in ms>" (the stall is 0 but for "stall").
#include "PocletCore/ArchiveEngine.hpp"
#include "PocletCore/Job.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Unpacker.hpp"
#include "model/Works.hpp"
#include "stall_probe.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const std::string way = argc == 5 ? argv[4] : "";
    if (way != "direct" && way != "works" && way != "stall") {
        std::fprintf(stderr, "usage: works_bench <engine> <archive> <folder> direct|works|stall\n");
        return 2;
    }
    ArchiveEngine::setExecutable(argv[1]);
    const std::string archive = argv[2], folder = argv[3];

    if (way == "direct") {
        QElapsedTimer clock;
        clock.start();
        Job job;
        try {
            Unpacker::unpack(archive, folder, std::nullopt, std::nullopt, std::nullopt, Unpacker::Placement::automatic, job);
        } catch (const PocletError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        std::printf("%.4f 0\n", double(clock.nsecsElapsed()) / 1e9);
        return 0;
    }

    // Settings of its own, so the run neither reads nor writes the user's.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QCoreApplication app(argc, argv);
    Works works;
    works.setReveal(false);  // nothing to show at the end: the run measures the queue

    StallProbe probe;

    QElapsedTimer clock;
    double seconds = 0;
    works.onChange = [&] {
        if (works.job() || works.list().isEmpty() || works.list().front().state == Work::State::running) return;
        seconds = double(clock.nsecsElapsed()) / 1e9;
        app.quit();
    };
    QTimer::singleShot(0, [&] {
        Works::Options options;
        options.folder = QString::fromStdString(folder);
        if (way == "stall") probe.start();
        clock.start();
        works.start(Action::unpack, {QUrl::fromLocalFile(QString::fromStdString(archive))}, options);
    });
    app.exec();
    const Work& row = works.list().front();
    if (row.state != Work::State::done) {
        std::fprintf(stderr, "%s\n", row.detail.toUtf8().constData());
        return 1;
    }
    std::printf("%.4f %.2f\n", seconds, probe.longest());
    return 0;
}
