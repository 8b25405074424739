/*
 * Handles ids made of a ReposId and an EntityId: their text form, equality, order, and a list and
 * a tree that hold them; it also formats version numbers. TOxRQIdList owns heap copies of its ids
 * and is given CompareRQIdEntries as its order, so Add and Remove go through Find when the list is
 * sorted and otherwise append or scan. Each tree node is built with its own, at first empty, child
 * collection.
 */
#include "OxCvInclude.h"

#include "OxUToolsText.h"

QString gAppDataBaseDir;
QString gTempDirectory;
QString gNewsMsgsDir;

TOxRQId MakeRQId(const QString& reposId, const QString& entityId)
{
    return TOxRQId { reposId, entityId };
}

QString RQIdToStr(const TOxRQId& id)
{
    return id.ReposId + QLatin1Char(',') + id.EntityId;
}

// Splits at the first comma, so an EntityId may contain commas but a ReposId may not: "a,b,c"
// gives "a" and "b,c". Text without a comma, empty text included, gives NullRQId.
TOxRQId StrToRQId(const QString& text)
{
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0)
        return NullRQId;
    return TOxRQId { text.left(comma), TrimText(text.mid(comma + 1)) };
}

bool SameRQId(const TOxRQId& a, const TOxRQId& b)
{
    return a.ReposId == b.ReposId && a.EntityId == b.EntityId;
}

int CompareRQId(const TOxRQId& a, const TOxRQId& b)
{
    int c = a.ReposId.compare(b.ReposId, Qt::CaseSensitive);
    if (c == 0)
        c = a.EntityId.compare(b.EntityId, Qt::CaseSensitive);
    // Reduces the result of QString::compare, of which only the sign counts, to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TOxRQId* NewRQId(const TOxRQId& id)
{
    return new TOxRQId(id);
}

TOxRQId* DupRQId(const TOxRQId* id)
{
    return id ? new TOxRQId(*id) : nullptr;
}

// Null entries sort behind all ids and are equal to each other.
int CompareRQIdEntries(const TOxRQId* p1, const TOxRQId* p2)
{
    if (p1 && p2)
        return CompareRQId(*p1, *p2);
    if (p1)
        return -1;
    if (p2)
        return 1;
    return 0;
}

TOxRQIdList::TOxRQIdList()
{
    SetOwnsItems(true);
    SortCompare = CompareRQIdEntries;
}

TOxRQIdList::~TOxRQIdList()
{
    Clear();
}

int TOxRQIdList::AddOwned(TOxRQId* id)
{
    try {
        return Base::Add(id);
    } catch (...) {
        // The list took the copy over, also when it could not keep it.
        if (IndexOf(static_cast<const TOxRQId*>(id)) < 0)
            delete id;
        throw;
    }
}

int TOxRQIdList::Add(const TOxRQId& id)
{
    // An unsorted list appends without looking for duplicates; Duplicates matters only when Sorted
    // is set.
    if (!Sorted)
        return AddOwned(NewRQId(id));
    int index = 0;
    if (Find(&id, index)) {
        if (Duplicates == dupIgnore)
            return index;
        if (Duplicates == dupError)
            throw EListError(QStringLiteral("List does not allow duplicate RQIds (%1)").arg(RQIdToStr(id)));
    }
    // The copy is made after the duplicate checks, so the early return and the throw above have
    // nothing to free.
    TOxRQId* copy = NewRQId(id);
    try {
        Insert(index, copy);
    } catch (...) {
        delete copy;
        throw;
    }
    return index;
}

void TOxRQIdList::Remove(const TOxRQId& id)
{
    int index = -1;
    if (Sorted && SortCompare) {
        // A failed Find may leave an insertion index behind, which must not lead to a deletion.
        if (!Find(&id, index))
            index = -1;
    } else {
        index = IndexOf(id);
    }
    if (index >= 0)
        Delete(index);
}

int TOxRQIdList::IndexOf(const TOxRQId& id) const
{
    // Compares values and does not depend on the order; among equal ids the one with the highest
    // index wins.
    for (int i = GetCount() - 1; i >= 0; --i) {
        const TOxRQId* entry = FList[i];
        if (entry && SameRQId(*entry, id))
            return i;
    }
    return -1;
}

void TOxRQIdList::Assign(const TOxRQIdList& other)
{
    // Clear would otherwise destroy the very entries that are to be copied.
    if (&other == this)
        return;
    Clear();
    for (const TOxRQId* entry : other)
        AddOwned(DupRQId(entry));
}

TOxRQIdTreeNode::TOxRQIdTreeNode()
    : Nodes(std::make_unique<TOxRQIdTreeNodes>())
{
}

TOxRQIdTreeNode::TOxRQIdTreeNode(const TOxRQId& id)
    : Nodes(std::make_unique<TOxRQIdTreeNodes>())
    , Id(id)
{
}

TOxRQIdTreeNode::~TOxRQIdTreeNode() = default;

TOxRQIdTreeNodes::TOxRQIdTreeNodes() = default;

TOxRQIdTreeNodes::~TOxRQIdTreeNodes() = default;

int TOxRQIdTreeNodes::Add(TOxRQIdTreeNode* node)
{
    return FList.Add(node);
}

void TOxRQIdTreeNodes::Clear()
{
    FList.Clear();
}

int TOxRQIdTreeNodes::GetCount() const
{
    return FList.GetCount();
}

TOxRQIdTreeNode* TOxRQIdTreeNodes::GetNode(int index) const
{
    return FList.GetItem(index);
}

TOxChangeItemList::TOxChangeItemList(bool ownsObjects)
    : TOxObjectList<TOxChangeItem>(ownsObjects)
{
}

TOxChangeItemList::~TOxChangeItemList() = default;

TOxChangeItem* TOxChangeItemList::GetItem(int index) const
{
    return TOxObjectList<TOxChangeItem>::GetItem(index);
}

EOxCvException::EOxCvException(const QString& message, int errorCode)
    : Exception(message)
    , FErrorCode(errorCode)
{
}

QString FormatVersionNumber(quint32 version)
{
    const int major = int(version >> 16);
    const int minor = int(version & 0xFFFF);
    // The minor part is padded to at least two digits: 0x00010005 gives "1.05" and 0x0002000C
    // gives "2.12".
    return QStringLiteral("%1.%2").arg(major).arg(minor, 2, 10, QLatin1Char('0'));
}
