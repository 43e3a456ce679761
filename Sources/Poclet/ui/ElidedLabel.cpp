// One line is cut by the font metrics' own middle elision; more lines search
// for the largest number of characters kept around "…" that still wraps into
// the allowed lines (wrapping is monotone in the kept length, so a binary
// search finds it). Cuts fall between whole characters, never inside one.
#include "ui/ElidedLabel.hpp"

#include <QEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <vector>

namespace {

QTextOption wrapping() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The positions between characters (grapheme clusters) of the text.
std::vector<qsizetype> boundaries(const QString& text) {
    std::vector<qsizetype> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) out.push_back(at);
    return out;
}

}  // namespace

ElidedLabel::ElidedLabel(int maxLines, QWidget* parent) : QWidget(parent), maxLines_(std::max(1, maxLines)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // A screen reader reads the whole text, not what fits.
    setAccessibleName(text);
    updateGeometry();
    refit();
}

QString ElidedLabel::shownText() const { return shown_; }

void ElidedLabel::setToolTipWhenCut(bool on) {
    toolTipWhenCut_ = on;
    refit();
}

int ElidedLabel::lines(const QString& text, int width) const {
    QTextLayout layout(text, font());
    layout.setTextOption(wrapping());
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return std::max(count, 1);
}

QString ElidedLabel::fitted(int width) const {
    if (width <= 0) return {};
    const QFontMetrics metrics(font());
    if (maxLines_ == 1) return metrics.elidedText(text_, Qt::ElideMiddle, width);
    if (lines(text_, width) <= maxLines_) return text_;
    const std::vector<qsizetype> cuts = boundaries(text_);
    const std::size_t characters = cuts.size() - 1;
    const auto keep = [&](std::size_t n) {
        const std::size_t head = (n + 1) / 2, tail = n / 2;
        return text_.left(cuts[head]) + QStringLiteral("…") + text_.mid(cuts[characters - tail]);
    };
    std::size_t low = 0, high = characters;  // keep(low) fits; keep(high) does not
    while (high - low > 1) {
        const std::size_t mid = (low + high) / 2;
        (lines(keep(mid), width) <= maxLines_ ? low : high) = mid;
    }
    return keep(low);
}

void ElidedLabel::refit() {
    const QString shown = fitted(width());
    if (toolTipWhenCut_) setToolTip(shown == text_ ? QString() : text_);
    if (shown == shown_) return;
    shown_ = shown;
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(text_) + 1;
    return {width, maxLines_ > 1 ? heightForWidth(width) : metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const int width = std::min(metrics.horizontalAdvance(text_) + 1, metrics.horizontalAdvance(QStringLiteral("…")) * 8);
    return {width, metrics.height()};
}

int ElidedLabel::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    const int count = std::min(lines(text_, std::max(width, 1)), maxLines_);
    return count * metrics.lineSpacing() - metrics.leading();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    QTextLayout layout(shown_, font());
    layout.setTextOption(wrapping());
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width());
        line.setPosition(QPointF(0, y));
        y += QFontMetricsF(font()).lineSpacing();
    }
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
}

void ElidedLabel::resizeEvent(QResizeEvent*) { refit(); }

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        refit();
    }
    QWidget::changeEvent(event);
}
