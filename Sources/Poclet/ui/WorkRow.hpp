// One row of the work list: the state's icon, the title (elided in the
// middle), the detail and notes, a progress bar on the row whose job runs,
// and the buttons that fit the state. A finished row with one result can be
// dragged out of the window as that file.
#pragma once

#include "model/Works.hpp"

#include <QWidget>

class ElidedLabel;
class QLabel;
class QMimeData;
class QPushButton;
class QVBoxLayout;
class SlimProgress;

class WorkRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    WorkRow(Works& works, QWidget* parent = nullptr);

    // The work shown and whether its job is the one that runs now.
    void setWork(const Work& work, bool current);
    const Work& work() const { return work_; }
    bool current() const { return current_; }
    // The queue's progress, for the running row's bar.
    void setFraction(double fraction);
    // The height the row needs at `width` for what it shows now.
    int heightAt(int width);

    // True for 1.5 seconds after "복사".
    bool copied() const { return copied_; }
    // The symbol the icon shows for the state and action.
    QString symbol() const;
    // What a drag of the row carries: the one result's file URL, or nothing
    // (null) when the row is not a finished row with exactly one result.
    QMimeData* dragData() const;

signals:
    void copiedChanged(bool copied);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void paintIcon();
    void setCopied(bool on);
    void stop();
    void preview();
    void copy();
    void reveal();

    Works& works_;
    Work work_;
    bool current_ = false;
    bool copied_ = false;
    QPoint pressedAt_;
    bool pressed_ = false;

    QLabel* icon_;
    ElidedLabel* title_;
    ElidedLabel* detail_;
    QVBoxLayout* notes_;
    SlimProgress* progress_;
    QPushButton* stop_;
    QPushButton* list_;
    QPushButton* copy_;
    QPushButton* reveal_;
};
