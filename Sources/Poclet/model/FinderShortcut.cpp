// Registration follows the front window: every activation drops the grab and
// takes it again only when the file manager came to the front, and a refused
// grab is the conflict the main view and the tray menu show. The selection is
// read asynchronously; `reading` spans the whole call, which is what makes a
// second press during a slow read do nothing.
#include "model/FinderShortcut.hpp"

#include "platform/FinderSelection.hpp"

namespace {

const QString fileManagerClass = QStringLiteral("org.gnome.Nautilus");

const QString selectText = QStringLiteral("Finder에서 파일이나 폴더를 선택한 뒤 다시 누르십시오.");
const QString unreadableText = QStringLiteral("Finder 선택 항목을 읽지 못했습니다. 파일을 직접 끌어 놓으십시오.");

}  // namespace

FinderShortcut& FinderShortcut::shared() {
    static FinderShortcut* instance = new FinderShortcut;  // lives as long as the process
    return *instance;
}

FinderShortcut::FinderShortcut(QObject* parent) : QObject(parent), key_(FinderKeys::stored()) {}

FinderShortcut::~FinderShortcut() = default;

void FinderShortcut::setOutlet(Outlet outlet) { outlet_ = std::move(outlet); }

void FinderShortcut::setSelectionBound(std::chrono::milliseconds bound) { bound_ = bound; }

void FinderShortcut::install() {
    handler_ = HotKey::open();
    if (handler_) {
        connect(handler_.get(), &HotKey::pressed, this, &FinderShortcut::hotKeyPressed);
        connect(handler_.get(), &HotKey::activated, this, &FinderShortcut::refresh);
    }
    refresh();
}

void FinderShortcut::setKey(FinderKey key) {
    const bool changed = key != key_;
    key_ = key;
    if (changed) emit keyChanged(key_);
    FinderKeys::store(key_);
    setConflict(false);
    refresh();
}

void FinderShortcut::refresh() {
    if (ref_) {
        handler_->ungrab(*ref_);
        ref_.reset();
    }
    // Without the X link nothing is ever frontmost: nothing is registered and
    // the conflict stays as it was.
    if (key_ == FinderKey::off || !inFinder()) return;
    ref_ = handler_->grab(*FinderKeys::letter(key_));
    setConflict(!ref_);
}

bool FinderShortcut::inFinder() const { return handler_ && handler_->frontmostIs(fileManagerClass); }

bool FinderShortcut::hotKeyPressed(const HotKey::Id& id) {
    // A press of a key we no longer hold can still be on its way.
    if (!ref_ || id != *ref_) return false;
    QMetaObject::invokeMethod(this, &FinderShortcut::perform, Qt::QueuedConnection);
    return true;
}

void FinderShortcut::perform() {
    if (reading_) return;
    if (key_ == FinderKey::off || !inFinder()) return;
    reading_ = true;
    FinderSelection::read(bound_, this, [this](std::optional<QStringList> uris) { finish(uris); });
}

void FinderShortcut::finish(const std::optional<QStringList>& uris) {
    if (!uris) {
        if (outlet_.setMessage) outlet_.setMessage(unreadableText);
        if (outlet_.showWindow) outlet_.showWindow();
    } else {
        QList<QUrl> urls;
        for (const QString& text : *uris) {
            const QUrl url(text, QUrl::StrictMode);
            if (!text.isEmpty() && url.isValid() && url.isLocalFile()) urls.append(url);
        }
        // One item that is no file spoils the whole press: packing only part of
        // what the user selected would be a surprise.
        if (!urls.isEmpty() && urls.size() == uris->size()) {
            if (outlet_.quick) outlet_.quick(urls, true);
        } else {
            if (outlet_.setMessage) outlet_.setMessage(selectText);
            if (outlet_.showWindow) outlet_.showWindow();
        }
    }
    reading_ = false;
}

void FinderShortcut::setConflict(bool conflict) {
    if (conflict == conflict_) return;
    conflict_ = conflict;
    emit conflictChanged(conflict_);
}
