// The rows of the main view's work list, newest on top with a divider
// between two rows. A queue may hold thousands of waiting rows, so the list
// follows the queue's finer signals (rows inserted, one row changed, rows
// removed) at the cost of the change, and gives a WorkRow only to the rows
// near the part of the scrolling body that can be seen; the others are
// only a height, measured once a row has been seen and estimated from rows
// of the same kind before that.
#pragma once

#include "model/Works.hpp"

#include <QHash>
#include <QList>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <vector>

class Divider;
class QScrollArea;
class WorkRow;

class WorkList : public QWidget {
    Q_OBJECT

public:
    explicit WorkList(Works& works, QWidget* parent = nullptr);
    ~WorkList() override;

    // The scroll area the list scrolls in; rows get widgets near its
    // viewport. Without one, every row gets one.
    void setScrollArea(QScrollArea* area);
    // The rows that have widgets now, in list order, after laying out any
    // change still pending.
    QList<WorkRow*> rows();
    // The queue's progress, for the row whose job runs.
    void updateFraction();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Row heights numbered in the order the rows came, newest highest, with
    // the height of the rows above a row and the row at an offset in
    // O(log n) (a Fenwick tree over the numbers).
    class Heights {
    public:
        int add(int height);
        void set(int number, int height);
        int height(int number) const { return values_[std::size_t(number - 1)]; }
        std::int64_t total() const { return total_; }
        std::int64_t above(int number) const { return total_ - upTo(number); }
        // The number of the row that covers `offset` (0 <= offset < total).
        int at(std::int64_t offset) const;
        std::size_t size() const { return values_.size(); }
        void clear();

    private:
        std::int64_t upTo(int number) const;
        void grow();
        std::vector<int> values_;
        std::vector<std::int64_t> tree_{0};  // from index 1
        std::int64_t total_ = 0;
    };

    // One row of the list; `height` in Heights holds its divider (one pixel
    // above it) and its row.
    struct Slot {
        int number = 0;
        bool measured = false;  // the height is the row's own, at this width
        WorkRow* row = nullptr;
        Divider* divider = nullptr;
    };

    void inserted(qsizetype count);
    void changed(qsizetype index);
    void removed(qsizetype first, qsizetype count);
    // The running row above `index` (the rows from it down are finished), or -1.
    qsizetype runningAbove(qsizetype index) const;

    void schedule();
    void layoutRows();
    std::pair<qsizetype, qsizetype> seen() const;
    qsizetype indexOf(int number) const;
    int estimate(const Work& work, bool current) const;
    static std::uint64_t kind(const Work& work, bool current);
    void give(Slot& slot);
    void release(Slot& slot);
    void renumber();

    Works& works_;
    QScrollArea* area_ = nullptr;
    std::deque<Slot> slots_;  // in list order
    std::vector<int> shown_;  // the numbers of the slots that have widgets
    // Widgets of rows that left the view, hidden, for the rows that come into it.
    std::vector<std::pair<WorkRow*, Divider*>> spare_;
    Heights heights_;
    qsizetype current_ = -1;  // the row whose job runs
    bool pending_ = false;
    int width_ = -1;          // the width the heights were measured at
    QHash<std::uint64_t, int> kinds_;  // measured heights by kind of row
    int typical_ = 0;         // the last height measured
};
