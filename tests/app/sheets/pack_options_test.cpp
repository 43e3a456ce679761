// The pack options sheet as a person uses it: which items show as the values
// change, where the focus goes, and what its buttons do. Every job is queued
// into a real work queue and packed by the real core (and engine, with a
// password); the archive it leaves is then read by 7-Zip to see what the
// sheet asked for.
#include "sheets_support.hpp"

#include "ui/Destination.hpp"
#include "ui/ElidedLabel.hpp"
#include "ui/PackOptions.hpp"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace sheetstest;

namespace {

// Two items to pack: a file and a folder with a file in it.
struct Items {
    // Must come before the two paths: members are initialised in the order they are declared, and
    // both paths are built from it.
    TempDir dir;
    std::string file = dir / "보고서.txt";
    std::string folder = dir / "사진";
    Items() {
        write_file(file, "report\n");
        make_dirs(folder);
        write_file(folder + "/바다.jpg", "sea\n");
    }
};

// What 7-Zip says of an archive: whether it opens with the password (or with
// a wrong one, for a plain archive) and whether its entries are AES.
struct Seen {
    // Taken from the exit status of 7-Zip's test command, which unpacks every entry and checks it,
    // so it says more than that the archive could be listed.
    bool opens = false;
    bool aes = false;
};
// Runs 7-Zip twice: a test for the password, and a detailed listing that names each entry's
// method. The listing is searched as a whole, so a single AES-256 entry is enough to set aes.
Seen inspect(const std::string& archive, const std::string& password) {
    const auto tested = testsupport::run({"7zz", "t", "-p" + password, archive});
    const auto listed = testsupport::run({"7zz", "l", "-slt", "-p" + password, archive});
    return {tested.status == 0, listed.out.find("AES-256") != std::string::npos};
}

}  // namespace

