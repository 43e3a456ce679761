// The key model without a display: the four raw values, what a stored text
// reads as, and that only a pick writes the choice.
#include "model/FinderShortcut.hpp"
#include "support/app_support.hpp"

#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Opens the ini file by path instead of asking FinderShortcut, so the tests see what was really
// written. An absent key gives nullopt, while a stored empty text gives "", and the cases below
// tell the two apart.
std::optional<QString> storedText() {
    QSettings file(apptest::settingsFile(), QSettings::IniFormat);
    const QVariant value = file.value(QStringLiteral("finderKey"));
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

void storeText(const QString& text) {
    apptest::clearDefaults();
    QSettings settings(QStringLiteral("qmor"), QStringLiteral("Poclet"));
    settings.setValue(QStringLiteral("finderKey"), text);
    // Writes the text out now; otherwise QSettings may leave it until the event loop runs.
    settings.sync();
}

}  // namespace

TEST(FinderKey, RawValuesInThePickersOrder) {
    QStringList texts;
    for (FinderKey key : FinderKeys::all) texts << FinderKeys::rawValue(key);
    // These texts are also the stored form: change one and a choice saved under the old text no
    // longer matches, so it reads as z.
    EXPECT_EQ(texts, (QStringList{"Ctrl+Super+Z", "Ctrl+Super+J", "Ctrl+Super+P", "사용 안 함"}));
    EXPECT_EQ(FinderKeys::letter(FinderKey::z), 'z');
    EXPECT_EQ(FinderKeys::letter(FinderKey::j), 'j');
    EXPECT_EQ(FinderKeys::letter(FinderKey::p), 'p');
    EXPECT_EQ(FinderKeys::letter(FinderKey::off), std::nullopt);
}

TEST(FinderKey, OnlyTheExactRawValuesMakeAKey) {
    struct Case { QString text; std::optional<FinderKey> key; };
    const Case cases[] = {
        {"Ctrl+Super+Z", FinderKey::z}, {"Ctrl+Super+J", FinderKey::j},
        {"Ctrl+Super+P", FinderKey::p}, {"사용 안 함", FinderKey::off},
        {"ctrl+super+z", std::nullopt}, {"Ctrl+Super+Z ", std::nullopt}, {"Ctrl+Meta+Z", std::nullopt},
        {"⌃⌘Z", std::nullopt}, {"사용안함", std::nullopt}, {"", std::nullopt}, {"z", std::nullopt},
    };
    // The match is exact in case, spacing and modifier names. Unknown text gives nullopt here;
    // falling back to z happens only when FinderShortcut reads the stored choice.
    for (const auto& c : cases) EXPECT_EQ(FinderKeys::fromRawValue(c.text), c.key) << c.text.toStdString();
}

TEST(FinderKey, AStoredTextReadsAsItsKeyAndAnythingElseAsZWithoutBeingRewritten) {
    struct Case { std::optional<QString> stored; FinderKey key; };
    const Case cases[] = {
        {std::nullopt, FinderKey::z}, {"Ctrl+Super+J", FinderKey::j}, {"Ctrl+Super+P", FinderKey::p},
        {"사용 안 함", FinderKey::off}, {"Ctrl+Super+Q", FinderKey::z}, {"⌃⌘J", FinderKey::z}, {"", FinderKey::z},
    };
    for (const auto& c : cases) {
        // nullopt stands for no entry at all, "" for an entry with empty text. Both read as z, but
        // each must be found unchanged afterwards.
        if (c.stored) storeText(*c.stored);
        else apptest::clearDefaults();
        FinderShortcut shortcut;
        EXPECT_EQ(shortcut.key(), c.key) << c.stored.value_or("(absent)").toStdString();
        EXPECT_FALSE(shortcut.conflict());
        // Reading the choice never writes it: a first run leaves the defaults empty.
        EXPECT_EQ(storedText(), c.stored);
    }
    apptest::clearDefaults();
}

TEST(FinderKey, EveryPickStoresItsTextEvenTheSameKey) {
    storeText("something else");
    FinderShortcut shortcut;
    QSignalSpy changes(&shortcut, &FinderShortcut::keyChanged);
    // The unknown text already reads as z, so this pick changes no key and emits nothing, yet it
    // must still replace the stored text.
    shortcut.setKey(FinderKey::z);
    EXPECT_EQ(storedText(), "Ctrl+Super+Z");
    EXPECT_EQ(changes.count(), 0);
    shortcut.setKey(FinderKey::off);
    EXPECT_EQ(storedText(), "사용 안 함");
    // Asserted, because the next line indexes the first recorded signal.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<FinderKey>(), FinderKey::off);
    EXPECT_EQ(shortcut.property("key").value<FinderKey>(), FinderKey::off);
    // A second shortcut (the next launch) reads the pick back.
    EXPECT_EQ(FinderShortcut().key(), FinderKey::off);
    apptest::clearDefaults();
}

TEST(FinderKey, NothingRegisteredTakesNoPress) {
    apptest::clearDefaults();
    FinderShortcut shortcut;
    bool reached = false;
    shortcut.setOutlet({.quick = [&](const QList<QUrl>&, bool) { reached = true; },
                        .setMessage = [&](const QString&) { reached = true; },
                        .showWindow = [&] { reached = true; }});
    // install() was never called. The empty id checks that "nothing registered" is not itself
    // taken for a match; 0x44 is Control (0x04) with Mod4 (0x40).
    for (const HotKey::Id id : {HotKey::Id{}, HotKey::Id{52, 0x44}}) EXPECT_FALSE(shortcut.hotKeyPressed(id));
    // Runs anything a press might have queued, so a late outlet call would still show up in
    // reached.
    QCoreApplication::processEvents();
    EXPECT_FALSE(reached);
    EXPECT_FALSE(shortcut.reading());
}
