/*
 * Delivers change notifications by topic, through one registry created on first demand and freed
 * on request or at program end. The topic table maps each name to a list of subscription records.
 * Notify, BeginUpdate and EndUpdate all go through ForEachObservation, which copies the list's
 * record pointers and calls the observers from newest to oldest. While such a walk runs, at any
 * nesting depth, Unregister only clears a record's observer, and the outermost walk deletes the
 * cleared records when it ends.
 */
#include "OxUObserverChangeCtlr.h"

#include <mutex>
#include <vector>

namespace {

// Guards the gRegistry pointer alone, not the registry's contents, which callers use after the
// lock is released.
std::mutex gRegistryLock;
TOxObsChangeCtlr* gRegistry = nullptr;

// Declared after gRegistryLock, so it is destroyed before it and can still take the lock.
struct TFreeAtExit {
    ~TFreeAtExit() { FreeObsChangeCtlr(); }
} gFreeAtExit;

// Counts a notification in progress, also when an observer raises.
class TNotifyScope {
public:
    TNotifyScope(int& depth, std::function<void()> atEnd)
        : FDepth(depth)
        , FAtEnd(std::move(atEnd))
    {
        ++FDepth;
    }
    // Nested scopes share the counter: an inner one takes it from 2 to 1 and leaves the end action
    // to the outermost. The action runs inside a destructor, so an exception escaping it would end
    // the program.
    ~TNotifyScope()
    {
        if (--FDepth == 0)
            FAtEnd();
    }
    TNotifyScope(const TNotifyScope&) = delete;
    TNotifyScope& operator=(const TNotifyScope&) = delete;

private:
    int& FDepth;
    std::function<void()> FAtEnd;
};

} // namespace

TOxObsChangeCtlr* GetObsChangeCtlr()
{
    std::lock_guard lock(gRegistryLock);
    if (!gRegistry)
        gRegistry = new TOxObsChangeCtlr;
    return gRegistry;
}

void FreeObsChangeCtlr()
{
    TOxObsChangeCtlr* registry;
    {
        std::lock_guard lock(gRegistryLock);
        registry = gRegistry;
        // Cleared first, so that observers do not reach a registry half gone.
        gRegistry = nullptr;
    }
    // Runs outside the lock because std::mutex is not recursive: a call to ExistingObsChangeCtlr
    // during the delete would otherwise deadlock.
    delete registry;
}

TOxObsChangeCtlr* ExistingObsChangeCtlr()
{
    std::lock_guard lock(gRegistryLock);
    return gRegistry;
}

TOxObsChangeCtlrObserver::~TOxObsChangeCtlrObserver()
{
    // Looks up without creating, so an observer that outlives the registry does not bring up a new
    // one.
    if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
        registry->Unregister(this);
}

void TOxObsChangeCtlrObserver::ObjectChanged(const QString&, int, TOxObsChangeObject*)
{
}

void TOxObsChangeCtlrObserver::BeginUpdate(const QString&)
{
    ++FUpdateDepth;
}

void TOxObsChangeCtlrObserver::EndUpdate(const QString&)
{
    int depth = FUpdateDepth.load();
    // Stops at 0: from depth 1, two calls give 0 and 0, not -1. A failed exchange reloads depth,
    // so the test runs again on the current value.
    while (depth > 0 && !FUpdateDepth.compare_exchange_weak(depth, depth - 1)) { }
}

TOxObsChangeCtlr::TOxObsChangeCtlr()
    : FTopics(20, 4)
{
    // The table holds untyped pointers; the cast back lets delete run the list's destructor, which
    // frees the records it owns.
    FTopics.SetOnRemoveEntry(
        [](TOxHashTable&, const QString&, void* data, bool&) { delete static_cast<TOxObservationList*>(data); });
}

TOxObsChangeCtlr::~TOxObsChangeCtlr() = default;

TOxObservationList* TOxObsChangeCtlr::ListOf(const QString& topic)
{
    void* data = nullptr;
    return FTopics.Find(topic, data) ? static_cast<TOxObservationList*>(data) : nullptr;
}

