/*
 * Keeps an ordered list of text lines, each with an optional object pointer, and offers plain,
 * sorted and name/value access to it. Adding goes through AddObject, which asks Find for the place
 * when the list is sorted, and then InsertItem. Sorted lists depend on CompareStrings order, so
 * operations that would place or change text freely call CheckNotSorted first. Objects leave
 * through ReleaseObject, which calls the deleter only when the list owns them; the line is taken
 * out or changed before that call.
 */
#include "OxStringList.h"

#include <algorithm>

TOxStringList::~TOxStringList()
{
    Clear();
}

// Sorting happens only on the change from unsorted to sorted. Switching it off leaves the lines in
// their present order.
void TOxStringList::SetSorted(bool sorted)
{
    if (sorted && !FSorted)
        Sort();
    FSorted = sorted;
}

void TOxStringList::SetCaseSensitive(bool caseSensitive)
{
    if (caseSensitive == FCaseSensitive)
        return;
    FCaseSensitive = caseSensitive;
    // Case changes what CompareStrings answers, so a sorted list must be ordered anew before Find
    // can search it again.
    if (FSorted)
        Sort();
}

int TOxStringList::GetCount() const
{
    return int(FList.size());
}

int TOxStringList::GetCapacity() const
{
    return int(FList.capacity());
}

// Reserves room without giving any back: a capacity below the current one but not below the count
// has no effect.
void TOxStringList::SetCapacity(int capacity)
{
    if (capacity < GetCount() || capacity > OxMaxListSize)
        OxRaiseListCapacityError(capacity);
    FList.reserve(capacity);
}

QString TOxStringList::Get(int index) const
{
    CheckIndex(index);
    return FList[index].Text;
}

void TOxStringList::Put(int index, const QString& text)
{
    CheckNotSorted();
    CheckIndex(index);
    FList[index].Text = text;
}

void* TOxStringList::GetObject(int index) const
{
    CheckIndex(index);
    return FList[index].Object;
}

// Allowed on a sorted list because the order depends on the text alone. Putting the same pointer
// back must not release it, hence the comparison.
void TOxStringList::PutObject(int index, void* object)
{
    CheckIndex(index);
    void* old = FList[index].Object;
    FList[index].Object = object;
    if (old && old != object)
        ReleaseObject(old);
}

int TOxStringList::Add(const QString& text)
{
    return AddObject(text, nullptr);
}

int TOxStringList::AddObject(const QString& text, void* object)
{
    int index = GetCount();
    // Find leaves the insertion place in index even when it finds nothing. The duplicates policy
    // applies only to sorted lists. Under dupIgnore the object passed in is not stored, so the
    // caller still has charge of it.
    if (FSorted && Find(text, index)) {
        if (Duplicates == dupIgnore)
            return index;
        if (Duplicates == dupError)
            throw EListError(QStringLiteral("String list does not allow duplicates"));
    }
    InsertItem(index, text, object);
    return index;
}

void TOxStringList::AddStrings(const QStringList& lines)
{
    for (const QString& line : lines)
        Add(line);
}

void TOxStringList::AddStrings(const TOxStringList& other)
{
    // Works on a copy of the lines, so a list can be added to itself without the loop running over
    // a vector that is growing. The object pointers are copied, not the objects.
    const std::vector<TLine> lines(other.FList.begin(), other.FList.end());
    for (const TLine& line : lines)
        AddObject(line.Text, line.Object);
}

void TOxStringList::Insert(int index, const QString& text)
{
    InsertObject(index, text, nullptr);
}

void TOxStringList::InsertObject(int index, const QString& text, void* object)
{
    CheckNotSorted();
    InsertItem(index, text, object);
}

void TOxStringList::Delete(int index)
{
    CheckIndex(index);
    // The pointer is kept aside so that the line is already gone when the deleter runs.
    void* object = FList[index].Object;
    FList.erase(FList.begin() + index);
    if (object)
        ReleaseObject(object);
}

void TOxStringList::Clear()
{
    // Lines go first so that a deleter that looks at the list finds it consistent.
    std::vector<TLine> lines;
    FList.swap(lines);
    for (const TLine& line : lines)
        if (line.Object)
            ReleaseObject(line.Object);
}

void TOxStringList::Exchange(int index1, int index2)
{
    CheckNotSorted();
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FList[index1], FList[index2]);
}

