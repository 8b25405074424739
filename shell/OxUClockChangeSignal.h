#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns a change of the system clock (set by hand or by time
// synchronisation) into a call on the UI thread: a timerfd armed far ahead
// with TFD_TIMER_CANCEL_ON_SET becomes readable with ECANCELED when the
// realtime clock is set, and is armed again.
class TOxClockChangeSignal : public QObject {
public:
    // Raises EOSError when the timer cannot be made.
    explicit TOxClockChangeSignal(QObject* parent = nullptr);
    ~TOxClockChangeSignal() override;

    std::function<void()> OnClockChanged;

private:
    void Arm();
    void Read();

    int FTimer = -1;
    QSocketNotifier* FNotifier = nullptr;
};
