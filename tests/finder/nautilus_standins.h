/* What the loader test puts in Nautilus's place: a type module that loads the
 * built extension the way Nautilus loads the modules in its extension folder,
 * and file infos with a URI, a name and a kind, as Nautilus hands them to a
 * menu provider. */
#pragma once

#include <nautilus-extension.h>

G_BEGIN_DECLS

/* Loads the module at `path` as Nautilus does (a GTypeModule whose load calls
 * nautilus_module_initialize) and makes one object of every type it lists;
 * as in Nautilus, the module then stays loaded for the life of the process.
 * NULL when the module cannot be loaded; the caller frees the list with
 * g_list_free_full(objects, g_object_unref). */
GList *poclet_test_load_module(const char *path);

/* A file info for a file or (with `directory`) a folder. */
NautilusFileInfo *poclet_test_file_new(const char *uri, const char *name, gboolean directory);

G_END_DECLS
