// The link against a stand-in hub running as a process of its own on the
// real socket path of a temporary runtime folder, with the ready signal on a
// private session bus: connecting and reconnecting, what each kind of message
// does to the status item and the callbacks, and which lines end the
// connection.
#include "model/QuelLink.hpp"
#include "support/app_support.hpp"
#include "platform/QuelReady.hpp"
#include "quel_support.hpp"
#include "test_hub.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

using namespace queltest;
using Json = nlohmann::json;

QuelSocket::Hub hubAt(const HubCopy& installed) {
    return {QuelSocket::path(), installed.path(), QuelSocket::Route::automatic};
}

void postReady() {
    testsupport::run({"dbus-send", "--session", "--type=signal", QuelReadySignal::path,
                      std::string(QuelReadySignal::interface) + "." + QuelReadySignal::member});
}

QList<QUrl> urls(const std::vector<std::string>& paths) {
    QList<QUrl> out;
    for (const auto& p : paths) out.append(QUrl::fromLocalFile(QString::fromStdString(p)));
    return out;
}

TEST(QuelLinkStart, WithoutAHubStaysQuietUntilTheHubIsReady) {
    REQUIRE_ROOT();
    REQUIRE_DESKTOP_TOOLS("dbus-daemon", "dbus-send");
    const HubCopy installed;
    Rig rig;
    ASSERT_TRUE(rig.bus.ok());
    rig.start(hubAt(installed));
    ASSERT_TRUE(apptest::waitFor([&] { return !rig.link->isConnecting(); }));
    EXPECT_FALSE(rig.link->isConnected());

    TestHub hub({.socket = QuelSocket::path(), .program = installed.path()});
    ASSERT_TRUE(hub.ok());
    // Nothing retries by itself: only the hub's signal brings the link over.
    // (It is posted again until it lands, since the bus may still be taking
    // the link's match when the first one goes out.)
    bool connected = false;
    for (int i = 0; i < 20 && !connected; ++i) {
        postReady();
        connected = hub.waitUntil([&] { return rig.link->isConnected() && hub.accepts() > 0; }, 1000);
    }
    EXPECT_TRUE(connected);
    ASSERT_TRUE(hub.sync());
    EXPECT_EQ(hub.accepts(), 1);
    EXPECT_TRUE(rig.item.log.empty());
    EXPECT_EQ(rig.opens, 0);
}

TEST(QuelLinkStart, AnAttemptAskedForDuringOneIsMadeOnceMore) {
    REQUIRE_ROOT();
    // A hub the link refuses, so every attempt shows up as one connection.
    const HubCopy installed;
    TestHub hub({.socket = QuelSocket::path(), .program = hubProgram()});
    ASSERT_TRUE(hub.ok());
    Rig rig;
    rig.start(hubAt(installed));
    ASSERT_TRUE(rig.link->isConnecting());
    rig.link->connect();
    rig.link->connect();
    EXPECT_TRUE(apptest::waitFor([&] { return !rig.link->isConnecting(); }));
    ASSERT_TRUE(hub.sync());
    EXPECT_TRUE(hub.waitUntil([&] { return hub.closed(1) && hub.closed(2); }));
    EXPECT_EQ(hub.accepts(), 2);
    EXPECT_FALSE(rig.link->isConnected());
}

