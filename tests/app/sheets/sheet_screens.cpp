// Renders every screen of the two sheets to PNG, the way a person sees them:
// both pack sheets (plain and with the password required, with some typing,
// and for twelve items with long mixed-script names) and the archive
// preview in each of its bodies, over archives the real archivers make
// here. Each is rendered with the system's own font set-up (<folder>/default)
// and with a Korean desktop's sans-serif (<folder>/noto-kr, when installed).
// Run by CTest, so the screens keep rendering.
//   sheet_screens <folder>
#include "model/ArchiveListing.hpp"
#include "model/Works.hpp"
#include "ui/ArchivePreview.hpp"
#include "ui/Destination.hpp"
#include "ui/Look.hpp"
#include "ui/PackOptions.hpp"

#include "PocletCore/ArchiveEngine.hpp"
#include "support/support.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

QString folder;
int failures = 0;

void save(QWidget* sheet, const char* name) {
    // A change of what shows reaches the sheet's size through a few posted
    // layout requests, one level of nesting each.
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (!sheet->grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

bool waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

void shell(const std::string& command) {
    const auto r = testsupport::sh(command);
    if (r.status != 0) {
        std::fprintf(stderr, "%s: %s\n", command.c_str(), r.err.c_str());
        std::exit(1);
    }
}

template <typename T>
T* child(QWidget* sheet, const char* name) {
    T* found = sheet->findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "no %s\n", name);
        std::exit(1);
    }
    return found;
}

