// Qt shows the tray icon either over the StatusNotifier protocol (where the
// panel draws a themed icon by name in its own colour) or as an XEmbed window
// that paints the pixmap it is given; which one it picks follows the same
// question TrayHost asks, so the icon given here suits the tray that shows it.
#include "ui/StatusItem.hpp"

#include "model/AppInfo.hpp"
#include "platform/TrayHost.hpp"
#include "ui/Mark.hpp"
#include "ui/Symbols.hpp"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

constexpr const char* symbolicName = "com.qmor.Poclet-symbolic";
constexpr qreal greyedOpacity = 0.4;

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
    update();
}

StatusItem::~StatusItem() {
    delete tray_;
    delete menu_;
}

void StatusItem::show() { tray_->show(); }
bool StatusItem::isVisible() const { return tray_->isVisible(); }
void StatusItem::setVisible(bool visible) { tray_->setVisible(visible); }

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
    // The tray takes no drops here, so the tip invites a click instead.
    tray_->setToolTip(AppInfo::name() + QStringLiteral(": 눌러서 파일을 압축하거나 푸십시오"));
}