// The link as the application makes it, with the build's own setting.
TEST(QuelLinkStart, TakesTheHubTheBuildNamesAndNoOther) {
    REQUIRE_ROOT();
    const NamedHub named;
    {
        // The same program installed elsewhere is refused; a build that names
        // no hub does not even connect to it.
        const HubCopy elsewhere;
        TestHub hub({.socket = QuelSocket::path(), .program = elsewhere.path()});
        ASSERT_TRUE(hub.ok());
        Rig rig;
        rig.start(QuelSocket::configured());
        ASSERT_TRUE(apptest::waitFor([&] { return !rig.link->isConnecting(); }));
        EXPECT_FALSE(rig.link->isConnected());
        if (named.path().empty()) {
            probe(QuelSocket::path());
            ASSERT_TRUE(hub.waitUntil([&] { return !hub.lines(1).empty(); }));
            EXPECT_EQ(hub.lines(1), std::vector<std::string>{"probe"});
            return;
        }
        EXPECT_TRUE(hub.waitUntil([&] { return hub.closed(1); }));
    }
    if (!named.problem().empty()) GTEST_SKIP() << named.problem();
    TestHub hub({.socket = QuelSocket::path(), .program = named.path()});
    ASSERT_TRUE(hub.ok());
    Rig rig;
    rig.start(QuelSocket::configured());
    ASSERT_TRUE(hub.waitUntil([&] { return rig.link->isConnected(); }));
    hub.sendLine(message("configure", "", /*hide=*/true));
    ASSERT_TRUE(hub.waitUntil([&] { return !hub.lines(1).empty(); }));
    EXPECT_EQ(Json::parse(hub.lines(1)[0])["hidden"], true);
    EXPECT_EQ(rig.item.log, std::vector<std::string>{"hide"});
}

// A link connected to a stand-in hub that it accepts.
class QuelLinkConnected : public WithServedHub {
protected:
    void SetUp() override {
        WithServedHub::SetUp();
        if (stopped()) return;
        start();
        ASSERT_TRUE(connected(1));
    }
    virtual void start() { rig_.start(served_->accepted()); }

    // The link holds its `n`th connection.
    bool connected(int n) {
        return hub_->waitUntil([&] { return hub_->accepts() >= n && rig_.link->isConnected(); });
    }
    // The hub's connection `n` was closed, and the link is on the next one.
    bool ended(int n) { return hub_->waitUntil([&] { return hub_->closed(n); }) && connected(n + 1); }
    // The next line the hub receives on connection `n`, as JSON.
    Json reply(int n, std::size_t index) {
        hub_->waitUntil([&] { return hub_->lines(n).size() > index; });
        const auto lines = hub_->lines(n);
        return lines.size() > index ? Json::parse(lines[index]) : Json();
    }

    Rig rig_;
};

TEST_F(QuelLinkConnected, NothingIsSentOnConnectingAndTriggersMakeNoSecondConnection) {
    rig_.link->connect();
    rig_.link->connect();
    EXPECT_FALSE(rig_.link->isConnecting());
    ASSERT_TRUE(hub_->sync());
    EXPECT_EQ(hub_->accepts(), 1);
    EXPECT_TRUE(hub_->lines(1).empty());
    // The retry asked for is dropped with the connection: its end brings
    // exactly one new attempt.
    hub_->closeClient();
    ASSERT_TRUE(connected(2));
    EXPECT_FALSE(rig_.link->isConnecting());
    ASSERT_TRUE(hub_->sync());
    EXPECT_EQ(hub_->accepts(), 2);
}

TEST_F(QuelLinkConnected, ConfigureHidesAndShowsTheItemAndAnswersWithTheStatus) {
    struct Step {
        const char* name;
        bool userHid;    // the item was hidden by the user before the step
        bool hide;
        bool visible;    // afterwards
        bool hidden;     // in the reply
    };
    const std::vector<Step> steps = {
        {"hide", false, true, false, true},
        {"hide again", false, true, false, true},
        {"show", false, false, true, false},
        {"show again", false, false, true, false},
        // An item the hub did not hide is not the hub's to show.
        {"hide what the user hid", true, true, false, true},
        {"show what the user hid", false, false, false, true},
    };
    std::size_t replies = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.userHid) rig_.item.visible = false;
        hub_->sendLine(message("configure", "", s.hide));
        const Json r = reply(1, replies++);
        EXPECT_EQ(rig_.item.visible, s.visible);
        EXPECT_EQ(r.value("kind", ""), "status");
        EXPECT_EQ(r.value("hidden", !s.hidden), s.hidden);
        EXPECT_EQ(r.value("hide", true), false);
        EXPECT_FALSE(r.contains("anchor"));
    }
}

