// The symbols the views name (by the names the design gives them, such as
// "shippingbox" or "lock.fill"): our own drawing where the theme's nearest
// name pictures something else, else the desktop's icon theme under the
// nearest freedesktop name, with a bundled fallback where the theme has none.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace Symbols {

// Makes the bundled pictures (the symbols' fallbacks and the application's
// icons under :/icons) readable; every function here calls it.
void ensureResources();

// The freedesktop icon name that stands in for a symbol ("" when unknown or
// drawn here).
QString themeName(const QString& symbol);

// The resource of the picture drawn here for a symbol ("" when the theme's
// stands in).
QString drawing(const QString& symbol);

// The symbol as an icon: the one drawn here, else the theme's, else the
// bundled fallback; never null.
QIcon icon(const QString& symbol);

// The symbol drawn `size` pixels square in one colour (for the symbols the
// views colour by role: green done, orange failed, accent drop zone).
QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal ratio = 1.0);

}  // namespace Symbols
