// The application's mark: a rounded bag tied at the top, drawn from one path
// so the tray, the window's header and the installed icons all match.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPixmap>

namespace Mark {

// The figure in an 18 x 18 box, top-left origin, to be stroked 1.7 wide with
// round caps and joins.
QPainterPath path();
constexpr double kStroke = 1.7;

// The mark stroked in `color`, `size` device-independent pixels square, at
// the given device pixel ratio.
QPixmap pixmap(int size, const QColor& color, qreal ratio = 1.0);

// The mark stroked in `color` over a wider stroke in `edge`, so it reads on
// light and dark panels alike (the tray's picture where the tray does not
// recolour icons), drawn at `opacity`.
QPixmap edged(int size, const QColor& color, const QColor& edge, qreal opacity = 1.0, qreal ratio = 1.0);

}  // namespace Mark
