/*
 * Keeps owned actions in a deque guarded by one mutex, so that several threads can add, look up
 * and take them. Operations on the deque take the lock once, and the helpers they call expect it
 * to be held already: the mutex is not recursive, so a helper that locked again would block.
 * Ownership enters as a raw pointer wrapped on insertion and leaves through a release. Operations
 * that add work set the event once their lock scope has ended.
 */
#include "OxUSyncActionList.h"

#include "OxPointerList.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

using TActions = std::deque<std::unique_ptr<TOxSyncAction>>;

void CheckIndex(const TActions& list, int index)
{
    if (index < 0 || index >= int(list.size()))
        OxRaiseListIndexError(index);
}

void CheckRoomFor(const TActions& list, std::size_t extra)
{
    // The sum is formed as std::size_t and capped at INT_MAX before the cast, so a huge count
    // cannot turn negative in the error.
    if (list.size() + extra > std::size_t(OxMaxListSize))
        OxRaiseListCountError(int(std::min<std::size_t>(list.size() + extra, std::size_t(INT_MAX))));
}

TActions::iterator Find(TActions& list, const TOxSyncAction* action)
{
    return std::find_if(list.begin(), list.end(), [action](const auto& entry) { return entry.get() == action; });
}

} // namespace

TOxSyncActionList::TOxSyncActionList() = default;

TOxSyncActionList::~TOxSyncActionList()
{
    std::lock_guard lock(FLock);
    FList.clear();
}

TOxSyncAction* TOxSyncActionList::TakeAt(std::size_t index)
{
    // Ownership must leave the slot first: erase destroys the unique_ptr and would delete an
    // action it still held.
    TOxSyncAction* action = FList[index].release();
    FList.erase(FList.begin() + std::ptrdiff_t(index));
    return action;
}

TOxSyncAction* TOxSyncActionList::GetItem(int index)
{
    std::lock_guard lock(FLock);
    CheckIndex(FList, index);
    return FList[index].get();
}

void TOxSyncActionList::SetItem(int index, TOxSyncAction* action)
{
    // Declared outside the lock scope, so the old action's destructor runs when the mutex is free
    // again.
    std::unique_ptr<TOxSyncAction> replaced;
    {
        std::lock_guard lock(FLock);
        CheckIndex(FList, index);
        // Putting back the same action must do nothing: the exchange would otherwise delete the
        // very object the slot still holds.
        if (FList[index].get() == action)
            return;
        replaced = std::exchange(FList[index], std::unique_ptr<TOxSyncAction>(action));
    }
}

int TOxSyncActionList::Add(TOxSyncAction* action)
{
    int index;
    {
        std::lock_guard lock(FLock);
        CheckRoomFor(FList, 1);
        index = int(FList.size());
        FList.emplace_back(action);
    }
    // Outside the lock, so that the woken consumer does not wait on it at once.
    FEvent.SetEvent();
    return index;
}

void TOxSyncActionList::Delete(int index)
{
    std::unique_ptr<TOxSyncAction> deleted;
    {
        std::lock_guard lock(FLock);
        CheckIndex(FList, index);
        deleted.reset(TakeAt(std::size_t(index)));
    }
}

void TOxSyncActionList::Clear()
{
    TActions deleted;
    {
        std::lock_guard lock(FLock);
        deleted.swap(FList);
    }
}

void TOxSyncActionList::Insert(int index, TOxSyncAction* action)
{
    {
        std::lock_guard lock(FLock);
        // An index equal to the count is allowed and appends; with three actions, 0 to 3 are
        // valid.
        if (index < 0 || index > int(FList.size()))
            OxRaiseListIndexError(index);
        CheckRoomFor(FList, 1);
        FList.emplace(FList.begin() + index, action);
    }
    FEvent.SetEvent();
}

TOxSyncAction* TOxSyncActionList::First()
{
    std::lock_guard lock(FLock);
    CheckIndex(FList, 0);
    return FList.front().get();
}

TOxSyncAction* TOxSyncActionList::Last()
{
    std::lock_guard lock(FLock);
    // An empty list gives -1 here and so raises the index error, where Top answers null.
    CheckIndex(FList, int(FList.size()) - 1);
    return FList.back().get();
}

TOxSyncAction* TOxSyncActionList::Extract(TOxSyncAction* action)
{
    std::lock_guard lock(FLock);
    const auto found = Find(FList, action);
    return found == FList.end() ? nullptr : TakeAt(std::size_t(found - FList.begin()));
}

int TOxSyncActionList::Remove(TOxSyncAction* action)
{
    // Declared before the lock and so destroyed after it: the action is deleted with the mutex
    // released.
    std::unique_ptr<TOxSyncAction> deleted;
    std::lock_guard lock(FLock);
    const auto found = Find(FList, action);
    if (found == FList.end())
        return -1;
    const int index = int(found - FList.begin());
    deleted.reset(TakeAt(std::size_t(index)));
    return index;
}

int TOxSyncActionList::IndexOf(TOxSyncAction* action)
{
    std::lock_guard lock(FLock);
    const auto found = Find(FList, action);
    return found == FList.end() ? -1 : int(found - FList.begin());
}

int TOxSyncActionList::AddArray(const std::vector<TOxSyncAction*>& actions)
{
    {
        std::lock_guard lock(FLock);
        // Checked for the whole array before the first action is taken over, so a list without
        // room for all accepts none.
        CheckRoomFor(FList, actions.size());
        for (TOxSyncAction* action : actions)
            FList.emplace_back(action);
    }
    FEvent.SetEvent();
    return int(actions.size());
}

TOxSyncAction* TOxSyncActionList::ExtractLast()
{
    std::lock_guard lock(FLock);
    if (FList.empty())
        return nullptr;
    TOxSyncAction* action = FList.back().release();
    FList.pop_back();
    return action;
}

TOxSyncAction* TOxSyncActionList::ExtractFirst()
{
    std::lock_guard lock(FLock);
    if (FList.empty())
        return nullptr;
    TOxSyncAction* action = FList.front().release();
    FList.pop_front();
    return action;
}

int TOxSyncActionList::InsertArray(const std::vector<TOxSyncAction*>& actions)
{
    {
        std::lock_guard lock(FLock);
        CheckRoomFor(FList, actions.size());
        // Each emplace_front lands before the previous one, so walking backwards keeps the order:
        // {A, B} put before C gives B, C and then A, B, C.
        for (auto it = actions.rbegin(); it != actions.rend(); ++it)
            FList.emplace_front(*it);
    }
    FEvent.SetEvent();
    return int(actions.size());
}

TOxSyncAction* TOxSyncActionList::Top()
{
    std::lock_guard lock(FLock);
    return FList.empty() ? nullptr : FList.back().get();
}

int TOxSyncActionList::GetCount()
{
    std::lock_guard lock(FLock);
    return int(FList.size());
}
