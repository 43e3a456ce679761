// How long the main thread's event loop was kept from running: a 1 ms timer
// that records the longest gap between its ticks while it runs. It wakes the
// thread a thousand times a second, so timed runs go without it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (const qint64 gap = sinceTick_.nsecsElapsed(); gap > longest_) {
                longest_ = gap;
                endedAt_ = sinceStart_.nsecsElapsed();
            }
            sinceTick_.start();
        });
    }

    void start() {
        sinceStart_.start();
        sinceTick_.start();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    // The longest gap so far, in milliseconds.
    double longest() const { return double(longest_) / 1e6; }
    // When the longest gap ended, in milliseconds after start().
    double longestEndedAt() const { return double(endedAt_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer sinceStart_;
    QElapsedTimer sinceTick_;
    qint64 longest_ = 0;
    qint64 endedAt_ = 0;
};
