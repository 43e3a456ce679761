// Each control paints itself from the palette's roles (Roles.hpp) instead of
// a style sheet, so it follows the desktop's colours and stays crisp at any
// device pixel ratio. The drop rule is one event filter, so every target of
// the window refuses the same things the same way.
#include "ui/Controls.hpp"

#include "ui/Roles.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QTimer>

// The vertical Minimum policy makes the wrapped height a floor, so a layout may stretch the label
// but not squeeze it until lines are cut off.
QLabel* wrappingLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Left to itself, QLabel guesses the format, and a text holding something like <b> would be
    // shown as markup instead of as typed.
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

void makeProminent(QPushButton* button) {
    QPalette p = button->palette();
    // The Disabled group is left alone, so a disabled button still looks disabled. Both groups
    // take their text colour from Active, which keeps the button the same in a window that loses
    // focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Button, Roles::accent(p));
        p.setColor(group, QPalette::ButtonText, p.color(QPalette::Active, QPalette::HighlightedText));
    }
    button->setPalette(p);
}

// Switch ------------------------------------------------------------------------

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const { return {40, 24}; }

// The whole rectangle counts, so a click in a corner outside the drawn pill still toggles the
// switch.
bool Switch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    // Two insets of 1 leave room for the focus ring. At 40 by 24 the track is 38 by 22 with radius
    // 11, and the pill drawn from it is 36 by 20 with radius 10.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    if (hasFocus()) {
        painter.setPen(QPen(Roles::accent(palette(), 0.5), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Roles::accent(palette()) : Roles::secondaryFill(palette(), 0.55));
    painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    // The knob keeps a gap of 2 to the pill's edge on either side. At 40 by 24, d is 16 and x is 4
    // when off or 39 - 3 - 16 = 20 when on, inside a pill that spans 2 to 38.
    const double d = track.height() - 6;
    const double x = isChecked() ? track.right() - 3 - d : track.left() + 3;
    const QRectF knob(x, track.top() + 3, d, d);
    // The shadow is the same ellipse moved down by 0.8. It has to be drawn before the knob, which
    // covers all but its lower rim.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knob.translated(0, 0.8));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}

// Divider -----------------------------------------------------------------------

Divider::Divider(QWidget* parent) : QFrame(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    // A faint share of the text colour contrasts with the background in light and dark palettes
    // alike.
    line.setAlphaF(0.13f);
    painter.fillRect(rect(), line);
}

// Panel -------------------------------------------------------------------------

Panel::Panel(QWidget* parent) : QWidget(parent) {}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Roles::secondaryFill(palette(), 0.07));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

// LinkButton --------------------------------------------------------------------

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves. The underline in paintEvent
    // depends on that repaint.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(fontMetrics().height() + 6);
}

void LinkButton::changeEvent(QEvent* event) {
    // The fixed height was worked out from the old font, so it has to be set again or larger text
    // would be clipped.
    if (event->type() == QEvent::FontChange) setFixedHeight(fontMetrics().height() + 6);
    QPushButton::changeEvent(event);
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont f = font();
    f.setUnderline(underMouse() && isEnabled());
    painter.setFont(f);
    QColor color = isEnabled() ? Roles::accent(palette()) : Roles::secondary(palette());
    if (isDown()) color = color.darker(130);
    if (!isEnabled()) color.setAlphaF(0.6f);
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Roles::accent(palette(), 0.5), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}

// SlimProgress ------------------------------------------------------------------

