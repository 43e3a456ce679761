// The list keeps one slot per work, in list order, and a Fenwick tree of
// their heights, so a row added, changed or removed costs O(log n) and
// finding the rows in view costs O(log n) plus those rows. Changes from the
// queue are only noted; the widgets follow once per turn of the event loop,
// so a Service that queues ten thousand archives answers before any row is
// drawn. A row keeps its widget while it stays near the view (and while it
// shows "복사했습니다"), so the button under the pointer and the copied
// state survive the list's changes.
#include "ui/WorkList.hpp"

#include "ui/Controls.hpp"
#include "ui/WorkRow.hpp"

#include <QEvent>
#include <QHashFunctions>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <tuple>

namespace {

// Widgets kept for reuse: about the rows of three viewports.
constexpr std::size_t kSpare = 48;

}  // namespace

// Heights ----------------------------------------------------------------------

int WorkList::Heights::add(int height) {
    values_.push_back(0);
    const int number = int(values_.size());
    if (std::size_t(number) >= tree_.size()) grow();
    set(number, height);
    return number;
}

void WorkList::Heights::set(int number, int height) {
    const std::int64_t delta = height - values_[std::size_t(number - 1)];
    values_[std::size_t(number - 1)] = height;
    total_ += delta;
    for (std::size_t i = std::size_t(number); i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
}

std::int64_t WorkList::Heights::upTo(int number) const {
    std::int64_t sum = 0;
    for (std::size_t i = std::size_t(number); i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
}

int WorkList::Heights::at(std::int64_t offset) const {
    // The first number whose rows up to it (the ones at and below it) hold
    // more than what lies below `offset`.
    std::int64_t rest = total_ - offset;
    std::size_t at = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2)
        if (at + step < tree_.size() && tree_[at + step] < rest) {
            at += step;
            rest -= tree_[at];
        }
    return int(std::min(at + 1, values_.size()));
}

void WorkList::Heights::grow() {
    tree_.assign(std::max<std::size_t>(64, tree_.size() * 2), 0);
    for (std::size_t i = 1; i <= values_.size(); ++i) {
        tree_[i] += values_[i - 1];
        if (const std::size_t up = i + (i & (~i + 1)); up < tree_.size()) tree_[up] += tree_[i];
    }
}

void WorkList::Heights::clear() {
    values_.clear();
    tree_.assign(1, 0);
    total_ = 0;
}

// The list -----------------------------------------------------------------------

namespace {

// Hangul and the CJK blocks come from the taller fallback font.
bool tallScript(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x1100 && u <= 0x11FF) || u >= 0x2E80;
    });
}

}  // namespace

WorkList::WorkList(Works& works, QWidget* parent) : QWidget(parent), works_(works) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    connect(&works_, &Works::rowsInserted, this, &WorkList::inserted);
    connect(&works_, &Works::rowChanged, this, &WorkList::changed);
    connect(&works_, &Works::rowsRemoved, this, &WorkList::removed);
    const QList<Work>& list = works_.list();
    current_ = runningAbove(list.size());
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        slots_.push_front({heights_.add(estimate(list[i], i == current_))});
    schedule();
}

WorkList::~WorkList() = default;

void WorkList::setScrollArea(QScrollArea* area) {
    area_ = area;
    area_->viewport()->installEventFilter(this);
    // At once, not at the next turn: what scrolls into view is drawn with rows.
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, &WorkList::layoutRows);
    schedule();
}

QList<WorkRow*> WorkList::rows() {
    if (pending_) layoutRows();
    std::vector<int> numbers = shown_;
    std::sort(numbers.begin(), numbers.end(), std::greater<>());  // the newest, on top, first
    QList<WorkRow*> out;
    for (const int number : numbers) out << slots_[std::size_t(indexOf(number))].row;
    return out;
}

void WorkList::updateFraction() {
    if (current_ >= 0 && slots_[std::size_t(current_)].row)
        slots_[std::size_t(current_)].row->setFraction(works_.fraction());
}

// What the queue says --------------------------------------------------------------

qsizetype WorkList::runningAbove(qsizetype index) const {
    const QList<Work>& list = works_.list();
    for (qsizetype i = std::min(index, list.size()) - 1; i >= 0; --i)
        if (list[i].state == Work::State::running) return i;
    return -1;
}

void WorkList::inserted(qsizetype count) {
    const QList<Work>& list = works_.list();
    // New rows are waiting rows; with none running before, the oldest of
    // them runs first.
    current_ = current_ >= 0 ? current_ + count : count - 1;
    for (qsizetype i = count - 1; i >= 0; --i) slots_.push_front({heights_.add(estimate(list[i], i == current_))});
    schedule();
}

void WorkList::changed(qsizetype index) {
    const QList<Work>& list = works_.list();
    Slot& slot = slots_[std::size_t(index)];
    slot.measured = false;
    if (index == current_ && list[index].state != Work::State::running) {
        current_ = runningAbove(index);
        if (current_ >= 0) {
            Slot& next = slots_[std::size_t(current_)];
            next.measured = false;
            if (!next.row) heights_.set(next.number, estimate(list[current_], true));
        }
    }
    if (!slot.row) heights_.set(slot.number, estimate(list[index], index == current_));
    schedule();
}

void WorkList::removed(qsizetype first, qsizetype count) {
    for (qsizetype i = first; i < first + count; ++i) {
        Slot& slot = slots_[std::size_t(i)];
        release(slot);
        heights_.set(slot.number, 0);
    }
    slots_.erase(slots_.begin() + first, slots_.begin() + first + count);
    if (current_ >= first + count)
        current_ -= count;
    else if (current_ >= first)
        current_ = runningAbove(first);
    // Removed rows keep their numbers at no height; once they outnumber the
    // rows, the numbers start over.
    if (heights_.size() > 2 * slots_.size() + 1024) renumber();
    schedule();
}

