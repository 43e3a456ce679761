// The application's one window. It is made the first time something needs
// the user's attention, kept for the life of the process (closing only hides
// it, back to the tray alone), placed once a little above the middle of the
// screen, and raised and activated on every show. It hosts the main view and
// the window's paste action, and leaves its menu bar to the application shell.
#pragma once

#include "model/FinderShortcut.hpp"
#include "model/Works.hpp"

#include <QObject>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class MainView;
class QAction;
class QMainWindow;

class MainWindow : public QObject {
    Q_OBJECT

public:
    // The one instance, on Works::shared() and FinderShortcut::shared(), made
    // on first use and never released. Making it registers show() as the way
    // the model brings up the window (MainWindowShow).
    static MainWindow& shared();

    // A window of its own over the given queue and shortcut (tests).
    MainWindow(Works& works, FinderShortcut& shortcut, QObject* parent = nullptr);
    ~MainWindow() override;

    // Makes the window on first use, then shows it, restores it when
    // minimised, raises and activates it. Main thread only.
    void show();

    // Absent until the first show(), then kept, also after it closed.
    QMainWindow* window() const { return window_; }
    MainView* view() const { return view_; }
    // Ctrl+V on the window: pastes files as a quick action unless a sheet is
    // open. The shell's Edit menu adds this same action rather than a second
    // Ctrl+V. Null until the window exists.
    QAction* pasteAction() const { return paste_; }

    // The screen's visible area (desktop panels excluded), or nothing
    // without a screen; the primary screen's unless a test sets another.
    using VisibleArea = std::function<std::optional<QRect>()>;
    void setVisibleArea(VisibleArea area);

    // Where a window whose frame is `frame` goes on `visible`: centred across,
    // no taller than the area less 40, with 40 % of the free height above it.
    static QRect placement(const QRect& visible, const QSize& frame);

    // The window's content size.
    static constexpr QSize contentSize{640, 675};

signals:
    // The window was made, before it is first shown: the shell fills its
    // menu bar (window()->menuBar()) here.
    void created(QMainWindow* window);
    // The user closed the window: the application is back to its tray item.
    void closed();

private:
    void build();
    void pasteUnlessSheet();

    Works& works_;
    FinderShortcut& shortcut_;
    VisibleArea area_;
    QMainWindow* window_ = nullptr;
    MainView* view_ = nullptr;
    QAction* paste_ = nullptr;
};
