// An indeterminate progress indicator: a ring of spokes that turns while it
// is shown. Its timer runs only while the spinner is visible, so a hidden one
// never wakes the application.
#pragma once

#include <QBasicTimer>
#include <QWidget>

class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QBasicTimer timer_;
    int step_ = 0;
};