void WorkList::renumber() {
    std::vector<int> kept;
    kept.reserve(slots_.size());
    for (const Slot& slot : slots_) kept.push_back(heights_.height(slot.number));
    heights_.clear();
    shown_.clear();
    for (std::size_t i = slots_.size(); i-- > 0;) {
        slots_[i].number = heights_.add(kept[i]);
        if (slots_[i].row) shown_.push_back(slots_[i].number);
    }
}

// Heights ------------------------------------------------------------------------

std::uint64_t WorkList::kind(const Work& work, bool current) {
    const bool running = work.state == Work::State::running;
    return qHashMulti(0, int(work.state), running && current, int(work.action), work.path.has_value(),
                      tallScript(work.title), work.detail, work.notes);
}

int WorkList::estimate(const Work& work, bool current) const {
    if (const auto found = kinds_.constFind(kind(work, current)); found != kinds_.cend()) return *found;
    if (typical_ > 0) return typical_;
    // Nothing measured yet: a title and a detail line with the row's padding.
    return 1 + 2 * fontMetrics().height() + 22;
}

// Widgets ------------------------------------------------------------------------

void WorkList::schedule() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, &WorkList::layoutRows, Qt::QueuedConnection);
}

qsizetype WorkList::indexOf(int number) const {
    const auto at = std::lower_bound(slots_.begin(), slots_.end(), number,
                                     [](const Slot& slot, int n) { return slot.number > n; });
    return at - slots_.begin();
}

std::pair<qsizetype, qsizetype> WorkList::seen() const {
    const qsizetype count = qsizetype(slots_.size());
    if (!area_ || count == 0) return {0, count};
    // The viewport and as much again above and below it, so a scroll by a
    // page finds its rows ready.
    const QWidget* viewport = area_->viewport();
    const int top = mapFrom(viewport, QPoint(0, 0)).y() - viewport->height();
    const int bottom = top + 3 * viewport->height();
    // The first row's divider lies above the list's top.
    const std::int64_t from = std::max<std::int64_t>(top, 0) + 1;
    if (bottom <= 0 || from >= heights_.total()) return {0, 0};
    const qsizetype first = indexOf(heights_.at(from));
    qsizetype last = first;
    while (last < count && heights_.above(slots_[std::size_t(last)].number) - 1 < bottom) ++last;
    return {first, last};
}

void WorkList::give(Slot& slot) {
    if (spare_.empty()) {
        slot.row = new WorkRow(works_, this);
        slot.divider = new Divider(this);
    } else {
        std::tie(slot.row, slot.divider) = spare_.back();
        spare_.pop_back();
    }
    slot.measured = false;
    slot.divider->show();
    slot.row->show();
    shown_.push_back(slot.number);
}

void WorkList::release(Slot& slot) {
    if (!slot.row) return;
    slot.row->hide();
    slot.divider->hide();
    if (spare_.size() < kSpare) {
        spare_.emplace_back(slot.row, slot.divider);
    } else {
        // Later: a row may be inside its own click.
        slot.row->deleteLater();
        slot.divider->deleteLater();
    }
    slot.row = nullptr;
    slot.divider = nullptr;
    slot.measured = false;
    shown_.erase(std::find(shown_.begin(), shown_.end(), slot.number));
}

void WorkList::layoutRows() {
    pending_ = false;
    const QList<Work>& list = works_.list();
    const int width = this->width();
    if (width != width_) {
        // Another width wraps the texts anew: every height is measured again
        // once seen, and estimated from rows of its kind until then.
        width_ = width;
        kinds_.clear();
        typical_ = 0;
        for (Slot& slot : slots_) slot.measured = false;
    }
    std::pair<qsizetype, qsizetype> range{0, 0};
    // Measuring a row moves the rows below it, which may bring others into
    // view; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        setFixedHeight(int(std::max<std::int64_t>(heights_.total() - 1, 0)));
        range = width > 0 ? seen() : std::pair<qsizetype, qsizetype>{0, 0};
        // The rows that left the view hand their widgets to the ones that came.
        for (const int number : std::vector<int>(shown_)) {
            const qsizetype i = indexOf(number);
            if ((i < range.first || i >= range.second) && !slots_[std::size_t(i)].row->copied())
                release(slots_[std::size_t(i)]);
        }
        bool moved = false;
        for (qsizetype i = range.first; i < range.second; ++i) {
            Slot& slot = slots_[std::size_t(i)];
            if (!slot.row) give(slot);
            slot.row->setWork(list[i], i == current_);
            if (slot.measured) continue;
            const int height = slot.row->heightAt(width);
            slot.measured = true;
            kinds_.insert(kind(list[i], i == current_), 1 + height);
            typical_ = 1 + height;
            if (heights_.height(slot.number) != 1 + height) {
                heights_.set(slot.number, 1 + height);
                moved = true;
            }
        }
        if (!moved) break;
    }
    setFixedHeight(int(std::max<std::int64_t>(heights_.total() - 1, 0)));
    for (const int number : shown_) {
        const qsizetype i = indexOf(number);
        Slot& slot = slots_[std::size_t(i)];
        const int y = int(heights_.above(slot.number)) - 1;
        slot.divider->setGeometry(0, y, width, 1);
        slot.divider->setVisible(i > 0);
        slot.row->setGeometry(0, y + 1, width, heights_.height(slot.number) - 1);
    }
    updateFraction();
}

void WorkList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (width() != width_) schedule();
}

void WorkList::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    schedule();
}

bool WorkList::eventFilter(QObject* watched, QEvent* event) {
    if (area_ && watched == area_->viewport() && event->type() == QEvent::Resize) schedule();
    return QWidget::eventFilter(watched, event);
}
