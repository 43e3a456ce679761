// The extension inside the real Nautilus: a folder with two archives made by
// zip and 7zz, both selected with the mouse and the keyboard, the selection
// read back from the module on the bus, an entry chosen from the context menu,
// and what the application's side of the bus then gets (a recorder, or the
// installed application itself) or, with nothing to serve it, the alert
// Nautilus shows. And the application's own shortcut, pressed over a
// selection of two documents while it runs in the background.
#include "nautilus_desktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

using namespace testsupport;
using findertest::NautilusDesktop;
using findertest::RecordedCall;

namespace {

// The extension's entries above Nautilus's last one, for a selection of archives.
constexpr int kUnpackHere = 3;
constexpr int kUnpackFolder = 2;

// Two archives by the real tools, alone in a folder with a Korean name.
struct TwoArchives {
    TempDir dir;
    std::string folder = dir / "받은 파일";
    std::vector<std::string> uris;  // sorted

    TwoArchives() {
        make_dirs(folder);
        write_file(dir / "보고서.txt", "분기 보고서\n");
        const std::string text = dir / "보고서.txt";
        run({"zip", "-q", "-j", folder + "/보고서.zip", text});
        run({"7zz", "a", "-bso0", "-bsp0", folder + "/사진 모음.7z", text});
        for (const char* name : {"보고서.zip", "사진 모음.7z"})
            if (exists(folder + "/" + name)) uris.push_back(findertest::fileUri(folder + "/" + name));
        std::sort(uris.begin(), uris.end());
    }
};

// The application installed by cmake --install into a prefix of the test's
// own, the way scripts/run installs it system-wide: the program and the
// engine where it looks for it.
struct InstalledApplication {
    TempDir prefix;
    std::string problem;

    InstalledApplication() {
        const RunResult result =
            run({POCLET_CMAKE, "--install", POCLET_BUILD_DIR, "--prefix", prefix.path(), "--component", "app"});
        if (result.status != 0 || !exists(poclet())) problem = "cmake --install failed: " + result.out + result.err;
    }
    std::string poclet() const { return prefix / "bin/Poclet"; }
};

// Two documents alone in a folder: what the shortcut packs.
struct TwoDocuments {
    TempDir dir;
    std::string folder = dir / "보낼 파일";
    std::set<std::string> names = {"회의록.txt", "예산 2분기.csv"};

    TwoDocuments() {
        make_dirs(folder);
        for (const std::string& name : names) write_file(folder + "/" + name, name + "\n");
    }
};

// The names in a folder.
std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.insert(entry.path().filename());
    return out;
}

// Info-ZIP in a UTF-8 locale, which takes and prints UTF-8 entry names as they are.
RunResult unzip(std::vector<std::string> args) {
    RunOptions utf8;
    utf8.env = {"LC_ALL=C.UTF-8"};
    args.insert(args.begin(), "unzip");
    return run(args, utf8);
}

// The names of the archive's entries.
std::set<std::string> zipNames(const std::string& zip) {
    std::set<std::string> out;
    std::istringstream lines(unzip({"-Z1", zip}).out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.insert(line);
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

// Nautilus open on the two archives (or a folder of the case's own),
// everything checked that the cases stand on.
class FinderEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("zip");
        REQUIRE_TOOL("7zz");
        ASSERT_EQ(archives.uris.size(), 2u);
        desktop = std::make_unique<NautilusDesktop>(folder());
        const std::string& problem = desktop->problem();
        if (problem.starts_with("skip: ")) GTEST_SKIP() << problem.substr(6);
        ASSERT_EQ(problem, "");
    }

    // The folder Nautilus opens on.
    virtual std::string folder() const { return archives.folder; }

    const TwoArchives archives;
    std::unique_ptr<NautilusDesktop> desktop;
};

TEST_F(FinderEndToEnd, TheSelectionMadeInNautilusIsServedAndHandedToTheServices) {
    // Where the application will be started by the bus.
    const findertest::ServicesRecorder services(desktop->bus());

    ASSERT_TRUE(desktop->selectAll(2));
    const auto selection = findertest::lastSelection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(sorted(*selection), archives.uris);

    ASSERT_TRUE(desktop->chooseEntry(kUnpackHere, "finder-menu.png"));
    findertest::waitFor([&] { return !services.calls().empty(); }, 30000);
    // The same items, in the same order, as the selection served.
    EXPECT_EQ(services.calls(), (std::vector<RecordedCall>{{"꾸담: 여기에 풀기", *selection}}));
}

