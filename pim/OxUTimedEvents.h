#pragma once

#include "OxDateTime.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TOxTimedEventQueue;

using TOxTimedEventCallback
    = std::function<void(TOxTimedEventQueue* sender, const QString& eventId, void* data, TOxDateTime fireTime)>;

struct TOxTimedEventRec {
    // Compared exactly, case included.
    QString EventId;
    // The owner's; handed back to the callback.
    void* Data = nullptr;
    TOxDateTime FireTime; // UTC
    TOxTimedEventCallback OnTimer;
};

// Events sorted by fire time (equal times allowed), each operation whole
// under the queue's lock; Lock/Unlock make several operations one step.
class TOxTimedEventQueue {
public:
    TOxTimedEventQueue() = default;
    TOxTimedEventQueue(const TOxTimedEventQueue&) = delete;
    TOxTimedEventQueue& operator=(const TOxTimedEventQueue&) = delete;

    const TOxTimedEventRec& Items(int index) const;
    int Count() const;
    // Among equal fire times the new one goes before the equal record the
    // binary search stops at.
    void Add(const TOxTimedEventRec& record);
    void Delete(int index);
    std::unique_ptr<TOxTimedEventRec> ExtractAt(int index);
    // Searches from the last record; -1 when absent.
    int IndexOf(const QString& eventId) const;
    // Every record of these ids, in one pass; the others keep their order.
    void DeleteAll(const QSet<QString>& eventIds);
    // Null when empty.
    const TOxTimedEventRec* First() const;
    std::unique_ptr<TOxTimedEventRec> ExtractFirst();

    void Lock() const { FMutex.lock(); }
    void Unlock() const { FMutex.unlock(); }
    // For std::lock_guard.
    void lock() const { Lock(); }
    void unlock() const { Unlock(); }

private:
    mutable std::recursive_mutex FMutex;
    std::vector<std::unique_ptr<TOxTimedEventRec>> FItems;
    // How many records hold each id: an id not queued is answered without a
    // walk, so adding n new events is not quadratic.
    QHash<QString, int> FIdCounts;
};

// The window timer under the queue: a QTimer in the program, stepped by hand
// in tests. OnTick runs on the UI thread.
class IOxEventTimer {
public:
    virtual ~IOxEventTimer() = default;
    virtual void SetInterval(int ms) = 0;
    virtual int Interval() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    std::function<void()> OnTick;
};

std::unique_ptr<IOxEventTimer> OxCreateEventTimer();

// Runs callbacks at given UTC moments: one timer, always armed for the
// earliest event but never more than two minutes ahead, so a changed clock or
// a wake from sleep is caught up without being told.
class TOxTimedEvents {
public:
    static constexpr int EmptyIntervalMs = 86400000;
    static constexpr int MaxIntervalMs = 120000;

    // Without a timer a QTimer; without a clock NowUtc. Starts inactive.
    explicit TOxTimedEvents(std::unique_ptr<IOxEventTimer> timer = {}, std::function<TOxDateTime()> clock = {});
    ~TOxTimedEvents();
    TOxTimedEvents(const TOxTimedEvents&) = delete;
    TOxTimedEvents& operator=(const TOxTimedEvents&) = delete;

    // Raises Exception "Already have a timer event with EventId = <id>" and
    // queues nothing when the id is queued.
    void AddEvent(const TOxTimedEventRec& record);
    // An unknown id is ignored.
    void RemoveEvent(const QString& eventId);
    // As RemoveEvent for each id, in one pass.
    void RemoveEvents(const QSet<QString>& eventIds);
    void SetActive(bool active);
    bool Active() const { return FTimer->Enabled(); }
    // Re-arms the timer; after a change of the clock or the time zone too.
    void Reschedule();
    // Fires the first event when it is due (one per call); a callback's
    // exception passes on after the record was freed and the timer re-armed.
    void Fire();
    // The timer's tick: Fire, with a callback's exception given to OnError
    // (a warning without one), never to the event loop.
    void Tick();

    TOxTimedEventQueue& Queue() { return FQueue; }
    IOxEventTimer& Timer() { return *FTimer; }
    TOxDateTime Now() const { return FClock(); }

    std::function<void(const std::exception& error)> OnError;

private:
    TOxTimedEventQueue FQueue;
    std::unique_ptr<IOxEventTimer> FTimer;
    std::function<TOxDateTime()> FClock;
};