TEST(PackOptions, ItemsShowAndHideAsTheValuesChange) {
    // Declared before the sheets that are handed its works, so it outlives them: locals are
    // destroyed in reverse order.
    Queue queue;
    Items items;
    {
        PackOptions one({fileUrl(items.file)}, false, queue.works, nullptr);
        one.show();
        // findChild is asked directly because null is the expected answer.
        EXPECT_EQ(one.findChild<QCheckBox*>(QStringLiteral("separate")), nullptr) << "one item: no separate toggle";
        EXPECT_EQ(child<QLabel>(&one, "title")->text(), QStringLiteral("압축 옵션"));
        EXPECT_EQ(child<QLabel>(&one, "symbol")->property("symbol").toString(), QStringLiteral("shippingbox"));
        EXPECT_EQ(child<ElidedLabel>(&one, "names")->text(), QStringLiteral("보고서.txt"));
    }

    PackOptions sheet(fileUrls({items.file, items.folder}), false, queue.works, nullptr);
    sheet.show();
    auto* separate = child<QCheckBox>(&sheet, "separate");
    auto* name = child<QLineEdit>(&sheet, "name");
    auto* preview = child<ElidedLabel>(&sheet, "namePreview");
    auto* protect = child<QCheckBox>(&sheet, "protect");
    auto* secret = child<QLineEdit>(&sheet, "secret");
    auto* confirm = child<QLineEdit>(&sheet, "confirm");
    auto* mismatch = child<QLabel>(&sheet, "mismatch");
    auto* pack = child<QPushButton>(&sheet, "pack");
    EXPECT_EQ(child<ElidedLabel>(&sheet, "names")->text(), QStringLiteral("보고서.txt, 사진"));
    // The sheet's own focusWidget() names the child that has the focus within it, whether or not
    // the window is the active one.
    EXPECT_EQ(sheet.focusWidget(), name) << "typing goes into the name";
    EXPECT_EQ(separate->text(), QStringLiteral("항목마다 ZIP 파일을 따로 만들기"));

    // The name and its live preview.
    EXPECT_TRUE(name->isVisible());
    EXPECT_FALSE(preview->isVisible()) << "no typed name, no preview";
    EXPECT_TRUE(pack->isEnabled()) << "no password asked: packing needs nothing typed";
    // The leading space is deliberate: the preview drops it, while the field must still hold it
    // after being hidden and shown again below.
    type(name, QStringLiteral(" 분기 자료"));
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->text(), QStringLiteral("분기 자료.zip"));

    // One archive per item hides the name (keeping it) and renames the button.
    EXPECT_EQ(pack->text(), QStringLiteral("압축"));
    // Each click flips the switch, so the second one brings back the single archive and its name
    // field.
    separate->click();
    EXPECT_FALSE(name->isVisible());
    EXPECT_EQ(pack->text(), QStringLiteral("각각 압축"));
    separate->click();
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(name->text(), QStringLiteral(" 분기 자료"));
    EXPECT_EQ(pack->text(), QStringLiteral("압축"));

    // The password fields come with the toggle and keep what was typed.
    EXPECT_EQ(protect->text(), QStringLiteral("암호 걸기  ·  AES-256"));
    EXPECT_FALSE(secret->isVisible());
    protect->click();
    EXPECT_TRUE(secret->isVisible());
    EXPECT_TRUE(confirm->isVisible());
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    EXPECT_EQ(confirm->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(pack->isEnabled()) << "a wanted password must be typed";
    // With only the first field filled, the button stays off without a complaint: the mismatch
    // text waits until the confirmation has something in it.
    type(secret, QStringLiteral("맞는 암호"));
    EXPECT_FALSE(mismatch->isVisible()) << "nothing in the confirmation yet";
    EXPECT_FALSE(pack->isEnabled());
    type(confirm, QStringLiteral("맞"));
    EXPECT_TRUE(mismatch->isVisible());
    EXPECT_EQ(mismatch->text(), QStringLiteral("두 암호가 일치하지 않습니다."));
    // Typing adds to what the field already holds. 맞 followed by 는 암호 makes 맞는 암호, equal to the
    // first field, so the text goes away and the button comes on.
    type(confirm, QStringLiteral("는 암호"));
    EXPECT_FALSE(mismatch->isVisible());
    EXPECT_TRUE(pack->isEnabled());
    protect->click();
    EXPECT_FALSE(secret->isVisible());
    EXPECT_TRUE(pack->isEnabled());
    // The third click shows the fields again with their contents, so the button is enabled at
    // once, with no retyping.
    protect->click();
    EXPECT_EQ(secret->text(), QStringLiteral("맞는 암호"));
    EXPECT_TRUE(pack->isEnabled());
}

TEST(PackOptions, TwelveLongNamesShowOnTwoLinesCutInTheMiddle) {
    Queue queue;
    TempDir dir;
    QStringList names;
    QList<QUrl> urls;
    for (int i = 1; i <= 12; ++i) {
        // Only the names matter here: the files are not created, and nothing is packed.
        names << QStringLiteral("%1. 가족_사진_gpjy Quarterly-report 보고서 최종본.docx").arg(i);
        urls << QUrl::fromLocalFile(QString::fromStdString(dir.path()) + QLatin1Char('/') + names.last());
    }
    PackOptions sheet(urls, true, queue.works, nullptr);
    sheet.show();
    // Layout changes arrive as posted events, and handling one can post the next, so several
    // rounds are run before anything is measured.
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
    auto* label = child<ElidedLabel>(&sheet, "names");
    // text() keeps the full list; only shownText() is cut to fit.
    EXPECT_EQ(label->text(), names.join(QStringLiteral(", ")));
    const QString shown = label->shownText();
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("1. 가족_사진_gpjy")));
    // The last twelve characters are 보고서 최종본.docx, so the cut may take the rest of the last name
    // but not its end.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("12. 가족_사진_gpjy Quarterly-report 보고서 최종본.docx").right(12)));
    // Two lines, both whole inside the label, and the sheet keeps its width.
    const apptest::Lines lines = apptest::laidOut(shown, label->font(), label->width());
    EXPECT_EQ(lines.count, 2);
    EXPECT_GE(label->height(), lines.height);
    EXPECT_EQ(sheet.width(), 500);
}

