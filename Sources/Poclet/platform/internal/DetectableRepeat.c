/* Two round trips at start-up. The extension is looked up before its first
 * request because xcb closes a connection that sends a request of an
 * extension the server lacks. */
#include "platform/internal/DetectableRepeat.h"

#include <xcb/xkb.h>

#include <stdlib.h>

bool poclet_detectable_repeat(xcb_connection_t *connection) {
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (!extension || !extension->present) return false;

    xcb_xkb_use_extension_reply_t *use = xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), NULL);
    const bool usable = use && use->supported;
    free(use);
    if (!usable) return false;

    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    xcb_xkb_per_client_flags_reply_t *flags = xcb_xkb_per_client_flags_reply(
        connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), NULL);
    const bool granted = flags && (flags->value & flag);
    free(flags);
    return granted;
}
