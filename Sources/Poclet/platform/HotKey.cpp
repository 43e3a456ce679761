// The xcb side of the hot key. Requests that need an answer (the active
// window, grabs) are round trips, and xcb may read events while it waits for
// their replies without the socket staying readable; so every round trip
// queues a drain of xcb's own event queue as well. A held key is one press:
// the server hands its repeats to the grab too, so with XKB's detectable
// auto-repeat (repeats come as presses alone) the grabbed key's presses after
// the first count only once its release has been seen. The grab that press
// activated lasts until that release, whatever is ungrabbed meanwhile, so the
// release always comes here.
#include "platform/HotKey.hpp"

#include "platform/internal/DetectableRepeat.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace {

// Key symbols of the modifier keys whose bits vary between keyboard maps.
constexpr xcb_keysym_t superLeft = 0xffeb;
constexpr xcb_keysym_t superRight = 0xffec;
constexpr xcb_keysym_t numLock = 0xff7f;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply) { return Reply<T>(reply, &std::free); }

}  // namespace

struct HotKey::Link {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = 0;
    quint16 numLockMask = 0;
    // The key the grab holds now, and the grabbed key that is down (its
    // press was handed on, its release not seen yet).
    std::optional<xcb_keycode_t> grabbed;
    std::optional<xcb_keycode_t> held;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Link() {
        notifier.reset();
        if (connection) xcb_disconnect(connection);
    }

    // The modifier bits that Super and NumLock sit on in the current map.
    std::pair<quint16, quint16> modifierMasks(xcb_key_symbols_t* symbols) const {
        quint16 super = 0, num = 0;
        auto map = owned(xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
        if (!map) return {0, 0};
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
        const int perModifier = map->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code == 0) continue;
                for (int column = 0; column < 2; ++column) {
                    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, column);
                    if (sym == superLeft || sym == superRight) super |= quint16(1u << modifier);
                    if (sym == numLock) num |= quint16(1u << modifier);
                }
            }
        }
        return {super, num};
    }

    std::vector<quint16> lockVariants() const {
        std::vector<quint16> variants = {0, XCB_MOD_MASK_LOCK};
        if (numLockMask) {
            variants.push_back(numLockMask);
            variants.push_back(quint16(numLockMask | XCB_MOD_MASK_LOCK));
        }
        return variants;
    }
};

std::unique_ptr<HotKey> HotKey::open() {
    if (qgetenv("XDG_SESSION_TYPE") == "wayland") return nullptr;
    if (qgetenv("DISPLAY").isEmpty()) return nullptr;
    auto link = std::make_unique<Link>();
    int screenNumber = 0;
    link->connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(link->connection)) return nullptr;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(link->connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return nullptr;
    link->root = screens.data->root;

    static constexpr char name[] = "_NET_ACTIVE_WINDOW";
    auto atom = owned(xcb_intern_atom_reply(
        link->connection, xcb_intern_atom(link->connection, 0, sizeof name - 1, name), nullptr));
    if (!atom) return nullptr;
    link->activeWindow = atom->atom;
    // Without it (a server without XKB) the hot key still works, but a held
    // key's fake releases make each repeat a press of its own.
    poclet_detectable_repeat(link->connection);

    // Our own event mask on the root window: other clients keep theirs.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (auto error = owned(xcb_request_check(
            link->connection, xcb_change_window_attributes_checked(link->connection, link->root, XCB_CW_EVENT_MASK, &mask))))
        return nullptr;

    auto* raw = link.get();
    std::unique_ptr<HotKey> hotKey(new HotKey(std::move(link)));
    raw->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(raw->connection), QSocketNotifier::Read);
    connect(raw->notifier.get(), &QSocketNotifier::activated, hotKey.get(), &HotKey::drain);
    hotKey->drainLater();
    return hotKey;
}

HotKey::HotKey(std::unique_ptr<Link> link) : link_(std::move(link)) {}

