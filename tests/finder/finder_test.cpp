// The built extension loaded the way Nautilus loads it and called as Nautilus
// calls it, with file infos made here, on a private session bus and an Xvfb
// display: which entries it offers for which selections, what choosing one
// asks of the application's Services (a recording stand-in on the bus), the
// alerts a refusal or a failed call shows, and the selection it serves.
#include "finder_support.hpp"
#include "nautilus_standins.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using namespace testsupport;
using findertest::RecordedCall;

namespace {

// Runs the main loop, which the module's bus calls and alerts live on, until
// `done` or a generous bound.
template <class Predicate>
bool spinUntil(Predicate done, int ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The desktop the module finds in Nautilus, made once for the program: the
// module keeps its session bus for as long as it is loaded.
class Desktop : public ::testing::Environment {
public:
    void SetUp() override {
        if (!have_tool("Xvfb") || !have_tool("dbus-daemon") || !have_tool("gdbus")) {
            problem = "Xvfb, dbus-daemon or gdbus is not installed";
            return;
        }
        x = std::make_unique<XServer>(XServer::Options{.windowManager = false});
        // No accessibility bus on the private one, and no GL on Xvfb.
        setenv("GTK_A11Y", "none", 1);
        setenv("GDK_DEBUG", "gl-disable", 1);
        setenv("GSK_RENDERER", "cairo", 1);
        bus = std::make_unique<SessionBus>();
        if (!x->ok() || !bus->ok() || !gtk_init_check()) {
            problem = "no X server or session bus";
            return;
        }
        // The bus ends before the program does; that must not end the program.
        connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        g_dbus_connection_set_exit_on_close(connection, FALSE);

        objects = poclet_test_load_module(POCLET_FINDER_MODULE);
        for (GList* l = objects; l; l = l->next)
            if (NAUTILUS_IS_MENU_PROVIDER(l->data)) provider = NAUTILUS_MENU_PROVIDER(l->data);
        if (!provider) {
            problem = "the module offers no menu provider";
            return;
        }
        if (!spinUntil([] { return findertest::nameHasOwner("com.qmor.Poclet.Finder"); }))
            problem = "the module never took its name on the bus";
    }

    void TearDown() override {
        g_list_free_full(objects, g_object_unref);
        objects = nullptr;
        provider = nullptr;
        g_clear_object(&connection);
        bus.reset();
        x.reset();
    }

    std::string problem;
    std::unique_ptr<XServer> x;
    std::unique_ptr<SessionBus> bus;
    GDBusConnection* connection = nullptr;
    GList* objects = nullptr;
    NautilusMenuProvider* provider = nullptr;
};

Desktop* desktop = static_cast<Desktop*>(::testing::AddGlobalTestEnvironment(new Desktop));

#define REQUIRE_DESKTOP()                                                \
    do {                                                                 \
        if (!desktop->problem.empty()) {                                 \
            GTEST_SKIP() << desktop->problem;                            \
        }                                                                \
    } while (0)

// A selection of stand-in file infos, as Nautilus hands one to the provider.
class Selection {
public:
    struct Item {
        std::string uri;
        std::string name;
        bool folder = false;
    };
    explicit Selection(const std::vector<Item>& items) {
        for (const auto& item : items)
            files_ = g_list_append(files_, poclet_test_file_new(item.uri.c_str(), item.name.c_str(), item.folder));
    }
    // Files in a folder, by name.
    static Selection named(const std::vector<std::pair<std::string, bool>>& names) {
        std::vector<Item> items;
        for (const auto& [name, folder] : names)
            items.push_back({findertest::fileUri("/home/user/받은 파일/" + name), name, folder});
        return Selection(items);
    }
    ~Selection() { g_list_free_full(files_, g_object_unref); }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    Selection(Selection&& other) noexcept : files_(other.files_) { other.files_ = nullptr; }

    GList* files() const { return files_; }
    std::vector<std::string> uris() const {
        std::vector<std::string> out;
        for (GList* l = files_; l; l = l->next) {
            gchar* uri = nautilus_file_info_get_uri(NAUTILUS_FILE_INFO(l->data));
            out.push_back(uri);
            g_free(uri);
        }
        return out;
    }

private:
    GList* files_ = nullptr;
};

// The items a menu request gave, owned here.
class Menu {
public:
    explicit Menu(GList* items) : items_(items) {}
    ~Menu() { g_list_free_full(items_, g_object_unref); }
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    static Menu forFiles(const Selection& selection) {
        return Menu(nautilus_menu_provider_get_file_items(desktop->provider, selection.files()));
    }

    struct Entry {
        std::string title;
        std::string icon;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries() const {
        std::vector<Entry> out;
        for (GList* l = items_; l; l = l->next) out.push_back({text(l->data, "label"), text(l->data, "icon")});
        return out;
    }
    // Every entry's tip, what a screen reader says, is its title.
    bool tipsAreTitles() const {
        for (GList* l = items_; l; l = l->next)
            if (text(l->data, "tip") != text(l->data, "label")) return false;
        return true;
    }
    // Names identify the items in Nautilus's menu, so they must differ.
    bool namesDiffer() const {
        std::vector<std::string> names;
        for (GList* l = items_; l; l = l->next) {
            const std::string name = text(l->data, "name");
            if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) return false;
            names.push_back(name);
        }
        return true;
    }
    bool empty() const { return items_ == nullptr; }

    // Chooses the entry with this title, as a click in the menu does.
    void choose(const std::string& title) const {
        for (GList* l = items_; l; l = l->next)
            if (text(l->data, "label") == title) return nautilus_menu_item_activate(NAUTILUS_MENU_ITEM(l->data));
        ADD_FAILURE() << "no entry " << title;
    }

private:
    static std::string text(gpointer item, const char* property) {
        gchar* value = nullptr;
        g_object_get(item, property, &value, nullptr);
        std::string out = value ? value : "";
        g_free(value);
        return out;
    }
    GList* items_;
};

void PrintTo(const Menu::Entry& entry, std::ostream* out) { *out << entry.title << " (" << entry.icon << ")"; }

const Menu::Entry kUnpackHere{"여기에 풀기", "go-bottom"};
const Menu::Entry kUnpackFolder{"폴더에 풀기", "folder-new"};
const Menu::Entry kProtectedPack{"암호 압축…", "changes-prevent"};
const std::vector<Menu::Entry> kAllEntries = {kUnpackHere, kUnpackFolder, kProtectedPack};
const std::vector<Menu::Entry> kPackOnly = {kProtectedPack};

struct Alert {
    std::string text;
    std::string secondary;
    std::string button;  // the label of its default (OK) button
    bool modal = false;
    bool operator==(const Alert&) const = default;
};

void PrintTo(const Alert& alert, std::ostream* out) {
    *out << "\"" << alert.text << "\" / \"" << alert.secondary << "\" [" << alert.button << "]"
         << (alert.modal ? " modal" : "");
}

std::vector<GtkWidget*> alertWindows() {
    std::vector<GtkWidget*> out;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        GtkWidget* window = GTK_WIDGET(g_list_model_get_item(toplevels, i));
        if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(window)) out.push_back(window);
        g_object_unref(window);
    }
    return out;
}

