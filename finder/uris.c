/* The URIs of a selection of file infos, which both the menu and the
 * selection service hand on: kept apart from either, so that neither part of
 * the module calls into the other. */
#include "finder.h"

char **poclet_finder_uris(GList *files) {
    GPtrArray *uris = g_ptr_array_new();
    for (GList *l = files; l; l = l->next) {
        char *uri = nautilus_file_info_get_uri(NAUTILUS_FILE_INFO(l->data));
        if (uri) g_ptr_array_add(uris, uri);
    }
    g_ptr_array_add(uris, NULL);
    return (char **)g_ptr_array_free(uris, FALSE);
}
