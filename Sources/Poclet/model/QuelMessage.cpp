// Decoding goes through one parse without exceptions and then checks each key
// by its JSON type; a number out of a double's range already fails the parse,
// so an anchor is always finite.
#include "model/QuelMessage.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace {

using Json = nlohmann::json;

// Both text() and kindOf() search this table, so a kind is spelled the same in each direction. A
// new Kind needs its entry here and a larger array size; without one, text() gives "" and kindOf()
// never returns that kind.
constexpr std::array<std::pair<QuelMessage::Kind, const char*>, 5> kinds = {{
    {QuelMessage::Kind::configure, "configure"},
    {QuelMessage::Kind::status, "status"},
    {QuelMessage::Kind::open, "open"},
    {QuelMessage::Kind::menu, "menu"},
    {QuelMessage::Kind::drop, "drop"},
}};

// The member `key` when it is there with the JSON type `is` asks for.
template <class Is>
const Json* member(const Json& object, const char* key, Is is) {
    // A missing key and a wrong type give the same null result. The pointer leads into `object`,
    // so it is good only while that object lives unchanged.
    const auto it = object.find(key);
    if (it == object.end() || !is(*it)) return nullptr;
    return &*it;
}

// The value must already be known to be a string, since get_ref throws on another type. Passing
// the length keeps text after an embedded NUL.
QString qtext(const Json& string) {
    const auto& s = string.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

const char* QuelMessage::text(Kind kind) {
    for (const auto& [k, t] : kinds)
        if (k == kind) return t;
    return "";
}

std::optional<QuelMessage::Kind> QuelMessage::kindOf(std::string_view text) {
    for (const auto& [k, t] : kinds)
        if (text == t) return k;
    return std::nullopt;
}

std::optional<QuelMessage> QuelMessage::decode(std::string_view line) {
    // With exceptions off, a failed parse yields a discarded value, which is no object, so the
    // next check covers bad syntax as well as arrays and bare values.
    const Json json = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto isString = [](const Json& j) { return j.is_string(); };
    const auto isBool = [](const Json& j) { return j.is_boolean(); };
    const Json* kind = member(json, "kind", isString);
    const Json* hide = member(json, "hide", isBool);
    const Json* badge = member(json, "badge", isString);
    const Json* warning = member(json, "warning", isBool);
    const Json* hidden = member(json, "hidden", isBool);
    const Json* paths = member(json, "paths", [](const Json& j) { return j.is_array(); });
    if (!kind || !hide || !badge || !warning || !hidden || !paths) return std::nullopt;

    QuelMessage message;
    const auto k = kindOf(kind->get_ref<const std::string&>());
    if (!k) return std::nullopt;
    message.kind = *k;
    message.hide = hide->get<bool>();
    message.badge = qtext(*badge);
    message.warning = warning->get<bool>();
    message.hidden = hidden->get<bool>();
    message.paths.reserve(qsizetype(paths->size()));
    for (const Json& path : *paths) {
        // One element of another type refuses the whole message, not just that path.
        if (!path.is_string()) return std::nullopt;
        message.paths.append(qtext(path));
    }
    // [10, 20, 5] gives the point (10, 20), while [10] or ["10", 20] refuses the message.
    if (const auto anchor = json.find("anchor"); anchor != json.end() && !anchor->is_null()) {
        if (!anchor->is_array() || anchor->size() < 2) return std::nullopt;
        const Json& x = (*anchor)[0];
        const Json& y = (*anchor)[1];
        if (!x.is_number() || !y.is_number()) return std::nullopt;
        message.anchor = QPointF(x.get<double>(), y.get<double>());
    }
    return message;
}

std::optional<std::string> QuelMessage::encode() const {
    // "paths" starts as an explicit array so that an empty list is written as [], which decode()
    // requires.
    Json json = {
        {"kind", text(kind)},
        {"hide", hide},
        {"badge", utf8(badge)},
        {"warning", warning},
        {"hidden", hidden},
        {"paths", Json::array()},
    };
    for (const QString& path : paths) json["paths"].push_back(utf8(path));
    if (anchor) json["anchor"] = {anchor->x(), anchor->y()};
    try {
        // dump() without an indent escapes newlines inside strings, so the result stays one line
        // for the newline framing.
        return json.dump();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}
