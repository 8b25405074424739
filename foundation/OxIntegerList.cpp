/*
 * Keeps integers in a head-offset vector and builds the list operations on a few virtual steps.
 * Add takes its position from Find when Sorted and stores through Insert; Remove, Extract and
 * Clear go through Delete, so they follow an override of it. Sorted and Descending are plain
 * flags: setting them reorders nothing, so the entries must already be in that order before Find
 * or Add relies on it.
 */
#include "OxIntegerList.h"

namespace {

// Compares without the overflow a subtraction would risk.
int CompareValues(int a, int b)
{
    // Each comparison yields 0 or 1, so the result is -1, 0 or 1: for 3 and 7 it is 0 - 1.
    return (a > b) - (a < b);
}

} // namespace

TOxIntegerList::~TOxIntegerList() = default;

int TOxIntegerList::GetItem(int index) const
{
    CheckIndex(index);
    return FList[index];
}

void TOxIntegerList::SetItem(int index, int value)
{
    CheckIndex(index);
    FList[index] = value;
}

int TOxIntegerList::GetCount() const
{
    return int(FList.size());
}

void TOxIntegerList::SetCount(int count)
{
    if (count < 0 || count > OxMaxListSize)
        OxRaiseListCountError(count);
    FList.resize(count, 0);
}

int TOxIntegerList::GetCapacity() const
{
    return int(FList.capacity());
}

void TOxIntegerList::SetCapacity(int capacity)
{
    if (capacity < GetCount() || capacity > OxMaxListSize)
        OxRaiseListCapacityError(capacity);
    FList.reserve(capacity);
}

int TOxIntegerList::Add(int value)
{
    if (!Sorted) {
        Insert(GetCount(), value);
        return GetCount() - 1;
    }
    int index = 0;
    if (Find(value, index)) {
        if (Duplicates == dupIgnore)
            return index;
        if (Duplicates == dupError)
            OxRaiseDuplicateError();
    }
    // With dupAccept, index may be that of an equal entry, and the new value then goes in just
    // before it.
    Insert(index, value);
    return index;
}

int TOxIntegerList::Remove(int value)
{
    const int index = IndexOf(value);
    if (index >= 0)
        Delete(index);
    return index;
}

int TOxIntegerList::IndexOf(int value) const
{
    const auto it = std::find(FList.begin(), FList.end(), value);
    return it == FList.end() ? -1 : int(it - FList.begin());
}

void TOxIntegerList::Insert(int index, int value)
{
    if (index < 0 || index > GetCount())
        OxRaiseListIndexError(index);
    if (GetCount() >= OxMaxListSize)
        OxRaiseListCountError(GetCount() + 1);
    FList.insert(FList.begin() + index, value);
}

int TOxIntegerList::First() const
{
    return GetItem(0);
}

int TOxIntegerList::Last() const
{
    return GetItem(GetCount() - 1);
}

void TOxIntegerList::Move(int fromIndex, int toIndex)
{
    if (fromIndex == toIndex)
        return;
    CheckIndex(fromIndex);
    CheckIndex(toIndex);
    const int value = FList[fromIndex];
    FList.erase(FList.begin() + fromIndex);
    // toIndex is the final position, counted after the removal: moving 0 to 2 in 10, 20, 30, 40
    // gives 20, 30, 10, 40.
    FList.insert(FList.begin() + toIndex, value);
}

void TOxIntegerList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FList[index1], FList[index2]);
}

void TOxIntegerList::Delete(int index)
{
    CheckIndex(index);
    FList.erase(FList.begin() + index);
}

int TOxIntegerList::Extract(int value)
{
    const int index = IndexOf(value);
    if (index < 0)
        return 0;
    Delete(index);
    return value;
}

int TOxIntegerList::AddArray(const std::vector<int>& values)
{
    for (int value : values)
        Add(value);
    // Counts the values offered, including those Add skipped under dupIgnore.
    return int(values.size());
}

int TOxIntegerList::ExtractLast()
{
    const int value = Last();
    Delete(GetCount() - 1);
    return value;
}

int TOxIntegerList::ExtractFirst()
{
    const int value = First();
    Delete(0);
    return value;
}

int TOxIntegerList::InsertArray(const std::vector<int>& values)
{
    // Going backwards keeps the order: putting 1, 2 in front of 9 inserts 2, then 1, giving 1, 2,
    // 9.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        Insert(0, *it);
    return int(values.size());
}

int TOxIntegerList::Top() const
{
    return Last();
}

void TOxIntegerList::SortValues(bool ascending)
{
    if (ascending)
        std::sort(FList.begin(), FList.end());
    else
        std::sort(FList.begin(), FList.end(), std::greater<int>());
}

bool TOxIntegerList::Find(int value, int& index) const
{
    if (!Sorted) {
        index = IndexOf(value);
        return index >= 0;
    }
    return OxBinaryFind(
        GetCount(),
        [&](int middle) {
            // Swapping the operands reverses the order: seeking 20 in 30, 20, 10, the entry 30
            // gives -1 and so counts as lying before it.
            return Descending ? CompareValues(value, FList[middle]) : CompareValues(FList[middle], value);
        },
        index);
}

void TOxIntegerList::Clear()
{
    // Deletes from the end, so no remaining entry has to shift.
    while (GetCount() > 0)
        Delete(GetCount() - 1);
}

void TOxIntegerList::CheckIndex(int index) const
{
    if (index < 0 || index >= GetCount())
        OxRaiseListIndexError(index);
}
