#pragma once

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

// The storage of the lists: a vector whose first entry leaves in amortised
// constant time. Lists are drained from the front (`while (x = ExtractFirst())`),
// and erasing the first element of a plain vector moves all the others each
// time, which made such a drain quadratic. Erasing the first element here only
// advances a head offset; the dead slots are given back once they pass half the
// storage, so the cost of moving the live rest is paid by the removals before it.
// Every other member means what it means for std::vector over the live entries.
template <class E> class TOxHeadVector {
public:
    using value_type = E;
    using size_type = std::size_t;
    using iterator = typename std::vector<E>::iterator;
    using const_iterator = typename std::vector<E>::const_iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    size_type size() const { return FItems.size() - FHead; }
    bool empty() const { return FItems.size() == FHead; }
    size_type capacity() const { return FItems.capacity() - FHead; }
    void reserve(size_type count)
    {
        Compact();
        FItems.reserve(count);
    }
    void resize(size_type count) { FItems.resize(FHead + count); }
    void resize(size_type count, const E& value) { FItems.resize(FHead + count, value); }
    void clear()
    {
        FItems.clear();
        FHead = 0;
    }
    // Takes the other's entries; the other gets the live entries of this one.
    void swap(std::vector<E>& other)
    {
        Compact();
        FItems.swap(other);
    }

    E& operator[](size_type index) { return FItems[FHead + index]; }
    const E& operator[](size_type index) const { return FItems[FHead + index]; }
    E& front() { return FItems[FHead]; }
    const E& front() const { return FItems[FHead]; }
    E& back() { return FItems.back(); }
    const E& back() const { return FItems.back(); }

    iterator begin() { return FItems.begin() + std::ptrdiff_t(FHead); }
    iterator end() { return FItems.end(); }
    const_iterator begin() const { return FItems.cbegin() + std::ptrdiff_t(FHead); }
    const_iterator end() const { return FItems.cend(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    void push_back(E value) { FItems.push_back(std::move(value)); }
    void pop_back()
    {
        FItems.pop_back();
        if (empty())
            clear();
    }
    void pop_front()
    {
        // The slot gives up what it holds now (a reference, a text), not at the next compaction.
        FItems[FHead] = E();
        ++FHead;
        if (empty())
            clear();
        else if (FHead * 2 > FItems.size())
            Compact();
    }

    iterator insert(const_iterator position, E value) { return FItems.insert(position, std::move(value)); }
    iterator erase(const_iterator position)
    {
        if (position == cbegin()) {
            pop_front();
            return begin();
        }
        return FItems.erase(position);
    }

private:
    void Compact()
    {
        if (FHead == 0)
            return;
        FItems.erase(FItems.begin(), FItems.begin() + std::ptrdiff_t(FHead));
        FHead = 0;
    }

    std::vector<E> FItems;
    size_type FHead = 0;
};
