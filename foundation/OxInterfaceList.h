#pragma once

#include "OxPointerList.h"

#include <functional>
#include <memory>
#include <vector>

// A shared list of interface references with sorted mode, duplicates policy,
// binary Find and extraction. Each entry holds one reference (std::shared_ptr);
// an empty entry holds none. Identity is the raw pointer. The list itself is
// held by std::shared_ptr and freed with its last reference.
//
// Interfaces derived from IOxInterfaceList<T> inherit it virtually, so that
// their implementations can derive from TOxInterfaceList<T> as well.
template <class T> class IOxInterfaceList {
public:
    using TItem = std::shared_ptr<T>;
    // Non-const: interface getters may load their object.
    using TCompare = std::function<int(T*, T*)>;

    virtual ~IOxInterfaceList() = default;

    virtual TItem GetItem(int index) const = 0;
    virtual void SetItem(int index, const TItem& item) = 0;
    virtual int GetCapacity() const = 0;
    virtual void SetCapacity(int capacity) = 0;
    virtual int GetCount() const = 0;
    virtual void SetCount(int count) = 0;
    virtual TDuplicates GetDuplicates() const = 0;
    virtual void SetDuplicates(TDuplicates duplicates) = 0;
    virtual bool GetSorted() const = 0;
    virtual void SetSorted(bool sorted) = 0;
    virtual bool GetDescending() const = 0;
    virtual void SetDescending(bool descending) = 0;
    virtual TCompare GetSortCompare() const = 0;
    virtual void SetSortCompare(const TCompare& compare) = 0;
    virtual void Clear() = 0;
    virtual void Delete(int index) = 0;
    virtual void Exchange(int index1, int index2) = 0;
    virtual void Sort(const TCompare& compare) = 0;
    virtual TItem First() const = 0;
    virtual int IndexOf(const T* item) const = 0;
    virtual int Add(const TItem& item) = 0;
    virtual void Insert(int index, const TItem& item) = 0;
    virtual void Move(int fromIndex, int toIndex) = 0;
    virtual TItem Last() const = 0;
    virtual int Remove(const T* item) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual int AddArray(const std::vector<TItem>& items) = 0;
    virtual TItem ExtractLast() = 0;
    virtual TItem ExtractFirst() = 0;
    virtual int InsertArray(const std::vector<TItem>& items) = 0;
    virtual TItem Top() const = 0;
    virtual TItem Extract(const TItem& item) = 0;
    virtual TItem ExtractAt(int index) = 0;
    virtual bool Find(T* key, int& index) const = 0;
};

