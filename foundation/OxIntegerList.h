#pragma once

#include "OxPointerList.h"

#include <vector>

// A list of 32-bit integers with an optional sorted mode (numeric order,
// reversed when Descending), a duplicates policy and binary Find. Every
// operation is virtual so that a derived list overrides single steps.
class TOxIntegerList {
public:
    TDuplicates Duplicates = dupAccept;
    bool Sorted = false;
    bool Descending = false;

    TOxIntegerList() = default;
    TOxIntegerList(const TOxIntegerList&) = delete;
    TOxIntegerList& operator=(const TOxIntegerList&) = delete;
    virtual ~TOxIntegerList();

    virtual int GetItem(int index) const;
    virtual void SetItem(int index, int value);
    int operator[](int index) const { return GetItem(index); }

    virtual int GetCount() const;
    // New entries are 0; a count below 0 or above OxMaxListSize raises the list-count error.
    virtual void SetCount(int count);
    virtual int GetCapacity() const;
    virtual void SetCapacity(int capacity);

    // Unsorted: appends. Sorted: inserts at the place Find gives, applying Duplicates.
    virtual int Add(int value);
    // Removes the first entry with this value; returns its index or -1.
    virtual int Remove(int value);
    virtual int IndexOf(int value) const;
    virtual void Insert(int index, int value);
    // These raise the list-index error on an empty list.
    virtual int First() const;
    virtual int Last() const;
    virtual void Move(int fromIndex, int toIndex);
    virtual void Exchange(int index1, int index2);
    virtual void Delete(int index);
    // Removes the first entry with this value and returns it; 0 when absent.
    virtual int Extract(int value);
    virtual int AddArray(const std::vector<int>& values);
    // These raise the list-index error on an empty list.
    virtual int ExtractLast();
    virtual int ExtractFirst();
    virtual int InsertArray(const std::vector<int>& values);
    virtual int Top() const;
    // Numeric order; the Sorted flag is left as it is.
    virtual void SortValues(bool ascending);
    // Unsorted: a linear IndexOf. Sorted: a binary search; index receives an
    // equal entry's index (any one of several) or the insertion point.
    virtual bool Find(int value, int& index) const;
    virtual void Clear();

    bool IsEmpty() const { return FList.empty(); }
    std::vector<int>::const_iterator begin() const { return FList.begin(); }
    std::vector<int>::const_iterator end() const { return FList.end(); }

protected:
    void CheckIndex(int index) const;

    TOxHeadVector<int> FList;
};