void TOxObsChangeCtlr::Register(const QString& topic, TOxObsChangeCtlrObserver* observer, TOxChangeKinds kinds)
{
    // Null marks an ended subscription, so it cannot stand for a subscriber.
    if (!observer)
        return;
    TOxObservationList* list = ListOf(topic);
    if (!list) {
        // Stays owned here until Add has returned, so an exception from Add does not leak the
        // list.
        auto created = std::make_unique<TOxObservationList>();
        FTopics.Add(topic, created.get());
        list = created.release();
    }
    for (TOxObservation* observation : *list) {
        if (observation && observation->Observer == observer) {
            observation->Kinds = kinds;
            return;
        }
    }
    list->Add(new TOxObservation { observer, kinds });
}

void TOxObsChangeCtlr::Unregister(TOxObsChangeCtlrObserver* observer)
{
    if (!observer)
        return;
    auto iterator = FTopics.GetKeyIterator();
    for (iterator->First(); !iterator->Eof(); iterator->Next()) {
        TOxObservationList* list = ListOf(iterator->GetKey());
        if (!list)
            continue;
        // Backwards, so that a deletion does not shift the entries still to be visited.
        for (int index = list->GetCount() - 1; index >= 0; --index) {
            TOxObservation* observation = list->GetItem(index);
            if (!observation || observation->Observer != observer)
                continue;
            if (FNotifyDepth > 0) {
                // A notification may still hold the record; it is dropped
                // once the outermost notification has ended.
                observation->Observer = nullptr;
                FHasEndedObservations = true;
            } else {
                list->Delete(index);
            }
        }
    }
}

void TOxObsChangeCtlr::ForEachObservation(const QString& topic,
    const std::function<bool(const TOxObservation&)>& filter,
    const std::function<void(TOxObsChangeCtlrObserver*)>& call)
{
    TOxObservationList* list = ListOf(topic);
    if (!list)
        return;
    TNotifyScope scope(FNotifyDepth, [this] { DropEndedObservations(); });
    // The records as they stand now: none is freed before the scope ends, and
    // one whose subscription ends meanwhile loses its observer.
    const std::vector<TOxObservation*> observations(list->begin(), list->end());
    // With A, B and C subscribed in that order, C is called first; if C unregisters A, B is still
    // called and A is skipped. A record added during the walk is not in the copy and waits for the
    // next notification.
    for (auto it = observations.rbegin(); it != observations.rend(); ++it) {
        TOxObservation* observation = *it;
        if (observation && observation->Observer && filter(*observation))
            call(observation->Observer);
    }
}

// Emptied lists keep their place in the table, so the table does not change while its keys are
// iterated.
void TOxObsChangeCtlr::DropEndedObservations()
{
    if (!FHasEndedObservations)
        return;
    FHasEndedObservations = false;
    auto iterator = FTopics.GetKeyIterator();
    for (iterator->First(); !iterator->Eof(); iterator->Next()) {
        TOxObservationList* list = ListOf(iterator->GetKey());
        if (!list)
            continue;
        for (int index = list->GetCount() - 1; index >= 0; --index) {
            TOxObservation* observation = list->GetItem(index);
            if (observation && !observation->Observer)
                list->Delete(index);
        }
    }
}

void TOxObsChangeCtlr::Notify(const QString& topic, int kind, TOxObsChangeObject* change)
{
    // A negative shift is undefined, and bit 8 or above would be cut off by the 8-bit set.
    if (kind < 0 || kind > 7)
        return;
    // Kind 2 gives 4: an observer with kinds 5 (0 and 2) is called, one with 3 (0 and 1) is not.
    const TOxChangeKinds bit = TOxChangeKinds(1u << kind);
    ForEachObservation(
        topic, [bit](const TOxObservation& observation) { return (observation.Kinds & bit) != 0; },
        [&](TOxObsChangeCtlrObserver* observer) { observer->ObjectChanged(topic, kind, change); });
}

void TOxObsChangeCtlr::BeginUpdate(const QString& topic)
{
    ForEachObservation(
        topic, [](const TOxObservation&) { return true; },
        [&topic](TOxObsChangeCtlrObserver* observer) { observer->BeginUpdate(topic); });
}

// Subscribers are looked up afresh, so one that joined after BeginUpdate gets an end without a
// begin, which the base class absorbs at depth 0.
void TOxObsChangeCtlr::EndUpdate(const QString& topic)
{
    ForEachObservation(
        topic, [](const TOxObservation&) { return true; },
        [&topic](TOxObsChangeCtlrObserver* observer) { observer->EndUpdate(topic); });
}
