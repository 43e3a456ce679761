// The global hot key and the frontmost window on X11: a passive key grab on the
// root window, the active window's WM_CLASS, and a watch on _NET_ACTIVE_WINDOW.
// It speaks to the X server over a connection of its own rather than through
// Qt's: that works whatever platform plugin Qt runs on (offscreen in the tests),
// needs none of Qt's native interfaces, and keeps its grabs and its event mask
// on the root window apart from Qt's. No xcb header leaks out of this one.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class HotKey : public QObject {
    Q_OBJECT
public:
    // What a grab holds and a key press carries: the key code and the
    // modifiers, without CapsLock and NumLock.
    struct Id {
        quint8 keycode = 0;
        quint16 modifiers = 0;
        bool operator==(const Id&) const = default;
    };

    // Answers nothing where the hot key cannot work: no X11 display, or a
    // Wayland session (grabs on XWayland never fire while a Wayland window has
    // the focus).
    static std::unique_ptr<HotKey> open();
    ~HotKey() override;

    // True when _NET_ACTIVE_WINDOW names a window whose WM_CLASS instance or
    // class equals `wmClass`.
    bool frontmostIs(const QString& wmClass);

    // Grabs Control+Super+`letter` on the root window, also with CapsLock,
    // NumLock and both, so the locks don't swallow the key. Answers nothing,
    // and holds no part of it, when the server refuses any of them (another
    // client holds the combination: BadAccess) or the keyboard has no such key.
    std::optional<Id> grab(char letter);
    void ungrab(const Id& id);

    // Handles every event the server sent before this call, at once.
    void sync();

signals:
    // The root window's _NET_ACTIVE_WINDOW changed: another window came to the front.
    void activated();
    // A grabbed key went down: once for each press of the key, however long
    // it is held (the server's repeats of it are no presses).
    void pressed(HotKey::Id id);

private:
    struct Link;
    explicit HotKey(std::unique_ptr<Link> link);
    void drain();
    void drainLater();

    std::unique_ptr<Link> link_;
    bool drainQueued_ = false;
};