std::vector<Alert> shownAlerts() {
    std::vector<Alert> out;
    for (GtkWidget* window : alertWindows()) {
        gchar* text = nullptr;
        gchar* secondary = nullptr;
        g_object_get(window, "text", &text, "secondary-text", &secondary, nullptr);
        GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
        const char* label = ok && GTK_IS_BUTTON(ok) ? gtk_button_get_label(GTK_BUTTON(ok)) : nullptr;
        out.push_back({text ? text : "", secondary ? secondary : "", label ? label : "",
                       bool(gtk_window_get_modal(GTK_WINDOW(window)))});
        g_free(text);
        g_free(secondary);
    }
    return out;
}

// Answers every alert with its button, as the user would, and waits until
// they are gone.
bool answerAlerts() {
    for (GtkWidget* window : alertWindows()) gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
    return spinUntil([] { return alertWindows().empty(); });
}

class FinderTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_DESKTOP(); }
    void TearDown() override {
        if (desktop->problem.empty()) {
            EXPECT_TRUE(answerAlerts());
        }
    }
};

using FinderMenu = FinderTest;
using FinderServices = FinderTest;
using FinderSelection = FinderTest;

TEST_F(FinderMenu, OffersTheEntriesForWhatIsSelected) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, bool>> names;  // name, is a folder
        std::vector<Menu::Entry> entries;
    };
    const Case cases[] = {
        {"a ZIP named in capitals with an EGG", {{"REPORT.ZIP", false}, {"사진.egg", false}}, kAllEntries},
        {"every format in any case", {{"a.zip", false}, {"b.Alz", false}, {"c.EGG", false}, {"d.rar", false},
                                      {"e.7Z", false}}, kAllEntries},
        {"one archive", {{"자료.7z", false}}, kAllEntries},
        {"a ZIP with a folder", {{"a.zip", false}, {"Documents", true}}, kPackOnly},
        {"a folder named like an archive", {{"Backup.zip", true}}, kPackOnly},
        {"an application-like folder", {{"Tool.app", true}}, kPackOnly},
        {"a file whose last extension is gz", {{"logs.tar.gz", false}}, kPackOnly},
        {"an archive's name with another extension after it", {{"a.zip.txt", false}}, kPackOnly},
        {"a hidden file named like an extension", {{".zip", false}}, kPackOnly},
        {"an archive among plain files", {{"a.zip", false}, {"notes.txt", false}}, kPackOnly},
        {"a plain file", {{"notes", false}}, kPackOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Selection selection = Selection::named(c.names);
        const Menu menu = Menu::forFiles(selection);
        EXPECT_EQ(menu.entries(), c.entries);
        EXPECT_TRUE(menu.tipsAreTitles());
        EXPECT_TRUE(menu.namesDiffer());
    }
}

