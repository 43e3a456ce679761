/* PocletFinder, the file manager's context-menu extension: a Nautilus module
 * whose menu provider offers, for a selection of local items, "여기에 풀기" and
 * "폴더에 풀기" when every selected item is an archive, and "암호 압축…"
 * always. Each entry carries the selection it was made for and hands it to the
 * application's Services over the bus; the module does no archive work and
 * never links the core. */
#include "finder.h"

#include <gmodule.h>
#include <string.h>

/* The same five words as the core's QuickAction::formats: the module keeps its
 * own copy because it never links the core. */
static const char *const archive_formats[] = {"zip", "alz", "egg", "rar", "7z"};

typedef struct {
    const char *name; /* the item's identity in Nautilus's menu */
    const char *title;
    const char *icon; /* freedesktop icon name */
    gboolean archives_only;
} Entry;

static const Entry entries[] = {
    {"PocletFinder::UnpackHere", "여기에 풀기", "go-bottom", TRUE},
    {"PocletFinder::UnpackFolder", "폴더에 풀기", "folder-new", TRUE},
    {"PocletFinder::ProtectedPack", "암호 압축…", "changes-prevent", FALSE},
};

#define POCLET_TYPE_FINDER (poclet_finder_get_type())
G_DECLARE_FINAL_TYPE(PocletFinder, poclet_finder, POCLET, FINDER, GObject)

struct _PocletFinder {
    GObject parent_instance;
};

static void menu_provider_init(NautilusMenuProviderInterface *iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED(PocletFinder, poclet_finder, G_TYPE_OBJECT, G_TYPE_FLAG_FINAL,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_MENU_PROVIDER, menu_provider_init))

/* The text after the last "." of the name, unless that dot is its first
 * character (".zip" is a hidden file without an extension). */
static const char *path_extension(const char *name) {
    const char *dot = strrchr(name, '.');
    return dot && dot != name ? dot + 1 : "";
}

static gboolean is_archive(NautilusFileInfo *file) {
    /* A folder never counts, whatever its name says ("Backup.zip", "Tool.app"). */
    if (nautilus_file_info_is_directory(file)) return FALSE;
    g_autofree char *name = nautilus_file_info_get_name(file);
    if (!name) return FALSE;
    const char *extension = path_extension(name);
    /* The words are ASCII and no other character lower-cases to one of their
     * letters, so comparing ASCII without case is the case-insensitive test;
     * it is also safe on names that are not UTF-8. */
    for (gsize i = 0; i < G_N_ELEMENTS(archive_formats); ++i)
        if (g_ascii_strcasecmp(extension, archive_formats[i]) == 0) return TRUE;
    return FALSE;
}

/* An item with a path in this machine's file system, the only kind the
 * application takes: trash:, recent: and remote items have none, and an
 * entry that can only end in a refusal is better not offered. */
static gboolean has_local_path(NautilusFileInfo *file) {
    g_autoptr(GFile) location = nautilus_file_info_get_location(file);
    return location && g_file_is_native(location);
}

static void on_activate(NautilusMenuItem *item, gpointer unused) {
    g_autofree char *title = NULL;
    g_object_get(item, "label", &title, NULL);
    poclet_finder_perform(title, g_object_get_data(G_OBJECT(item), "poclet-uris"));
}

static NautilusMenuItem *menu_item(const Entry *entry, char **uris) {
    /* The title doubles as the tip, which screen readers announce. */
    NautilusMenuItem *item = nautilus_menu_item_new(entry->name, entry->title, entry->title, entry->icon);
    /* The menu is chosen from later than it is made, perhaps after the
     * selection changed, so the item keeps the selection it was made for. */
    g_object_set_data_full(G_OBJECT(item), "poclet-uris", g_strdupv(uris), (GDestroyNotify)g_strfreev);
    g_signal_connect(item, "activate", G_CALLBACK(on_activate), NULL);
    return item;
}

static GList *get_file_items(NautilusMenuProvider *provider, GList *files) {
    /* Nautilus asks on every change of the selection, an empty one included,
     * which is what the selection service serves. */
    poclet_finder_selection_keep(files);
    if (!files) return NULL;

    gboolean archives = TRUE;
    for (GList *l = files; l; l = l->next) {
        NautilusFileInfo *file = NAUTILUS_FILE_INFO(l->data);
        if (!has_local_path(file)) return NULL;
        archives = archives && is_archive(file);
    }

    g_auto(GStrv) uris = poclet_finder_uris(files);
    GList *items = NULL;
    for (gsize i = 0; i < G_N_ELEMENTS(entries); ++i)
        if (archives || !entries[i].archives_only) items = g_list_append(items, menu_item(&entries[i], uris));
    return items;
}

static GList *get_background_items(NautilusMenuProvider *provider, NautilusFileInfo *current_folder) {
    return NULL;
}

static void menu_provider_init(NautilusMenuProviderInterface *iface) {
    iface->get_file_items = get_file_items;
    iface->get_background_items = get_background_items;
}

static void poclet_finder_class_init(PocletFinderClass *klass) {}

static void poclet_finder_class_finalize(PocletFinderClass *klass) {}

static void poclet_finder_init(PocletFinder *self) {}

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule *module) {
    poclet_finder_register_type(module);
    poclet_finder_selection_start();
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {
    poclet_finder_selection_stop();
}

G_MODULE_EXPORT void nautilus_module_list_types(const GType **types, int *num_types) {
    static GType list[1];
    list[0] = POCLET_TYPE_FINDER;
    *types = list;
    *num_types = G_N_ELEMENTS(list);
}
