// The raw values are written the way Qt's native key-sequence text writes a
// combination here (Ctrl for Control, Super for the logo key).
#include "model/FinderKey.hpp"

#include "platform/Defaults.hpp"

namespace FinderKeys {

namespace {
const QString defaultsKey = QStringLiteral("finderKey");
}  // namespace

QString rawValue(FinderKey key) {
    switch (key) {
    case FinderKey::z: return QStringLiteral("Ctrl+Super+Z");
    case FinderKey::j: return QStringLiteral("Ctrl+Super+J");
    case FinderKey::p: return QStringLiteral("Ctrl+Super+P");
    case FinderKey::off: return QStringLiteral("사용 안 함");
    }
    return {};
}

std::optional<FinderKey> fromRawValue(const QString& text) {
    for (FinderKey key : all)
        if (rawValue(key) == text) return key;
    return std::nullopt;
}

std::optional<char> letter(FinderKey key) {
    switch (key) {
    case FinderKey::z: return 'z';
    case FinderKey::j: return 'j';
    case FinderKey::p: return 'p';
    case FinderKey::off: return std::nullopt;
    }
    return std::nullopt;
}

FinderKey stored() {
    const std::optional<QString> text = Defaults::text(defaultsKey);
    if (!text) return FinderKey::z;
    return fromRawValue(*text).value_or(FinderKey::z);
}

void store(FinderKey key) { Defaults::setText(defaultsKey, rawValue(key)); }

}  // namespace FinderKeys