SlimProgress::SlimProgress(QWidget* parent) : QProgressBar(parent), timer_(new QTimer(this)) {
    setTextVisible(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // With the step of 0.018 in tick(), one sweep takes about 56 ticks of 30 ms, roughly 1.7
    // seconds.
    timer_->setInterval(30);
    connect(timer_, &QTimer::timeout, this, &SlimProgress::tick);
}

QSize SlimProgress::sizeHint() const { return {160, 6}; }
QSize SlimProgress::minimumSizeHint() const { return {40, 6}; }

void SlimProgress::showEvent(QShowEvent* event) {
    // The timer runs only between show and hide, so a hidden bar causes no wake-ups.
    timer_->start();
    QProgressBar::showEvent(event);
}

void SlimProgress::hideEvent(QHideEvent* event) {
    timer_->stop();
    QProgressBar::hideEvent(event);
}

void SlimProgress::tick() {
    // A bar with a real range moves only with its value, so the tick neither advances the phase
    // nor repaints.
    if (maximum() != 0) return;
    phase_ += 0.018;
    // Subtracting 1 instead of resetting to 0 keeps the overshoot, so the speed stays even across
    // the wrap.
    if (phase_ > 1) phase_ -= 1;
    update();
}

void SlimProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect());
    const double radius = track.height() / 2;
    painter.setBrush(Roles::secondaryFill(palette(), 0.3));
    painter.drawRoundedRect(track, radius, radius);
    painter.setBrush(Roles::accent(palette()));
    if (maximum() == 0) {
        // A third of the track sweeps across and wraps around.
        painter.setClipRect(track);
        const double w = track.width() / 3;
        // The segment starts and ends just outside the track, which hides the jump at the wrap.
        // For a width of 160, w is about 53.3, and x runs from -53.3 at phase 0 to 160 at phase 1.
        const double x = track.left() - w + phase_ * (track.width() + w);
        painter.drawRoundedRect(QRectF(x, track.top(), w, track.height()), radius, radius);
        return;
    }
    const double span = maximum() - minimum();
    // An empty range counts as nothing done instead of dividing by zero. The clamp also covers a
    // reset QProgressBar, whose value lies one below its minimum.
    const double done = span > 0 ? std::clamp((value() - minimum()) / span, 0.0, 1.0) : 0;
    // The fill is at least as wide as it is high, so its round ends keep their shape: 1% of a bar
    // 160 by 6 is drawn 6 wide, not 1.6. At zero nothing is drawn.
    if (done > 0)
        painter.drawRoundedRect(QRectF(track.left(), track.top(), std::max(track.height(), track.width() * done),
                                       track.height()),
                                radius, radius);
}

// Drops -------------------------------------------------------------------------

namespace Drops {

std::optional<QList<QUrl>> files(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty()) return std::nullopt;
    // Only the form of each URL is checked, not whether the file exists.
    for (const QUrl& url : urls)
        if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    return urls;
}

bool anyFiles(const QList<QUrl>& urls) { return !urls.isEmpty(); }

namespace {

// The target owns its filter as a QObject child, so the handlers live as long as the widget. Drag
// and drop events are consumed here and do not reach the target's own handlers; other events pass
// through.
class Filter : public QObject {
public:
    Filter(QWidget* target, Target handlers) : QObject(target), handlers_(std::move(handlers)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Enter and move events both derive from QDropEvent, so one cast serves both. The
            // handlers are asked again on each move, so the answer may change during a drag.
            auto* drag = static_cast<QDropEvent*>(event);
            if (wanted(drag->mimeData())) {
                drag->acceptProposedAction();
                setHover(true);
            } else {
                drag->ignore();
                setHover(false);
            }
            return true;
        }
        case QEvent::DragLeave:
            setHover(false);
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // A drop is not followed by a DragLeave, so the hover state must be cleared here.
            // Doing it first means the target looks normal again before deliver runs.
            setHover(false);
            const std::optional<QList<QUrl>> urls = files(drop->mimeData());
            if (!urls || !handlers_.accepts(*urls)) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            handlers_.deliver(*urls);
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool wanted(const QMimeData* data) const {
        const std::optional<QList<QUrl>> urls = files(data);
        // The accepts handler must be set, as calling an empty std::function throws; hover alone
        // may be left empty.
        return urls && handlers_.accepts(*urls);
    }
    void setHover(bool on) {
        // Moves arrive in quick succession, so the handler is told only of changes.
        if (on == hover_) return;
        hover_ = on;
        if (handlers_.hover) handlers_.hover(on);
    }

    Target handlers_;
    bool hover_ = false;
};

}  // namespace

void install(QWidget* target, Target handlers) {
    // Without this Qt sends the widget no drag events and the filter would have nothing to see.
    target->setAcceptDrops(true);
    target->installEventFilter(new Filter(target, std::move(handlers)));
}

}  // namespace Drops
