#pragma once

#include "OxCvInclude.h"
#include "OxUEvent.h"

#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One piece of work handed from one thread to another: plain data, each
// producer and consumer pair using the fields it needs and defining its own
// Code values. What Data points to is the consumer's to free; a producer whose
// payload must not leak when the list is destroyed unread derives its own
// action with a destructor instead.
class TOxSyncAction {
public:
    virtual ~TOxSyncAction() = default;

    void* Target = nullptr;
    qint32 Value = 0;
    quintptr Handle = 0; // a window handle or another pointer-sized value
    qint64 Value64 = 0;
    quint8 Kind = 0;
    void* Data = nullptr;
    quint32 Code = 0;
    quint8 Flag = 0;
    QString Text;
    std::optional<TOxRQId> Id;
    qint32 ItemId = 0;
};

// The queue through which threads hand work to each other, above all worker
// threads to the UI thread. Every operation holds the lock for its own
// duration only, so consumers take actions with ExtractFirst until it answers
// null rather than counting first. Additions and insertions set Event (after
// the lock is released); the list never resets it.
//
// A consumer that waits on Event resets it before draining, so an action added
// during the drain is either taken in this drain or wakes the next one. A UI
// thread consumer drains in the handler of the message that the producer posts
// to its message window after adding (OxUiThread.h).
//
// Actions in the list belong to it (deleted with it); extracted ones belong to
// the caller. Taking from either end costs the same whatever the length, so a
// consumer draining a long queue from the front stays linear. Indexes out of
// range raise the list-index error, as the other lists do.
class TOxSyncActionList {
public:
    TOxSyncActionList();
    TOxSyncActionList(const TOxSyncActionList&) = delete;
    TOxSyncActionList& operator=(const TOxSyncActionList&) = delete;
    virtual ~TOxSyncActionList();

    virtual TOxSyncAction* GetItem(int index);
    // The replaced action is deleted.
    virtual void SetItem(int index, TOxSyncAction* action);
    virtual int Add(TOxSyncAction* action);
    virtual void Delete(int index);
    virtual void Clear();
    virtual void Insert(int index, TOxSyncAction* action);
    virtual TOxSyncAction* First();
    virtual TOxSyncAction* Last();
    virtual TOxSyncAction* Extract(TOxSyncAction* action);
    // Deletes the action; returns its former index, -1 when absent.
    virtual int Remove(TOxSyncAction* action);
    virtual int IndexOf(TOxSyncAction* action);
    virtual int AddArray(const std::vector<TOxSyncAction*>& actions);
    // Null when the list is empty.
    virtual TOxSyncAction* ExtractLast();
    virtual TOxSyncAction* ExtractFirst();
    // Puts the actions in their order in front of the present ones.
    virtual int InsertArray(const std::vector<TOxSyncAction*>& actions);
    // The last action, null when the list is empty.
    virtual TOxSyncAction* Top();

    int GetCount();

    // Manual reset, not set at first.
    TOxEvent& Event() noexcept { return FEvent; }

private:
    TOxSyncAction* TakeAt(std::size_t index);

    std::mutex FLock;
    std::deque<std::unique_ptr<TOxSyncAction>> FList;
    TOxEvent FEvent { true, false };
};
