// The password path: an encrypted archive made by the real tools, the prompt
// answered wrong and then right (the retry runs in the same row), declined,
// and a quit while it is open. The prompt is a fake here except in the last
// test, which drives the real dialog offscreen as a user would.
#include "works_support.hpp"

#include "platform/PasswordPrompt.hpp"
#include "platform/internal/PasswordDialog.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace workstest;

namespace {

// Types the text into the widget key by key, the way a keyboard sends it.
void type(QWidget* widget, const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

const QString kNeeded = QStringLiteral("암호가 필요한 압축 파일입니다");
const QString kWrong = QStringLiteral("암호가 맞지 않습니다");

struct Asked {
    QString message, informative;
    bool operator==(const Asked&) const = default;
};

// An encrypted archive "secret.<ext>" holding secret.txt, password "맞는 암호".
struct Format {
    const char* ext;
    const char* tool;
    const char* command;
};
const Format kFormats[] = {
    {"7z", "7zz", "7zz a -bd -p'맞는 암호'"},
    {"zip", "zip", "zip -q -r -P '맞는 암호'"},
};

std::string secretArchive(const TempDir& dir, const Format& f) {
    make_dirs(dir / "src");
    write_file(dir / "src/secret.txt", "the secret\n");
    const std::string path = dir / (std::string("secret.") + f.ext);
    archive(f.command, dir / "src", path);
    return path;
}

QString informative(const Format& f) {
    return QStringLiteral("secret.") + f.ext + QStringLiteral("\n이 파일을 풀 암호를 입력하십시오.");
}

TEST(Password, AWrongAnswerAsksAgainAndTheRightOneUnpacksInTheSameRow) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.ext);
        if (!testsupport::have_tool(f.tool)) GTEST_SKIP() << f.tool << " is not installed";
        TempDir dir;
        const std::string path = secretArchive(dir, f);
        Queue queue;
        std::vector<Asked> asked;
        // For ZipCrypto a wrong password that its check byte refuses (see
        // wrong_zipcrypto_password); 7z refuses any wrong one.
        const QString wrong = std::string(f.ext) == "zip"
                                  ? QString::fromStdString(testsupport::wrong_zipcrypto_password(path, "secret.txt"))
                                  : QStringLiteral("틀린 암호");
        const QStringList answers{wrong, QStringLiteral("맞는 암호")};
        PasswordPrompt::Fake prompt([&](const QString& message, const QString& info) -> std::optional<QString> {
            asked.push_back({message, info});
            // While it asks: the row waits for the password, the job still
            // counts as running, and the window is up.
            EXPECT_EQ(queue.works.list().front().detail, QStringLiteral("암호를 기다리는 중…"));
            EXPECT_EQ(queue.works.list().front().state, Work::State::running);
            EXPECT_NE(queue.works.job(), nullptr);
            EXPECT_EQ(queue.shown, int(asked.size()));
            return answers[qsizetype(asked.size() - 1)];
        });
        queue.works.start(Action::unpack, {fileUrl(path)}, Works::Options());
        const QUuid id = queue.works.list().front().id;
        ASSERT_TRUE(queue.waitIdle());
        EXPECT_EQ(asked, (std::vector<Asked>{{kNeeded, informative(f)}, {kWrong, informative(f)}}));
        ASSERT_EQ(queue.works.list().size(), 1);
        const Work& work = queue.works.list().front();
        EXPECT_EQ(work.id, id);
        EXPECT_EQ(work.state, Work::State::done);
        EXPECT_EQ(work.detail, QStringLiteral("파일 1개"));
        EXPECT_EQ(read_file(dir / "secret.txt"), "the secret\n");
        // Three jobs ran in the one row: without a password, the wrong one, the right one.
        EXPECT_EQ(queue.started, QStringList(3, QString::fromStdString(std::string("secret.") + f.ext)));
        EXPECT_EQ(revealed(), std::vector<QStringList>{{QString::fromStdString(dir / "secret.txt")}});
        EXPECT_EQ(workingNames(dir.path()), std::vector<std::string>{});
    }
}

