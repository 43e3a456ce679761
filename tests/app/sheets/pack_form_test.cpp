// The pack options' rules without widgets: when the pack button may be
// pressed (bytes, not canonical equivalence, decide whether the two
// passwords match), when the mismatch shows, and the options the button
// queues.
#include "model/PackForm.hpp"
#include "support/app_support.hpp"

#include <gtest/gtest.h>

namespace {

const QString kComposed = QStringLiteral("비밀번호");         // four precomposed syllables
// Must stay below kComposed: globals in one file are initialised in the order they are declared,
// and this one is computed from the other.
const QString kDecomposed = kComposed.normalized(QString::NormalizationForm_D);

// Builds a form with one item and the four password values. The separate switch, the name and the
// folder keep their defaults until a test sets them.
PackForm form(bool requirePassword, bool protect, const QString& secret, const QString& confirm) {
    PackForm f;
    f.urls = {QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))};
    f.requirePassword = requirePassword;
    f.protect = protect;
    f.secret = secret;
    f.confirm = confirm;
    return f;
}

}  // namespace

TEST(PackForm, ThePackButtonNeedsTwoEqualPasswordsWithoutANulOnlyWhenAPasswordIsAsked) {
    // Checks the premise of the composed against decomposed cases: if the bytes were equal, those
    // cases would prove nothing.
    ASSERT_NE(kComposed.toUtf8(), kDecomposed.toUtf8());
    // Four characters with the NUL third. Code that treated the password as a C string would stop
    // after "ab".
    const QString nul = QStringLiteral("ab") + QChar(0) + QStringLiteral("c");
    struct Case {
        const char* what;
        // Either flag alone is enough to ask for a password; the required cases leave protect off.
        bool requirePassword, protect;
        QString secret, confirm;
        // The two are not opposites. With both fields empty the button is off but no text shows,
        // as there is no confirmation to complain about yet. A NUL shows the text even when both
        // fields are equal, and a confirmation without a first password shows it too.
        bool valid, mismatch;  // the button enabled; the mismatch text shown
    } cases[] = {
        {"no password wanted", false, false, {}, {}, true, false},
        {"no password wanted, fields left typed", false, false, QStringLiteral("x"), QStringLiteral("y"), true, false},
        {"wanted, empty", false, true, {}, {}, false, false},
        {"wanted, equal", false, true, QStringLiteral("sunrise"), QStringLiteral("sunrise"), true, false},
        {"wanted, confirmation still short", false, true, QStringLiteral("sunrise"), QStringLiteral("sun"), false, true},
        {"required, empty", true, false, {}, {}, false, false},
        {"required, only the confirmation", true, false, {}, QStringLiteral("a"), false, true},
        {"required, equal Korean", true, false, kComposed, kComposed, true, false},
        {"required, composed against decomposed", true, false, kComposed, kDecomposed, false, true},
        {"required, decomposed against composed", true, false, kDecomposed, kComposed, false, true},
        {"required, both decomposed", true, false, kDecomposed, kDecomposed, true, false},
        {"required, equal with a NUL", true, false, nul, nul, false, true},
        {"required, only a NUL", true, false, QString(QChar(0)), QString(QChar(0)), false, true},
        {"required, case differs", true, false, QStringLiteral("Abc"), QStringLiteral("abc"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PackForm f = form(c.requirePassword, c.protect, c.secret, c.confirm);
        EXPECT_EQ(f.valid(), c.valid);
        // The mismatch text lives among the password fields, which show only
        // when a password is asked for.
        EXPECT_EQ(f.asksPassword() && f.showsMismatch(), c.mismatch);
    }
}

TEST(PackForm, TheOptionsQueuedFollowTheSheetExactly) {
    const QString folder = QStringLiteral("/srv/보낼 곳");
    struct Case {
        const char* what;
        bool requirePassword, protect, separate;
        QString name;
        std::optional<QString> folder;
        // An absent name and an empty one differ: nullopt goes with separate archives, where one
        // name can't serve them all, while an empty string means a single archive for which no
        // name was typed.
        std::optional<QString> wantName, wantPassword;
    } cases[] = {
        {"plain, no name typed", false, false, false, {}, {}, QString(), {}},
        {"plain, name as typed with its spaces", false, false, false, QStringLiteral("  자료 .ZIP "), {},
         QStringLiteral("  자료 .ZIP "), {}},
        {"separate: no name even when one was typed", false, false, true, QStringLiteral("자료"), {}, {}, {}},
        {"password wanted", false, true, false, {}, folder, QString(), QStringLiteral("비밀 번호")},
        {"password required, separate", true, false, true, QStringLiteral("x"), folder, {}, QStringLiteral("비밀 번호")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both password fields are filled in every case, so the cases that expect no password show
        // that options() drops a typed one when none is asked for.
        PackForm f = form(c.requirePassword, c.protect, QStringLiteral("비밀 번호"), QStringLiteral("비밀 번호"));
        f.urls << QUrl::fromLocalFile(QStringLiteral("/tmp/b"));
        f.separate = c.separate;
        f.name = c.name;
        f.folder = c.folder;
        const Works::Options o = f.options();
        EXPECT_EQ(o.folder, c.folder);
        EXPECT_EQ(o.name, c.wantName);
        EXPECT_EQ(o.separate, c.separate);
        EXPECT_FALSE(o.selection.has_value());
        EXPECT_FALSE(o.background);
        EXPECT_EQ(o.password, c.wantPassword);
        EXPECT_EQ(o.placement, Unpacker::Placement::automatic);
    }
}

TEST(PackForm, TheTextsFollowTheItemsAndTheChoices) {
    PackForm f;
    // The folder's URL ends in a slash, and its name must still come out as 사진 rather than as an
    // empty last part.
    f.urls = {QUrl::fromLocalFile(QStringLiteral("/home/u/보고서.docx")), QUrl::fromLocalFile(QStringLiteral("/home/u/사진/"))};
    EXPECT_EQ(f.names(), QStringLiteral("보고서.docx, 사진"));
    EXPECT_TRUE(f.offersSeparate());
    EXPECT_EQ(f.packTitle(), QStringLiteral("압축"));
    f.separate = true;
    EXPECT_EQ(f.packTitle(), QStringLiteral("각각 압축"));
    EXPECT_FALSE(f.asksName());
    // separate stays set here, so the next check shows that the offer depends on the number of
    // items and not on the switch.
    f.urls.removeLast();
    EXPECT_FALSE(f.offersSeparate());

    EXPECT_EQ(f.title(), QStringLiteral("압축 옵션"));
    EXPECT_EQ(f.symbol(), QStringLiteral("shippingbox"));
    f.requirePassword = true;
    EXPECT_EQ(f.title(), QStringLiteral("암호 압축"));
    EXPECT_EQ(f.symbol(), QStringLiteral("lock.fill"));

    // The preview is the name the packing job will give the archive.
    struct Case {
        // The typed name is trimmed at both ends but keeps its inner space, a .zip ending in any
        // case is replaced by a lower-case one, and decomposed letters are composed. When nothing
        // is left, as with three spaces or a bare ".zip", there is no preview.
        QString typed;
        std::optional<QString> shown;
    } names[] = {
        {{}, {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral(".zip"), {}},
        {QStringLiteral("  분기 자료 "), QStringLiteral("분기 자료.zip")},
        {QStringLiteral("자료.ZIP"), QStringLiteral("자료.zip")},
        {kDecomposed, kComposed + QStringLiteral(".zip")},
    };
    for (const auto& [typed, shown] : names) {
        // The same form serves each pass with only the name changed. It still has separate and
        // requirePassword set from above, and neither affects archiveName().
        f.name = typed;
        EXPECT_EQ(f.archiveName(), shown) << typed.toStdString();
    }
}
