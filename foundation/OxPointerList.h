#pragma once

#include "OxHeadVector.h"
#include "OxUExceptions.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <vector>

// What a sorted Add does with a key that Find reports as present.
enum TDuplicates { dupIgnore, dupAccept, dupError };

// Why a list tells a derived list (or its OnNotify handler) about an entry.
enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// The set operations of AssignList, by their numbers 0 to 5; other numbers do nothing.
enum TListAssignOp : int { laCopy, laAnd, laOr, laXor, laSrcUnique, laDestUnique };

// The largest count a list accepts; keeps a count, as an index, far from overflow.
constexpr int OxMaxListSize = 134217727;

// The list errors with the texts every list raises.
[[noreturn]] void OxRaiseListIndexError(int index);
[[noreturn]] void OxRaiseListCountError(int count);
[[noreturn]] void OxRaiseListCapacityError(int capacity);
[[noreturn]] void OxRaiseDuplicateError();
[[noreturn]] void OxRaiseSortedListError();

// The binary search every sorted list shares. compareAt(i) compares the entry at
// i with the key (already reversed by the caller for descending lists). Stops at
// the first equal entry it meets, so with several equal entries any one of them
// may be reported. index receives the equal entry's index or the insertion point.
template <class CompareAt> bool OxBinaryFind(int count, CompareAt compareAt, int& index)
{
    bool found = false;
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int c = compareAt(middle);
        if (c < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (c == 0) {
                found = true;
                low = middle;
            }
        }
    }
    index = low;
    return found;
}

