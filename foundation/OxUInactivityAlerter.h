#pragma once

#include "OxObjectList.h"

#include <QObject>
#include <QTimer>

#include <functional>

// Tells its clients when the user has not touched keyboard or mouse for a
// while, and again when the user comes back. While it has triggers it
// watches for the event loop falling idle (a zero timer, which runs once the
// queued events are done); from then until the next key press, mouse move,
// button press or wheel turn it filters the application's events. A trigger
// fires once per idle phase.

using TOxTagEvent = std::function<void(int tag)>;

class TOxTimerTrigger : public QObject {
    Q_OBJECT

public:
    enum TState { tsStopped = 0, tsCounting = 1, tsFired = 2 };

    TOxTimerTrigger(QObject* target, int tag, TOxTagEvent onInactive, unsigned idleTime, TOxTagEvent onActiveAgain);

    TState State() const { return FState; }
    QObject* Target() const { return FTarget; }
    int Tag() const { return FTag; }
    unsigned IdleTime() const { return FIdleTime; }

    void Start();
    // A fired trigger reports the activity.
    void Stop();

private:
    void TimerFired();

    TState FState = tsStopped;
    QTimer FTimer;
    // Compared only: the alerter removes the trigger when the target goes.
    QObject* FTarget;
    int FTag;
    unsigned FIdleTime;
    TOxTagEvent FOnInactive;
    TOxTagEvent FOnActiveAgain;
};

class TOxInactivityAlerter : public QObject {
    Q_OBJECT

public:
    explicit TOxInactivityAlerter(QObject* owner = nullptr);
    ~TOxInactivityAlerter() override;

    // Destroying the target removes its triggers.
    TOxTimerTrigger* AddTrigger(
        QObject* target, int tag, TOxTagEvent onInactive, unsigned idleTime, TOxTagEvent onActiveAgain = {});
    // False for null; otherwise removes and frees the trigger.
    bool RemoveTrigger(TOxTimerTrigger* trigger);
    int TriggerCount() const { return FTriggers.GetCount(); }
    bool InIdlePhase() const { return FIdlePhase; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Idle();
    void EndIdlePhase();
    void TargetDestroyed(QObject* target);

    TOxObjectList<TOxTimerTrigger> FTriggers;
    QTimer FIdleTimer;
    bool FIdlePhase = false;
};