TEST_F(QuelLinkConnected, TheEndOfAConnectionShowsTheItemAndReconnectsAtOnce) {
    hub_->sendLine(message("configure", "", true));
    reply(1, 0);
    ASSERT_FALSE(rig_.item.visible);
    hub_->closeClient();
    ASSERT_TRUE(connected(2));
    EXPECT_TRUE(rig_.item.visible);
    EXPECT_EQ(rig_.item.log, (std::vector<std::string>{"hide", "show"}));
    // The hub hides it again on the new connection; the application's own
    // status item is back once more when that one ends by the link's side.
    hub_->sendLine(message("configure", "", true));
    reply(2, 0);
    EXPECT_FALSE(rig_.item.visible);
    hub_->sendLine("not json");
    ASSERT_TRUE(ended(2));
    EXPECT_TRUE(rig_.item.visible);
}

TEST_F(QuelLinkConnected, MessagesArriveWholeAndInOrderHoweverTheyAreSplit) {
    // Two in one write, one over many writes, then two more in one write.
    hub_->send(dropOf({"/one"}) + "\n" + dropOf({"/two"}) + "\n");
    hub_->sendInPieces(dropOf({"/three", "/3"}) + "\n", 7);
    hub_->send(dropOf({"/four"}) + "\n" + dropOf({"/five"}));
    hub_->sendInPieces("\n", 1);
    ASSERT_TRUE(hub_->waitUntil([&] { return rig_.drops.size() == 5; }));
    EXPECT_EQ(rig_.drops, (std::vector<QList<QUrl>>{urls({"/one"}), urls({"/two"}), urls({"/three", "/3"}), urls({"/four"}),
                                                     urls({"/five"})}));
    EXPECT_TRUE(rig_.link->isConnected());
    EXPECT_EQ(hub_->accepts(), 1);
}

TEST_F(QuelLinkConnected, ALineThatIsNoMessageEndsTheConnection) {
    Json noPaths = Json::parse(dropOf({"/x"}));
    noPaths.erase("paths");
    const std::vector<std::pair<const char*, std::string>> lines = {
        {"an empty line", ""},
        {"not JSON", "{\"kind\":\"open\""},
        {"no paths", noPaths.dump()},
        {"a kind outside the five", message("quit")},
        {"a number for a flag", message("open").replace(message("open").find("false"), 5, "0")},
    };
    int connection = 1;
    for (const auto& [name, line] : lines) {
        SCOPED_TRACE(name);
        // What came before it on the same connection still counts.
        const std::string path = "/before " + std::to_string(connection);
        hub_->send(dropOf({path}) + "\n" + line + "\n" + dropOf({"/never"}) + "\n");
        ASSERT_TRUE(ended(connection));
        EXPECT_EQ(rig_.drops.back(), urls({path}));
        ++connection;
    }
    EXPECT_EQ(rig_.drops.size(), lines.size());
}

TEST_F(QuelLinkConnected, ALineOfFourMebibytesIsTheLongestTaken) {
    hub_->sendPadded(4194304, dropOf({"/exactly"}));
    ASSERT_TRUE(hub_->waitUntil([&] { return rig_.drops.size() == 1; }));
    EXPECT_EQ(rig_.drops[0], urls({"/exactly"}));
    EXPECT_TRUE(rig_.link->isConnected());
    hub_->sendPadded(4194305, dropOf({"/over"}));
    ASSERT_TRUE(ended(1));
    EXPECT_EQ(rig_.drops.size(), 1u);
}