// The common body of TOxPointerList<T> and TOxObjectList<T>: a vector of T*
// (whose first entry leaves in constant time) with sorted mode, duplicates
// policy, binary Find, extraction, array insertion, set operations and optional
// ownership (an owning list deletes what it drops).
//
// Every operation is virtual so that a derived list overrides single steps.
// C++ does not dispatch to a derived class from a destructor: a derived list
// that overrides Delete, Notify or ReleaseEntry calls Clear() in its own
// destructor so that its overrides run for the entries still held.
template <class T> class TOxCustomPointerList {
public:
    using TCompare = std::function<int(const T*, const T*)>;

    TDuplicates Duplicates = dupAccept;
    bool Sorted = false;
    bool Descending = false;
    TCompare SortCompare;
    // With ownership on, a sorted Add that ignores a duplicate deletes the new entry.
    bool FreeIgnoredDuplicates = true;

    TOxCustomPointerList(const TOxCustomPointerList&) = delete;
    TOxCustomPointerList& operator=(const TOxCustomPointerList&) = delete;
    virtual ~TOxCustomPointerList() { Clear(); }

    virtual T* GetItem(int index) const
    {
        CheckIndex(index);
        return FList[index];
    }

    // A replaced entry counts as deleted (an owned one is released), the new one as added.
    virtual void SetItem(int index, T* entry)
    {
        CheckIndex(index);
        T* old = FList[index];
        if (old == entry)
            return;
        FList[index] = entry;
        if (old)
            Notify(old, lnDeleted);
        if (entry)
            Notify(entry, lnAdded);
    }

    T* operator[](int index) const { return GetItem(index); }

    virtual int GetCount() const { return int(FList.size()); }

    // Entries above count go through Delete from the end; new entries are null.
    virtual void SetCount(int count)
    {
        if (count < 0 || count > OxMaxListSize)
            OxRaiseListCountError(count);
        while (GetCount() > count)
            Delete(GetCount() - 1);
        if (count > GetCount())
            FList.resize(count, nullptr);
    }

    virtual int GetCapacity() const { return int(FList.capacity()); }
    virtual void SetCapacity(int capacity)
    {
        if (capacity < GetCount() || capacity > OxMaxListSize)
            OxRaiseListCapacityError(capacity);
        FList.reserve(capacity);
    }
    virtual void Expand()
    {
        if (GetCount() == GetCapacity())
            SetCapacity(std::min(OxMaxListSize, GetCapacity() < 8 ? 16 : GetCapacity() * 2));
    }

    // Unsorted: appends. Sorted: inserts at the place Find gives, applying Duplicates.
    virtual int Add(T* entry)
    {
        if (!Sorted) {
            const int index = GetCount();
            InsertEntry(index, entry);
            return index;
        }
        int index = 0;
        if (Find(entry, index)) {
            if (Duplicates == dupIgnore) {
                if (FOwnsEntries && FreeIgnoredDuplicates && entry != FList[index])
                    ReleaseEntry(entry);
                return index;
            }
            if (Duplicates == dupError)
                OxRaiseDuplicateError();
        }
        InsertSorted(index, entry);
        return index;
    }

    // Removes the first entry with this identity; returns its index or -1.
    virtual int Remove(T* entry)
    {
        const int index = IndexOf(entry);
        if (index >= 0)
            Delete(index);
        return index;
    }

    // The first entry with this identity, or -1.
    virtual int IndexOf(const T* entry) const
    {
        const auto it = std::find(FList.begin(), FList.end(), entry);
        return it == FList.end() ? -1 : int(it - FList.begin());
    }

    virtual void Insert(int index, T* entry) { InsertEntry(index, entry); }

    virtual T* First() const { return GetItem(0); }
    virtual T* Last() const { return GetItem(GetCount() - 1); }

    virtual void Move(int fromIndex, int toIndex)
    {
        if (fromIndex == toIndex)
            return;
        CheckIndex(fromIndex);
        CheckIndex(toIndex);
        T* entry = FList[fromIndex];
        FList.erase(FList.begin() + fromIndex);
        FList.insert(FList.begin() + toIndex, entry);
    }

    virtual void Exchange(int index1, int index2)
    {
        CheckIndex(index1);
        CheckIndex(index2);
        std::swap(FList[index1], FList[index2]);
    }

    // Sorts by compare (stable); the Sorted flag is left as it is.
    virtual void Sort(const TCompare& compare)
    {
        if (!compare)
            return;
        std::stable_sort(FList.begin(), FList.end(), [&](const T* a, const T* b) { return compare(a, b) < 0; });
    }

    virtual void Delete(int index)
    {
        CheckIndex(index);
        T* entry = FList[index];
        FList.erase(FList.begin() + index);
        if (entry)
            Notify(entry, lnDeleted);
    }

    // Adds each element in order (sorted mode and Duplicates apply); returns how many.
    virtual int AddArray(const std::vector<T*>& entries)
    {
        for (T* entry : entries)
            Add(entry);
        return int(entries.size());
    }

    // Remove and return an entry without releasing it; null when the list is empty.
    virtual T* ExtractLast() { return GetCount() == 0 ? nullptr : ExtractAt(GetCount() - 1); }
    virtual T* ExtractFirst() { return GetCount() == 0 ? nullptr : ExtractAt(0); }

    // Puts the elements in their order in front of the present entries; returns how many.
    virtual int InsertArray(const std::vector<T*>& entries)
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            Insert(0, *it);
        return int(entries.size());
    }

    virtual T* Top() const { return Last(); }

    // Removes the first entry with this identity without releasing it; null when absent.
    virtual T* Extract(T* entry)
    {
        const int index = IndexOf(entry);
        return index < 0 ? nullptr : ExtractAt(index);
    }

    // The entry is cleared before Delete so that neither the ownership rule nor an
    // overridden Delete releases it.
    virtual T* ExtractAt(int index)
    {
        CheckIndex(index);
        T* entry = FList[index];
        FList[index] = nullptr;
        Delete(index);
        if (entry)
            Notify(entry, lnExtracted);
        return entry;
    }

    // Set operations with listA as source; with listB given, this list first
    // becomes a copy of listA and listB is the source. Other operators do nothing.
    // An owning list must not take entries another list owns.
    virtual void AssignList(
        const TOxCustomPointerList* listA, TListAssignOp op = laCopy, const TOxCustomPointerList* listB = nullptr)
    {
        const TOxCustomPointerList* source = listA;
        if (listB) {
            AssignList(listA, laCopy);
            source = listB;
        }
        if (!source)
            return;
        switch (op) {
        case laCopy:
            // Copying the list onto itself would clear it first and lose everything.
            if (source == this)
                return;
            Clear();
            SetCapacity(std::max(source->GetCount(), int(source->FList.capacity())));
            for (T* entry : source->FList)
                Add(entry);
            break;
        case laAnd:
            for (int i = GetCount() - 1; i >= 0; --i)
                if (source->IndexOf(FList[i]) < 0)
                    Delete(i);
            break;
        case laOr: {
            const std::vector<T*> entries(source->FList.begin(), source->FList.end());
            for (T* entry : entries)
                if (IndexOf(entry) < 0)
                    Add(entry);
            break;
        }
        case laXor: {
            const std::vector<T*> entries(source->FList.begin(), source->FList.end());
            std::vector<T*> lacking;
            for (T* entry : entries)
                if (IndexOf(entry) < 0)
                    lacking.push_back(entry);
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                const int index = IndexOf(*it);
                if (index >= 0)
                    Delete(index);
            }
            if (GetCapacity() < GetCount() + int(lacking.size()))
                SetCapacity(GetCount() + int(lacking.size()));
            for (T* entry : lacking)
                Add(entry);
            break;
        }
        case laSrcUnique: {
            std::vector<T*> lacking;
            for (auto it = source->FList.rbegin(); it != source->FList.rend(); ++it)
                if (IndexOf(*it) < 0)
                    lacking.push_back(*it);
            Clear();
            for (T* entry : lacking)
                Add(entry);
            break;
        }
        case laDestUnique:
            for (int i = GetCount() - 1; i >= 0; --i)
                if (source->IndexOf(FList[i]) >= 0)
                    Delete(i);
            break;
        }
    }

    // Binary search of a sorted list with SortCompare (reversed when Descending).
    // index receives an equal entry's index (any one of several) or the insertion point.
    virtual bool Find(const T* key, int& index) const
    {
        if (!Sorted)
            throw Exception(FClassName + QStringLiteral(".Find List must be sorted."));
        if (!SortCompare)
            throw Exception(FClassName + QStringLiteral(".Find A SortCompareFunction must be assigned."));
        return OxBinaryFind(
            GetCount(),
            [&](int middle) { return Descending ? SortCompare(key, FList[middle]) : SortCompare(FList[middle], key); },
            index);
    }

    // Deletes through the virtual Delete, from the last entry down, so that derived
    // lists free their entries.
    virtual void Clear()
    {
        while (GetCount() > 0)
            Delete(GetCount() - 1);
        FList.clear();
    }

    bool IsEmpty() const { return FList.empty(); }
    typename std::vector<T*>::const_iterator begin() const { return FList.begin(); }
    typename std::vector<T*>::const_iterator end() const { return FList.end(); }