TEST(PackOptions, ARequiredPasswordIsAskedForAtOnce) {
    Queue queue;
    Items items;
    PackOptions sheet({fileUrl(items.file)}, true, queue.works, nullptr);
    sheet.show();
    // The password is not optional in this sheet, so there is no toggle to turn it off.
    EXPECT_EQ(sheet.findChild<QCheckBox*>(QStringLiteral("protect")), nullptr);
    EXPECT_EQ(child<QLabel>(&sheet, "title")->text(), QStringLiteral("암호 압축"));
    EXPECT_EQ(child<QLabel>(&sheet, "symbol")->property("symbol").toString(), QStringLiteral("lock.fill"));
    EXPECT_EQ(child<QLabel>(&sheet, "format")->text(), QStringLiteral("ZIP  ·  AES-256"));
    auto* secret = child<QLineEdit>(&sheet, "secret");
    auto* confirm = child<QLineEdit>(&sheet, "confirm");
    auto* pack = child<QPushButton>(&sheet, "pack");
    EXPECT_TRUE(secret->isVisible());
    EXPECT_EQ(sheet.focusWidget(), secret) << "typing goes straight into the first password field";
    EXPECT_FALSE(pack->isEnabled());

    // The same Korean password, once composed and once spelt in jamo.
    const QString composed = QStringLiteral("한글");
    secret->setText(composed);
    confirm->setText(QString::fromStdString(kDecomposed));
    // Both fields would look alike on screen, but their bytes differ, and a ZIP's key is derived
    // from the bytes. Packing with one spelling would leave an archive that the other can't open.
    EXPECT_FALSE(pack->isEnabled());
    EXPECT_TRUE(child<QLabel>(&sheet, "mismatch")->isVisible());
    // Return presses the pack button only when it can be pressed.
    QTest::keyClick(confirm, Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(queue.works.list().isEmpty());
}

TEST(PackOptions, ThePackButtonClosesTheSheetThenQueuesWhatItShows) {
    REQUIRE_TOOL("7zz");
    enum class Press { click, returnKey };
    struct Case {
        const char* what;
        bool requirePassword;
        bool protect;
        bool separate;
        QString name;
        QString password;
        bool chooseFolder;
        Press press;
        // With no name typed, two items give the first one's name without its extension plus the
        // count of the others: 보고서 외 1개. Separate archives take their names from the items
        // instead.
        std::vector<std::string> archives;  // what the job leaves, relative to the destination
    } cases[] = {
        {"plain, named", false, false, false, QStringLiteral("  분기 자료 "), {}, false, Press::click, {"분기 자료.zip"}},
        {"plain, no name", false, false, false, {}, {}, false, Press::returnKey, {"보고서 외 1개.zip"}},
        {"password wanted, into a chosen folder", false, true, false, QStringLiteral("잠근 자료"),
         QStringLiteral("맞는 암호"), true, Press::returnKey, {"잠근 자료.zip"}},
        {"password required, one archive per item", true, false, true, QStringLiteral("안 쓰이는 이름"),
         QStringLiteral("맞는 암호"), false, Press::click, {"보고서.zip", "사진.zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh queue and fresh items for each case, so rows and archives left by one case can't
        // satisfy the checks of the next.
        Queue queue;
        Items items;
        const std::string chosen = items.dir / "보낼 곳";
        make_dirs(chosen);

        // On the heap because WA_DeleteOnClose makes the sheet delete itself once closed. The
        // plain pointer must not be used after the button or Return has been pressed; the QPointer
        // below is for that.
        auto* sheet = new PackOptions(fileUrls({items.file, items.folder}), c.requirePassword, queue.works, nullptr);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        if (c.separate) child<QCheckBox>(sheet, "separate")->click();
        // The name field is hidden while separate is on, so the last case's name is not typed.
        if (!c.separate) type(child<QLineEdit>(sheet, "name"), c.name);
        // Comes before the password is typed, since the toggle is what brings the fields into
        // view. A sheet that requires a password shows them from the start.
        if (c.protect) child<QCheckBox>(sheet, "protect")->click();
        if (!c.password.isEmpty()) {
            type(child<QLineEdit>(sheet, "secret"), c.password);
            type(child<QLineEdit>(sheet, "confirm"), c.password);
        }
        if (c.chooseFolder) {
            answerPanel([&](QFileDialog* panel) {
                panel->setDirectory(QString::fromStdString(chosen));
                static_cast<QDialog*>(panel)->accept();  // the panel's own accept() is protected
            });
            child<QPushButton>(sheet, "chooseFolder")->click();
            // Stops the test here if the choice did not take, since the archive would then be
            // looked for in the wrong folder.
            ASSERT_EQ(child<Destination>(sheet, "destination")->folder(), QString::fromStdString(chosen));
        }

        // The sheet is closed by the time the job's row appears.
        QPointer<PackOptions> watched(sheet);
        // Starting at false makes the check fail as well when the list doesn't change at all.
        bool closedFirst = false;
        // A sheet already deleted counts as closed, because the QPointer is then null. Each change
        // of the list overwrites the answer.
        QObject::connect(&queue.works, &Works::listChanged, [&] { closedFirst = !watched || !watched->isVisible(); });
        if (c.press == Press::click) {
            child<QPushButton>(sheet, "pack")->click();
        } else {
            // Return goes to the last field a person would have typed in: the name for a plain
            // archive, the confirmation when there is a password.
            QTest::keyClick(c.password.isEmpty() ? static_cast<QWidget*>(child<QLineEdit>(sheet, "name"))
                                                 : child<QLineEdit>(sheet, "confirm"),
                            Qt::Key_Return);
        }
        // Checked before waiting for the job, so the row has to appear during the press itself.
        EXPECT_TRUE(closedFirst);
        ASSERT_TRUE(queue.waitDone());
        // One row per archive, so the separate case leaves two.
        EXPECT_EQ(queue.works.list().size(), qsizetype(c.archives.size()));
        for (const Work& w : queue.works.list()) EXPECT_EQ(w.state, Work::State::done) << w.detail.toStdString();

        // Without a chosen folder the archives land beside the originals.
        const std::string destination = c.chooseFolder ? chosen : items.dir.path();
        for (const std::string& name : c.archives) {
            SCOPED_TRACE(name);
            const std::string archive = destination + "/" + name;
            ASSERT_TRUE(exists(archive));
            if (c.password.isEmpty()) {
                // Nothing in a plain archive needs a password, so 7-Zip ignores even a wrong one
                // and the test passes.
                EXPECT_TRUE(inspect(archive, "not the password").opens) << "a plain archive";
                EXPECT_FALSE(inspect(archive, "").aes);
            } else {
                const Seen right = inspect(archive, c.password.toStdString());
                EXPECT_TRUE(right.opens);
                EXPECT_TRUE(right.aes);
                // The wrong password must fail; otherwise the success above would not show that
                // the password is what opens the archive.
                EXPECT_FALSE(inspect(archive, "not the password").opens);
            }
        }
    }
}

TEST(PackOptions, CancelAndEscapeCloseTheSheetAndQueueNothing) {
    Queue queue;
    Items items;
    for (const bool escape : {false, true}) {
        // On the stack and without WA_DeleteOnClose, so the sheet can still be asked for its
        // visibility and result after it closes.
        PackOptions sheet({fileUrl(items.file)}, false, queue.works, nullptr);
        sheet.show();
        type(child<QLineEdit>(&sheet, "name"), QStringLiteral("이름"));
        if (escape) {
            // The line edit has no use for Escape and lets it pass up to the dialog, which
            // rejects.
            QTest::keyClick(child<QLineEdit>(&sheet, "name"), Qt::Key_Escape);
        } else {
            child<QPushButton>(&sheet, "cancel")->click();
        }
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
    }
    // Runs what is already posted, so a job queued late through an event would still be caught by
    // the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(queue.works.list().isEmpty());
}
