// The signals that ask the process to end (SIGTERM from the session or a
// service manager, SIGINT and SIGHUP from a terminal) as one Qt signal on the
// main thread. A handler may only make async-signal-safe calls, so it rings a
// Wakeup (one write), and the main loop takes the count.
#pragma once

#include "platform/Wakeup.hpp"

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    // One per process: installs the handlers; they stay for its life.
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    // Once for each signal that arrived.
    void received();

private:
    void drain();
    Wakeup wakeup_;
    QSocketNotifier* notifier_ = nullptr;
};
