#pragma once

#include "OxDateTime.h"
#include "OxUTimedEvents.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class IOxSoundPlayer;
class TOxAlarmAlerter;

struct TOxReminderInfoRec {
    QString EventId;
    QString ItemId;
    QString Title;
    TOxDateTime DueTime; // UTC
    int ImageIndex = -1;
    int ClientId = 0;
};

using TOxAlarmAlerterEvent
    = std::function<void(TOxAlarmAlerter* sender, const QString& eventId, const QString& itemId)>;
using TOxAlarmAlerterSnoozeEvent
    = std::function<void(TOxAlarmAlerter* sender, const QString& eventId, const QString& itemId, double days)>;

struct TOxAAClientRec {
    int ClientId = 0;
    TOxAlarmAlerterEvent OnFired;
    TOxAlarmAlerterEvent OnOpen;
    TOxAlarmAlerterEvent OnDismiss;
    TOxAlarmAlerterSnoozeEvent OnSnooze;
};

class TOxAAClientList {
public:
    void Add(const TOxAAClientRec& client) { FItems.push_back(std::make_unique<TOxAAClientRec>(client)); }
    // Searches from the last record; null when absent.
    TOxAAClientRec* Find(int clientId) const;
    void Remove(int clientId);
    int Count() const { return int(FItems.size()); }

private:
    std::vector<std::unique_ptr<TOxAAClientRec>> FItems;
};

// A snapshot of one client's reminders (of all for -1) taken by First.
class IOxReminderInfoIterator {
public:
    virtual ~IOxReminderInfoIterator() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    // Null at the end.
    virtual const TOxReminderInfoRec* Current() const = 0;
    virtual bool Eof() const = 0;
};

// The "Reminders" window as the alerter sees it; the UI library makes it.
class IOxAlarmAlerterWindow {
public:
    virtual ~IOxAlarmAlerterWindow() = default;
    virtual bool IsShowing() const = 0;
    // Rebuilds the list; with closeWhenEmpty a window without rows closes.
    virtual void Refresh(bool closeWhenEmpty) = 0;
    // Brings the window back from minimised, or shows it.
    virtual void ShowRestored() = 0;
};

// Preference numbers of OnUserPrefChanged.
constexpr int OxAlarmPrefAskConfOnDismissAll = 0;

// Turns reminders into alerts. Clients register once and add, replace and
// remove reminders; a due reminder tells its client, moves to the activated
// reminders, shows the window and plays the reminder sound (at most once in
// five seconds). One per process.
class TOxAlarmAlerter {
public:
    static constexpr qint64 SoundPauseMs = 5000;

    // Raises Exception "There can only be one instance of TOxAlarmAlerter".
    // Without a timer a QTimer, without a clock NowUtc.
    explicit TOxAlarmAlerter(std::unique_ptr<IOxEventTimer> timer = {}, std::function<TOxDateTime()> clock = {});
    ~TOxAlarmAlerter();
    TOxAlarmAlerter(const TOxAlarmAlerter&) = delete;
    TOxAlarmAlerter& operator=(const TOxAlarmAlerter&) = delete;

    static TOxAlarmAlerter* Instance();

    // The alerter owns the window.
    void SetWindow(std::unique_ptr<IOxAlarmAlerterWindow> window);
    IOxAlarmAlerterWindow* Window() const { return FWindow.get(); }
    std::unique_ptr<IOxAlarmAlerterWindow> TakeWindow() { return std::move(FWindow); }

    void SetActive(bool active) { FPending.SetActive(active); }
    bool Active() const { return FPending.Active(); }

    // Not owned; null makes reminders beep.
    void SetSoundPlayer(IOxSoundPlayer* player) { FSoundPlayer = player; }
    IOxSoundPlayer* SoundPlayer() const { return FSoundPlayer; }
    QString ReminderSoundPath;
    bool AskConfOnDismissAll() const { return FAskConfOnDismissAll; }
    // Reports a change through OnUserPrefChanged.
    void SetAskConfOnDismissAll(bool ask);
    std::function<void(TOxAlarmAlerter* sender, int prefSpecifier, const QString& value)> OnUserPrefChanged;
    // The desktop's beep; the UI library sets it.
    std::function<void()> OnBeep;

    // Raises Exception "Client with Id N is already registred" for an id in use.
    int RegisterClient(TOxAlarmAlerterEvent onFired, TOxAlarmAlerterEvent onOpen, TOxAlarmAlerterEvent onDismiss,
        TOxAlarmAlerterSnoozeEvent onSnooze);
    void UnregisterClient(int clientId);
    TOxAAClientRec* FindClient(int clientId) const { return FClients.Find(clientId); }

    // Replaces a reminder of the same event id, whatever its state.
    void AddReminder(int clientId, const QString& eventId, TOxDateTime fireTime, const QString& itemId,
        const QString& title, TOxDateTime dueTime, int imageIndex);
    // Never raises.
    void RemoveReminder(const QString& eventId);
    void RemoveClientReminders(int clientId);
    // An activated reminder goes back to pending, due now + days; any other id is ignored.
    void Snooze(const QString& eventId, double days);
    void ShowReminders();
    std::unique_ptr<IOxReminderInfoIterator> GetReminderIterator(int clientId) const;

    // Reminders that fired and wait for the user, and those not yet due.
    TOxTimedEventQueue& Activated() { return FActivated; }
    TOxTimedEvents& Pending() { return FPending; }
    // The record of an event id, pending or activated; null when unknown.
    TOxReminderInfoRec* FindReminder(const QString& eventId) const;
    int ReminderCount() const { return int(FReminders.size()); }
    TOxDateTime Now() const { return FPending.Now(); }
    void Beep();

private:
    TOxTimedEventRec PendingEvent(const QString& eventId, void* reminder, TOxDateTime fireTime);
    void Fire(const QString& eventId, void* data, TOxDateTime fireTime);
    void PlayReminderSound();
    void RefreshWindow();
    void RemoveQueued(TOxTimedEventQueue& queue, const QString& eventId);

    TOxTimedEventQueue FActivated;
    TOxTimedEvents FPending;
    std::vector<std::unique_ptr<TOxReminderInfoRec>> FReminders;
    // FReminders by event id (ids are unique there).
    QHash<QString, TOxReminderInfoRec*> FReminderOfId;
    int FLastClientId = 0;
    TOxAAClientList FClients;
    std::unique_ptr<IOxAlarmAlerterWindow> FWindow;
    IOxSoundPlayer* FSoundPlayer = nullptr;
    bool FAskConfOnDismissAll = true;
    TOxDateTime FLastSoundTime;
};
