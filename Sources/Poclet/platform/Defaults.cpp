// Each call opens the settings afresh and syncs after a write, so a second
// process (or a test reading the file) sees the value at once.
#include "platform/Defaults.hpp"

#include <QSettings>
#include <QVariant>

namespace Defaults {

namespace {
QSettings open() { return QSettings(QStringLiteral("qmor"), QStringLiteral("Poclet")); }
}  // namespace

std::optional<bool> boolean(const QString& key) {
    const QVariant value = open().value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString();
        if (s == QLatin1String("true")) return true;
        if (s == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

void setBoolean(const QString& key, bool value) {
    QSettings settings = open();
    settings.setValue(key, value);
    settings.sync();
}

std::optional<QString> text(const QString& key) {
    const QVariant value = open().value(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

void setText(const QString& key, const QString& value) {
    QSettings settings = open();
    settings.setValue(key, value);
    settings.sync();
}

}  // namespace Defaults
