// The points are the mark's own, measured from the bottom left of an 18-point
// box; Qt measures from the top left, so every y is flipped once, here.
#include "ui/Mark.hpp"

#include <QPainter>

namespace Mark {

namespace {
QPointF p(double x, double y) { return {x, 18.0 - y}; }
}  // namespace

QPainterPath path() {
    QPainterPath path;
    path.moveTo(p(9, 11));
    path.cubicTo(p(5.2, 10.6), p(2, 8.6), p(2, 5.4));
    path.cubicTo(p(2, 3.4), p(3.1, 2.2), p(5, 2.2));
    path.lineTo(p(13, 2.2));
    path.cubicTo(p(14.9, 2.2), p(16, 3.4), p(16, 5.4));
    path.cubicTo(p(16, 8.6), p(12.8, 10.6), p(9, 11));
    path.lineTo(p(5, 15.4));
    path.moveTo(p(9, 11));
    path.lineTo(p(13, 15.4));
    return path;
}

QPixmap pixmap(int size, const QColor& color, qreal ratio) {
    QPixmap image(QSize(size, size) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 18.0, size / 18.0);
    painter.setPen(QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path());
    return image;
}

}  // namespace Mark
