// One message of the hub link, in either direction, and its JSON form: one
// compact object per line. Reading is strict (nlohmann's parser, exact JSON
// types for the required keys) because the other end is another program; keys
// this side does not know are ignored, so the hub may add some.
#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

struct QuelMessage {
    enum class Kind { configure, status, open, menu, drop };

    Kind kind = Kind::status;
    bool hide = false;
    std::optional<QPointF> anchor;  // where the status menu opens, in global coordinates
    QString badge;
    bool warning = false;
    bool hidden = false;
    QStringList paths;

    // The kind's text ("configure", "status", "open", "menu", "drop"), and back.
    static const char* text(Kind kind);
    static std::optional<Kind> kindOf(std::string_view text);

    // One line without its newline. Nothing for anything but a JSON object
    // with "kind", "hide", "badge", "warning", "hidden" and "paths" of their
    // exact types and a known kind; "anchor" may be missing or null, else an
    // array whose first two elements are the numbers x and y.
    static std::optional<QuelMessage> decode(std::string_view line);

    // Compact JSON with the seven keys (the anchor only when present), without
    // the newline; nothing when it cannot be encoded.
    std::optional<std::string> encode() const;

    bool operator==(const QuelMessage&) const = default;
};