// Closing the connection releases every grab it holds.
HotKey::~HotKey() = default;

bool HotKey::frontmostIs(const QString& wmClass) {
    xcb_connection_t* c = link_->connection;
    drainLater();
    auto active = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 0, link_->root, link_->activeWindow, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!active || active->format != 32 || xcb_get_property_value_length(active.get()) < 4) return false;
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get()));
    if (window == XCB_WINDOW_NONE) return false;
    // A window that is gone by now answers with an error and no reply.
    auto classes = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!classes || classes->format != 8) return false;
    // Two NUL-terminated texts, instance then class. Some toolkits capitalise
    // the class, so either may carry the application's name.
    const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(classes.get())),
                           xcb_get_property_value_length(classes.get()));
    const QByteArray wanted = wmClass.toUtf8();
    for (const QByteArray& part : bytes.split('\0'))
        if (!part.isEmpty() && part == wanted) return true;
    return false;
}

std::optional<HotKey::Id> HotKey::grab(char letter) {
    xcb_connection_t* c = link_->connection;
    drainLater();
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(c),
                                                                                &xcb_key_symbols_free);
    if (!symbols) return std::nullopt;
    // Letters' key symbols are their Latin-1 codes.
    Reply<xcb_keycode_t> codes = owned(xcb_key_symbols_get_keycode(symbols.get(), xcb_keysym_t(letter)));
    if (!codes || codes.get()[0] == XCB_NO_SYMBOL) return std::nullopt;
    const auto [superMask, numLockMask] = link_->modifierMasks(symbols.get());
    if (!superMask) return std::nullopt;
    link_->numLockMask = numLockMask;

    const Id id{codes.get()[0], quint16(XCB_MOD_MASK_CONTROL | superMask)};
    std::vector<xcb_void_cookie_t> cookies;
    for (quint16 variant : link_->lockVariants())
        cookies.push_back(xcb_grab_key_checked(c, 0, link_->root, quint16(id.modifiers | variant), id.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    for (const auto& cookie : cookies) {
        if (auto error = owned(xcb_request_check(c, cookie))) refused = true;
    }
    if (refused) {
        // BadAccess is the usual refusal; whatever it was, drop the variants we got.
        ungrab(id);
        return std::nullopt;
    }
    link_->grabbed = id.keycode;
    return id;
}

void HotKey::ungrab(const Id& id) {
    // This connection grabs one key at a time, so any-modifier takes exactly its variants.
    xcb_ungrab_key(link_->connection, id.keycode, link_->root, XCB_MOD_MASK_ANY);
    xcb_flush(link_->connection);
    link_->grabbed.reset();
}

void HotKey::sync() {
    xcb_connection_t* c = link_->connection;
    owned(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    drain();
}

void HotKey::drainLater() {
    if (drainQueued_) return;
    drainQueued_ = true;
    QMetaObject::invokeMethod(this, &HotKey::drain, Qt::QueuedConnection);
}

void HotKey::drain() {
    drainQueued_ = false;
    xcb_connection_t* c = link_->connection;
    if (xcb_connection_has_error(c)) {
        // The server went away; nothing will come any more.
        link_->notifier->setEnabled(false);
        return;
    }
    while (auto event = owned(xcb_poll_for_event(c))) {
        switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS: {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            // A repeat of the held key, whatever modifiers were let go meanwhile.
            if (link_->held == press->detail) break;
            if (link_->grabbed == press->detail) link_->held = press->detail;
            const quint16 locks = quint16(XCB_MOD_MASK_LOCK | link_->numLockMask);
            emit pressed(Id{press->detail, quint16(press->state & 0xff & ~locks)});
            break;
        }
        case XCB_KEY_RELEASE: {
            const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event.get());
            if (link_->held == release->detail) link_->held.reset();
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (change->window == link_->root && change->atom == link_->activeWindow) emit activated();
            break;
        }
        default:
            break;
        }
    }
    xcb_flush(c);
}
