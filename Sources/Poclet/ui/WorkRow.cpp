// A row keeps its widgets and is handed each new copy of its work, so the
// button under the pointer survives the list's changes and the "copied"
// state stays with the row's id. Every action goes to Works or to the
// running job; the row itself changes nothing but its copied flag.
#include "ui/WorkRow.hpp"

#include "platform/Reveal.hpp"
#include "ui/Controls.hpp"
#include "ui/ElidedLabel.hpp"
#include "ui/Roles.hpp"
#include "ui/Symbols.hpp"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace {

// A compact button: as wide as its title and a little padding, rather than
// the style's 80-pixel minimum, so three fit beside a long title.
class RowButton : public QPushButton {
public:
    RowButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QSize base = QPushButton::sizeHint();
        return {std::max(fontMetrics().horizontalAdvance(text()) + 24, 52), base.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

QPushButton* rowButton(const QString& text, QWidget* parent) { return new RowButton(text, parent); }

// Drops what `layout` and the layouts inside it worked out last.
void invalidate(QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout()) invalidate(inner);
    layout->invalidate();
}

}  // namespace

WorkRow::WorkRow(Works& works, QWidget* parent)
    : QWidget(parent),
      works_(works),
      icon_(new QLabel(this)),
      title_(new ElidedLabel(1, this)),
      detail_(new ElidedLabel(0, this)),
      notes_(new QVBoxLayout),
      progress_(new SlimProgress(this)),
      stop_(rowButton(QStringLiteral("그만두기"), this)),
      list_(rowButton(QStringLiteral("목록"), this)),
      copy_(rowButton(QStringLiteral("복사"), this)),
      reveal_(rowButton(QStringLiteral("Finder에서 보기"), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(12);
    icon_->setFixedWidth(22);
    icon_->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(Roles::font(Roles::Text::headline));
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    title_->setToolTipWhenCut(true);
    // Details and notes hold names, which wrap anywhere when one is longer
    // than the line: the row never widens the window.
    detail_->setObjectName(QStringLiteral("detail"));
    detail_->setFont(Roles::font(Roles::Text::callout));
    notes_->setSpacing(2);
    text->addWidget(title_);
    text->addWidget(detail_);
    text->addLayout(notes_);
    progress_->setRange(0, 1000);
    text->addSpacing(2);
    text->addWidget(progress_);
    layout->addLayout(text, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    for (QPushButton* b : {stop_, list_, copy_, reveal_}) buttons->addWidget(b);
    layout->addLayout(buttons);

    copy_->setToolTip(QStringLiteral("메일이나 메신저에 붙여넣을 수 있습니다"));
    connect(stop_, &QPushButton::clicked, this, &WorkRow::stop);
    connect(list_, &QPushButton::clicked, this, &WorkRow::preview);
    connect(copy_, &QPushButton::clicked, this, &WorkRow::copy);
    connect(reveal_, &QPushButton::clicked, this, &WorkRow::reveal);
    refresh();
}

void WorkRow::setWork(const Work& work, bool current) {
    if (work == work_ && current == current_) return;
    // A row the list reuses for another work: the copied state was the other's.
    if (work.id != work_.id) setCopied(false);
    work_ = work;
    current_ = current;
    setObjectName(work.id.toString(QUuid::WithoutBraces));
    refresh();
}

void WorkRow::setFraction(double fraction) {
    // Indeterminate until the first step of progress.
    if (fraction > 0) {
        progress_->setRange(0, 1000);
        progress_->setValue(int(std::min(fraction, 1.0) * 1000));
    } else {
        progress_->setRange(0, 0);
    }
}

int WorkRow::heightAt(int width) {
    // A button or bar shown or hidden since the last layout has only posted
    // its change to the layouts, whose cached geometry would still count it.
    ensurePolished();
    invalidate(layout());
    return layout()->totalHeightForWidth(width);
}

QString WorkRow::symbol() const {
    switch (work_.state) {
    case Work::State::done: return QStringLiteral("checkmark.circle.fill");
    case Work::State::failed: return QStringLiteral("exclamationmark.triangle.fill");
    case Work::State::running: break;
    }
    switch (work_.action) {
    case Action::pack: return QStringLiteral("shippingbox");
    case Action::rename: return QStringLiteral("character.cursor.ibeam");
    case Action::unpack: return QStringLiteral("arrow.up.bin");
    }
    return {};
}

void WorkRow::paintIcon() {
    QColor color = Roles::secondary(palette());
    if (work_.state == Work::State::done) color = Roles::green(palette());
    if (work_.state == Work::State::failed) color = Roles::orange(palette());
    icon_->setPixmap(Symbols::pixmap(symbol(), Roles::symbolSize(17), color, devicePixelRatioF()));
}

void WorkRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) refresh();
    QWidget::changeEvent(event);
}

void WorkRow::refresh() {
    paintIcon();
    title_->setText(work_.title);
    detail_->setText(work_.detail);
    detail_->setHidden(work_.detail.isEmpty());
    Roles::setTextColor(detail_, work_.state == Work::State::failed ? Roles::orange(palette())
                                                                    : Roles::secondary(palette()));
    while (QLayoutItem* item = notes_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& note : work_.notes) {
        auto* label = new ElidedLabel(0, this);
        label->setObjectName(QStringLiteral("note"));
        label->setText(note);
        label->setFont(Roles::font(Roles::Text::callout));
        Roles::setTextColor(label, Roles::orange(palette()));
        notes_->addWidget(label);
        // Shown now rather than by the layout's queued show, so the row's
        // height counts it as soon as the list measures the row.
        label->show();
    }

    const bool running = work_.state == Work::State::running && current_;
    const bool done = work_.state == Work::State::done && work_.path.has_value();
    progress_->setVisible(running);
    stop_->setVisible(running);
    list_->setVisible(done && work_.action == Action::pack);
    copy_->setVisible(done && work_.action == Action::pack);
    reveal_->setVisible(done);
    if (running) setFraction(works_.fraction());
}

void WorkRow::setCopied(bool on) {
    if (on == copied_) return;
    copied_ = on;
    copy_->setText(on ? QStringLiteral("복사했습니다") : QStringLiteral("복사"));
    copy_->updateGeometry();
    emit copiedChanged(on);
}

void WorkRow::stop() {
    if (const std::shared_ptr<Job>& job = works_.job()) job->cancel();
}

void WorkRow::preview() {
    if (work_.path) works_.setSheet(WorkSheet::preview(Works::url(*work_.path)));
}

void WorkRow::copy() {
    if (!work_.path) return;
    works_.copy(*work_.path);
    setCopied(true);
    // Each press schedules its own reset, so an earlier one ends a later
    // press's "복사했습니다" early, as a plain timer per press does.
    QTimer::singleShot(1500, this, [this] { setCopied(false); });
}

void WorkRow::reveal() {
    QList<QUrl> urls;
    for (const QString& path : work_.results()) urls << Works::url(path);
    Reveal::showItems(urls);
}

QMimeData* WorkRow::dragData() const {
    if (work_.state != Work::State::done || !work_.path || work_.results().size() != 1) return nullptr;
    auto* data = new QMimeData;
    data->setUrls({Works::url(*work_.path)});
    return data;
}

void WorkRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressedAt_ = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void WorkRow::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    pressed_ = false;
    QMimeData* data = dragData();
    if (!data) return;  // nothing to carry
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(icon_->pixmap());
    drag->exec(Qt::CopyAction);
}
