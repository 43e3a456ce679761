// The global shortcut that packs or unpacks the file manager's selection: a
// key held only while the file manager's window is frontmost (so the same keys
// keep working everywhere else), and a press that reads the selection and
// hands it to the work queue as a background quick action. Its way out to the
// queue and the window is a small outlet of callbacks, so it needs neither.
#pragma once

#include "model/FinderKey.hpp"
#include "platform/HotKey.hpp"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FinderShortcut : public QObject {
    Q_OBJECT
    Q_PROPERTY(FinderKey key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(bool conflict READ conflict NOTIFY conflictChanged)

public:
    // What a press leads to. The application connects these to the work
    // queue's quick action, its message and the main window.
    struct Outlet {
        std::function<void(const QList<QUrl>& urls, bool background)> quick;
        std::function<void(const QString& text)> setMessage;
        std::function<void()> showWindow;
    };

    // How long the extension has to answer with the selection.
    static constexpr std::chrono::milliseconds selectionBound{10000};

    static FinderShortcut& shared();

    // Takes `key` from the stored choice, without storing or registering anything.
    explicit FinderShortcut(QObject* parent = nullptr);
    ~FinderShortcut() override;

    void setOutlet(Outlet outlet);
    // Tests shorten the bound; the application keeps selectionBound.
    void setSelectionBound(std::chrono::milliseconds bound);

    // Once, at launch: the link to the X server (the key handler and the
    // activation watch), then the first registration. Without an X11 session
    // nothing is registered, now or later.
    void install();

    FinderKey key() const { return key_; }
    // Every assignment (the picker's) stores the choice, clears the conflict
    // and registers again, even when the key is the same.
    void setKey(FinderKey key);
    // The combination could not be registered the last time it was tried.
    bool conflict() const { return conflict_; }
    // A selection is being read; presses meanwhile are ignored.
    bool reading() const { return reading_; }

    // The key handler: answers whether the press is this shortcut's key (the
    // one registered now); if so, the work is done later on the main queue, so
    // the handler returns at once.
    bool hotKeyPressed(const HotKey::Id& id);

    // The X link; null before install() and without an X11 session.
    HotKey* hotKey() const { return handler_.get(); }

signals:
    void keyChanged(FinderKey key);
    void conflictChanged(bool conflict);

private slots:
    // On start-up, after every activation of any window, after every key change.
    void refresh();

private:
    void perform();
    void finish(const std::optional<QStringList>& uris);
    bool inFinder() const;
    void setConflict(bool conflict);

    FinderKey key_;
    bool conflict_ = false;
    std::optional<HotKey::Id> ref_;
    std::unique_ptr<HotKey> handler_;
    bool reading_ = false;
    Outlet outlet_;
    std::chrono::milliseconds bound_ = selectionBound;
};
