/* What the module's parts share: the menu (PocletFinder.c) hands a chosen
 * entry to the Services call (perform.c) and every selection to the
 * selection service (selection.c); the menu and the service both take a
 * selection's URIs from uris.c. Calls go one way only, from the menu out.
 * Nautilus calls all of them on its main thread, so none of them locks. */
#pragma once

#include <nautilus-extension.h>

G_BEGIN_DECLS

/* The URIs of the file infos in `files`, in their order; a NULL-terminated
 * array the caller frees with g_strfreev. */
char **poclet_finder_uris(GList *files);

/* Asks the application for the Service "꾸담: " + title on `uris` and returns
 * at once; a failed call or a refusal shows an alert when the reply comes. */
void poclet_finder_perform(const char *title, const char *const *uris);

/* Owns the selection service's name on the session bus and serves
 * LastSelection from what poclet_finder_selection_keep was last given. */
void poclet_finder_selection_start(void);
void poclet_finder_selection_keep(GList *files);
void poclet_finder_selection_stop(void);

G_END_DECLS