// The target is the index the line has afterwards, counted once it has been removed: moving 0 to 2
// in a, b, c, d gives b, c, a, d.
void TOxStringList::Move(int fromIndex, int toIndex)
{
    CheckNotSorted();
    if (fromIndex == toIndex)
        return;
    CheckIndex(fromIndex);
    CheckIndex(toIndex);
    TLine line = FList[fromIndex];
    FList.erase(FList.begin() + fromIndex);
    FList.insert(FList.begin() + toIndex, line);
}

void TOxStringList::Assign(const TOxStringList& other)
{
    // Clearing first would destroy the source if a list were assigned to itself. Only lines are
    // taken over; sorting and duplicates follow this list's own settings.
    if (&other == this)
        return;
    Clear();
    AddStrings(other);
}

// Binary search that needs the lines in CompareStrings order. When the text is missing, index is
// where it belongs: "bb" in a, b, b, c gives 3.
bool TOxStringList::Find(const QString& text, int& index) const
{
    bool found = false;
    int low = 0;
    int high = GetCount() - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int c = CompareStrings(FList[middle].Text, text);
        if (c < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (c == 0) {
                found = true;
                // Without accepted duplicates one match is enough, and low = middle ends the loop.
                // With dupAccept the search continues to the left and ends on the first equal
                // line, index 1 for "b" in a, b, b, c.
                if (Duplicates != dupAccept)
                    low = middle;
            }
        }
    }
    index = low;
    return found;
}

int TOxStringList::IndexOf(const QString& text) const
{
    if (FSorted) {
        int index = 0;
        return Find(text, index) ? index : -1;
    }
    for (int i = 0; i < GetCount(); ++i)
        if (CompareStrings(FList[i].Text, text) == 0)
            return i;
    return -1;
}

int TOxStringList::IndexOfObject(const void* object) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (FList[i].Object == object)
            return i;
    return -1;
}

// The name ends at the first separator, so later ones belong to the value. Lines without a
// separator are passed over, and the first matching line wins.
int TOxStringList::IndexOfName(const QString& name) const
{
    for (int i = 0; i < GetCount(); ++i) {
        const QString& line = FList[i].Text;
        const qsizetype separator = line.indexOf(NameValueSeparator);
        if (separator >= 0 && CompareStrings(line.left(separator), name) == 0)
            return i;
    }
    return -1;
}

QString TOxStringList::GetName(int index) const
{
    const QString line = Get(index);
    const qsizetype separator = line.indexOf(NameValueSeparator);
    return separator < 0 ? QString() : line.left(separator);
}

// A missing name and a name with an empty value both answer an empty string; IndexOfName tells
// them apart.
QString TOxStringList::GetValue(const QString& name) const
{
    const int index = IndexOfName(name);
    return index < 0 ? QString() : GetValueFromIndex(index);
}

// An empty value removes the line, along with its object, instead of storing a name without a
// value.
void TOxStringList::SetValue(const QString& name, const QString& value)
{
    const int index = IndexOfName(name);
    if (value.isEmpty()) {
        if (index >= 0)
            Delete(index);
        return;
    }
    SetNameValue(name, value);
}

QString TOxStringList::GetValueFromIndex(int index) const
{
    const QString line = Get(index);
    const qsizetype separator = line.indexOf(NameValueSeparator);
    return separator < 0 ? QString() : line.mid(separator + 1);
}

void TOxStringList::Sort()
{
    CustomSort([](const TOxStringList& list, int index1, int index2) {
        return list.CompareStrings(list.FList[index1].Text, list.FList[index2].Text);
    });
}

// Find relies on CompareStrings order, so another compare function belongs on a list with FSorted
// off. Equal lines keep their relative order.
void TOxStringList::CustomSort(const TCompare& compare)
{
    if (!compare || GetCount() < 2)
        return;
    // The compare function speaks of indexes, so sort a permutation and apply it.
    std::vector<int> order(FList.size());
    for (int i = 0; i < int(order.size()); ++i)
        order[i] = i;
    // FList stays unchanged while comparing, so the indexes remain valid. For c, a, b the order
    // becomes 1, 2, 0, and the lines are then copied in that sequence.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<TLine> sorted;
    sorted.reserve(FList.size());
    for (int i : order)
        sorted.push_back(FList[i]);
    FList.swap(sorted);
}

// Each line gets a line feed, the last one too. That keeps an empty list ("") distinct from a list
// with one empty line ("\n"), and SetText reads both back.
QString TOxStringList::GetText() const
{
    QString text;
    for (const TLine& line : FList) {
        text += line.Text;
        text += QLatin1Char('\n');
    }
    return text;
}

