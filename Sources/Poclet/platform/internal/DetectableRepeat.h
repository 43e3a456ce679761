/* XKB's detectable auto-repeat for one xcb connection: with it, the server
 * sends a held key's repeats to that client as presses alone, without the
 * release it otherwise puts before each, so the key's real release is the one
 * release the client sees. In C because xcb's XKB header names a field
 * `explicit`, which a C++ compiler refuses. */
#pragma once

#include <xcb/xcb.h>

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Asks for it on `connection`: true when the server has XKB and granted it. */
bool poclet_detectable_repeat(xcb_connection_t *connection);

#ifdef __cplusplus
}
#endif
