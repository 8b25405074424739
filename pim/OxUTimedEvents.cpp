/*
 * Runs callbacks at their due moments from a single timer. A queue holds the records sorted by
 * fire time; only the front one decides the timer's interval, and a tick takes it out, calls it
 * and arms the timer for the next. AddEvent and the removals that find something re-arm as well,
 * whereas a change made straight on the queue does not. The queue's mutex is recursive, so a
 * caller may hold it over several queue calls that each lock it again.
 */
#include "OxUTimedEvents.h"

#include "OxUExceptions.h"
#include "OxUToolsDate.h"

#include <QTimer>
#include <QtDebug>

#include <algorithm>

const TOxTimedEventRec& TOxTimedEventQueue::Items(int index) const
{
    std::lock_guard<std::recursive_mutex> lock(FMutex);
    if (index < 0 || index >= int(FItems.size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return *FItems[size_t(index)];
}

int TOxTimedEventQueue::Count() const
{
    std::lock_guard<std::recursive_mutex> lock(FMutex);
    return int(FItems.size());
}

// Binary search for the place. Without an equal time, low ends at the first later record. Times
// 10, 20, 20, 30 and a new 20: middle is (0 + 3) / 2 = 1, an equal record, so the new one goes in
// at index 1.
void TOxTimedEventQueue::Add(const TOxTimedEventRec& record)
{
    std::lock_guard<std::recursive_mutex> lock(FMutex);
    int low = 0;
    int high = int(FItems.size()) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const TOxDateTime time = FItems[size_t(middle)]->FireTime;
        if (time < record.FireTime)
            low = middle + 1;
        else if (time > record.FireTime)
            high = middle - 1;
        else {
            low = middle;
            break;
        }
    }
    FItems.insert(FItems.begin() + low, std::make_unique<TOxTimedEventRec>(record));
    ++FIdCounts[record.EventId];
}

void TOxTimedEventQueue::Delete(int index)
{
    ExtractAt(index);
}

// The record is moved out before its slot is erased, so the caller owns it and its EventId can
// still be read for the count. An id's entry goes when its count reaches 0, because IndexOf takes
// a missing entry as proof that the id is not queued.
std::unique_ptr<TOxTimedEventRec> TOxTimedEventQueue::ExtractAt(int index)
{
    std::lock_guard<std::recursive_mutex> lock(FMutex);
    if (index < 0 || index >= int(FItems.size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    std::unique_ptr<TOxTimedEventRec> record = std::move(FItems[size_t(index)]);
    FItems.erase(FItems.begin() + index);
    if (auto count = FIdCounts.find(record->EventId); count != FIdCounts.end() && --count.value() <= 0)
        FIdCounts.erase(count);
    return record;
}

int TOxTimedEventQueue::IndexOf(const QString& eventId) const
{
    std::lock_guard<std::recursive_mutex> lock(FMutex);
    if (!FIdCounts.contains(eventId))
        return -1;
    for (int i = int(FItems.size()) - 1; i >= 0; --i)
        if (FItems[size_t(i)]->EventId == eventId)
            return i;
    return -1;
}

void TOxTimedEventQueue::DeleteAll(const QSet<QString>& eventIds)
{
    std::lock_guard<std::recursive_mutex> lock(FMutex);
    // A stable partition keeps the dropped records whole behind the kept ones, so their ids can
    // still be read below; std::remove_if could leave empty pointers there.
    const auto gone = std::stable_partition(FItems.begin(), FItems.end(),
        [&eventIds](const std::unique_ptr<TOxTimedEventRec>& record) { return !eventIds.contains(record->EventId); });
    for (auto it = gone; it != FItems.end(); ++it)
        FIdCounts.remove((*it)->EventId);
    FItems.erase(gone, FItems.end());
}

// The pointer is good only while the record stays queued, so hold the queue's lock while using it,
// as Reschedule and Fire do.
const TOxTimedEventRec* TOxTimedEventQueue::First() const
{
    std::lock_guard<std::recursive_mutex> lock(FMutex);
    return FItems.empty() ? nullptr : FItems.front().get();
}

std::unique_ptr<TOxTimedEventRec> TOxTimedEventQueue::ExtractFirst()
{
    std::lock_guard<std::recursive_mutex> lock(FMutex);
    if (FItems.empty())
        return nullptr;
    return ExtractAt(0);
}

namespace {

class TOxQtEventTimer : public IOxEventTimer {
public:
    TOxQtEventTimer()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (OnTick)
                OnTick();
        });
    }
    void SetInterval(int ms) override { FTimer.setInterval(ms); }
    int Interval() const override { return FTimer.interval(); }
    void SetEnabled(bool enabled) override
    {
        if (enabled)
            FTimer.start();
        else
            FTimer.stop();
    }
    bool Enabled() const override { return FTimer.isActive(); }

private:
    QTimer FTimer;
};

} // namespace

