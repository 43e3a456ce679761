// The main view's drop zone: a dashed rounded field that takes files and
// folders by drop or by a click that opens a panel, and shows a stronger
// look while a drag with files hovers over it.
#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

class DropZone : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool over READ over NOTIFY overChanged)

public:
    // `deliver` gets the dropped or chosen file URLs.
    DropZone(std::function<void(const QList<QUrl>&)> deliver, QWidget* parent = nullptr);

    // A drag that can deliver file URLs is over the zone.
    bool over() const { return over_; }
    // The symbol the zone shows now.
    QString symbol() const;

signals:
    void overChanged(bool over);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setOver(bool on);
    void paintIcon();

    std::function<void(const QList<QUrl>&)> deliver_;
    bool over_ = false;
    QLabel* icon_;
};
