/*
 * Keeps reminder records and moves their events between two queues: pending until due, then
 * activated until the user deals with them. FReminders owns the records, while the events and the
 * hash by event id hold plain pointers to them, so events must leave both queues before a record
 * is freed. When an event comes due, Fire tells the client, puts the event in the activated queue
 * and has the window and sound follow. Snooze takes the way back.
 */
#include "OxUAlarmAlerter.h"

#include "OxSoundPlayer.h"
#include "OxUExceptions.h"

#include <QFileInfo>
#include <QtDebug>

#include <algorithm>

namespace {

TOxAlarmAlerter* GAlarmAlerter = nullptr;

// Walks copies of the records, so reminders may be added or removed during a walk. Until First is
// called it is empty and at its end. A pointer from Current is valid until the next First, and
// First reads the alerter's own list, so the alerter must still exist then.
class TOxReminderInfoIterator : public IOxReminderInfoIterator {
public:
    TOxReminderInfoIterator(
        const TOxAlarmAlerter& alerter, int clientId, const std::vector<std::unique_ptr<TOxReminderInfoRec>>& reminders)
        : FReminders(reminders)
        , FClientId(clientId)
    {
        Q_UNUSED(alerter);
    }

    void First() override
    {
        FSnapshot.clear();
        for (const auto& reminder : FReminders)
            if (FClientId == -1 || reminder->ClientId == FClientId)
                FSnapshot.push_back(*reminder);
        FPosition = 0;
    }
    void Next() override
    {
        if (FPosition < FSnapshot.size())
            ++FPosition;
    }
    const TOxReminderInfoRec* Current() const override
    {
        return FPosition < FSnapshot.size() ? &FSnapshot[FPosition] : nullptr;
    }
    bool Eof() const override { return FPosition >= FSnapshot.size(); }

private:
    const std::vector<std::unique_ptr<TOxReminderInfoRec>>& FReminders;
    int FClientId;
    std::vector<TOxReminderInfoRec> FSnapshot;
    size_t FPosition = 0;
};

} // namespace

TOxAAClientRec* TOxAAClientList::Find(int clientId) const
{
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if ((*it)->ClientId == clientId)
            return it->get();
    return nullptr;
}

void TOxAAClientList::Remove(int clientId)
{
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if ((*it)->ClientId == clientId) {
            // A reverse iterator's base lies one element behind the one it refers to. For a match
            // at index 1, it.base() is index 2 and std::next(it).base() is index 1, the element to
            // erase.
            FItems.erase(std::next(it).base());
            return;
        }
}

TOxAlarmAlerter::TOxAlarmAlerter(std::unique_ptr<IOxEventTimer> timer, std::function<TOxDateTime()> clock)
    : FPending(std::move(timer), std::move(clock))
{
    // The destructor does not run for an object whose constructor throws, so a refused second
    // instance leaves the first one registered.
    if (GAlarmAlerter)
        throw Exception(QStringLiteral("There can only be one instance of TOxAlarmAlerter"));
    GAlarmAlerter = this;
}

TOxAlarmAlerter::~TOxAlarmAlerter()
{
    if (GAlarmAlerter == this)
        GAlarmAlerter = nullptr;
    // Pending events are switched off first, then the window goes while the queues and records it
    // may read still exist.
    FPending.SetActive(false);
    FWindow.reset();
}

TOxAlarmAlerter* TOxAlarmAlerter::Instance()
{
    return GAlarmAlerter;
}

void TOxAlarmAlerter::SetWindow(std::unique_ptr<IOxAlarmAlerterWindow> window)
{
    FWindow = std::move(window);
}

void TOxAlarmAlerter::SetAskConfOnDismissAll(bool ask)
{
    if (ask == FAskConfOnDismissAll)
        return;
    FAskConfOnDismissAll = ask;
    if (OnUserPrefChanged)
        OnUserPrefChanged(this, OxAlarmPrefAskConfOnDismissAll, ask ? QStringLiteral("True") : QStringLiteral("False"));
}

int TOxAlarmAlerter::RegisterClient(TOxAlarmAlerterEvent onFired, TOxAlarmAlerterEvent onOpen,
    TOxAlarmAlerterEvent onDismiss, TOxAlarmAlerterSnoozeEvent onSnooze)
{
    // Ids start at 1 and are not handed out again after UnregisterClient, since the counter only
    // grows.
    const int id = FLastClientId + 1;
    if (FClients.Find(id))
        throw Exception(QStringLiteral("Client with Id %1 is already registred").arg(id));
    FLastClientId = id;
    FClients.Add({ id, std::move(onFired), std::move(onOpen), std::move(onDismiss), std::move(onSnooze) });
    return id;
}

void TOxAlarmAlerter::UnregisterClient(int clientId)
{
    FClients.Remove(clientId);
}

void TOxAlarmAlerter::AddReminder(int clientId, const QString& eventId, TOxDateTime fireTime, const QString& itemId,
    const QString& title, TOxDateTime dueTime, int imageIndex)
{
    // Removing first keeps event ids unique in FReminders and in the hash.
    RemoveReminder(eventId);
    auto reminder = std::make_unique<TOxReminderInfoRec>();
    reminder->EventId = eventId;
    reminder->ItemId = itemId;
    reminder->Title = title;
    reminder->DueTime = dueTime;
    reminder->ImageIndex = imageIndex;
    reminder->ClientId = clientId;
    // The plain pointer taken here stays good: moving the unique_ptr into the vector, or the
    // vector growing, does not move the record itself.
    const TOxTimedEventRec event = PendingEvent(eventId, reminder.get(), fireTime);
    FReminderOfId.insert(eventId, reminder.get());
    FReminders.push_back(std::move(reminder));
    try {
        // The record is already listed at this point because Fire looks it up by id. If queuing
        // fails, both entries are taken back, so no record is left without an event.
        FPending.AddEvent(event);
    } catch (...) {
        FReminderOfId.remove(eventId);
        FReminders.pop_back();
        throw;
    }
}

