/* The call to the application's Services: PerformService("꾸담: " + title,
 * uris) on the session bus. It is made without waiting, so the file manager
 * never freezes while the bus starts the application; the reply decides what
 * the user sees: nothing, the application's refusal, or the alert that its
 * Services cannot be reached. Alerts are GTK 4 dialogs in the file manager's
 * own process, over its active window. */
#include "finder.h"

#include <gtk/gtk.h>

#define SERVICES_NAME "com.qmor.Poclet"
#define SERVICES_PATH "/com/qmor/Poclet"
#define SERVICES_INTERFACE "com.qmor.Poclet.Services"

/* Longer than the bus's own bound on starting a service, so that a slow first
 * start is reported by the bus rather than cut short here. */
#define CALL_TIMEOUT_MS 120000

typedef struct {
    char *service;
    char **uris;
} Call;

static void call_free(Call *call) {
    g_free(call->service);
    g_strfreev(call->uris);
    g_free(call);
}

static void on_alert_response(GtkDialog *dialog, int response, gpointer unused) {
    gtk_window_destroy(GTK_WINDOW(dialog));
}

/* A modal alert with one default button, as the file manager's own are. */
static void alert(const char *message, const char *detail) {
    if (!gtk_is_initialized()) {
        g_warning("%s %s", message, detail ? detail : "");
        return;
    }
    GtkWindow *parent = NULL;
    GApplication *application = g_application_get_default();
    if (GTK_IS_APPLICATION(application)) parent = gtk_application_get_active_window(GTK_APPLICATION(application));
    GtkWidget *dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT,
                                               GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", message);
    if (detail) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "확인", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(on_alert_response), NULL);
    gtk_window_present(GTK_WINDOW(dialog));
}

static void alert_unreachable(void) {
    alert("꾸담 서비스를 열 수 없습니다", "꾸담을 한 번 실행한 후 다시 시도하십시오.");
}

static void on_reply(GObject *source, GAsyncResult *result, gpointer unused) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, NULL);
    if (!reply) {
        alert_unreachable();
        return;
    }
    /* The Service's refusal ("" when it took the work); the caller shows it. */
    const char *refusal = NULL;
    g_variant_get(reply, "(&s)", &refusal);
    if (*refusal) alert(refusal, NULL);
}

static void on_bus(GObject *source, GAsyncResult *result, gpointer data) {
    Call *call = data;
    g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, NULL);
    if (!bus) {
        alert_unreachable();
    } else {
        g_dbus_connection_call(bus, SERVICES_NAME, SERVICES_PATH, SERVICES_INTERFACE, "PerformService",
                               g_variant_new("(s^as)", call->service, call->uris), G_VARIANT_TYPE("(s)"),
                               G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, NULL, on_reply, NULL);
    }
    call_free(call);
}

void poclet_finder_perform(const char *title, const char *const *uris) {
    if (!title || !uris || !uris[0]) return;
    Call *call = g_new0(Call, 1);
    call->service = g_strconcat("꾸담: ", title, NULL);
    call->uris = g_strdupv((char **)uris);
    g_bus_get(G_BUS_TYPE_SESSION, NULL, on_bus, call);
}
