// The key combinations the file-manager shortcut offers. A key's raw value is
// both the text the picker shows and the text stored under "finderKey", so a
// stored value is only ever one of these four texts or something to ignore.
#pragma once

#include <QString>

#include <array>
#include <optional>

enum class FinderKey { z, j, p, off };

namespace FinderKeys {

// The picker's order.
inline constexpr std::array<FinderKey, 4> all = {FinderKey::z, FinderKey::j, FinderKey::p, FinderKey::off};

QString rawValue(FinderKey key);

// Exactly one of the four raw values, or nothing.
std::optional<FinderKey> fromRawValue(const QString& text);

// The letter pressed with Control+Super; nothing for `off`.
std::optional<char> letter(FinderKey key);

// The stored choice: absent, or anything but a raw value, is `z`. Reading
// never writes, so a strange stored value stays until the user picks.
FinderKey stored();
void store(FinderKey key);

}  // namespace FinderKeys
