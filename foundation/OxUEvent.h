#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

enum TOxWaitResult { wrSignaled, wrTimeout };

// The event that threads wait on and wake each other with. A manual-reset
// event stays set until ResetEvent and releases every waiter; an auto-reset
// event releases one waiter and resets itself as that waiter returns.
class TOxEvent {
public:
    static constexpr quint32 Infinite = 0xFFFFFFFFu;

    explicit TOxEvent(bool manualReset = true, bool initialState = false);
    TOxEvent(const TOxEvent&) = delete;
    TOxEvent& operator=(const TOxEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    // Waits until the event is set or the time-out (milliseconds) has passed;
    // a time-out of 0 only tests the state.
    TOxWaitResult WaitFor(quint32 timeoutMs = Infinite);

    bool IsManualReset() const noexcept { return FManualReset; }
    // The state at this moment, without waiting and without resetting.
    bool IsSet() const;

private:
    const bool FManualReset;
    bool FSignaled;
    mutable std::mutex FMutex;
    std::condition_variable FCondition;
};
