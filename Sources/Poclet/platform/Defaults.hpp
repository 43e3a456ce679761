// The user defaults: QSettings under organisation "qmor", application "Poclet".
// QSettings keeps text in its files, so booleans read back typed: only "true"
// and "false" (or a real boolean) count; anything else reads as absent.
#pragma once

#include <QString>
#include <optional>

namespace Defaults {

std::optional<bool> boolean(const QString& key);
void setBoolean(const QString& key, bool value);

std::optional<QString> text(const QString& key);
void setText(const QString& key, const QString& value);

}  // namespace Defaults
