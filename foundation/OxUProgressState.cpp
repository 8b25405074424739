/*
 * Keeps the timing, cancel flag and bar position of a progress form, without any widget. Start
 * takes the first tick, ShowWhenDue is then polled until it answers true, and Finish says how the
 * form closes and how long it must still wait.
 */
#include "OxUProgressState.h"

#include "OxUPrompt.h"

#include <QElapsedTimer>

#include <algorithm>

qint64 OxSystemTick()
{
    // The clock starts at the first call, so only differences between ticks mean anything.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

TOxProgressState::TOxProgressState(TOxMsecClock clock)
    : FClock(clock ? std::move(clock) : TOxMsecClock(OxSystemTick))
{
}

void TOxProgressState::Start()
{
    FStartTick = FClock();
}

bool TOxProgressState::ShowWhenDue()
{
    if (FShown)
        return false;
    const qint64 now = FClock();
    if (now - FStartTick < ShowDelay)
        return false;
    FShown = true;
    FShownTick = now;
    return true;
}

bool TOxProgressState::Cancel(const std::function<void(bool& allow)>& onCancel)
{
    bool allow = true;
    if (onCancel)
        onCancel(allow);
    // Without a handler allow stays true, so the cancellation holds.
    FCancelled = allow;
    return allow;
}

TOxProgressState::TEnd TOxProgressState::Finish() const
{
    if (FCancelled)
        return { mrCancel, 0 };
    if (FShown) {
        const qint64 inView = FClock() - FShownTick;
        // With MinShowDuration 1000, a form shown at tick 2000 and finished at 2300 still waits
        // 700 ms.
        if (inView < MinShowDuration)
            return { mrOk, int(MinShowDuration - inView) };
    }
    return { mrOk, 0 };
}

void TOxProgressState::Reset(int max)
{
    FPosition = 0;
    FMax = max;
}

void TOxProgressState::StepBy(int n)
{
    // A step of 0 must not cut back a position that SetProgress put beyond the maximum.
    if (n != 0)
        FPosition = std::min(FPosition + n, FMax);
}

void TOxProgressState::SetProgress(int position, int max)
{
    FMax = max;
    FPosition = position;
}

QPoint OxCentredPlacement(const QSize& form, const QRect& ownerOrWorkArea)
{
    return { ownerOrWorkArea.left() + ownerOrWorkArea.width() / 2 - form.width() / 2,
        ownerOrWorkArea.top() + ownerOrWorkArea.height() / 2 - form.height() / 2 };
}
