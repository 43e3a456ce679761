// poclet-screens: renders the main window to PNG files, each scene made the
// way a user gets there: real jobs through the real queue, core and engine
// for the rows, a real quick action for the message line, and a real
// conflict for the shortcut (another client holds the combination on an
// Xvfb display while a window of the file manager's class is in front).
// Each scene is written as the window shows it (<name>.png), scrolled to the
// end (<name>-end.png), and with the whole scrolling body unrolled
// (<name>-full.png), once with the system's
// own font set-up (<folder>/default: whatever fontconfig answers, such as
// DejaVu Sans with a CJK font as the fallback for Hangul) and once with a
// Korean desktop's sans-serif (<folder>/noto-kr, when it is installed).
#include "window_support.hpp"

#include "model/FinderShortcut.hpp"
#include "support/app_support.hpp"
#include "support/desktop.hpp"
#include "ui/DropZone.hpp"
#include "ui/Look.hpp"
#include "ui/MainView.hpp"
#include "ui/MainWindow.hpp"
#include "ui/Panels.hpp"
#include "ui/Translations.hpp"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLayout>
#include <QMainWindow>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace windowtest;

namespace {

QString out;
int failures = 0;

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    apptest::waitFor([] { return false; }, 50);
}

bool save(const QImage& image, const QString& name) {
    const QString path = QDir(out).filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++failures;
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The window as it is, scrolled to its end where the body scrolls, then as
// tall as its whole body.
void render(MainWindow& window, const QString& name) {
    settle();
    QMainWindow* w = window.window();
    save(w->grab().toImage(), name);
    const QSize kept = w->size();
    auto* scroll = window.view()->findChild<QScrollArea*>(QStringLiteral("body"));
    if (QScrollBar* bar = scroll->verticalScrollBar(); bar->maximum() > 0) {
        bar->setValue(bar->maximum());
        settle();
        save(w->grab().toImage(), name + QStringLiteral("-end"));
        bar->setValue(0);
    }
    // Exactly as tall as the body at the full width, with nothing to scroll.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QLayout* body = scroll->widget()->layout();
    for (int round = 0; round < 3; ++round) {
        settle();
        const int width = scroll->viewport()->width();
        const int needed =
            body->hasHeightForWidth() ? body->totalHeightForWidth(width) : body->totalSizeHint().height();
        w->setFixedSize(kept.width(), std::max(kept.height(), w->height() - scroll->viewport()->height() + needed));
    }
    settle();
    save(w->grab().toImage(), name + QStringLiteral("-full"));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    w->setFixedSize(kept);
    settle();
}

// A scene: a queue, a shortcut and a window of its own.
struct Scene {
    Works works;
    FinderShortcut shortcut;
    MainWindow window{works, shortcut};
    Scene() {
        apptest::clearDefaults();
        window.setVisibleArea([] { return std::optional<QRect>(QRect(0, 0, 1280, 800)); });
    }
};

// A row in every state: done pack, done unpack, failed, running, waiting.
void rowsScene(const QString& name) {
    TempDir dir;
    Files files(dir);
    Scene scene;
    scene.window.show();
    finishedRows(scene.works, files);
    std::unique_ptr<HeldEngine> held = runningRows(scene.works, files);
    render(scene.window, name);
    held->release();
    waitIdle(scene.works);
}

// Long and mixed-script names: a title set in two fonts, a name without
// spaces in a failure's detail, and the note of names Windows cannot use.
void longNamesScene() {
    TempDir dir;
    Scene scene;
    scene.window.show();
    testsupport::write_file(dir / "가족_사진_gpjy.txt", "사진");
    testsupport::write_file(dir / "bad:name?.txt", "x");
    const std::string mixed = dir / "2024 Summer Trip 제주도 Jeju-do 가족 여행 사진 모음 (original, 보정 전 full size).txt";
    testsupport::write_file(mixed, "사진");
    for (const std::string& name : {mixed, dir / "가족_사진_gpjy.txt"}) {
        scene.works.start(Action::pack, {workstest::fileUrl(name)}, Works::Options());
        waitIdle(scene.works);
    }
    scene.works.start(Action::pack, {workstest::fileUrl(dir / "bad:name?.txt")}, Works::Options());
    waitIdle(scene.works);
    scene.works.start(Action::unpack, {workstest::fileUrl(longNameArchive(dir))}, Works::Options());
    waitIdle(scene.works);
    render(scene.window, QStringLiteral("long-names"));
}

void conflictScene() {
    HeldCombination held;
    if (!held.problem().empty()) {
        std::fprintf(stderr, "no conflict scene: %s\n", held.problem().c_str());
        ++failures;
        return;
    }
    Scene scene;
    scene.shortcut.install();
    if (!scene.shortcut.conflict()) {
        std::fprintf(stderr, "the shortcut found no conflict\n");
        ++failures;
    }
    scene.window.show();
    render(scene.window, QStringLiteral("conflict"));
}

// Every scene, into `folder`.
void scenes(const QString& folder) {
    out = folder;
    QDir().mkpath(out);
    {
        Scene scene;
        scene.window.show();
        render(scene.window, QStringLiteral("empty"));

        // A drag of files over the drop zone.
        DropZone* zone = scene.window.view()->dropZone();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
        QDragEnterEvent enter(zone->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &enter);
        render(scene.window, QStringLiteral("drop-hover"));
        QDragLeaveEvent leave;
        QApplication::sendEvent(zone, &leave);
    }
    rowsScene(QStringLiteral("rows"));
    longNamesScene();
    {
        TempDir dir;
        testsupport::write_file(dir / "압축 파일 모음.tar", "x");
        Scene scene;
        scene.window.show();
        scene.works.quick({workstest::fileUrl(dir / "압축 파일 모음.tar")}, false);
        render(scene.window, QStringLiteral("message"));
    }
    {
        // The same rows on a dark desktop.
        const QPalette light = QApplication::palette();
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
        dark.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xee));
        dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
        dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x36));
        dark.setColor(QPalette::Text, QColor(0xec, 0xec, 0xee));
        dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
        dark.setColor(QPalette::ButtonText, QColor(0xec, 0xec, 0xee));
        dark.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xe0));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        dark.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x94));
        dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x84));
        dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x84));
        QApplication::setPalette(dark);
        rowsScene(QStringLiteral("rows-dark"));
        QApplication::setPalette(light);
    }
    {
        // The pack panel, files and folders together, over the window.
        TempDir dir;
        testsupport::make_dirs(dir / "사진");
        testsupport::write_file(dir / "2024 보고서.txt", "x");
        testsupport::write_file(dir / "발표 자료.pdf", "x");
        Scene scene;
        scene.window.show();
        const QString folder = QString::fromStdString(dir.path());
        QTimer::singleShot(50, [folder] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!panel) return;
            panel->setDirectory(folder);
            apptest::waitFor([] { return false; }, 300);  // the folder's listing
            save(panel->grab().toImage(), QStringLiteral("panel-pack"));
            panel->reject();
        });
        choose(Action::pack, scene.window.window());
    }
    conflictScene();
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(POCLET_SCREENS_DIR);
    Translations::install();
    Look::install();

    scenes(base + QStringLiteral("/default"));
    // A Korean desktop's sans-serif, as fontconfig answers for Korean text.
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK KR"))) {
        QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK KR"), 10));
        scenes(base + QStringLiteral("/noto-kr"));
    }
    return failures == 0 ? 0 : 1;
}
