/*
 * Measures, by polling a supplied tick source, how long one posting has stayed shown, and reports
 * the end of the interval once.
 */
#include "OxUDiscReadTimer.h"

#include <utility>

TOxDiscReadTimer::TOxDiscReadTimer(TOxTickSource ticks, quint32 interval)
    : FTicks(std::move(ticks))
    , FInterval(interval)
{
}

bool TOxDiscReadTimer::Show(const QString& postingId, bool unread)
{
    // Cleared before the early return, or the same posting handed over again would keep its wait
    // running.
    FRunning = false;
    if (postingId == FPostingId)
        return false;
    FPostingId = postingId;
    if (!postingId.isEmpty() && unread) {
        FStart = FTicks();
        FRunning = true;
    }
    return true;
}

bool TOxDiscReadTimer::Poll()
{
    // Unsigned differences stay right across the counter's wrap.
    if (!FRunning || quint32(FTicks() - FStart) < FInterval)
        return false;
    FRunning = false;
    return true;
}
