/*
 * Calls clients back when the user has been inactive for a time each of them chose, and again when
 * activity resumes. A zero-interval timer opens an idle phase once the event loop has caught up;
 * every trigger then counts down on its own timer. During the phase an application-wide event
 * filter watches for key, mouse and wheel input, which ends the phase, stops the triggers and
 * schedules the next one.
 */
#include "OxUInactivityAlerter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

TOxTimerTrigger::TOxTimerTrigger(
    QObject* target, int tag, TOxTagEvent onInactive, unsigned idleTime, TOxTagEvent onActiveAgain)
    : FTarget(target)
    , FTag(tag)
    , FIdleTime(idleTime)
    , FOnInactive(std::move(onInactive))
    , FOnActiveAgain(std::move(onActiveAgain))
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TOxTimerTrigger::TimerFired);
}

void TOxTimerTrigger::Start()
{
    FState = tsCounting;
    FTimer.start(int(FIdleTime));
}

void TOxTimerTrigger::Stop()
{
    FTimer.stop();
    // With an idle time of 5000 ms, input after 3000 ms finds the trigger still counting and calls
    // nothing; input after 7000 ms finds it fired and reports renewed activity. The state is reset
    // before the callback runs.
    const bool fired = FState == tsFired;
    FState = tsStopped;
    if (fired && FOnActiveAgain)
        FOnActiveAgain(FTag);
}

void TOxTimerTrigger::TimerFired()
{
    FState = tsFired;
    if (FOnInactive)
        FOnInactive(FTag);
}

TOxInactivityAlerter::TOxInactivityAlerter(QObject* owner)
    : QObject(owner)
{
    FIdleTimer.setSingleShot(true);
    FIdleTimer.setInterval(0);
    connect(&FIdleTimer, &QTimer::timeout, this, &TOxInactivityAlerter::Idle);
}

TOxInactivityAlerter::~TOxInactivityAlerter()
{
    FIdleTimer.stop();
    EndIdlePhase();
    FTriggers.Clear();
}

TOxTimerTrigger* TOxInactivityAlerter::AddTrigger(
    QObject* target, int tag, TOxTagEvent onInactive, unsigned idleTime, TOxTagEvent onActiveAgain)
{
    auto* trigger = new TOxTimerTrigger(target, tag, std::move(onInactive), idleTime, std::move(onActiveAgain));
    if (target)
        connect(target, &QObject::destroyed, this, &TOxInactivityAlerter::TargetDestroyed, Qt::UniqueConnection);
    FTriggers.Add(trigger);
    // A trigger added during an idle phase counts from now, not from the phase's start. Otherwise
    // Idle starts it with the rest, and only the first trigger has to schedule that.
    if (FIdlePhase)
        trigger->Start();
    else if (FTriggers.GetCount() == 1)
        FIdleTimer.start();
    return trigger;
}

bool TOxInactivityAlerter::RemoveTrigger(TOxTimerTrigger* trigger)
{
    if (!trigger)
        return false;
    FTriggers.Remove(trigger);
    if (FTriggers.GetCount() == 0) {
        FIdleTimer.stop();
        EndIdlePhase();
    }
    return true;
}

void TOxInactivityAlerter::TargetDestroyed(QObject* target)
{
    // Runs backwards because RemoveTrigger shortens the list; one target may have several
    // triggers.
    for (int i = FTriggers.GetCount() - 1; i >= 0; --i)
        if (FTriggers.GetItem(i)->Target() == target)
            RemoveTrigger(FTriggers.GetItem(i));
}

void TOxInactivityAlerter::Idle()
{
    if (FIdlePhase || FTriggers.GetCount() == 0)
        return;
    for (int i = 0; i < FTriggers.GetCount(); ++i)
        FTriggers.GetItem(i)->Start();
    FIdlePhase = true;
    QCoreApplication::instance()->installEventFilter(this);
}

void TOxInactivityAlerter::EndIdlePhase()
{
    if (!FIdlePhase)
        return;
    FIdlePhase = false;
    // The application object may already be gone when the destructor gets here.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool TOxInactivityAlerter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        if (FIdlePhase) {
            // Ended before any callback runs, so input handled inside a callback does not enter
            // this branch again.
            EndIdlePhase();
            // A client may remove triggers from its event.
            QList<QPointer<TOxTimerTrigger>> triggers;
            for (int i = 0; i < FTriggers.GetCount(); ++i)
                triggers.append(FTriggers.GetItem(i));
            for (const QPointer<TOxTimerTrigger>& trigger : triggers)
                if (trigger)
                    trigger->Stop();
            // The next idle phase starts once this activity has been handled.
            FIdleTimer.start();
        }
        break;
    default:
        break;
    }
    // The base class answers false, so the input still reaches its receiver.
    return QObject::eventFilter(watched, event);
}
#include "moc_OxUInactivityAlerter.cpp"
