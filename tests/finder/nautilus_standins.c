/* Nautilus's side of the module interface for the loader test: the type
 * module does what Nautilus's own does with each module in its extension
 * folder (open it, call nautilus_module_initialize, make one object per listed
 * type), and the file infos answer what Nautilus's files answer. GObject
 * types are written in C, as GLib expects. */
#include "nautilus_standins.h"

#include <gmodule.h>

/* A GTypeModule subclass wraps one shared library, and a small GObject plays a file.
   poclet_test_load_module stores the path and takes a use, whereupon GLib calls the load hook,
   which opens the library, looks up its three entry points and runs the first; only then are the
   types listed and instantiated. The file object answers the file info interface from its stored
   URI, name and folder flag, without looking at the disk. The entry points are valid only while
   the library is open. */
typedef struct {
    GTypeModule parent;
    char *path;
    GModule *library;
    void (*initialize)(GTypeModule *module);
    void (*shutdown)(void);
    void (*list_types)(const GType **types, int *num_types);
} PocletTestModule;

typedef struct {
    GTypeModuleClass parent;
} PocletTestModuleClass;

/* The macro binds poclet_test_module_init and poclet_test_module_class_init by name, so these
   names must change together. */
G_DEFINE_TYPE(PocletTestModule, poclet_test_module, G_TYPE_TYPE_MODULE)

static gboolean poclet_test_module_load(GTypeModule *type_module) {
    PocletTestModule *module = (PocletTestModule *)type_module;
    /* Local binding keeps the library's symbols from resolving those of libraries opened later. */
    module->library = g_module_open(module->path, G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL);
    if (!module->library) {
        g_printerr("%s\n", g_module_error());
        return FALSE;
    }
    /* The first symbol not found ends the chain, so g_module_error() below speaks of that one. */
    if (!g_module_symbol(module->library, "nautilus_module_initialize", (gpointer *)&module->initialize) ||
        !g_module_symbol(module->library, "nautilus_module_shutdown", (gpointer *)&module->shutdown) ||
        !g_module_symbol(module->library, "nautilus_module_list_types", (gpointer *)&module->list_types)) {
        g_printerr("%s\n", g_module_error());
        g_module_close(module->library);
        module->library = NULL;
        return FALSE;
    }
    /* Runs only once all three symbols are found; the library gets the GTypeModule so that it can
       register its types on it. */
    module->initialize(type_module);
    return TRUE;
}

static void poclet_test_module_unload(GTypeModule *type_module) {
    PocletTestModule *module = (PocletTestModule *)type_module;
    /* Shutdown is code inside the library, so it must run before the close. */
    module->shutdown();
    g_module_close(module->library);
    module->library = NULL;
    module->initialize = NULL;
    module->shutdown = NULL;
    module->list_types = NULL;
}

static void poclet_test_module_class_init(PocletTestModuleClass *klass) {
    GTypeModuleClass *module_class = G_TYPE_MODULE_CLASS(klass);
    module_class->load = poclet_test_module_load;
    module_class->unload = poclet_test_module_unload;
}

static void poclet_test_module_init(PocletTestModule *module) {}

GList *poclet_test_load_module(const char *path) {
    /* Type modules are never finalized (GLib keeps their types), so this one
     * stays for the life of the process, as in Nautilus. */
    PocletTestModule *module = g_object_new(poclet_test_module_get_type(), NULL);
    /* The load hook reads the path, so it must be set before g_type_module_use. */
    module->path = g_strdup(path);
    g_type_module_set_name(G_TYPE_MODULE(module), path);
    if (!g_type_module_use(G_TYPE_MODULE(module))) return NULL;
    const GType *types = NULL;
    int count = 0;
    /* The array stays the module's own: it is read here and not freed. */
    module->list_types(&types, &count);
    GList *objects = NULL;
    for (int i = 0; i < count; ++i) objects = g_list_append(objects, g_object_new(types[i], NULL));
    /* Gives back only the use taken above. Objects of types registered on this module hold uses
       through their classes, so they must be made before this line. */
    g_type_module_unuse(G_TYPE_MODULE(module));
    return objects;
}

typedef struct {
    GObject parent;
    char *uri;
    char *name;
    gboolean directory;
} PocletTestFile;

typedef struct {
    GObjectClass parent;
} PocletTestFileClass;

static void file_info_init(NautilusFileInfoInterface *iface);

G_DEFINE_TYPE_WITH_CODE(PocletTestFile, poclet_test_file, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(NAUTILUS_TYPE_FILE_INFO, file_info_init))

#define TEST_FILE(info) ((PocletTestFile *)(info))

static gboolean file_is_gone(NautilusFileInfo *info) { return FALSE; }
/* The getters that answer strings give a fresh copy, which the caller frees; the object keeps its
   own. */
static char *file_get_name(NautilusFileInfo *info) { return g_strdup(TEST_FILE(info)->name); }
static char *file_get_uri(NautilusFileInfo *info) { return g_strdup(TEST_FILE(info)->uri); }
static char *file_get_activation_uri(NautilusFileInfo *info) { return g_strdup(TEST_FILE(info)->uri); }
static char *file_get_uri_scheme(NautilusFileInfo *info) { return g_uri_parse_scheme(TEST_FILE(info)->uri); }
static gboolean file_is_directory(NautilusFileInfo *info) { return TEST_FILE(info)->directory; }
static GFile *file_get_location(NautilusFileInfo *info) { return g_file_new_for_uri(TEST_FILE(info)->uri); }

static char *file_get_mime_type(NautilusFileInfo *info) {
    return g_strdup(TEST_FILE(info)->directory ? "inode/directory" : "application/octet-stream");
}

static GFileType file_get_file_type(NautilusFileInfo *info) {
    return TEST_FILE(info)->directory ? G_FILE_TYPE_DIRECTORY : G_FILE_TYPE_REGULAR;
}

static void file_info_init(NautilusFileInfoInterface *iface) {
    iface->is_gone = file_is_gone;
    iface->get_name = file_get_name;
    iface->get_uri = file_get_uri;
    iface->get_activation_uri = file_get_activation_uri;
    iface->get_uri_scheme = file_get_uri_scheme;
    iface->get_mime_type = file_get_mime_type;
    iface->is_directory = file_is_directory;
    iface->get_file_type = file_get_file_type;
    iface->get_location = file_get_location;
}

static void poclet_test_file_finalize(GObject *object) {
    g_free(TEST_FILE(object)->uri);
    g_free(TEST_FILE(object)->name);
    /* The parent's finalize comes last, since the object must not be touched after it. */
    G_OBJECT_CLASS(poclet_test_file_parent_class)->finalize(object);
}

static void poclet_test_file_class_init(PocletTestFileClass *klass) {
    G_OBJECT_CLASS(klass)->finalize = poclet_test_file_finalize;
}

static void poclet_test_file_init(PocletTestFile *file) {}

/* Copies both strings, so the caller may free its own at once. The kind comes from the flag alone,
   and the caller owns the one reference returned. */
NautilusFileInfo *poclet_test_file_new(const char *uri, const char *name, gboolean directory) {
    PocletTestFile *file = g_object_new(poclet_test_file_get_type(), NULL);
    file->uri = g_strdup(uri);
    file->name = g_strdup(name);
    file->directory = directory;
    return NAUTILUS_FILE_INFO(file);
}