template <class T> class TOxInterfaceList : public virtual IOxInterfaceList<T> {
public:
    using typename IOxInterfaceList<T>::TItem;
    using typename IOxInterfaceList<T>::TCompare;

    TOxInterfaceList() = default;
    TOxInterfaceList(const TOxInterfaceList&) = delete;
    TOxInterfaceList& operator=(const TOxInterfaceList&) = delete;
    ~TOxInterfaceList() override { ReleaseAll(); }

    TItem GetItem(int index) const override
    {
        CheckIndex(index);
        return FList[index];
    }

    void SetItem(int index, const TItem& item) override
    {
        CheckIndex(index);
        FList[index] = item;
    }

    int GetCapacity() const override { return int(FList.capacity()); }
    void SetCapacity(int capacity) override
    {
        if (capacity < GetCount() || capacity > OxMaxListSize)
            OxRaiseListCapacityError(capacity);
        FList.reserve(capacity);
    }

    int GetCount() const override { return int(FList.size()); }
    // New entries are empty; entries a smaller count drops release their references.
    void SetCount(int count) override
    {
        if (count < 0 || count > OxMaxListSize)
            OxRaiseListCountError(count);
        while (GetCount() > count)
            FList.pop_back();
        FList.resize(count);
    }

    TDuplicates GetDuplicates() const override { return FDuplicates; }
    void SetDuplicates(TDuplicates duplicates) override { FDuplicates = duplicates; }
    bool GetSorted() const override { return FSorted; }
    void SetSorted(bool sorted) override { FSorted = sorted; }
    bool GetDescending() const override { return FDescending; }
    void SetDescending(bool descending) override { FDescending = descending; }
    TCompare GetSortCompare() const override { return FSortCompare; }
    void SetSortCompare(const TCompare& compare) override { FSortCompare = compare; }

    // Releases the references from the last entry to the first.
    void Clear() override
    {
        ReleaseAll();
        FList.clear();
    }

    void Delete(int index) override
    {
        CheckIndex(index);
        FList[index].reset();
        FList.erase(FList.begin() + index);
    }

    void Exchange(int index1, int index2) override
    {
        CheckIndex(index1);
        CheckIndex(index2);
        std::swap(FList[index1], FList[index2]);
    }

    // Stable; the Sorted flag is left as it is.
    void Sort(const TCompare& compare) override
    {
        if (!compare)
            return;
        std::stable_sort(
            FList.begin(), FList.end(), [&](const TItem& a, const TItem& b) { return compare(a.get(), b.get()) < 0; });
    }

    virtual void Expand()
    {
        if (GetCount() == GetCapacity())
            SetCapacity(std::min(OxMaxListSize, GetCapacity() < 8 ? 16 : GetCapacity() * 2));
    }

    TItem First() const override { return GetItem(0); }

    // The first entry with this identity, or -1.
    int IndexOf(const T* item) const override
    {
        for (int i = 0; i < GetCount(); ++i)
            if (FList[i].get() == item)
                return i;
        return -1;
    }

    // Unsorted: appends. Sorted: inserts at the place Find gives, applying the
    // duplicates policy; the list stays sorted also when the insertion fails.
    int Add(const TItem& item) override
    {
        if (!FSorted) {
            InsertEmpty(GetCount());
            FList.back() = item;
            return GetCount() - 1;
        }
        int index = 0;
        if (Find(item.get(), index)) {
            if (FDuplicates == dupIgnore)
                return index;
            if (FDuplicates == dupError)
                OxRaiseDuplicateError();
        }
        FSorted = false;
        try {
            Insert(index, item);
        } catch (...) {
            FSorted = true;
            throw;
        }
        FSorted = true;
        return index;
    }

    void Insert(int index, const TItem& item) override
    {
        InsertEmpty(index);
        FList[index] = item;
    }

    void Move(int fromIndex, int toIndex) override
    {
        if (fromIndex == toIndex)
            return;
        CheckIndex(fromIndex);
        CheckIndex(toIndex);
        TItem item = std::move(FList[fromIndex]);
        FList.erase(FList.begin() + fromIndex);
        FList.insert(FList.begin() + toIndex, std::move(item));
    }

    TItem Last() const override { return GetItem(GetCount() - 1); }

    // Removes the first entry with this identity; returns its index or -1.
    int Remove(const T* item) override
    {
        const int index = IndexOf(item);
        if (index >= 0)
            Delete(index);
        return index;
    }

    void Lock() override { throw EInvalidOperation(QStringLiteral("The Lock operation is not supported")); }
    void Unlock() override { throw EInvalidOperation(QStringLiteral("The Unlock operation is not supported")); }

    // Appends each element in order, whatever the sorted mode; returns how many.
    int AddArray(const std::vector<TItem>& items) override
    {
        for (const TItem& item : items) {
            InsertEmpty(GetCount());
            FList.back() = item;
        }
        return int(items.size());
    }

    TItem ExtractLast() override { return ExtractAt(GetCount() - 1); }

    // The list-index error on an empty list.
    TItem ExtractFirst() override
    {
        TItem item = GetItem(0);
        Delete(0);
        return item;
    }

    // Puts the elements in their order in front of the present entries; returns how many.
    int InsertArray(const std::vector<TItem>& items) override
    {
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            Insert(0, *it);
        return int(items.size());
    }

    TItem Top() const override { return Last(); }

    // Hands the item back and removes its first entry (if any).
    TItem Extract(const TItem& item) override
    {
        TItem result = item;
        Remove(item.get());
        return result;
    }

    // The entry's reference passes to the caller.
    TItem ExtractAt(int index) override
    {
        CheckIndex(index);
        TItem item = std::move(FList[index]);
        FList.erase(FList.begin() + index);
        return item;
    }

    // Binary search of a sorted list with the compare function (reversed when
    // descending); index receives an equal entry's index (any one of several)
    // or the insertion point.
    bool Find(T* key, int& index) const override
    {
        if (!FSorted)
            throw Exception(QStringLiteral("TOxPointerList.Find List must be sorted."));
        if (!FSortCompare)
            throw Exception(QStringLiteral("TOxPointerList.Find A SortCompareFunction must be assigned."));
        return OxBinaryFind(
            GetCount(),
            [&](int middle) {
                T* entry = FList[middle].get();
                return FDescending ? FSortCompare(key, entry) : FSortCompare(entry, key);
            },
            index);
    }

    typename std::vector<TItem>::const_iterator begin() const { return FList.begin(); }
    typename std::vector<TItem>::const_iterator end() const { return FList.end(); }

protected:
    void CheckIndex(int index) const
    {
        if (index < 0 || index >= GetCount())
            OxRaiseListIndexError(index);
    }

    void InsertEmpty(int index)
    {
        if (index < 0 || index > GetCount())
            OxRaiseListIndexError(index);
        if (GetCount() >= OxMaxListSize)
            OxRaiseListCountError(GetCount() + 1);
        FList.insert(FList.begin() + index, TItem());
    }

    void ReleaseAll()
    {
        for (auto it = FList.rbegin(); it != FList.rend(); ++it)
            it->reset();
    }

    TOxHeadVector<TItem> FList;

private:
    TDuplicates FDuplicates = dupAccept;
    bool FSorted = false;
    bool FDescending = false;
    TCompare FSortCompare;
};
