// One archive shown in the preview sheet, offscreen, timed from show() to the
// list on screen (the listing's thread, the hand-over to the main thread, the
// model and the first paint of the rows), beside Unpacker::contents called
// directly: the core's share and the sheet's. The stall probe records how
// long the sheet kept the main thread's event loop from running meanwhile (the
// probe costs a little time, so the shown figure is a touch high). Then a search
// keystroke and a scroll to the last row, each with its repaint.
//   preview_bench <engine> <archive> <query>
// prints "<entries> <contents s> <shown s> <stall ms> <search ms> <scroll ms>".
#include "model/ArchiveListing.hpp"
#include "model/Works.hpp"
#include "stall_probe.hpp"
#include "ui/ArchivePreview.hpp"

#include "PocletCore/ArchiveEngine.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Unpacker.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: preview_bench <engine> <archive> <query>\n");
        return 2;
    }
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ArchiveEngine::setExecutable(argv[1]);
    const std::string archive = argv[2];
    const QString query = QString::fromLocal8Bit(argv[3]);

    QElapsedTimer clock;
    clock.start();
    std::size_t entries = 0;
    try {
        entries = Unpacker::contents(archive, std::nullopt).size();
    } catch (const PocletError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const double contents = double(clock.nsecsElapsed()) / 1e9;

    Works works;
    ArchivePreview sheet(QUrl::fromLocalFile(QString::fromStdString(archive)), works, nullptr);
    auto* list = sheet.findChild<QListView*>(QStringLiteral("members"));
    auto* search = sheet.findChild<QLineEdit*>(QStringLiteral("query"));

    StallProbe probe;

    double shown = 0;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (sheet.body() == ArchivePreview::Body::loading) return;
        list->viewport()->repaint();
        shown = double(clock.nsecsElapsed()) / 1e9;
        watch.stop();
        probe.stop();
        app.quit();
    });
    QTimer::singleShot(0, [&] {
        probe.start();
        watch.start();
        clock.start();
        sheet.show();
    });
    app.exec();
    if (sheet.body() != ArchivePreview::Body::list || std::size_t(list->model()->rowCount()) != entries) {
        std::fprintf(stderr, "the list did not show all %zu entries\n", entries);
        return 1;
    }

    clock.start();
    search->setText(query);
    list->viewport()->repaint();
    const double searched = double(clock.nsecsElapsed()) / 1e6;
    search->clear();

    clock.start();
    list->scrollToBottom();
    list->viewport()->repaint();
    const double scrolled = double(clock.nsecsElapsed()) / 1e6;

    std::printf("%zu %.4f %.4f %.2f %.2f %.2f\n", entries, contents, shown, probe.longest(), searched, scrolled);
    return 0;
}
