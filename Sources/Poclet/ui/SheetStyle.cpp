// A sheet's height is recomputed whenever its layout changes, because items
// appear and disappear as the user types and a dialog that kept its first
// height would leave gaps or cut rows.
#include "ui/SheetStyle.hpp"

#include "ui/Controls.hpp"
#include "ui/Symbols.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace SheetStyle {

QLabel* wrapped(const QString& text, Roles::Text textStyle, bool isSecondary, QWidget* parent) {
    QLabel* label = wrappingLabel(text, parent);
    Roles::style(label, textStyle, isSecondary);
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
    Roles::style(label, Roles::Text::title2);
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("symbol"));
    icon->setProperty("symbol", symbol);
    // Measured only after style() has set the title font, so the symbol is as tall as a line of
    // the title text.
    const int side = QFontMetrics(label->font()).height();
    icon->setPixmap(Symbols::pixmap(symbol, side, row->palette().color(QPalette::WindowText), row->devicePixelRatioF()));
    layout->addWidget(icon);
    layout->addWidget(label);
    layout->addStretch(1);
    return row;
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* link = new LinkButton(text, parent);
    // Push buttons in a QDialog are auto-default, so a focused one would take over Return from the
    // sheet's default button.
    link->setAutoDefault(false);
    return link;
}

QPushButton* defaultButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setDefault(true);
    makeProminent(b);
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

// The base class handles the event first, then the height follows. LayoutRequest arrives when the
// layout is invalidated, and Show covers the first display.
bool Sheet::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) fit();
    return handled;
}

// Fixes the dialog at width_ by the height its layout asks for at that width. A sheet without a
// layout keeps its size.
void Sheet::fit() {
    QLayout* content = layout();
    if (!content) return;
    // The children's fonts and margins count only once they are polished.
    ensurePolished();
    // Under its default constraint the layout would set a minimum size of its own on the dialog,
    // competing with the fixed size below.
    content->setSizeConstraint(QLayout::SetNoConstraint);
    // Wrapped labels make the height depend on the width, so it is asked for at width_. The size
    // hint serves only layouts whose height does not vary with width.
    const int height = content->hasHeightForWidth() ? content->totalHeightForWidth(width_)
                                                    : content->totalSizeHint().height();
    // Resizing can bring another layout request and so another call; an unchanged size ends the
    // round here.
    if (minimumSize() != QSize(width_, height) || maximumSize() != QSize(width_, height)) setFixedSize(width_, height);
}

}  // namespace SheetStyle