void type(QLineEdit* field, const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The preview of `archive` once its body is `body`.
void showPreview(QWidget* window, Works& works, const std::string& archive, ArchivePreview::Body body, const char* name,
             const std::function<void(ArchivePreview&)>& then = {}) {
    ArchivePreview sheet(QUrl::fromLocalFile(QString::fromStdString(archive)), works, window);
    sheet.show();
    if (body == ArchivePreview::Body::loading) {
        save(&sheet, name);
        return;
    }
    if (!waitFor([&] { return sheet.body() != ArchivePreview::Body::loading; }) || sheet.body() != body) {
        std::fprintf(stderr, "%s: not the expected body\n", name);
        ++failures;
        return;
    }
    if (then) then(sheet);
    save(&sheet, name);
}

// Every screen, into `into`.
void sheets(const QString& into) {
    folder = into;
    QDir().mkpath(folder);
    testsupport::TempDir dir;
    const std::string& d = dir.path();
    Works works;
    works.setReveal(false);
    QWidget window;
    window.resize(760, 640);

    // The items to pack.
    shell("mkdir -p '" + d + "/사진 모음' && touch '" + d + "/2024년 2분기 실적 보고서.docx' '" + d + "/사진 모음/바다.jpg'");
    const QList<QUrl> two = {QUrl::fromLocalFile(QString::fromStdString(d + "/2024년 2분기 실적 보고서.docx")),
                             QUrl::fromLocalFile(QString::fromStdString(d + "/사진 모음"))};
    {
        PackOptions sheet(two, false, works, &window);
        sheet.show();
        save(&sheet, "pack");
        type(child<QLineEdit>(&sheet, "name"), QStringLiteral("  2분기 자료 "));
        save(&sheet, "pack-named");
        child<QCheckBox>(&sheet, "protect")->setChecked(true);
        type(child<QLineEdit>(&sheet, "secret"), QStringLiteral("sunrise"));
        type(child<QLineEdit>(&sheet, "confirm"), QStringLiteral("sunris"));
        save(&sheet, "pack-password-mismatch");
        child<QCheckBox>(&sheet, "separate")->setChecked(true);
        save(&sheet, "pack-separate");
    }
    {
        PackOptions sheet({two.first()}, true, works, &window);
        sheet.show();
        save(&sheet, "protected-pack");
        type(child<QLineEdit>(&sheet, "secret"), QStringLiteral("바다와 하늘"));
        type(child<QLineEdit>(&sheet, "confirm"), QStringLiteral("바다와 하늘"));
        child<Destination>(&sheet, "destination")->setFolder(QStringLiteral("/home/minji/문서/보낼 파일/2024년 하반기 거래처 자료"));
        save(&sheet, "protected-pack-typed");
    }
    {
        // Twelve items with long names: two lines, cut in the middle.
        QList<QUrl> twelve;
        for (const char* name : {"2024년 2분기 실적 보고서 최종본 (수정).docx", "Quarterly_Report_Final_v3_reviewed.xlsx",
                                 "가족_사진_gpjy 제주도 여행.jpg", "회의록 2024-06-14 영업본부.txt",
                                 "presentation-deck-for-the-board-meeting.pptx", "사진 모음", "계약서 스캔본.pdf",
                                 "Screenshot 2024-06-14 at 10.31.22.png", "견적서_거래처_최종.hwp", "notes.md",
                                 "설계 도면 v2 (검토 의견 반영).dwg", "마지막 항목.zip"})
            twelve << QUrl::fromLocalFile(QString::fromStdString(d + "/") + QString::fromUtf8(name));
        PackOptions sheet(twelve, true, works, &window);
        sheet.show();
        save(&sheet, "protected-pack-twelve");
    }

    // The archives to preview.
    const std::string src = d + "/tree";
    shell("mkdir -p '" + src + "/보고서/2024' '" + src + "/사진' && cd '" + src + "' && "
          "head -c 184320 /dev/zero > '보고서/2024/2분기 실적 보고서 최종본 (수정) - 영업본부 검토 의견 반영.docx' && "
          "head -c 1200 /dev/zero > '보고서/요약.txt' && head -c 2456000 /dev/zero > '사진/바다.jpg' && "
          "head -c 987654 /dev/zero > '사진/산.jpg' && head -c 512 /dev/zero > 'README.md'");
    const std::string plain = d + "/자료 모음.zip";
    shell("cd '" + src + "' && zip -q -r '" + plain + "' .");
    const std::string locked = d + "/계약서.zip";
    shell("cd '" + src + "' && zip -q -r -P '열쇠' '" + locked + "' 보고서 && zip -q -r '" + locked + "' 사진 README.md");
    const std::string hidden = d + "/비밀 문서.7z";
    shell("cd '" + src + "' && 7zz a -bd -p'열쇠' -mhe=on '" + hidden + "' . >/dev/null");
    const std::string broken = d + "/깨진 파일.zip";
    shell("head -c 4096 /dev/urandom > '" + broken + "'");

        {
        // An engine that takes its time, so the listing is still being read.
        const std::string slow = d + "/slow-engine";
        testsupport::write_file(slow, "#!/bin/sh\nsleep 1\nexec '" POCLET_ENGINE "'\n");
        shell("chmod +x '" + slow + "'");
        ArchiveEngine::setExecutable(slow);
        showPreview(&window, works, hidden, ArchivePreview::Body::loading, "preview-loading");
        ArchiveEngine::setExecutable(POCLET_ENGINE);
    }
    showPreview(&window, works, hidden, ArchivePreview::Body::password, "preview-password");
    showPreview(&window, works, hidden, ArchivePreview::Body::password, "preview-password-wrong", [](ArchivePreview& sheet) {
        type(child<QLineEdit>(&sheet, "password"), QStringLiteral("틀린 암호"));
        child<QPushButton>(&sheet, "openList")->click();
        waitFor([&] { return sheet.body() == ArchivePreview::Body::password; });
    });
    showPreview(&window, works, broken, ArchivePreview::Body::failure, "preview-failure");
    // A name without spaces longer than the sheet is wide: it wraps inside it.
    showPreview(&window, works, d + "/" + std::string(120, 'x') + "_가나다_" + std::string(100, 'y') + ".zip",
                ArchivePreview::Body::failure, "preview-failure-long");
    showPreview(&window, works, plain, ArchivePreview::Body::list, "preview-list");
    showPreview(&window, works, locked, ArchivePreview::Body::list, "preview-list-chosen", [](ArchivePreview& sheet) {
        auto* list = child<QListView>(&sheet, "members");
        for (int row : {1, 3})
            list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
    });
    showPreview(&window, works, plain, ArchivePreview::Body::list, "preview-search-nothing", [](ArchivePreview& sheet) {
        type(child<QLineEdit>(&sheet, "query"), QStringLiteral("계약"));
    });
    // The slow listing outlives its sheet; its files go with the folder.
    waitFor([] { return ArchiveListing::Task::running() == 0; });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sheet_screens <folder>\n");
        return 2;
    }
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QString base = QString::fromLocal8Bit(argv[1]);
    // The application's finish over the style, as the application installs it.
    Look::install();
    ArchiveEngine::setExecutable(POCLET_ENGINE);

    sheets(base + QStringLiteral("/default"));
    // The desktop font of a Korean session.
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK KR"))) {
        app.setFont(QFont(QStringLiteral("Noto Sans CJK KR"), 10));
        sheets(base + QStringLiteral("/noto-kr"));
    }
    return failures == 0 ? 0 : 1;
}
