#include "OxUSyncActionList.h"

TOxSyncActionList::TOxSyncActionList() = default;

TOxSyncActionList::~TOxSyncActionList()
{
    std::lock_guard lock(FLock);
    FList.Clear();
}

TOxSyncAction* TOxSyncActionList::GetItem(int index)
{
    std::lock_guard lock(FLock);
    return FList.GetItem(index);
}

void TOxSyncActionList::SetItem(int index, TOxSyncAction* action)
{
    std::lock_guard lock(FLock);
    FList.SetItem(index, action);
}

int TOxSyncActionList::Add(TOxSyncAction* action)
{
    int index;
    {
        std::lock_guard lock(FLock);
        index = FList.Add(action);
    }
    // Outside the lock, so that the woken consumer does not wait on it at once.
    FEvent.SetEvent();
    return index;
}

void TOxSyncActionList::Delete(int index)
{
    std::lock_guard lock(FLock);
    FList.Delete(index);
}

void TOxSyncActionList::Clear()
{
    std::lock_guard lock(FLock);
    FList.Clear();
}

void TOxSyncActionList::Insert(int index, TOxSyncAction* action)
{
    {
        std::lock_guard lock(FLock);
        FList.Insert(index, action);
    }
    FEvent.SetEvent();
}

TOxSyncAction* TOxSyncActionList::First()
{
    std::lock_guard lock(FLock);
    return FList.First();
}

TOxSyncAction* TOxSyncActionList::Last()
{
    std::lock_guard lock(FLock);
    return FList.Last();
}

TOxSyncAction* TOxSyncActionList::Extract(TOxSyncAction* action)
{
    std::lock_guard lock(FLock);
    return FList.Extract(action);
}

int TOxSyncActionList::Remove(TOxSyncAction* action)
{
    std::lock_guard lock(FLock);
    return FList.Remove(action);
}

int TOxSyncActionList::IndexOf(TOxSyncAction* action)
{
    std::lock_guard lock(FLock);
    return FList.IndexOf(action);
}

int TOxSyncActionList::AddArray(const std::vector<TOxSyncAction*>& actions)
{
    int count;
    {
        std::lock_guard lock(FLock);
        count = FList.AddArray(actions);
    }
    FEvent.SetEvent();
    return count;
}

TOxSyncAction* TOxSyncActionList::ExtractLast()
{
    std::lock_guard lock(FLock);
    return FList.ExtractLast();
}

TOxSyncAction* TOxSyncActionList::ExtractFirst()
{
    std::lock_guard lock(FLock);
    return FList.ExtractFirst();
}

int TOxSyncActionList::InsertArray(const std::vector<TOxSyncAction*>& actions)
{
    int count;
    {
        std::lock_guard lock(FLock);
        count = FList.InsertArray(actions);
    }
    FEvent.SetEvent();
    return count;
}

TOxSyncAction* TOxSyncActionList::Top()
{
    std::lock_guard lock(FLock);
    return FList.Top();
}

int TOxSyncActionList::GetCount()
{
    std::lock_guard lock(FLock);
    return FList.GetCount();
}
