#pragma once

#include "OxPointerList.h"

#include <typeinfo>

// A list of objects, owning by default: a deleted, replaced or cleared object is
// deleted (T needs a virtual destructor when the list holds derived objects);
// extracted objects are not. While Sorted is set, positional changes (Insert,
// Move, Exchange, AddArray, InsertArray) raise the sorted-list error; Add keeps
// the order.
template <class T> class TOxObjectList : public TOxCustomPointerList<T> {
    using Base = TOxCustomPointerList<T>;

public:
    explicit TOxObjectList(bool ownsObjects = true)
        : Base(QStringLiteral("TOxObjectList"), ownsObjects)
    {
    }
    ~TOxObjectList() override { this->Clear(); }

    bool GetOwnsObjects() const { return this->FOwnsEntries; }
    void SetOwnsObjects(bool owns) { this->FOwnsEntries = owns; }

    void Insert(int index, T* object) override
    {
        CheckNotSorted();
        Base::Insert(index, object);
    }

    void Move(int fromIndex, int toIndex) override
    {
        CheckNotSorted();
        Base::Move(fromIndex, toIndex);
    }

    void Exchange(int index1, int index2) override
    {
        CheckNotSorted();
        Base::Exchange(index1, index2);
    }

    int AddArray(const std::vector<T*>& objects) override
    {
        CheckNotSorted();
        GrowFor(objects.size());
        return Base::AddArray(objects);
    }

    int InsertArray(const std::vector<T*>& objects) override
    {
        CheckNotSorted();
        GrowFor(objects.size());
        return Base::InsertArray(objects);
    }

    // The last object, null for an empty list.
    T* Top() const override { return this->GetCount() == 0 ? nullptr : this->GetItem(this->GetCount() - 1); }

    // The index of the first object from startAt on that is a U (exactly a U
    // when exact is set); -1 when there is none.
    template <class U> int FindInstanceOf(bool exact = true, int startAt = 0) const
    {
        for (int i = std::max(0, startAt); i < this->GetCount(); ++i) {
            T* object = this->FList[i];
            if (!object)
                continue;
            if (exact ? typeid(*object) == typeid(U) : dynamic_cast<U*>(object) != nullptr)
                return i;
        }
        return -1;
    }

protected:
    // Add inserts at the place Find gave, which keeps the order; only the
    // caller's positional changes are refused while sorted.
    void InsertSorted(int index, T* object) override { this->InsertEntry(index, object); }

    void CheckNotSorted() const
    {
        if (this->Sorted)
            OxRaiseSortedListError();
    }

    void GrowFor(std::size_t extra)
    {
        const std::size_t wanted = std::size_t(this->GetCount()) + extra;
        if (wanted <= std::size_t(OxMaxListSize) && int(wanted) > this->GetCapacity())
            this->SetCapacity(int(wanted));
    }
};
