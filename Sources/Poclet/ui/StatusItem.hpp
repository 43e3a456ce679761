// The application's item in the desktop's tray: the mark as its icon, a tool
// tip, a greyed look while a job runs, and one menu that the application fills
// afresh each time it opens. A click opens that menu as well as the context
// click does, since the menu is all the item offers (the tray takes no drops).
#pragma once

#include <QIcon>
#include <QObject>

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

    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    bool greyed_ = false;
    bool recoloured_ = false;
};
