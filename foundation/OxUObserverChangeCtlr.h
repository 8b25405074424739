#pragma once

#include "OxCvInclude.h"
#include "OxPointerList.h"
#include "OxUHashTable.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <initializer_list>

// A set of change kinds 0 to 7, bit n for kind n.
using TOxChangeKinds = quint8;

constexpr TOxChangeKinds OxChangeKinds(std::initializer_list<int> kinds)
{
    TOxChangeKinds set = 0;
    for (const int kind : kinds)
        if (kind >= 0 && kind <= 7)
            set |= TOxChangeKinds(1u << kind);
    return set;
}

// The change object handed to observers. The producer creates it, notifies and
// frees it; observers must not keep it.
class TOxObsChangeObject {
public:
    explicit TOxObsChangeObject(QObject* sender = nullptr)
        : Sender(sender)
    {
    }
    virtual ~TOxObsChangeObject() = default;

    QObject* Sender;
};

// Stored changes under "RepositoriesContent": one change item or one list of
// them, neither owned. An observer treats a single item like a list of one.
class TOxObsChangeRepositoryContent : public TOxObsChangeObject {
public:
    using TOxObsChangeObject::TOxObsChangeObject;

    TOxChangeItem* ChangeItem = nullptr;
    TOxChangeItemList* ChangeItemList = nullptr;
};

// The focused relationship of the navigation tree under "FocusedCvRelship";
// the null id when nothing is focused.
class TOxObsChangeFocusedCvRelship : public TOxObsChangeObject {
public:
    using TOxObsChangeObject::TOxObsChangeObject;

    TOxRQId RelshipId;
};

// Base of every change observer. An observer leaves every topic at the latest
// when it is destroyed.
//
// The update bracket: a producer wraps a burst of changes in BeginUpdate and
// EndUpdate. An observer whose update depth is above 0 when ObjectChanged
// arrives only notes that a refresh is due and refreshes once in its EndUpdate
// override, after calling this class's EndUpdate.
class TOxObsChangeCtlrObserver {
public:
    TOxObsChangeCtlrObserver() = default;
    TOxObsChangeCtlrObserver(const TOxObsChangeCtlrObserver&) = delete;
    TOxObsChangeCtlrObserver& operator=(const TOxObsChangeCtlrObserver&) = delete;
    virtual ~TOxObsChangeCtlrObserver();

    virtual void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change);
    virtual void BeginUpdate(const QString& topic);
    virtual void EndUpdate(const QString& topic);

    int GetUpdateDepth() const noexcept { return FUpdateDepth.load(); }

private:
    std::atomic<int> FUpdateDepth { 0 };
};

// One subscription: the observer (not owned) and the kinds it wants. A null
// observer marks a subscription ended during a notification, dropped after it.
struct TOxObservation {
    TOxObsChangeCtlrObserver* Observer = nullptr;
    TOxChangeKinds Kinds = 0;
};

// The subscriptions of one topic, oldest first; the list owns the records.
class TOxObservationList : public TOxPointerList<TOxObservation> {
public:
    TOxObservationList() { SetOwnsItems(true); }
};

// The process-wide switchboard of change notifications, reached through
// GetObsChangeCtlr. Used on the UI thread only; workers reach observers through
// the UI thread (OxUiThread.h). Topic names are compared exactly.
//
// Observers may register, unregister or be destroyed from inside a
// notification: a notification walks the subscriptions as they stood when it
// began and skips those ended meanwhile.
class TOxObsChangeCtlr {
public:
    TOxObsChangeCtlr(const TOxObsChangeCtlr&) = delete;
    TOxObsChangeCtlr& operator=(const TOxObsChangeCtlr&) = delete;

    // Subscribes the observer to the topic for the kinds; subscribing again
    // replaces the kinds.
    void Register(const QString& topic, TOxObsChangeCtlrObserver* observer, TOxChangeKinds kinds);
    // Ends every subscription of the observer.
    void Unregister(TOxObsChangeCtlrObserver* observer);
    // Calls every observer of the topic that wants the kind, the most recent
    // subscriber first. Kinds outside 0 to 7 reach nobody.
    void Notify(const QString& topic, int kind, TOxObsChangeObject* change);
    // Call every observer of the topic, the most recent first, whatever its kinds.
    void BeginUpdate(const QString& topic);
    void EndUpdate(const QString& topic);

private:
    friend TOxObsChangeCtlr* GetObsChangeCtlr();
    friend void FreeObsChangeCtlr();

    TOxObsChangeCtlr();
    ~TOxObsChangeCtlr();

    TOxObservationList* ListOf(const QString& topic);
    // Runs the call for every live subscription of the topic that passes the
    // filter, from the last to the first, as they stood at the start.
    void ForEachObservation(const QString& topic, const std::function<bool(const TOxObservation&)>& filter,
        const std::function<void(TOxObsChangeCtlrObserver*)>& call);
    void DropEndedObservations();

    TOxHashTable FTopics;
    int FNotifyDepth = 0;
    bool FHasEndedObservations = false;
};

// The registry, created on the first call.
TOxObsChangeCtlr* GetObsChangeCtlr();
// Frees the registry and every subscription (the shell does at shut-down, and
// the program's end does otherwise); a later GetObsChangeCtlr makes a new one.
// Never from inside a notification.
void FreeObsChangeCtlr();
// The registry when one exists, without creating it.
TOxObsChangeCtlr* ExistingObsChangeCtlr();