TOxTimedEventRec TOxAlarmAlerter::PendingEvent(const QString& eventId, void* reminder, TOxDateTime fireTime)
{
    return { eventId, reminder, fireTime,
        [this](TOxTimedEventQueue*, const QString& id, void* data, TOxDateTime time) { Fire(id, data, time); } };
}

void TOxAlarmAlerter::RemoveQueued(TOxTimedEventQueue& queue, const QString& eventId)
{
    // One lock covers the search and the deletion, or the index could be out of date when it is
    // used.
    std::lock_guard<TOxTimedEventQueue> lock(queue);
    const int index = queue.IndexOf(eventId);
    if (index >= 0)
        queue.Delete(index);
}

void TOxAlarmAlerter::RemoveReminder(const QString& eventId)
{
    try {
        // Both queues are emptied of the event before its record is freed. An unknown id passes
        // through without effect, apart from the window refresh.
        FPending.RemoveEvent(eventId);
        RemoveQueued(FActivated, eventId);
        if (TOxReminderInfoRec* reminder = FReminderOfId.take(eventId)) {
            auto it = std::find_if(FReminders.begin(), FReminders.end(),
                [reminder](const auto& candidate) { return candidate.get() == reminder; });
            if (it != FReminders.end())
                FReminders.erase(it);
        }
        RefreshWindow();
    } catch (const std::exception& error) {
        qWarning() << "RemoveReminder:" << error.what();
    }
}

// One pass over each list: a client's thousands of reminders go at once.
void TOxAlarmAlerter::RemoveClientReminders(int clientId)
{
    QSet<QString> eventIds;
    for (const auto& reminder : FReminders)
        if (reminder->ClientId == clientId)
            eventIds.insert(reminder->EventId);
    if (!eventIds.isEmpty()) {
        FActivated.DeleteAll(eventIds);
        FPending.RemoveEvents(eventIds);
        for (const QString& eventId : std::as_const(eventIds))
            FReminderOfId.remove(eventId);
        std::erase_if(FReminders, [clientId](const auto& reminder) { return reminder->ClientId == clientId; });
    }
    RefreshWindow();
}

void TOxAlarmAlerter::RefreshWindow()
{
    if (FWindow && FWindow->IsShowing())
        FWindow->Refresh(true);
}

// The same record is used again with a new fire time, so title and due time stay as they were.
// Days may be a fraction: 15 minutes is 15 / 1440, about 0.0104.
void TOxAlarmAlerter::Snooze(const QString& eventId, double days)
{
    std::unique_ptr<TOxTimedEventRec> record;
    {
        std::lock_guard<TOxTimedEventQueue> lock(FActivated);
        const int index = FActivated.IndexOf(eventId);
        if (index < 0)
            return;
        // The index holds only under the lock. The lock ends with this block, so it is not held
        // while the pending events are changed.
        record = FActivated.ExtractAt(index);
    }
    FPending.AddEvent(PendingEvent(eventId, record->Data, Now() + days));
}

TOxReminderInfoRec* TOxAlarmAlerter::FindReminder(const QString& eventId) const
{
    return FReminderOfId.value(eventId);
}

void TOxAlarmAlerter::Fire(const QString& eventId, void* data, TOxDateTime fireTime)
{
    auto* reminder = static_cast<TOxReminderInfoRec*>(data);
    const TOxAAClientRec* client = FClients.Find(reminder->ClientId);
    // With its client unregistered, a due reminder is neither activated nor shown.
    if (!client)
        return;
    if (client->OnFired)
        client->OnFired(this, eventId, reminder->ItemId);
    // The client may have removed or replaced the reminder meanwhile.
    if (FindReminder(eventId) != reminder)
        return;
    // Carries the same record pointer, which Snooze later hands back to pending. The callback is
    // empty, as an activated event only waits for the user.
    FActivated.Add({ eventId, data, fireTime, {} });
    ShowReminders();
}

void TOxAlarmAlerter::ShowReminders()
{
    if (FWindow) {
        if (FWindow->IsShowing())
            FWindow->Refresh(false);
        else
            FWindow->ShowRestored();
    }
    PlayReminderSound();
}

void TOxAlarmAlerter::Beep()
{
    if (OnBeep)
        OnBeep();
}

void TOxAlarmAlerter::PlayReminderSound()
{
    const TOxDateTime now = Now();
    // A gap of exactly 5000 ms is still silent, 5001 ms sounds again. The first reminder always
    // sounds, because no time is stored yet.
    if (!FLastSoundTime.IsNull() && now.ToMSecs() - FLastSoundTime.ToMSecs() <= SoundPauseMs)
        return;
    FLastSoundTime = now;
    bool played = false;
    if (FSoundPlayer && !ReminderSoundPath.isEmpty()) {
        // A setting that names no existing file is taken as the name of a system sound.
        if (QFileInfo::exists(ReminderSoundPath))
            played = FSoundPlayer->PlayFile(ReminderSoundPath);
        else
            played = FSoundPlayer->PlaySystemSound(ReminderSoundPath);
    }
    // The beep stands in when there is no player, no sound is set or the player reports failure.
    if (!played)
        Beep();
}

std::unique_ptr<IOxReminderInfoIterator> TOxAlarmAlerter::GetReminderIterator(int clientId) const
{
    return std::make_unique<TOxReminderInfoIterator>(*this, clientId, FReminders);
}
