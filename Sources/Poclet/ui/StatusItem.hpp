// The application's item in the desktop's tray: the mark as its icon, a tool
// tip, a greyed look while a job runs, one menu that the application fills
// afresh each time it opens, and where the tray lets the icon take drops (an
// XEmbed tray), files dropped on it. A click opens that menu as well as the
// context click does, since a click has nothing else to do.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

class QMenu;
class QSystemTrayIcon;

class StatusItem : public QObject {
    Q_OBJECT

public:
    // Made hidden; show() puts it in the tray.
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    QSystemTrayIcon* tray() const { return tray_; }
    QMenu* menu() const { return menu_; }

    void show();
    bool isVisible() const;
    void setVisible(bool visible);

    // Files dropped on the icon go to `onDrop`, on the turn of the event loop
    // after the drop, when the drag has ended.
    void setOnDrop(std::function<void(const QList<QUrl>&)> onDrop);
    // The icon takes drops: it is shown in a tray that lets it.
    bool takesDrops() const { return takesDrops_; }

    // Greyed: the icon at reduced opacity.
    void setGreyed(bool greyed);
    bool greyed() const { return greyed_; }

    // The pictures: on a tray that recolours symbolic icons, the theme's
    // com.qmor.Poclet-symbolic (when it is installed); elsewhere, and for the
    // greyed look, the mark drawn light with a dark edge.
    static QIcon icon(bool greyed, bool recoloured);

signals:
    // The menu is about to open: fill it now.
    void menuNeedsUpdate(QMenu* menu);

private:
    void update();
    void layDropView(QObject* icon);

    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    bool greyed_ = false;
    bool recoloured_ = false;
    bool takesDrops_ = false;
    std::function<void(const QList<QUrl>&)> onDrop_;
};
