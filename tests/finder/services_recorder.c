/* A stand-in for the application's Services on a private test bus, until the
 * application itself can be started there: it owns com.qmor.Poclet, appends
 * each PerformService call to <dir>/calls (the title and then the URIs,
 * tab-separated, one call a line) and answers with the text in <dir>/reply,
 * "" when there is none. The bus starts it, as it would start the application;
 * it ends with the bus. */
#include <gio/gio.h>
#include <stdio.h>

static const char introspection[] =
    "<node>"
    "  <interface name='com.qmor.Poclet.Services'>"
    "    <method name='PerformService'>"
    "      <arg type='s' name='title' direction='in'/>"
    "      <arg type='as' name='uris' direction='in'/>"
    "      <arg type='s' name='error' direction='out'/>"
    "    </method>"
    "  </interface>"
    "</node>";

static const char *dir;
static GDBusNodeInfo *node;
static GMainLoop *loop;

static void on_method_call(GDBusConnection *bus, const char *sender, const char *path, const char *interface,
                           const char *method, GVariant *parameters, GDBusMethodInvocation *invocation,
                           gpointer unused) {
    const char *title = NULL;
    g_autofree const char **uris = NULL;
    g_variant_get(parameters, "(&s^a&s)", &title, &uris);

    g_autoptr(GString) line = g_string_new(title);
    for (const char **uri = uris; *uri; ++uri) g_string_append_printf(line, "\t%s", *uri);
    g_string_append_c(line, '\n');
    g_autofree char *calls = g_build_filename(dir, "calls", NULL);
    FILE *file = fopen(calls, "a");
    if (file) {
        fputs(line->str, file);
        fclose(file);
    }

    g_autofree char *reply_path = g_build_filename(dir, "reply", NULL);
    g_autofree char *reply = NULL;
    if (!g_file_get_contents(reply_path, &reply, NULL, NULL)) reply = g_strdup("");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", reply));
}

static const GDBusInterfaceVTable vtable = {.method_call = on_method_call};

static void on_bus_acquired(GDBusConnection *bus, const char *name, gpointer unused) {
    g_dbus_connection_register_object(bus, "/com/qmor/Poclet", node->interfaces[0], &vtable, NULL, NULL, NULL);
}

/* Also called when the bus cannot be reached at all. */
static void on_name_lost(GDBusConnection *bus, const char *name, gpointer unused) {
    g_main_loop_quit(loop);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    dir = argv[1];
    node = g_dbus_node_info_new_for_xml(introspection, NULL);
    loop = g_main_loop_new(NULL, FALSE);
    g_bus_own_name(G_BUS_TYPE_SESSION, "com.qmor.Poclet", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus_acquired,
                   NULL, on_name_lost, NULL, NULL);
    g_main_loop_run(loop);
    return 1;
}