TEST_F(FinderMenu, OffersNothingWhenAnyItemHasNoLocalPath) {
    // The application takes local files only, so every entry would end in
    // its refusal.
    const Selection::Item local{findertest::fileUri("/home/user/a.zip"), "a.zip"};
    struct Case {
        const char* what;
        std::vector<Selection::Item> items;
    };
    const Case cases[] = {
        {"an archive in the trash", {{"trash:///a.zip", "a.zip"}}},
        {"a folder in the trash", {{"trash:///Documents", "Documents", true}}},
        {"a local archive with one in the trash", {local, {"trash:///b.zip", "b.zip"}}},
        {"one in the trash before a local archive", {{"trash:///b.zip", "b.zip"}, local}},
        {"a recent file", {{"recent:///file%3A%2F%2F%2Fhome%2Fuser%2Fa.zip", "a.zip"}}},
        {"an archive on another machine", {local, {"sftp://host/home/user/b.zip", "b.zip"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Selection selection(c.items);
        EXPECT_EQ(Menu::forFiles(selection).entries(), std::vector<Menu::Entry>{});
    }
}

TEST_F(FinderMenu, OffersNothingWithoutASelection) {
    const Selection folder({{findertest::fileUri("/home/user"), "user", true}});
    // The menu of a window's background.
    const Menu background(nautilus_menu_provider_get_background_items(
        desktop->provider, NAUTILUS_FILE_INFO(folder.files()->data)));
    EXPECT_TRUE(background.empty());
    const Selection none({});
    EXPECT_TRUE(Menu::forFiles(none).empty());
}

TEST_F(FinderServices, ChoosingAnEntryAsksForItsServiceWithTheSelection) {
    findertest::ServicesRecorder services(*desktop->bus);
    const Selection archives({
        {findertest::fileUri("/home/user/받은 파일/보고서 (최종).zip"), "보고서 (최종).zip"},
        {findertest::fileUri("/home/user/photos.EGG"), "photos.EGG"},
        {findertest::fileUri("/home/user/old.rar"), "old.rar"},
    });
    const Menu menu = Menu::forFiles(archives);
    ASSERT_EQ(menu.entries(), kAllEntries);
    // The selection changes before the entry is chosen: the entry still acts
    // on what it was offered for.
    const Selection later = Selection::named({{"other.txt", false}});
    const Menu laterMenu = Menu::forFiles(later);

    std::vector<RecordedCall> expected;
    for (const auto& entry : kAllEntries) {
        SCOPED_TRACE(entry.title);
        menu.choose(entry.title);
        expected.push_back({"꾸담: " + entry.title, archives.uris()});
        ASSERT_TRUE(spinUntil([&] { return services.calls().size() == expected.size(); }));
        EXPECT_EQ(services.calls(), expected);
    }
}

TEST_F(FinderServices, ARefusalIsShownInAnAlertOfItsOwn) {
    findertest::ServicesRecorder services(*desktop->bus);
    const Selection folder = Selection::named({{"Documents", true}});
    const Menu menu = Menu::forFiles(folder);

    // First taken (an empty reply), then refused: replies come back in order,
    // so once the refusal shows, the first reply has been dealt with too.
    menu.choose(kProtectedPack.title);
    ASSERT_TRUE(spinUntil([&] { return services.calls().size() == 1; }));
    const std::string refusal = "꾸담에서 열린 작업을 마친 다음 다시 시도하십시오.";
    services.setReply(refusal);
    menu.choose(kProtectedPack.title);
    ASSERT_TRUE(spinUntil([] { return !alertWindows().empty(); }));
    EXPECT_EQ(shownAlerts(), (std::vector<Alert>{{refusal, "", "확인", true}}));
    EXPECT_TRUE(answerAlerts());
}

TEST_F(FinderServices, AFailedCallShowsTheAlertThatTheServicesCannotBeOpened) {
    struct Case {
        const char* what;
        const char* exec;  // what the bus starts for the application; none when null
    };
    const Case cases[] = {
        {"nothing on the bus can start the application", nullptr},
        {"the program the bus starts exits without serving", "/bin/false"},
    };
    const Alert unreachable{"꾸담 서비스를 열 수 없습니다", "꾸담을 한 번 실행한 후 다시 시도하십시오.", "확인", true};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<findertest::StartableService> service;
        if (c.exec) service = std::make_unique<findertest::StartableService>(*desktop->bus, "com.qmor.Poclet", c.exec);
        ASSERT_FALSE(findertest::nameHasOwner("com.qmor.Poclet"));
        const Selection archive = Selection::named({{"a.zip", false}});
        const Menu menu = Menu::forFiles(archive);
        menu.choose(kUnpackFolder.title);
        ASSERT_TRUE(spinUntil([] { return !alertWindows().empty(); }));
        EXPECT_EQ(shownAlerts(), std::vector<Alert>{unreachable});
        EXPECT_TRUE(answerAlerts());
    }
}

// LastSelection asked on the bus while this thread's main loop serves it.
std::optional<std::vector<std::string>> askLastSelection() {
    struct Answer {
        bool done = false;
        std::optional<std::vector<std::string>> uris;
    } answer;
    g_dbus_connection_call(
        desktop->connection, "com.qmor.Poclet.Finder", "/com/qmor/Poclet/Finder", "com.qmor.Poclet.Finder",
        "LastSelection", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
                answer->uris = findertest::uriList(reply);
                g_variant_unref(reply);
            }
            answer->done = true;
        },
        &answer);
    spinUntil([&] { return answer.done; });
    return answer.uris;
}

TEST_F(FinderSelection, ServesTheLastSelectionNautilusHandedOver) {
    // Every item counts, in Nautilus's order: the application refuses what it
    // cannot use (a non-file item), so nothing is dropped here.
    const Selection mixed({
        {findertest::fileUri("/home/user/받은 파일/자료.zip"), "자료.zip"},
        {"trash:///old.zip", "old.zip"},
        {"recent:///file%3A%2F%2F%2Fhome%2Fuser%2Fnotes.txt", "notes.txt"},
        {findertest::fileUri("/home/user/Documents"), "Documents", true},
    });
    const Menu first = Menu::forFiles(mixed);
    EXPECT_EQ(askLastSelection(), mixed.uris());

    const Selection other = Selection::named({{"b.egg", false}});
    const Menu second = Menu::forFiles(other);
    EXPECT_EQ(askLastSelection(), other.uris());

    // Nautilus asks again with nothing when the selection is cleared.
    const Selection none({});
    const Menu cleared = Menu::forFiles(none);
    EXPECT_EQ(askLastSelection(), std::vector<std::string>{});
}

}  // namespace
