// The design's text styles are ratios of the body size (title 2 is 17 to 13,
// callout 12 to 13), so the sheets follow the desktop's font size. A sheet's
// height is recomputed whenever its layout changes, because items appear and
// disappear as the user types and a dialog that kept its first height would
// leave gaps or cut rows.
#include "ui/SheetStyle.hpp"

#include "ui/Symbols.hpp"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPushButton>

namespace SheetStyle {

QFont font(Text style, const QFont& base) {
    QFont f = base;
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (style) {
    case Text::title2:
        f.setPointSizeF(size * 17.0 / 13.0);
        f.setBold(true);
        break;
    case Text::headline: f.setBold(true); break;
    case Text::body: break;
    case Text::callout: f.setPointSizeF(size * 12.0 / 13.0); break;
    }
    return f;
}

QColor secondary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.62);
    return c;
}

QColor orange() { return QColor(0xd4, 0x6b, 0x08); }

void style(QWidget* widget, Text text, bool isSecondary) {
    widget->setFont(font(text, widget->font()));
    if (isSecondary) {
        // Both roles: a label over a list's viewport draws in the text role.
        QPalette p = widget->palette();
        p.setColor(QPalette::WindowText, secondary(p));
        p.setColor(QPalette::Text, secondary(p));
        widget->setPalette(p);
    }
}

QLabel* wrapped(const QString& text, Text textStyle, bool isSecondary, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    style(label, textStyle, isSecondary);
    return label;
}

QWidget* title(const QString& symbol, const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("title"));
    label->setTextFormat(Qt::PlainText);
    style(label, Text::title2);
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("symbol"));
    icon->setProperty("symbol", symbol);
    const int side = QFontMetrics(label->font()).height();
    icon->setPixmap(Symbols::pixmap(symbol, side, row->palette().color(QPalette::WindowText), row->devicePixelRatioF()));
    layout->addWidget(icon);
    layout->addWidget(label);
    layout->addStretch(1);
    return row;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
    QPushButton* link = button(text, parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    QPalette p = link->palette();
    p.setColor(QPalette::ButtonText, p.color(QPalette::Link));
    link->setPalette(p);
    return link;
}

QPushButton* defaultButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setDefault(true);
    QPalette p = b->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Button, p.color(group, QPalette::Highlight));
        p.setColor(group, QPalette::ButtonText, p.color(group, QPalette::HighlightedText));
    }
    b->setPalette(p);
    return b;
}

QPushButton* button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

Sheet::Sheet(QWidget* window, int width) : QDialog(window), width_(width) {
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(false);
}

bool Sheet::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) fit();
    return handled;
}

void Sheet::fit() {
    QLayout* content = layout();
    if (!content) return;
    // The children's fonts and margins count only once they are polished.
    ensurePolished();
    content->setSizeConstraint(QLayout::SetNoConstraint);
    const int height = content->hasHeightForWidth() ? content->totalHeightForWidth(width_)
                                                    : content->totalSizeHint().height();
    if (minimumSize() != QSize(width_, height) || maximumSize() != QSize(width_, height)) setFixedSize(width_, height);
}

}  // namespace SheetStyle
