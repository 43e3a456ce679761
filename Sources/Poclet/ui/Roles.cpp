// The design measures type in points against a 13-point body text; here the
// body is the application font, whatever size the desktop chose, and every
// other role keeps its ratio to it. Colours come from the palette roles that
// mean the same thing; only orange and green, which no palette has, are fixed.
#include "ui/Roles.hpp"

#include <QApplication>
#include <QFontInfo>
#include <QWidget>

namespace Roles {

namespace {

QColor blend(const QColor& over, const QColor& under, double alpha) {
    return QColor::fromRgbF(float(over.redF() * alpha + under.redF() * (1 - alpha)),
                            float(over.greenF() * alpha + under.greenF() * (1 - alpha)),
                            float(over.blueF() * alpha + under.blueF() * (1 - alpha)));
}

}  // namespace

QFont font(Text role) {
    QFont f = QApplication::font();
    const double base = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
    auto sized = [&](double points) {
        if (f.pointSizeF() > 0)
            f.setPointSizeF(base * points / 13.0);
        else
            f.setPixelSize(qRound(f.pixelSize() * points / 13.0));
    };
    switch (role) {
    case Text::title2: sized(17); f.setWeight(QFont::Bold); break;
    case Text::title3: sized(15); break;
    case Text::headline: sized(13); f.setWeight(QFont::DemiBold); break;
    case Text::body: break;
    case Text::callout: sized(12); break;
    }
    return f;
}

int symbolSize(double points) {
    return qRound(QFontInfo(QApplication::font()).pixelSize() * points / 13.0);
}

void style(QWidget* widget, Text role, bool secondaryText) {
    widget->setFont(font(role));
    if (secondaryText) setTextColor(widget, secondary(widget->palette()));
}

QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }

QColor secondary(const QPalette& palette) {
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.55);
}

QColor secondaryFill(const QPalette& palette, double opacity) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(float(0.5 * opacity));
    return c;
}

QColor accent(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::Highlight); }

QColor accent(const QPalette& palette, double opacity) {
    QColor c = accent(palette);
    c.setAlphaF(float(opacity));
    return c;
}

bool dark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

QColor orange(const QPalette& palette) { return dark(palette) ? QColor(0xff, 0x9f, 0x0a) : QColor(0xc2, 0x5e, 0x00); }

QColor green(const QPalette& palette) { return dark(palette) ? QColor(0x30, 0xd1, 0x58) : QColor(0x1e, 0x9e, 0x48); }

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, color);
        p.setColor(group, QPalette::ButtonText, color);
        p.setColor(group, QPalette::Text, color);
    }
    widget->setPalette(p);
}

}  // namespace Roles
