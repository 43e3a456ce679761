// The login item: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/
// com.qmor.Poclet.desktop (~/.config when the variable is unset or not
// absolute). Desktops start every entry there that is not Hidden=true, so
// that is what "enabled" means here too.
#pragma once

#include <QString>
#include <optional>

namespace LoginItem {

// The entry's path as the environment names it now.
QString path();

// True when the entry exists and is not Hidden=true.
bool enabled();

// Writes the entry (on) or removes it (off). Answers the reason when the
// change was refused; none on success.
std::optional<QString> setEnabled(bool on, const QString& displayName);

}  // namespace LoginItem