TEST_F(QuelLinkConnected, MenuOpensAtTheLastAnchorElseTheWindowOpens) {
    struct Step {
        const char* name;
        std::string line;
        bool noMenu;       // the item has no menu from this step on
        int opens;         // windows the step opened
        std::string menu;  // the menu it popped up, if any
    };
    const std::vector<Step> steps = {
        {"no anchor yet", message("menu"), false, 1, ""},
        {"an anchor comes with any kind", message("status", R"(,"anchor":[120.4,80.6])"), false, 0, ""},
        {"menu at the anchor kept", message("menu"), false, 0, "menu 120,81"},
        {"a new anchor with the menu", message("menu", R"(,"anchor":[-5,7])"), false, 0, "menu -5,7"},
        {"null leaves the anchor", message("menu", R"(,"anchor":null)"), false, 0, "menu -5,7"},
        {"far off any screen", message("menu", R"(,"anchor":[1e300,-1e300])"), false, 0, "menu 1000000000,-1000000000"},
        {"an item without a menu", message("menu"), true, 1, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        rig_.item.hasMenu = !s.noMenu;
        const std::size_t logged = rig_.item.log.size();
        const int opened = rig_.opens;
        // "open" after the step shows when the step has been handled.
        hub_->send(s.line + "\n" + message("open") + "\n");
        ASSERT_TRUE(hub_->waitUntil([&] { return rig_.opens >= opened + s.opens + 1; }));
        EXPECT_EQ(rig_.opens, opened + s.opens + 1);
        const std::vector<std::string> menus(rig_.item.log.begin() + std::ptrdiff_t(logged), rig_.item.log.end());
        EXPECT_EQ(menus, s.menu.empty() ? std::vector<std::string>{} : std::vector<std::string>{s.menu});
    }
    // The anchor belongs to its connection.
    rig_.item.hasMenu = true;
    hub_->closeClient();
    ASSERT_TRUE(connected(2));
    const int opened = rig_.opens;
    const std::size_t logged = rig_.item.log.size();
    hub_->sendLine(message("menu"));
    ASSERT_TRUE(hub_->waitUntil([&] { return rig_.opens == opened + 1; }));
    EXPECT_EQ(rig_.item.log.size(), logged);
}

TEST_F(QuelLinkConnected, DropsHandOverAbsolutePathsOnly) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"/tmp/a.zip", "/tmp/한글 폴더", "/b"}, true},
        {{"/tmp/a.zip", "relative.zip"}, false},
        {{"", "/tmp/a.zip"}, false},
        {{}, false},
        {{"//twice/slashed"}, true},
    };
    for (const auto& [paths, handed] : cases) {
        SCOPED_TRACE(testing::PrintToString(paths));
        const std::size_t before = rig_.drops.size();
        const int opened = rig_.opens;
        hub_->send(dropOf(paths) + "\n" + message("open") + "\n");
        ASSERT_TRUE(hub_->waitUntil([&] { return rig_.opens == opened + 1; }));
        ASSERT_EQ(rig_.drops.size(), before + (handed ? 1 : 0));
        if (handed) {
            EXPECT_EQ(rig_.drops.back(), urls(paths));
            for (const QUrl& url : rig_.drops.back()) EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
            EXPECT_EQ(rig_.drops.back().front().toLocalFile().toStdString(), paths.front());
        }
    }
}

class QuelLinkWithoutDrop : public QuelLinkConnected {
    void start() override { rig_.start(served_->accepted(), false); }
};

TEST_F(QuelLinkWithoutDrop, IgnoresDrops) {
    hub_->send(dropOf({"/a"}) + "\n" + message("open") + "\n");
    ASSERT_TRUE(hub_->waitUntil([&] { return rig_.opens == 1; }));
    EXPECT_TRUE(rig_.drops.empty());
    EXPECT_TRUE(rig_.link->isConnected());
}

TEST_F(QuelLinkConnected, StatusCarriesTheBadgeWhileAJobRuns) {
    struct Step {
        bool running;
        bool visible;
        const char* badge;
    };
    const std::vector<Step> steps = {{true, true, "작업 중"}, {true, false, "작업 중"}, {false, true, ""}};
    std::size_t index = 0;
    for (const Step& s : steps) {
        rig_.status = QuelLink::Status::forWork(s.running);
        rig_.item.visible = s.visible;
        rig_.link->sendStatus();
        const Json r = reply(1, index++);
        EXPECT_EQ(r, Json::parse(R"({"kind":"status","hide":false,"badge":")" + std::string(s.badge) +
                                 R"(","warning":false,"hidden":)" + (s.visible ? "false" : "true") + R"(,"paths":[]})"));
    }
    // The link takes its connection with it when it goes.
    rig_.link.reset();
    EXPECT_TRUE(hub_->waitUntil([&] { return hub_->closed(1); }));
}

}  // namespace
