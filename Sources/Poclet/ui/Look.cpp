// Fusion lightens and desaturates a button's colour before it paints it, so
// the accent given to a stressed button turns pale under white text; such a
// button (its palette's button colour is the highlight, see makeProminent)
// is painted here instead.
#include "ui/Look.hpp"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace Look {

namespace {

// Beside Fusion's own few pixels, on either side of a button's or a field's text.
constexpr int kButtonPadding = 6;
constexpr int kComboPadding = 4;
constexpr int kFieldPadding = 3;

class Finish : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_PushButton) {
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            if (button && !button->text.isEmpty() && !(button->features & QStyleOptionButton::Flat))
                s.rwidth() += 2 * kButtonPadding;
        } else if (type == CT_ComboBox) {
            s.rwidth() += 2 * kComboPadding;
        }
        return s;
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_LineEdit_PasswordCharacter && widget) return passwordCharacter(widget->font());
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        if (auto* field = qobject_cast<QLineEdit*>(widget); field && field->hasFrame())
            field->setTextMargins(kFieldPadding, 0, kFieldPadding, 0);
    }
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelButtonCommand && prominent(option)) {
            QColor fill = option->palette.color(QPalette::Button);
            if (option->state & State_Sunken)
                fill = fill.darker(115);
            else if (option->state & State_MouseOver)
                fill = fill.lighter(106);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(fill.darker(118), 1));
            painter->setBrush(fill);
            const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            painter->drawRoundedRect(box, 3, 3);
            if (option->state & State_HasFocus) {
                QColor ring = option->palette.color(QPalette::HighlightedText);
                ring.setAlphaF(0.55f);
                painter->setPen(QPen(ring, 1));
                painter->setBrush(Qt::NoBrush);
                painter->drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
            }
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    // Fusion's black circle, unless the font draws it full-width (as CJK
    // fonts do), where it fills the field's height; then a smaller dot.
    static int passwordCharacter(const QFont& font) {
        constexpr char16_t circle = 0x25CF;
        constexpr char16_t dot = 0x2219;
        const bool fullWidth = QFontMetricsF(font).horizontalAdvance(QChar(circle)) > 0.8 * QFontInfo(font).pixelSize();
        return fullWidth ? dot : circle;
    }

    static bool prominent(const QStyleOption* option) {
        return (option->state & State_Enabled) &&
               option->palette.color(QPalette::Button) == option->palette.color(QPalette::Active, QPalette::Highlight);
    }
};

}  // namespace

void install() {
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) return;
    QApplication::setStyle(new Finish(QStyleFactory::create(QStringLiteral("Fusion"))));
}

}  // namespace Look
