#pragma once

#include "OxPointerList.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// A list of text lines, each with an attached untyped object. Sorted mode keeps
// the lines in order (Add inserts at the place Find gives, positional changes
// are refused), Duplicates applies to a sorted Add, and lines compare without
// regard to case unless CaseSensitive is set. Lines of the form name=value are
// reached by name.
//
// Objects are not owned unless OwnsObjects is set; then ObjectDeleter frees the
// object of a line that is deleted, replaced, cleared or destroyed (a list that
// owns objects without a deleter frees nothing). An object handed to a sorted
// Add that ignores a duplicate stays with the caller.
class TOxStringList {
public:
    using TCompare = std::function<int(const TOxStringList& list, int index1, int index2)>;

    bool OwnsObjects = false;
    std::function<void(void*)> ObjectDeleter;
    TDuplicates Duplicates = dupIgnore;
    QChar NameValueSeparator = QLatin1Char('=');

    TOxStringList() = default;
    TOxStringList(const TOxStringList&) = delete;
    TOxStringList& operator=(const TOxStringList&) = delete;
    virtual ~TOxStringList();

    bool GetSorted() const { return FSorted; }
    // Switching sorted mode on sorts the lines.
    virtual void SetSorted(bool sorted);
    bool GetCaseSensitive() const { return FCaseSensitive; }
    // A sorted list is sorted again under the new rule.
    virtual void SetCaseSensitive(bool caseSensitive);

    virtual int GetCount() const;
    virtual int GetCapacity() const;
    virtual void SetCapacity(int capacity);

    virtual QString Get(int index) const;
    // Replacing a line is refused while sorted.
    virtual void Put(int index, const QString& text);
    QString operator[](int index) const { return Get(index); }
    virtual void* GetObject(int index) const;
    // An owned object that is replaced by another is freed.
    virtual void PutObject(int index, void* object);

    virtual int Add(const QString& text);
    virtual int AddObject(const QString& text, void* object);
    virtual void AddStrings(const QStringList& lines);
    virtual void AddStrings(const TOxStringList& other);
    // Refused while sorted.
    virtual void Insert(int index, const QString& text);
    virtual void InsertObject(int index, const QString& text, void* object);
    // Frees the line's object when the list owns objects.
    virtual void Delete(int index);
    virtual void Clear();
    virtual void Exchange(int index1, int index2);
    virtual void Move(int fromIndex, int toIndex);
    // Clears, then copies lines and objects (objects are shared, not copied:
    // only one of the two lists may own them).
    virtual void Assign(const TOxStringList& other);

    // Binary search, meant for sorted lists. With dupAccept it reports the first
    // of several equal lines; index receives it or the insertion point.
    virtual bool Find(const QString& text, int& index) const;
    // Sorted: Find; unsorted: the first equal line. -1 when absent.
    virtual int IndexOf(const QString& text) const;
    virtual int IndexOfObject(const void* object) const;
    // The first line whose name (the text before the separator) equals name.
    virtual int IndexOfName(const QString& name) const;
    // The text before the first separator; empty for a line without one.
    virtual QString GetName(int index) const;
    // The text after the first separator of the line of that name; empty when absent.
    virtual QString GetValue(const QString& name) const;
    // Sets the value of the line of that name; an empty value deletes the line.
    virtual void SetValue(const QString& name, const QString& value);
    virtual QString GetValueFromIndex(int index) const;

    virtual void Sort();
    virtual void CustomSort(const TCompare& compare);

    // Each line followed by a line feed.
    virtual QString GetText() const;
    // Clears, then adds the lines of the text, broken at CR, LF or CR LF.
    virtual void SetText(const QString& text);
    QStringList ToStringList() const;
    void SetStrings(const QStringList& lines);

    // Adds each string in order; returns how many.
    virtual int AddArray(const QStringList& lines);
    // Return and delete the last or first line; the list-index error when empty.
    virtual QString ExtractLast();
    virtual QString ExtractFirst();
    // Puts the strings in their order in front of the present lines; returns how many.
    virtual int InsertArray(const QStringList& lines);
    // Replaces the line of that name with name=value, or adds one; returns its index.
    virtual int SetNameValue(const QString& name, const QString& value);
    // The lines joined with the separator, without quoting; empty for an empty list.
    virtual QString GetDelimitedText(const QString& separator) const;
    // Clears, then adds the text before each separator and, last, the rest.
    virtual void SetDelimitedText(const QString& separator, const QString& text);

protected:
    struct TLine {
        QString Text;
        void* Object = nullptr;
    };

    virtual int CompareStrings(const QString& a, const QString& b) const;
    // Frees an object the list owns.
    virtual void ReleaseObject(void* object);
    void InsertItem(int index, const QString& text, void* object);
    void CheckIndex(int index) const;
    void CheckNotSorted() const;

    TOxHeadVector<TLine> FList;

private:
    bool FSorted = false;
    bool FCaseSensitive = false;
};
