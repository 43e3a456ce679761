// One line is cut by the font metrics' own middle elision; more lines search
// for the largest number of characters kept around "…" that still wraps into
// the allowed lines (wrapping is monotone in the kept length, so a binary
// search finds it). Cuts fall between whole characters, never inside one.
// Heights are the laid-out lines' own: a line of Hangul in a Latin primary
// font is set in the taller fallback font, which the primary font's metrics
// know nothing of.
#include "ui/ElidedLabel.hpp"

#include <QEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>
#include <vector>

namespace {

// Wide enough for any one line the labels here lay out unwrapped.
constexpr int kUnbounded = 1 << 20;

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

ElidedLabel::ElidedLabel(int maxLines, QWidget* parent) : QWidget(parent), maxLines_(std::max(0, maxLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, maxLines_ == 1 ? QSizePolicy::Fixed : QSizePolicy::Minimum);
    policy.setHeightForWidth(maxLines_ != 1);
    setSizePolicy(policy);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    heightWidth_ = kNone;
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

ElidedLabel::Lines ElidedLabel::lay(const QString& text, int width) const {
    QTextLayout layout(text, font());
    layout.setTextOption(wrapping());
    layout.beginLayout();
    Lines out;
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        height += line.height();
        ++out.count;
    }
    layout.endLayout();
    // Never less than a line of the label's own font, also for no text.
    out.count = std::max(out.count, 1);
    out.height = std::max(int(std::ceil(height)), QFontMetrics(font()).height());
    return out;
}

int ElidedLabel::linesHeight(int width) const {
    // One line keeps one height whatever it is cut to: that of the whole
    // text and the ellipsis set on one line.
    if (maxLines_ == 1) width = -1;
    if (width != heightWidth_) {
        heightWidth_ = width;
        height_ = maxLines_ == 1 ? lay(text_ + QStringLiteral("…"), kUnbounded).height : lay(fitted(width), width).height;
    }
    return height_;
}

QString ElidedLabel::fitted(int width) const {
    if (width <= 0) return {};
    if (maxLines_ == 0) return text_;
    if (maxLines_ == 1) return QFontMetrics(font()).elidedText(text_, Qt::ElideMiddle, width);
    if (lay(text_, width).count <= maxLines_) return text_;
    const std::vector<qsizetype> cuts = boundaries(text_);
    const std::size_t characters = cuts.size() - 1;
    const auto keep = [&](std::size_t n) {
        const std::size_t head = (n + 1) / 2, tail = n / 2;
        return text_.left(cuts[head]) + QStringLiteral("…") + text_.mid(cuts[characters - tail]);
    };
    std::size_t low = 0, high = characters;  // keep(low) fits; keep(high) does not
    while (high - low > 1) {
        const std::size_t mid = (low + high) / 2;
        (lay(keep(mid), width).count <= maxLines_ ? low : high) = mid;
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
    const int width = QFontMetrics(font()).horizontalAdvance(text_) + 1;
    return {width, heightForWidth(width)};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const int width = std::min(metrics.horizontalAdvance(text_) + 1, metrics.horizontalAdvance(QStringLiteral("…")) * 8);
    return {width, maxLines_ == 1 ? linesHeight(width) : metrics.height()};
}

int ElidedLabel::heightForWidth(int width) const { return linesHeight(std::max(width, 1)); }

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
        y += line.height();
    }
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
}

void ElidedLabel::resizeEvent(QResizeEvent*) { refit(); }

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        heightWidth_ = kNone;
        updateGeometry();
        refit();
    }
    QWidget::changeEvent(event);
}
