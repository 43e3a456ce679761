// The views' type and colour roles (title, headline, callout; secondary,
// accent, orange, green) in one place, taken from the running style's font
// and palette so the window follows the desktop's size, theme and contrast.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace Roles {

// Text styles, each scaled from the application's base font by the ratio
// the design's point sizes have to its 13-point body text.
enum class Text { title2, title3, headline, body, callout };
QFont font(Text role);
// The pixel size of a symbol drawn in a font of `points` design points.
int symbolSize(double points);
// A text widget's font and, when asked, the secondary colour in one call.
void style(QWidget* widget, Text role, bool secondary = false);

// Primary text: the palette's window text.
QColor primary(const QPalette& palette);
// Secondary text: the window text at 55 % over the window, so it stays
// readable in light and dark palettes alike.
QColor secondary(const QPalette& palette);
// The secondary colour as a translucent fill (section backgrounds and the
// like), `opacity` of the secondary colour's own alpha.
QColor secondaryFill(const QPalette& palette, double opacity);
// The accent: the palette's highlight, what the desktop uses for selection
// and default buttons.
QColor accent(const QPalette& palette);
QColor accent(const QPalette& palette, double opacity);
// Warnings and failures; deeper on light windows so the text keeps its contrast.
QColor orange(const QPalette& palette);
// Done.
QColor green(const QPalette& palette);

// True when the window colour is dark.
bool dark(const QPalette& palette);

// Sets a widget's text colour (window text and button text) to `color`.
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace Roles
