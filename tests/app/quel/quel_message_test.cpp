// The hub link's message format and line framing, on bytes alone: what a hub
// may send is read exactly as the format says and nothing else is, what this
// side writes reads back the same, and lines are cut at newlines and at the
// 4 MiB bounds wherever the reads happen to split them.
#include "model/QuelConnection.hpp"
#include "model/QuelMessage.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace {

using Kind = QuelMessage::Kind;
using Json = nlohmann::json;

// A valid message with all six required keys and no anchor, which is optional. The refusal cases
// change one thing in it at a time, so each refusal can only come from that change.
const std::string base = R"({"kind":"drop","hide":false,"badge":"","warning":false,"hidden":false,"paths":["/a"]})";

// Whatever is not passed keeps the default of QuelMessage. The tests compare whole messages, so
// they also rely on those defaults: flags false, badge empty. A changed default would break
// comparisons such as the one for a plain "open".
QuelMessage make(Kind kind, std::optional<QPointF> anchor = std::nullopt, QStringList paths = {}) {
    QuelMessage m;
    m.kind = kind;
    m.anchor = anchor;
    m.paths = std::move(paths);
    return m;
}

TEST(QuelMessageDecode, ReadsEachKindWithItsFields) {
    struct Case {
        std::string line;
        QuelMessage want;
    };
    QuelMessage configure = make(Kind::configure);
    configure.hide = true;
    QuelMessage status = make(Kind::status);
    // The line holds this badge as UTF-8 while a QString holds UTF-16, so equality also proves the
    // conversion.
    status.badge = QStringLiteral("작업 중");
    status.warning = true;
    status.hidden = true;
    const std::vector<Case> cases = {
        {R"({"kind":"configure","hide":true,"badge":"","warning":false,"hidden":false,"paths":[]})", configure},
        {R"({"kind":"status","hide":false,"badge":"작업 중","warning":true,"hidden":true,"paths":[]})", status},
        {R"({"kind":"open","hide":false,"badge":"","warning":false,"hidden":false,"paths":[]})", make(Kind::open)},
        // The anchor: whole numbers, fractions, null, extra elements after x and y.
        {R"({"kind":"menu","hide":false,"badge":"","warning":false,"hidden":false,"paths":[],"anchor":[120,-4]})",
         make(Kind::menu, QPointF(120, -4))},
        {R"({"kind":"menu","hide":false,"badge":"","warning":false,"hidden":false,"paths":[],"anchor":[1.5,2.25,"z"]})",
         make(Kind::menu, QPointF(1.5, 2.25))},
        {R"({"kind":"menu","hide":false,"badge":"","warning":false,"hidden":false,"paths":[],"anchor":null})",
         make(Kind::menu)},
        {R"({"kind":"drop","hide":false,"badge":"","warning":false,"hidden":false,"paths":["/tmp/한글 파일.zip","rel"]})",
         make(Kind::drop, std::nullopt, {QStringLiteral("/tmp/한글 파일.zip"), QStringLiteral("rel")})},
        // Keys this side does not know, in any order, and white space around.
        {R"(  {"paths":[],"future":{"x":[1,2]},"hidden":false,"warning":false,"badge":"","hide":false,"kind":"open"} )",
         make(Kind::open)},
        {R"({"kind":"drop","hide":false,"badge":"","warning":false,"hidden":false,"paths":["/a\u0000b"]})",
         make(Kind::drop, std::nullopt, {QString::fromUtf8("/a\0b", 4)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto got = QuelMessage::decode(c.line);
        // Stops the test here on a refusal, because the next line dereferences the result.
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.want);
    }
}

TEST(QuelMessageDecode, RefusesWhatIsNotExactlyAMessage) {
    // Besides plain non-messages, base + "x" and base + base show that nothing may follow a
    // complete object. 1e400 fits the JSON grammar but is beyond the range of a double, and the
    // byte \xff never occurs in valid UTF-8.
    std::vector<std::string> lines = {
        "", " ", "null", "[]", "\"open\"", "{", "not json", base + "x", base + base,
        // Strict JSON only.
        R"({'kind':'open'})", "/* c */" + base, R"({"kind":"menu","hide":false,"badge":"","warning":false,"hidden":false,"paths":[],"anchor":[NaN,1]})",
        R"({"kind":"menu","hide":false,"badge":"","warning":false,"hidden":false,"paths":[],"anchor":[1e400,1]})",
        "{\"kind\":\"open\",\"hide\":false,\"badge\":\"\xff\",\"warning\":false,\"hidden\":false,\"paths\":[]}",
    };
    // Each required key missing, and each of them with a value of another
    // JSON type (or, for the kind, a text that is no kind).
    const std::vector<std::pair<std::string, std::vector<Json>>> wrong = {
        {"kind", {1, nullptr, "Open", "quit", ""}},
        {"hide", {1, "true", nullptr}},
        {"badge", {1, nullptr, Json::array()}},
        {"warning", {0, "false", nullptr}},
        {"hidden", {0, nullptr}},
        {"paths", {"/a", Json::array({1}), Json::array({"/a", nullptr}), nullptr, Json::object()}},
        {"anchor", {"1,2", Json::array({1}), Json::array(), Json::array({1, "2"}), Json::object({{"x", 1}, {"y", 2}}), true}},
    };
    for (const auto& [key, values] : wrong) {
        // Parsed afresh for each key, so the wrong values of one key never carry over to the next.
        Json json = Json::parse(base);
        // A missing anchor is valid, so only the other keys get a line without them. "hide", for
        // example, yields four lines: one without the key, then one each for 1, "true" and null.
        if (key != "anchor") {
            json.erase(key);
            lines.push_back(json.dump());
        }
        for (const Json& value : values) {
            // Assigning puts the erased key back on the first pass and replaces the previous wrong
            // value on later ones, leaving every other key valid.
            json[key] = value;
            lines.push_back(json.dump());
        }
    }
    for (const std::string& line : lines) EXPECT_FALSE(QuelMessage::decode(line)) << line;
}

TEST(QuelMessageEncode, WritesCompactJsonThatReadsBackTheSame) {
    QuelMessage status = make(Kind::status);
    status.badge = QStringLiteral("작업 중");
    status.hidden = true;
    // Quotes, a newline and a NUL in paths must all leave as escapes and come back unchanged.
    QuelMessage drop = make(Kind::drop, QPointF(0.5, -12), {QStringLiteral("/x/\"quoted\"\n"), QString::fromUtf8("/a\0b", 4)});
    drop.hide = true;
    drop.warning = true;
    for (const QuelMessage& m : {status, drop, make(Kind::open), make(Kind::configure), make(Kind::menu, QPointF(3, 4))}) {
        const auto line = m.encode();
        ASSERT_TRUE(line);
        SCOPED_TRACE(*line);
        // A raw newline would make QuelLines cut the message in two. The encoded text also carries
        // no terminator of its own, so the sender has to add it.
        EXPECT_EQ(line->find('\n'), std::string::npos);
        const Json json = Json::parse(*line);
        // Stricter than a check for white space: this Json type keeps object keys sorted and dumps
        // non-ASCII text unescaped, so encode must write its keys in alphabetical order and its
        // text as plain UTF-8 too.
        EXPECT_EQ(json.dump(), *line) << "not compact";
        std::set<std::string> keys;
        for (const auto& [key, value] : json.items()) keys.insert(key);
        std::set<std::string> want = {"kind", "hide", "badge", "warning", "hidden", "paths"};
        // An unset anchor is left out altogether, not written as null, although decoding takes
        // both.
        if (m.anchor) want.insert("anchor");
        EXPECT_EQ(keys, want);
        // An empty result never equals a message, so a failed decode fails here as well.
        EXPECT_EQ(QuelMessage::decode(*line), m);
    }
}

TEST(QuelMessageKind, TextsBothWays) {
    const std::vector<std::pair<Kind, std::string>> kinds = {
        {Kind::configure, "configure"}, {Kind::status, "status"}, {Kind::open, "open"}, {Kind::menu, "menu"}, {Kind::drop, "drop"}};
    for (const auto& [kind, text] : kinds) {
        EXPECT_EQ(QuelMessage::text(kind), text);
        EXPECT_EQ(QuelMessage::kindOf(text), kind);
    }
    // Matching is exact: neither another case nor a trailing space is forgiven.
    for (const char* other : {"", "Drop", "drop ", "quit"}) EXPECT_FALSE(QuelMessage::kindOf(other)) << other;
}

// Feeds `chunks` one after another; answers the lines handed on and whether
// the framing still stands.
struct Framed {
    // Includes a line that accept refused, since it is recorded before accept is asked.
    std::vector<std::string> lines;
    bool ok = true;
    // Bytes still held without a newline after the last chunk fed.
    std::size_t pending = 0;
};
// One QuelLines serves all chunks, so a partial line carries over from one to the next. Without an
// accept function every line is taken. Feeding ends at the first failure, and later chunks are
// never seen.
Framed frame(const std::vector<std::string>& chunks, const std::function<bool(std::string_view)>& accept = {}) {
    QuelLines framing;
    Framed out;
    for (const std::string& chunk : chunks) {
        out.ok = framing.feed(chunk, [&](std::string_view line) {
            out.lines.emplace_back(line);
            return accept ? accept(line) : true;
        });
        if (!out.ok) break;
    }
    out.pending = framing.pending();
    return out;
}

// One string per byte, the smallest reads possible.
std::vector<std::string> bytewise(const std::string& s) {
    std::vector<std::string> out;
    for (char c : s) out.emplace_back(1, c);
    return out;
}

TEST(QuelLines, CutsAtNewlinesWhereverTheReadsSplit) {
    // Each text is 7 bytes long. With the newline at the start of a read, the first read leaves 7
    // bytes waiting, the second completes a and leaves b, and the third completes b. With no
    // newline at all, 14 bytes stay pending.
    const std::string a = R"({"a":1})", b = R"({"b":2})";
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        std::size_t pending;
    };
    const std::vector<Case> cases = {
        {"two lines in one read", {a + "\n" + b + "\n"}, {a, b}, 0},
        {"one line over many reads", bytewise(a + "\n"), {a}, 0},
        {"a line and the start of the next", {a + "\n" + b.substr(0, 3), b.substr(3) + "\n"}, {a, b}, 0},
        {"newline at the start of a read", {a, "\n" + b, "\n"}, {a, b}, 0},
        {"an empty line is a line", {"\n" + a + "\n"}, {"", a}, 0},
        {"no newline yet", {a, b}, {}, a.size() + b.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Framed got = frame(c.chunks);
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.lines, c.lines);
        EXPECT_EQ(got.pending, c.pending);
    }
}

TEST(QuelLines, FourMebibytesIsTheBoundForALineAndForWhatWaits) {
    // Written out as a number so that a change to QuelLines::limit fails the test instead of
    // moving the bounds along with it.
    const std::size_t limit = 4194304;
    ASSERT_EQ(QuelLines::limit, limit);
    const std::string full(limit, 'x');
    const std::string over(limit + 1, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        bool ok;
        std::size_t lines;
    };
    // The newline does not count towards the limit: 4194304 bytes plus a newline pass. Waiting
    // bytes are bounded without one, so {full, "x"} fails at 4194305 bytes before any newline
    // arrives. A good line ahead of a long one is still handed on, which gives one line along with
    // the failure.
    const std::vector<Case> cases = {
        {"a line of exactly the limit", {full + "\n"}, true, 1},
        {"the same in reads of 16 KiB", [&] {
             std::vector<std::string> parts;
             const std::string all = full + "\n";
             // The 4194305 bytes make 256 full reads and a last one holding only the newline, so
             // the buffer is exactly at the limit when the line ends.
             for (std::size_t at = 0; at < all.size(); at += 16384) parts.push_back(all.substr(at, 16384));
             return parts;
         }(), true, 1},
        {"the limit waiting for its newline", {full, "\n"}, true, 1},
        {"one byte more, with its newline", {over + "\n"}, false, 0},
        {"one byte more waiting", {full, "x"}, false, 0},
        {"a long line after a good one", {"{}\n" + over + "\n"}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Framed got = frame(c.chunks);
        EXPECT_EQ(got.ok, c.ok);
        EXPECT_EQ(got.lines.size(), c.lines);
    }
}

TEST(QuelLines, StopsAtTheFirstLineRefused) {
    // All three lines come in a single chunk, so it is feed itself that must stop after "bad"; the
    // break in frame plays no part.
    const Framed got = frame({"good\nbad\nnever\n"}, [](std::string_view line) { return line != "bad"; });
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.lines, (std::vector<std::string>{"good", "bad"}));
}

}  // namespace
