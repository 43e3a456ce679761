// Twelve spokes, the leading one darkest and the others fading behind it,
// drawn in the window text colour so it follows the desktop's palette.
#include "ui/Spinner.hpp"

#include <QPainter>
#include <QTimerEvent>

namespace {
constexpr int kSpokes = 12;
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(side / 11.0);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        QColor c = pen.color();
        // Adding kSpokes keeps the remainder from going negative. With step_ 3, spoke 2 gives 11
        // and alpha 0.90, while spoke 3 gives 0 and alpha 0.15, so the dark end advances one spoke
        // per step.
        c.setAlphaF(0.15 + 0.75 * qreal((i + kSpokes - step_) % kSpokes) / (kSpokes - 1));
        QPen spoke = pen;
        spoke.setColor(c);
        painter.setPen(spoke);
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        // At side 28 the line runs from 7 to 12.3 from the centre; the round cap adds about 1.3,
        // which stays inside the 14 available.
        painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.44));
        painter.restore();
    }
}

// Twelve steps of 80 ms make one turn in about a second.
void Spinner::showEvent(QShowEvent*) { timer_.start(80, this); }

void Spinner::hideEvent(QHideEvent*) { timer_.stop(); }

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
    step_ = (step_ + 1) % kSpokes;
    update();
}
