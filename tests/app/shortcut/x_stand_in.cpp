// A second X client for the shortcut's tests, independent of the code under
// test. "window <class>" maps a window of that WM_CLASS, prints "window <id>",
// then one line "press <keysym> <state>" (hex) per key it receives.
// "grab <letter>" holds Control+Super+<letter> on the root window, the way
// another application would, and prints "grabbed" or "refused".
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Super sits on Mod4 in the test server's keyboard map.
constexpr uint16_t controlSuper = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4;

int window(xcb_connection_t* c, xcb_screen_t* screen, const std::string& cls) {
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 50, 50, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    const std::string classes = cls + '\0' + cls + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(classes.size()), classes.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(cls.size()), cls.data());
    // WM_HINTS with the input hint set: the window takes the keyboard focus.
    const uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    xcb_map_window(c, w);
    xcb_flush(c);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    bool announced = false;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const int type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY && !announced) {
            std::printf("window %u\n", w);
            announced = true;
        } else if (type == XCB_KEY_PRESS) {
            auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
            std::printf("press %x %x\n", xcb_key_symbols_get_keysym(symbols, press->detail, 0), press->state);
        }
        std::fflush(stdout);
        std::free(event);
    }
    xcb_key_symbols_free(symbols);
    return 0;
}

int grab(xcb_connection_t* c, xcb_screen_t* screen, char letter) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, xcb_keysym_t(letter));
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_grab_key_checked(c, 0, screen->root, controlSuper, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::printf("%s\n", error ? "refused" : "grabbed");
    std::fflush(stdout);
    std::free(error);
    std::free(codes);
    xcb_key_symbols_free(symbols);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) std::free(event);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    int number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number; ++i) xcb_screen_next(&screens);
    const std::string mode = argv[1];
    if (mode == "window") return window(c, screens.data, argv[2]);
    if (mode == "grab") return grab(c, screens.data, argv[2][0]);
    return 2;
}
