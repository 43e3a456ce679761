// The zone is one widget with its labels inside, so the whole rectangle
// takes the click and the drop; the labels let mouse events through.
#include "ui/DropZone.hpp"

#include "ui/Controls.hpp"
#include "ui/Panels.hpp"
#include "ui/Roles.hpp"
#include "ui/Symbols.hpp"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

// Drops and clicks both end in deliver_, so it must hold a callable.
DropZone::DropZone(std::function<void(const QList<QUrl>&)> deliver, QWidget* parent)
    : QWidget(parent), deliver_(std::move(deliver)), icon_(new QLabel(this)) {
    setObjectName(QStringLiteral("dropZone"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 18, 16, 18);
    layout->setSpacing(7);
    icon_->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(QStringLiteral("파일이나 폴더를 여기에 놓으십시오"), this);
    Roles::style(title, Roles::Text::headline);
    title->setAlignment(Qt::AlignCenter);
    auto* kinds = new QLabel(QStringLiteral("ZIP · ALZ · EGG · RAR · 7z는 풀고, 일반 파일은 ZIP으로 묶습니다."), this);
    Roles::style(kinds, Roles::Text::body, true);
    kinds->setAlignment(Qt::AlignCenter);
    kinds->setWordWrap(true);
    for (QLabel* label : {icon_, title, kinds}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
    }
    paintIcon();
    // The filter has already checked the URLs when the second handler runs, so they go on
    // unchanged. The third handler drives the stronger look through setOver().
    Drops::install(this, {Drops::anyFiles, [this](const QList<QUrl>& urls) { deliver_(urls); },
                          [this](bool on) { setOver(on); }});
}

QString DropZone::symbol() const {
    return over_ ? QStringLiteral("tray.and.arrow.down.fill") : QStringLiteral("shippingbox");
}

void DropZone::setOver(bool on) {
    if (on == over_) return;
    // The state must change before paintIcon(), which picks its picture through symbol(). The
    // signal follows last, so listeners see the new state and icon.
    over_ = on;
    paintIcon();
    update();
    emit overChanged(on);
}

void DropZone::paintIcon() {
    // The symbol at the size of a 32-point system font's glyphs.
    const int size = Roles::symbolSize(32);
    // The accent colour is drawn into the pixmap, so it does not follow the palette by itself;
    // changeEvent() calls this again when the palette changes.
    icon_->setPixmap(Symbols::pixmap(symbol(), size, Roles::accent(palette()), devicePixelRatioF()));
    // Both symbols get the same height, so the text below does not shift when a drag enters or
    // leaves.
    icon_->setFixedHeight(size + 2);
}

void DropZone::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) paintIcon();
    QWidget::changeEvent(event);
}

void DropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the pen width of 1.5, so the border's outer edge falls on the widget's
    // edge instead of being clipped.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Roles::accent(palette(), over_ ? 0.16 : 0.045));
    painter.drawRoundedRect(box, 12, 12);
    QPen border(Roles::accent(palette(), over_ ? 1.0 : 0.5), 1.5);
    border.setDashPattern({6 / 1.5, 4 / 1.5});  // 6 on, 4 off, in pen widths
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 12 - 0.75, 12 - 0.75);
}

void DropZone::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that was pressed even when the pointer has since moved
    // away, so letting go outside the zone cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // This path does not pass through the drop filter, so deliver_ gets the panel's list as it is.
    // When the panel returns no list, nothing is delivered.
    if (const std::optional<QList<QUrl>> urls = Panels::chooseItems(window())) deliver_(*urls);
}