protected:
    TOxCustomPointerList(const QString& className, bool ownsEntries)
        : FOwnsEntries(ownsEntries)
        , FClassName(className)
    {
    }

    // Called for every non-null entry that enters or leaves the list. An owning
    // list releases a deleted entry here.
    virtual void Notify(T* entry, TListNotification action)
    {
        if (action == lnDeleted && FOwnsEntries)
            ReleaseEntry(entry);
    }

    // Kept out of line: once inlined into Add of a non-owning list of stack
    // entries, GCC warns about a delete that the ownership flag never reaches.
    [[gnu::noinline]] virtual void ReleaseEntry(T* entry)
    {
        if constexpr (!std::is_void_v<T>)
            delete entry;
    }

    // The insertion step of Add; the object list bypasses its sorted check here.
    virtual void InsertSorted(int index, T* entry) { Insert(index, entry); }

    // Inserts without any sorted check; notifies the new entry as added.
    void InsertEntry(int index, T* entry)
    {
        if (index < 0 || index > GetCount())
            OxRaiseListIndexError(index);
        if (GetCount() >= OxMaxListSize)
            OxRaiseListCountError(GetCount() + 1);
        FList.insert(FList.begin() + index, entry);
        if (entry)
            Notify(entry, lnAdded);
    }

    void CheckIndex(int index) const
    {
        if (index < 0 || index >= int(FList.size()))
            OxRaiseListIndexError(index);
    }

    bool FOwnsEntries;
    TOxHeadVector<T*> FList;

private:
    QString FClassName;
};

// A list of T* with the common operations above. With OwnsItems set, an entry
// that is deleted, replaced, cleared or dropped by SetCount is deleted as a T;
// extracted entries are not. OnNotify sees every notification first and may
// replace the entry the ownership rule then releases.
template <class T> class TOxPointerList : public TOxCustomPointerList<T> {
    using Base = TOxCustomPointerList<T>;

public:
    using TNotifyEvent = std::function<void(TOxPointerList& list, T*& entry, TListNotification action)>;

    TNotifyEvent OnNotify;

    TOxPointerList()
        : Base(QStringLiteral("TOxPointerList"), false)
    {
    }
    ~TOxPointerList() override { this->Clear(); }

    bool GetOwnsItems() const { return this->FOwnsEntries; }
    void SetOwnsItems(bool owns) { this->FOwnsEntries = owns; }

protected:
    void Notify(T* entry, TListNotification action) override
    {
        if (OnNotify)
            OnNotify(*this, entry, action);
        if (entry)
            Base::Notify(entry, action);
    }
};
