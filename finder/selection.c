/* The selection service: the last selection Nautilus handed the menu provider,
 * served on the session bus as LastSelection for the application's Finder
 * shortcut, since Nautilus itself tells no other program what is selected.
 * Every URI is kept in Nautilus's order, non-file ones (trash:, recent:) too:
 * the application decides what it accepts. */
#include "finder.h"

#define SELECTION_NAME "com.qmor.Poclet.Finder"
#define SELECTION_PATH "/com/qmor/Poclet/Finder"

static const char introspection[] =
    "<node>"
    "  <interface name='com.qmor.Poclet.Finder'>"
    "    <method name='LastSelection'>"
    "      <arg type='as' name='uris' direction='out'/>"
    "    </method>"
    "  </interface>"
    "</node>";

/* One per process: Nautilus loads the module once and calls it on its main
 * thread, which is also where the bus delivers LastSelection. */
static struct {
    char **uris;
    guint owner;
    GDBusConnection *bus;
    guint registration;
    GDBusNodeInfo *node;
} service;

static void on_method_call(GDBusConnection *bus, const char *sender, const char *path, const char *interface,
                           const char *method, GVariant *parameters, GDBusMethodInvocation *invocation,
                           gpointer unused) {
    /* The bus checks the name and the arguments against the introspection
     * data, so the one method is the only call that arrives. */
    static const char *const none[] = {NULL};
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(^as)", service.uris ? (const char *const *)service.uris : none));
}

static const GDBusInterfaceVTable vtable = {.method_call = on_method_call};

static void on_bus_acquired(GDBusConnection *bus, const char *name, gpointer unused) {
    service.bus = g_object_ref(bus);
    service.registration = g_dbus_connection_register_object(bus, SELECTION_PATH, service.node->interfaces[0],
                                                             &vtable, NULL, NULL, NULL);
}

void poclet_finder_selection_start(void) {
    service.node = g_dbus_node_info_new_for_xml(introspection, NULL);
    service.owner = g_bus_own_name(G_BUS_TYPE_SESSION, SELECTION_NAME, G_BUS_NAME_OWNER_FLAGS_NONE,
                                   on_bus_acquired, NULL, NULL, NULL, NULL);
}

void poclet_finder_selection_keep(GList *files) {
    g_strfreev(service.uris);
    service.uris = poclet_finder_uris(files);
}

void poclet_finder_selection_stop(void) {
    if (service.registration) g_dbus_connection_unregister_object(service.bus, service.registration);
    if (service.owner) g_bus_unown_name(service.owner);
    g_clear_object(&service.bus);
    g_clear_pointer(&service.node, g_dbus_node_info_unref);
    g_clear_pointer(&service.uris, g_strfreev);
    service.registration = 0;
    service.owner = 0;
}