TEST_F(FinderEndToEnd, TheApplicationTheBusStartsUnpacksBothArchivesBesideThemselves) {
    const InstalledApplication application;
    ASSERT_EQ(application.problem, "");
    // Settings of the test's own: the bus starts the program with its own
    // environment, which is this process's.
    const TempDir home;
    const findertest::StartableService service(
        desktop->bus(), "com.qmor.Poclet",
        "/usr/bin/env XDG_CONFIG_HOME=" + (home / "config") + " " + application.poclet());
    ASSERT_FALSE(findertest::nameHasOwner("com.qmor.Poclet"));

    ASSERT_TRUE(desktop->selectAll(2));
    ASSERT_TRUE(desktop->chooseEntry(kUnpackHere));
    // Each archive holds 보고서.txt; placed beside its archive, the second one
    // to arrive takes the next free name.
    const std::string first = archives.folder + "/보고서.txt", second = archives.folder + "/보고서 2.txt";
    ASSERT_TRUE(findertest::waitFor([&] { return exists(first) && exists(second); }, 120000))
        << "the archives were not unpacked beside themselves";
    EXPECT_EQ(read_file(first), "분기 보고서\n");
    EXPECT_EQ(read_file(second), "분기 보고서\n");
    EXPECT_TRUE(findertest::nameHasOwner("com.qmor.Poclet"));
    // The Service took the work: Nautilus shows no alert.
    for (const std::string& window : findertest::nautilusWindows())
        EXPECT_EQ(findertest::windowProperty(window, "_NET_WM_WINDOW_TYPE").find("DIALOG"), std::string::npos);
}

TEST_F(FinderEndToEnd, WithNothingToServeTheApplicationChoosingAnEntryShowsTheAlert) {
    ASSERT_FALSE(findertest::nameHasOwner("com.qmor.Poclet"));

    ASSERT_TRUE(desktop->selectAll(2));
    ASSERT_TRUE(desktop->chooseEntry(kUnpackFolder));
    const std::string dialog = desktop->waitForDialog();
    ASSERT_NE(dialog, "") << "no alert";
    desktop->screenshot("finder-alert.png");
    // Nautilus's own modal alert over its window.
    char window[32];
    std::snprintf(window, sizeof window, "0x%lx", std::stoul(desktop->window()));
    EXPECT_NE(findertest::windowProperty(dialog, "WM_TRANSIENT_FOR").find(window), std::string::npos);
    EXPECT_NE(findertest::windowProperty(dialog, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);
    // Nautilus did not freeze on the failed call: the module still answers.
    EXPECT_EQ(sorted(findertest::lastSelection().value_or(std::vector<std::string>{})), archives.uris);
}

// Nautilus open on the two documents.
class FinderEndToEndOnDocuments : public FinderEndToEnd {
protected:
    std::string folder() const override { return documents.folder; }
    const TwoDocuments documents;
};

TEST_F(FinderEndToEndOnDocuments, TheShortcutPacksTheSelectionIntoOneZipBesideItWithoutAWindow) {
    REQUIRE_TOOL("unzip");
    const InstalledApplication application;
    ASSERT_EQ(application.problem, "");
    // A returning user's settings, of the test's own: the first launch is
    // behind them, so launching shows no window; the key is the default one.
    const TempDir home;
    make_dirs(home / "config/qmor");
    write_file(home / "config/qmor/Poclet.conf", "[General]\ndidFirstLaunch=true\n");
    // Nautilus out of the way, so the key is taken only when the user brings
    // it to the front again.
    const std::string& nautilus = desktop->window();
    ASSERT_TRUE(sendAway(nautilus)) << "Nautilus stayed in front";

    // Launched as a session launches it at login, into the background. It
    // answers calls once its launch handler has run.
    const Child poclet({application.poclet()}, {"XDG_CONFIG_HOME=" + (home / "config")});
    const auto answers = [] { return findertest::serviceAnswer("Preview", {}).has_value(); };
    ASSERT_TRUE(findertest::waitFor(answers, 120000)) << "the application did not come up on the bus";

    ASSERT_TRUE(bringToFront(nautilus)) << "Nautilus did not come to the front";
    ASSERT_TRUE(desktop->selectAll(2));
    // The application, idle, has seen Nautilus come to the front by the time
    // it answers.
    ASSERT_TRUE(answers());
    const auto pressed = std::chrono::steady_clock::now();
    run({"xdotool", "key", "ctrl+super+z"});

    // One archive beside the documents, named after one of them.
    std::string zip;
    ASSERT_TRUE(findertest::waitFor(
        [&] {
            const std::set<std::string> names = entries(documents.folder);
            if (names.size() != documents.names.size() + 1) return false;
            for (const std::string& name : names)
                if (!documents.names.contains(name)) zip = name;
            return zip.ends_with(".zip");
        },
        120000))
        << "no archive beside the documents; the folder holds " << entries(documents.folder).size() << " items";
    EXPECT_TRUE(zip == "회의록 외 1개.zip" || zip == "예산 2분기 외 1개.zip") << zip;
    const std::string path = documents.folder + "/" + zip;
    EXPECT_EQ(zipNames(path), documents.names);
    for (const std::string& name : documents.names)
        EXPECT_EQ(unzip({"-p", path, name}).out, name + "\n") << name;

    // Past the check a second into a background job that shows the window
    // when the job still runs, and the application's event loop past it too.
    findertest::waitFor([&] { return std::chrono::steady_clock::now() - pressed > std::chrono::milliseconds(1500); });
    ASSERT_TRUE(answers());
    EXPECT_EQ(run({"xdotool", "search", "--onlyvisible", "--class", "^Poclet$"}).out, "")
        << "the application showed a window";
    // And one press made one archive.
    EXPECT_EQ(entries(documents.folder).size(), documents.names.size() + 1);
}

}  // namespace
