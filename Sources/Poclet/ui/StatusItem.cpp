// Qt shows the tray icon either over the StatusNotifier protocol (where the
// panel draws a themed icon by name in its own colour) or as an XEmbed window
// that paints the pixmap it is given; which one it picks follows the same
// question TrayHost asks, so the icon given here suits the tray that shows it.
// The XEmbed window is Qt's own and takes no drops; a view laid over it turns
// them on, answers the window's drag events and paints the highlight above
// the icon, letting the mouse through to it.
#include "ui/StatusItem.hpp"

#include "model/AppInfo.hpp"
#include "platform/TrayHost.hpp"
#include "ui/Mark.hpp"
#include "ui/Roles.hpp"
#include "ui/Symbols.hpp"

#include <QCoreApplication>
#include <QCursor>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

constexpr const char* symbolicName = "com.qmor.Poclet-symbolic";
constexpr qreal greyedOpacity = 0.4;
constexpr qreal highlightOpacity = 0.35;

// The drag's file URLs, in order; its other URLs are left out.
QList<QUrl> fileUrls(const QMimeData* data) {
    QList<QUrl> out;
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls())
        if (url.isValid() && url.isLocalFile()) out << url;
    return out;
}

// Over the tray icon's window, as big as it. Only drags that carry file URLs
// are offered anything, and only the copy: the files stay where they are.
class DropView : public QWidget {
    Q_OBJECT

public:
    explicit DropView(QWidget* icon) : QWidget(icon) {
        setObjectName(QStringLiteral("dropView"));
        // Clicks and the tool tip belong to the icon beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(icon->rect());
        icon->setAcceptDrops(true);
        icon->installEventFilter(this);
        show();
    }

    std::function<void(const QList<QUrl>&)> onDrop;
    bool over = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(parentWidget()->rect());
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove:
            draggingEntered(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::DragLeave:
            draggingExited();
            return true;
        case QEvent::Drop:
            performDragOperation(static_cast<QDropEvent*>(event));
            draggingEnded();
            return true;
        default:
            return false;
        }
    }

    void paintEvent(QPaintEvent*) override {
        if (!over) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Roles::accent(palette(), highlightOpacity));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, -2), 5, 5);
    }

private:
    void draggingEntered(QDragMoveEvent* drag) {
        if (fileUrls(drag->mimeData()).isEmpty() || !(drag->possibleActions() & Qt::CopyAction)) {
            drag->ignore();
            setOver(false);
            return;
        }
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        setOver(true);
    }
    void draggingExited() { setOver(false); }
    void draggingEnded() { setOver(false); }

    bool performDragOperation(QDropEvent* drop) {
        const QList<QUrl> urls = fileUrls(drop->mimeData());
        if (urls.isEmpty()) {
            drop->ignore();
            return false;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Not while the drag is still being answered: the source waits for
        // this answer, and the action may open a window or a dialog.
        if (onDrop)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [onDrop = onDrop, urls] { onDrop(urls); }, Qt::QueuedConnection);
        return true;
    }

    void setOver(bool on) {
        if (on == over) return;
        over = on;
        update();
    }
};

}  // namespace

StatusItem::StatusItem(QObject* parent) : QObject(parent), recoloured_(TrayHost::recolours()) {
    Symbols::ensureResources();
    tray_ = new QSystemTrayIcon(this);
    menu_ = new QMenu;
    menu_->setObjectName(QStringLiteral("statusMenu"));
    connect(menu_, &QMenu::aboutToShow, this, [this] { emit menuNeedsUpdate(menu_); });
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger) return;
        // Below the icon, as a panel's menus open (Qt keeps it on the screen).
        const QRect icon = tray_->geometry();
        menu_->popup(icon.isValid() ? QPoint(icon.left(), icon.bottom() + 1) : QCursor::pos());
    });
    TrayHost::watchIconWindow(this, [this](QObject* icon) { layDropView(icon); });
    update();
}

StatusItem::~StatusItem() {
    delete tray_;
    delete menu_;
}

void StatusItem::show() { tray_->show(); }
bool StatusItem::isVisible() const { return tray_->isVisible(); }
void StatusItem::setVisible(bool visible) { tray_->setVisible(visible); }

void StatusItem::setOnDrop(std::function<void(const QList<QUrl>&)> onDrop) {
    onDrop_ = std::move(onDrop);
}

void StatusItem::layDropView(QObject* icon) {
    auto* window = qobject_cast<QWidget*>(icon);
    if (!window) return;
    // Qt shows the same window again after the tray came back.
    DropView* view = window->findChild<DropView*>(QString(), Qt::FindDirectChildrenOnly);
    if (!view) view = new DropView(window);
    view->onDrop = [self = QPointer<StatusItem>(this)](const QList<QUrl>& urls) {
        if (self && self->onDrop_) self->onDrop_(urls);
    };
    if (!takesDrops_) {
        takesDrops_ = true;
        update();
    }
}

void StatusItem::setGreyed(bool greyed) {
    if (greyed_ == greyed) return;
    greyed_ = greyed;
    update();
}

QIcon StatusItem::icon(bool greyed, bool recoloured) {
    if (recoloured && !greyed && QIcon::hasThemeIcon(QString::fromLatin1(symbolicName)))
        return QIcon::fromTheme(QString::fromLatin1(symbolicName));
    QIcon icon;
    const QColor light(0xf6, 0xf6, 0xf6), edge(0x1e, 0x1e, 0x1e, 0xd8);
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(Mark::edged(size, light, edge, greyed ? greyedOpacity : 1.0));
    return icon;
}

void StatusItem::update() {
    tray_->setIcon(icon(greyed_, recoloured_));
    // Where the tray takes no drops, the tip invites a click instead.
    tray_->setToolTip(AppInfo::name() + (takesDrops_ ? QStringLiteral(": 파일을 여기에 놓으십시오")
                                                     : QStringLiteral(": 눌러서 파일을 압축하거나 푸십시오")));
}

#include "StatusItem.moc"