std::unique_ptr<IOxEventTimer> OxCreateEventTimer()
{
    return std::make_unique<TOxQtEventTimer>();
}

TOxTimedEvents::TOxTimedEvents(std::unique_ptr<IOxEventTimer> timer, std::function<TOxDateTime()> clock)
    : FTimer(timer ? std::move(timer) : OxCreateEventTimer())
    , FClock(clock ? std::move(clock) : std::function<TOxDateTime()>(NowUtc))
{
    FTimer->SetEnabled(false);
    FTimer->OnTick = [this] { Tick(); };
}

TOxTimedEvents::~TOxTimedEvents()
{
    FTimer->OnTick = nullptr;
    FTimer->SetEnabled(false);
}

void TOxTimedEvents::AddEvent(const TOxTimedEventRec& record)
{
    {
        // One lock over search and insert, so two threads cannot both find the id absent and add
        // it.
        std::lock_guard<TOxTimedEventQueue> lock(FQueue);
        if (FQueue.IndexOf(record.EventId) >= 0)
            throw Exception(QStringLiteral("Already have a timer event with EventId = ") + record.EventId);
        FQueue.Add(record);
    }
    Reschedule();
}

void TOxTimedEvents::RemoveEvent(const QString& eventId)
{
    std::lock_guard<TOxTimedEventQueue> lock(FQueue);
    const int index = FQueue.IndexOf(eventId);
    if (index < 0)
        return;
    FQueue.Delete(index);
    Reschedule();
}

void TOxTimedEvents::RemoveEvents(const QSet<QString>& eventIds)
{
    std::lock_guard<TOxTimedEventQueue> lock(FQueue);
    const int before = FQueue.Count();
    FQueue.DeleteAll(eventIds);
    if (FQueue.Count() != before)
        Reschedule();
}

void TOxTimedEvents::SetActive(bool active)
{
    if (active)
        Reschedule();
    FTimer->SetEnabled(active);
}

void TOxTimedEvents::Reschedule()
{
    const bool enabled = FTimer->Enabled();
    FTimer->SetEnabled(false);
    std::lock_guard<TOxTimedEventQueue> lock(FQueue);
    // Declared after the lock, so it runs first on leaving: the timer gets its former state back
    // with the new interval, or with the old one if the clock throws.
    struct TOxRestore {
        IOxEventTimer& Timer;
        bool Enabled;
        ~TOxRestore() { Timer.SetEnabled(Enabled); }
    } restore { *FTimer, enabled };
    int interval = EmptyIntervalMs;
    // Due or overdue gives 1 ms, 30 s ahead gives 30000, 5 minutes ahead is capped at 120000, and
    // less than a whole millisecond is raised to 1. After a capped tick Fire finds nothing due and
    // arms again.
    if (const TOxTimedEventRec* first = FQueue.First()) {
        const TOxDateTime now = FClock();
        const double days = first->FireTime - now;
        if (days <= 0)
            interval = 1;
        else if (days >= 1)
            interval = MaxIntervalMs;
        else {
            // Whole milliseconds of both moments, so 30 s give 30000 and not
            // a rounding error below it.
            const qint64 ms = first->FireTime.ToMSecs() - now.ToMSecs();
            interval = int(std::clamp<qint64>(ms, 1, MaxIntervalMs));
        }
    }
    FTimer->SetInterval(interval);
}

void TOxTimedEvents::Fire()
{
    std::unique_ptr<TOxTimedEventRec> record;
    {
        std::lock_guard<TOxTimedEventQueue> lock(FQueue);
        const TOxTimedEventRec* first = FQueue.First();
        // Equal times count as due. The record leaves the queue before its callback runs, so the
        // callback may queue the same id again.
        if (first && !(FClock() < first->FireTime))
            record = FQueue.ExtractFirst();
    }
    // Re-arms on return and on an exception alike; if more events are due, the next tick comes
    // after 1 ms.
    struct TOxRearm {
        TOxTimedEvents& Owner;
        ~TOxRearm() { Owner.Reschedule(); }
    } rearm { *this };
    if (record && record->OnTimer)
        record->OnTimer(&FQueue, record->EventId, record->Data, record->FireTime);
}

void TOxTimedEvents::Tick()
{
    try {
        Fire();
    } catch (const std::exception& error) {
        if (OnError)
            OnError(error);
        else
            qWarning() << "Timed event:" << error.what();
    }
}
