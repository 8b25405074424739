/*
 * Builds a waitable flag from a mutex and a condition variable: SetEvent raises it and wakes
 * waiters, and WaitFor blocks until it is up.
 */
#include "OxUEvent.h"

#include <chrono>

TOxEvent::TOxEvent(bool manualReset, bool initialState)
    : FManualReset(manualReset)
    , FSignaled(initialState)
{
}

void TOxEvent::SetEvent()
{
    {
        std::lock_guard lock(FMutex);
        FSignaled = true;
    }
    if (FManualReset)
        FCondition.notify_all();
    else
        FCondition.notify_one();
}

void TOxEvent::ResetEvent()
{
    std::lock_guard lock(FMutex);
    FSignaled = false;
}

TOxWaitResult TOxEvent::WaitFor(quint32 timeoutMs)
{
    std::unique_lock lock(FMutex);
    const auto signaled = [this] { return FSignaled; };
    if (timeoutMs == Infinite)
        FCondition.wait(lock, signaled);
    else if (!FCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs), signaled))
        return wrTimeout;
    // Cleared under the same lock that saw it set, so a single SetEvent cannot let two waiters
    // through. Two calls before a wait count as one.
    if (!FManualReset)
        FSignaled = false;
    return wrSignaled;
}

bool TOxEvent::IsSet() const
{
    std::lock_guard lock(FMutex);
    return FSignaled;
}
