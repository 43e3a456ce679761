// The user defaults over the real QSettings file in the test's private
// settings folder: values stored as text, as a hand-edited file holds them,
// read back typed or absent, and what is written reaches the file at once.
#include "platform/Defaults.hpp"
#include "support/app_support.hpp"

#include <QSettings>
#include <gtest/gtest.h>

namespace {

// Stores one value as text, the way a hand-edited settings file reads back
// ("key=value" lines come back as strings).
void storeText(const QByteArray& line) {
    apptest::clearDefaults();
    const QList<QByteArray> kv = line.split('=');
    QSettings settings(QStringLiteral("qmor"), QStringLiteral("Poclet"));
    settings.setValue(QString::fromUtf8(kv[0]), QString::fromUtf8(kv[1]));
    settings.sync();
}

}  // namespace

TEST(Defaults, BooleansReadBackTypedAndAnythingElseIsAbsent) {
    struct Case { QByteArray stored; std::optional<bool> read; };
    const Case cases[] = {
        {"reveal=true", true},   {"reveal=false", false}, {"reveal=1", std::nullopt},
        {"reveal=yes", std::nullopt}, {"reveal=TRUE", std::nullopt}, {"other=true", std::nullopt},
    };
    for (const auto& c : cases) {
        storeText(c.stored);
        EXPECT_EQ(Defaults::boolean(QStringLiteral("reveal")), c.read) << c.stored.constData();
    }
    apptest::clearDefaults();
}

TEST(Defaults, WrittenValuesReachTheFileAtOnce) {
    apptest::clearDefaults();
    Defaults::setBoolean(QStringLiteral("didFirstLaunch"), true);
    Defaults::setText(QStringLiteral("finderKey"), QStringLiteral("사용 안 함"));
    QSettings file(apptest::settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("didFirstLaunch")).toString(), QStringLiteral("true"));
    EXPECT_EQ(file.value(QStringLiteral("finderKey")).toString(), QStringLiteral("사용 안 함"));
    EXPECT_EQ(Defaults::boolean(QStringLiteral("didFirstLaunch")), true);
    EXPECT_EQ(Defaults::text(QStringLiteral("finderKey")), QStringLiteral("사용 안 함"));
    apptest::clearDefaults();
    EXPECT_EQ(Defaults::text(QStringLiteral("finderKey")), std::nullopt);
}