void TOxStringList::SetText(const QString& text)
{
    Clear();
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        Add(text.mid(start, end - start));
        // A carriage return, a line feed or the pair counts as one break, so "a\r\nb\n\nc" gives
        // a, b, an empty line and c. A break at the very end adds no further line.
        if (end < size && text[end] == QLatin1Char('\r'))
            ++end;
        if (end < size && text[end] == QLatin1Char('\n'))
            ++end;
        start = end;
    }
}

QStringList TOxStringList::ToStringList() const
{
    QStringList lines;
    lines.reserve(qsizetype(FList.size()));
    for (const TLine& line : FList)
        lines.append(line.Text);
    return lines;
}

void TOxStringList::SetStrings(const QStringList& lines)
{
    Clear();
    AddStrings(lines);
}

// Answers the number of lines given, including any that dupIgnore left out.
int TOxStringList::AddArray(const QStringList& lines)
{
    for (const QString& line : lines)
        Add(line);
    return int(lines.size());
}

// On an empty list the index is -1 and Get raises. The text is copied before Delete, which also
// releases the line's object.
QString TOxStringList::ExtractLast()
{
    const QString line = Get(GetCount() - 1);
    Delete(GetCount() - 1);
    return line;
}

QString TOxStringList::ExtractFirst()
{
    const QString line = Get(0);
    Delete(0);
    return line;
}

int TOxStringList::InsertArray(const QStringList& lines)
{
    // Each line goes to the front, so walking backwards keeps the given order: x, y before z comes
    // out as x, y, z.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        Insert(0, *it);
    return int(lines.size());
}

// Replaces the text in place on an unsorted list and keeps the line's object. A new name is added
// as a new line.
int TOxStringList::SetNameValue(const QString& name, const QString& value)
{
    const QString line = name + NameValueSeparator + value;
    const int index = IndexOfName(name);
    if (index < 0)
        return Add(line);
    if (!FSorted) {
        Put(index, line);
        return index;
    }
    // A sorted list keeps its order: the new line goes where it belongs. When
    // the duplicates policy refuses it, the old line comes back.
    const TLine old = FList[index];
    FList.erase(FList.begin() + index);
    int result = 0;
    try {
        result = AddObject(line, old.Object);
    } catch (...) {
        FList.insert(FList.begin() + index, old);
        throw;
    }
    // Under dupIgnore an equal line may already be present; AddObject then answers its index
    // without storing the old object. That object no longer has a line here, so it is released
    // unless the found line holds the same pointer.
    if (old.Object && FList[result].Object != old.Object)
        ReleaseObject(old.Object);
    return result;
}

QString TOxStringList::GetDelimitedText(const QString& separator) const
{
    return ToStringList().join(separator);
}

// Empty pieces are kept: "a,,b" split at "," gives a, an empty line and b, and "a," ends with an
// empty line. An empty text gives one empty line.
void TOxStringList::SetDelimitedText(const QString& separator, const QString& text)
{
    Clear();
    if (separator.isEmpty()) {
        Add(text);
        return;
    }
    qsizetype start = 0;
    for (;;) {
        const qsizetype found = text.indexOf(separator, start);
        if (found < 0)
            break;
        Add(text.mid(start, found - start));
        start = found + separator.size();
    }
    Add(text.mid(start));
}

int TOxStringList::CompareStrings(const QString& a, const QString& b) const
{
    const int c = QString::compare(a, b, FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    return (c > 0) - (c < 0);
}

void TOxStringList::ReleaseObject(void* object)
{
    if (OwnsObjects && ObjectDeleter)
        ObjectDeleter(object);
}

// An index equal to the count appends. Sorting is not checked here, so callers must have checked
// it or obtained the index from Find.
void TOxStringList::InsertItem(int index, const QString& text, void* object)
{
    if (index < 0 || index > GetCount())
        OxRaiseListIndexError(index);
    if (GetCount() >= OxMaxListSize)
        OxRaiseListCountError(GetCount() + 1);
    FList.insert(FList.begin() + index, TLine { text, object });
}

void TOxStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= GetCount())
        OxRaiseListIndexError(index);
}

void TOxStringList::CheckNotSorted() const
{
    if (FSorted)
        throw EListError(QStringLiteral("Operation not allowed on sorted list"));
}
