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

namespace {

// An empty square of `size` device-independent pixels with a painter that
// draws in the mark's own 18-point box.
struct Canvas {
    QPixmap image;
    QPainter painter;
    Canvas(int size, qreal ratio) : image(QSize(size, size) * ratio) {
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 18.0, size / 18.0);
    }
    void stroke(const QColor& color, double width) {
        painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path());
    }
    QPixmap take() {
        painter.end();
        return image;
    }
};

}  // namespace

QPixmap pixmap(int size, const QColor& color, qreal ratio) {
    Canvas canvas(size, ratio);
    canvas.stroke(color, kStroke);
    return canvas.take();
}

QPixmap edged(int size, const QColor& color, const QColor& edge, qreal opacity, qreal ratio) {
    Canvas canvas(size, ratio);
    canvas.painter.setOpacity(opacity);
    // Drawn into a layer first, so the two strokes fade as one picture.
    Canvas layer(size, ratio);
    layer.stroke(edge, kStroke + 1.6);
    layer.stroke(color, kStroke);
    canvas.painter.resetTransform();
    canvas.painter.drawPixmap(0, 0, layer.take());
    return canvas.take();
}

}  // namespace Mark