TEST(Password, DecliningFailsTheRowAndTheQueueGoesOn) {
    REQUIRE_TOOL("7zz");
    REQUIRE_TOOL("zip");
    TempDir dir;
    const std::string secret = secretArchive(dir, kFormats[0]);
    make_dirs(dir / "plain");
    write_file(dir / "plain/plain.txt", "plain");
    archive("zip -q -r", dir / "plain", dir / "plain.zip");
    struct Case {
        std::vector<std::string> archives;
        int shown;  // the prompt's, and once more when the queue ends on the refusal
        std::vector<QStringList> revealed;
    };
    const Case cases[] = {
        {{secret}, 2, {}},
        {{secret, dir / "plain.zip"}, 1, {{QString::fromStdString(dir / "plain.txt")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archives.size());
        Queue queue;
        int asked = 0;
        PasswordPrompt::Fake prompt([&](const QString&, const QString&) -> std::optional<QString> {
            ++asked;
            return std::nullopt;
        });
        queue.works.start(Action::unpack, fileUrls(c.archives), Works::Options());
        ASSERT_TRUE(queue.waitIdle());
        EXPECT_EQ(asked, 1);
        const Work& declined = queue.row(QStringLiteral("secret.7z"));
        EXPECT_EQ(declined.state, Work::State::failed);
        EXPECT_EQ(declined.detail, QStringLiteral("압축 풀기를 취소했습니다."));
        EXPECT_EQ(queue.shown, c.shown);
        EXPECT_EQ(revealed(), c.revealed);
        EXPECT_FALSE(exists(dir / "secret.txt"));
        testsupport::sh("rm -f '" + (dir / "plain.txt") + "'");
    }
}

TEST(Password, AQuitWhileThePromptIsOpenEndsTheQueueWithoutTheRetry) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const std::string secret = secretArchive(dir, kFormats[0]);
    Queue queue;
    int stopped = 0;
    PasswordPrompt::Fake prompt([&](const QString&, const QString&) -> std::optional<QString> {
        queue.works.stopAll([&] { ++stopped; });
        EXPECT_EQ(stopped, 0);  // not before the prompt has its answer
        return QStringLiteral("맞는 암호");
    });
    queue.works.start(Action::unpack, {fileUrl(secret)}, Works::Options());
    ASSERT_TRUE(queue.waitIdle());
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(queue.works.job(), nullptr);
    EXPECT_EQ(queue.started.size(), 1);
    EXPECT_EQ(queue.works.list().front().detail, QStringLiteral("암호를 기다리는 중…"));
    EXPECT_FALSE(exists(dir / "secret.txt"));
    EXPECT_EQ(workingNames(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(revealed().empty());
}

TEST(PasswordDialog, AsksTwiceRefusesAnEmptyAnswerAndForgetsWhatWasTyped) {
    REQUIRE_TOOL("7zz");
    TempDir dir;
    const std::string secret = secretArchive(dir, kFormats[0]);
    const QString screens = qEnvironmentVariable("POCLET_SCREENS");
    Queue queue;
    PasswordDialog& dialog = PasswordDialog::shared();
    QSignalSpy refused(&dialog, &PasswordDialog::refusedEmpty);
    int stage = 0;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!dialog.isVisible()) return;
        if (stage == 0) {
            EXPECT_EQ(dialog.message()->text(), kNeeded);
            EXPECT_EQ(dialog.informative()->text(), informative(kFormats[0]));
            EXPECT_EQ(dialog.field()->placeholderText(), QStringLiteral("암호"));
            EXPECT_EQ(dialog.field()->accessibleName(), QStringLiteral("압축 파일 암호"));
            EXPECT_EQ(dialog.field()->echoMode(), QLineEdit::Password);
            EXPECT_EQ(dialog.field()->size(), QSize(280, 26));
            EXPECT_EQ(dialog.focusWidget(), dialog.field());
            EXPECT_EQ(dialog.unpackButton()->text(), QStringLiteral("압축 풀기"));
            EXPECT_TRUE(dialog.unpackButton()->isDefault());
            EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("취소"));
            if (!screens.isEmpty()) dialog.grab().save(screens + QStringLiteral("/password-prompt.png"));
            // An empty answer beeps and keeps the dialog open.
            dialog.unpackButton()->click();
            EXPECT_EQ(refused.count(), 1);
            EXPECT_TRUE(dialog.isVisible());
            type(dialog.field(), QStringLiteral("wrong"));
            dialog.unpackButton()->click();
            stage = 1;
        } else if (stage == 1) {
            EXPECT_EQ(dialog.message()->text(), kWrong);
            EXPECT_EQ(dialog.field()->text(), QString());
            type(dialog.field(), QStringLiteral("맞는 암호"));
            EXPECT_EQ(dialog.field()->text(), QStringLiteral("맞는 암호"));
            if (!screens.isEmpty()) dialog.grab().save(screens + QStringLiteral("/password-prompt-retry.png"));
            QTest::keyClick(dialog.field(), Qt::Key_Return);
            stage = 2;
        } else {
            ADD_FAILURE() << "asked a third time";
            dialog.cancelButton()->click();
        }
    });
    user.start();
    queue.works.start(Action::unpack, {fileUrl(secret)}, Works::Options());
    ASSERT_TRUE(queue.waitIdle());
    user.stop();
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(queue.works.list().front().state, Work::State::done);
    EXPECT_EQ(read_file(dir / "secret.txt"), "the secret\n");
    // Nothing typed stays in the field.
    EXPECT_EQ(dialog.field()->text(), QString());
    EXPECT_FALSE(dialog.isVisible());
    revealed();

    // "취소" answers nothing.
    QTimer::singleShot(50, [&] { dialog.cancelButton()->click(); });
    EXPECT_EQ(PasswordPrompt::ask(kNeeded, QStringLiteral("x")), std::nullopt);
}

}  // namespace
