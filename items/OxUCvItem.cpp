/*
 * Implements the behaviour that the items of the tree share. Fields are filled from the repository
 * row on first access, changed through setters that mark the item modified and queue a change
 * report, and written back by Store. The copy, stream and XML code fills the same fields directly
 * and therefore sets the loaded and modified flags itself. Parents, children, embedded items and
 * extensions are reached through iterators built on the item's id, and the tree walks compare ids
 * so that a cycle ends. A locked registry maps item types to the functions that create items.
 */
#include "OxUCvItem.h"

#include "OxUCvExtension.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QSet>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// An extension type is used as a bit position: type n becomes 1u << n, so a type named in a mask
// has to stay below 32. This mask serves both the copy of an item and its XML export.
constexpr quint32 CopiedExtnTypes = (1u << OxExtnTypeCAttribSetType) | (1u << OxExtnTypeCAttribValue)
    | (1u << OxExtnTypeRecurrence) | (1u << OxExtnTypeKeyword);
// Kept apart from CopiedExtnTypes, so CopyFrom and the XML export leave access control behind; a
// caller that wants it on the copy calls CopyAccessControl as well.
constexpr quint32 AccessControlExtnTypes = 1u << OxExtnTypeAccessControl;

bool IsRepositoryItemType(quint8 itemType)
{
    return itemType == OxItemTypeLocalRepository || itemType == OxItemTypeServerRepository;
}

// An empty category needs quotes too: written bare, a list holding one empty category would be the
// same text as an empty list. The test against the blank also catches tabs, line breaks and other
// control characters, which the reader would take for separators.
bool NeedsQuotes(const QString& text)
{
    if (text.isEmpty()) {
        return true;
    }
    for (const QChar c : text) {
        if (c.unicode() <= ' ' || c == QLatin1Char('"') || c == QLatin1Char(',')) {
            return true;
        }
    }
    return false;
}

// The comma text of the categories: a category holding a blank, a comma or a
// quote is quoted (quotes doubled), so that every category survives the
// stored form.
QString CategoriesToCommaText(const TOxStringList& categories)
{
    // The three categories a, b c and d"e become a,"b c","d""e". CommaTextToCategories turns that
    // back into the same three entries, which lets other methods compare category lists by their
    // text.
    QStringList parts;
    for (int i = 0; i < categories.GetCount(); ++i) {
        const QString category = categories.Get(i);
        if (NeedsQuotes(category)) {
            QString quoted = category;
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            parts.append(QLatin1Char('"') + quoted + QLatin1Char('"'));
        } else {
            parts.append(category);
        }
    }
    return parts.join(QLatin1Char(','));
}

// Reads a comma text: entries are separated by commas or blanks, a quoted
// entry may hold both; a final comma stands for a last empty entry.
QStringList CommaTextToCategories(const QString& text)
{
    // Traced on the text a, "b c", with its final comma: a is read up to the comma, the blank
    // after the comma is skipped, the quoted entry gives b c, and the comma at the very end adds
    // an empty third entry. Two commas in a row, as in a,,b, give an empty entry between a and b.
    QStringList result;
    const int length = int(text.size());
    int p = 0;
    // The range test comes first, so the lambda may be called with an index at the end of the
    // text.
    auto isBlank = [&](int i) { return i < length && text.at(i).unicode() >= 1 && text.at(i).unicode() <= ' '; };
    while (isBlank(p)) {
        ++p;
    }
    while (p < length) {
        QString entry;
        // A quote opens a quoted entry at its first character only; the text a"b is read as one
        // plain entry with the quote in it. A quoted entry whose closing quote is absent takes the
        // rest of the text.
        if (text.at(p) == QLatin1Char('"')) {
            ++p;
            while (p < length) {
                if (text.at(p) == QLatin1Char('"')) {
                    // A doubled quote stands for one quote character and does not close the entry,
                    // so both characters are consumed together.
                    if (p + 1 < length && text.at(p + 1) == QLatin1Char('"')) {
                        entry.append(QLatin1Char('"'));
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                entry.append(text.at(p));
                ++p;
            }
        } else {
            const int start = p;
            // U+0000 is an ordinary character here: it is no blank, so
            // stopping at it would never move on.
            while (p < length && (text.at(p).unicode() > ' ' || text.at(p).unicode() == 0)
                && text.at(p) != QLatin1Char(',')) {
                ++p;
            }
            entry = text.mid(start, p - start);
        }
        result.append(entry);
        // Blanks alone also end an entry: when no comma follows them, the outer loop simply starts
        // the next entry, so a b gives a and b.
        while (isBlank(p)) {
            ++p;
        }
        if (p < length && text.at(p) == QLatin1Char(',')) {
            if (p + 1 == length) {
                result.append(QString());
            }
            // Steps over the comma first and then over the blanks behind it; a plain while loop
            // would stop at the comma at once.
            do {
                ++p;
            } while (isBlank(p));
        }
    }
    return result;
}

QString RQIdKey(IOxCvItem& item)
{
    return RQIdToStr(item.GetRQId());
}

// Entries are matched by RQId and not by pointer, so two objects that stand for the same stored
// item count as equal. Null entries are passed over, and -1 means not found.
int IndexOfRQIdInPath(const TOxCvItemPath& path, const TOxRQId& id, int from = 0)
{
    for (int i = from; i < path.GetCount(); ++i) {
        const IOxCvItemPtr entry = path.GetItem(i);
        if (entry && SameRQId(entry->GetRQId(), id)) {
            return i;
        }
    }
    return -1;
}

// Walks up the holding parents of the item at the head of the path's last
// tailLength entries. The first parent goes in front of the current path;
// each further one starts a new path from the item's entries down. A parent
// already among those entries would close a holding cycle: the route ends
// there instead of looping forever.
void WalkUpItemPaths(
    IOxCvItemPathList& pathList, const std::shared_ptr<TOxCvItemPath>& path, IOxCvItem& item, int tailLength)
{
    const auto parents = item.GetRelatedItemsIterator(OxNaturesHolding, OxDirectionsToItem);
    bool firstParent = true;
    for (parents->First(); !parents->IsDone(); parents->Next()) {
        const IOxCvItemPtr parent = parents->GetCurrent();
        if (!parent) {
            continue;
        }
        // Counted from the end and worked out anew for each parent, because the walk for an
        // earlier parent has put entries in front and moved the tail. With C held by A and B, the
        // path [C] becomes [A, C]; for B the tail then starts at 2 - 1 = 1, which gives the new
        // path [B, C].
        const int tailStart = path->GetCount() - tailLength;
        if (IndexOfRQIdInPath(*path, parent->GetRQId(), tailStart) >= 0) {
            continue;
        }
        // Parents skipped above do not use up the first place: the first parent that really
        // extends the route goes into the existing path, so no unfinished path stays behind in the
        // list beside its extension.
        if (firstParent) {
            firstParent = false;
            path->Insert(0, parent);
            WalkUpItemPaths(pathList, path, *parent, tailLength + 1);
        } else {
            auto newPath = std::make_shared<TOxInterfaceList<IOxCvItem>>();
            newPath->Add(parent);
            // Copies the tail alone. The entries before tailStart are ancestors of an earlier
            // parent and do not belong to this route.
            for (int i = tailStart; i < path->GetCount(); ++i) {
                newPath->Add(path->GetItem(i));
            }
            pathList.Add(newPath);
            WalkUpItemPaths(pathList, newPath, *parent, tailLength + 1);
        }
    }
}

// Visits the root and, depth first, every item it holds. An item reachable
// along two routes is visited on each; an item already on the route from the
// root (a holding cycle) is not entered again. Iterative, so that a deep tree
// cannot exhaust the stack either.
void WalkSubtree(IOxCvItem& root, const std::function<void(IOxCvItem& item, const IOxCvItemPtr& held)>& visit)
{
    // One level of the walk. Item keeps the child alive while its children are visited and is null
    // for the root, which the caller owns. Key is the id text that has to leave the route when the
    // level ends.
    struct TFrame {
        IOxCvItemPtr Item;
        std::shared_ptr<IOxInterfaceIterator<IOxCvItem>> Children;
        QString Key;
    };
    QSet<QString> route;
    std::vector<TFrame> stack;

    visit(root, nullptr);
    auto rootChildren = root.GetRelatedItemsIterator(OxNaturesHolding, OxDirectionsFromItem);
    rootChildren->First();
    stack.push_back({ nullptr, rootChildren, RQIdKey(root) });
    route.insert(stack.back().Key);

    while (!stack.empty()) {
        const auto children = stack.back().Children;
        if (children->IsDone()) {
            // The key leaves the route with its level, so the same item can be entered again on
            // another branch. If the root holds A and B and both hold C, the visits are root, A,
            // C, B, C.
            route.remove(stack.back().Key);
            stack.pop_back();
            continue;
        }
        const IOxCvItemPtr child = children->GetCurrent();
        // Moves on before the child is entered, so that this level continues with the next sibling
        // once the child's level has been popped, and so that skipped children cannot stall the
        // loop.
        children->Next();
        if (!child) {
            continue;
        }
        const QString key = RQIdKey(*child);
        if (route.contains(key)) {
            continue;
        }
        // The visit comes before the child's own children are fetched, so a parent is always
        // visited ahead of what it holds. The root is the one visit with a null second argument.
        visit(*child, child);
        auto grandChildren = child->GetRelatedItemsIterator(OxNaturesHolding, OxDirectionsFromItem);
        grandChildren->First();
        stack.push_back({ child, grandChildren, key });
        route.insert(key);
    }
}

// The embedded items being copied on this thread, by RQId text: an embedding
// cycle in a damaged repository must not make a copy recurse forever.
thread_local QSet<QString> gEmbeddedItemsBeingCopied;

// Marks an item as being copied for the lifetime of the guard, also when an exception unwinds it.
// A guard that finds the key already there has not entered and does not remove it, since the mark
// belongs to an outer copy of the same item.
class TEmbeddedCopyGuard {
public:
    explicit TEmbeddedCopyGuard(const QString& key)
        : FKey(key)
        , FEntered(!gEmbeddedItemsBeingCopied.contains(key))
    {
        if (FEntered) {
            gEmbeddedItemsBeingCopied.insert(key);
        }
    }
    ~TEmbeddedCopyGuard()
    {
        if (FEntered) {
            gEmbeddedItemsBeingCopied.remove(FKey);
        }
    }
    bool Entered() const { return FEntered; }

private:
    QString FKey;
    bool FEntered;
};

// Lock covers each access to Classes; the registration functions and the lookup take it
// themselves, so they must not call one another while holding it.
struct TItemClassRegistry {
    std::mutex Lock;
    std::map<quint8, TOxCvItemClass> Classes;
};

// A static local is built on the first call, so a class can be registered during static
// initialisation without depending on the order in which the units are initialised.
TItemClassRegistry& ItemClassRegistry()
{
    static TItemClassRegistry registry;
    return registry;
}

} // namespace

TOxCvItem::TOxCvItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : FAllReposContext(context)
    , FInfoSvcs(infoSvcs)
    , FParentRelationships(this, TOxCvRelationships::DirectionParents)
    , FChildRelationships(this, TOxCvRelationships::DirectionChildren)
    , FExtensions(this)
{
}

TOxCvItem::~TOxCvItem() = default;

QString TOxCvItem::GetRepositoryId()
{
    return OxStoredRepositoryId(FInfoSvcs);
}

qint32 TOxCvItem::GetSessionId()
{
    return OxStoredSessionId(FAllReposContext, FInfoSvcs);
}

// Built from the current id on each call and without loading the item. A key kept from before a
// change of the id no longer matches.
TOxRQId TOxCvItem::GetRQId()
{
    return MakeRQId(GetRepositoryId(), FId);
}

// Runs before a stored field is read or compared. Without it a setter would compare with the
// constructor's default, and a later load would overwrite the value just set. The first access can
// therefore throw, for instance when the item has no row.
void TOxCvItem::LoadIfNeeded()
{
    // Each class level checks its own flag; Load is virtual and loads them all.
    if (!FLoaded) {
        Load(false);
    }
}

TOxStoredRepositoryAccess TOxCvItem::RepositoryAccess()
{
    return OxStoredRepositoryAccess(FAllReposContext, FInfoSvcs, QStringLiteral("Error: no repository agent."));
}

// Gives the item as a shared pointer, as the update queue and the path lists need it. That works
// only while a shared_ptr owns the object, so it throws for an item on the stack and inside a
// constructor, where weak_from_this is still empty.
std::shared_ptr<IOxCvItem> TOxCvItem::SelfPtr()
{
    std::shared_ptr<TOxCvItem> self = weak_from_this().lock();
    if (!self) {
        throw EOxRepositoryException(
            QStringLiteral("TOxCvItem: the item %1 is not held by a shared reference.").arg(FId), reSystemError);
    }
    return self;
}

// Common end of the setters, called after the field has its new value. Callers pass false where
// the change is bookkeeping or view state and must not look like an edit of the item. The flag and
// the time stamp are set first, so they stand even if the report throws.
void TOxCvItem::Changed(bool stampLastModified)
{
    FModified = true;
    if (stampLastModified) {
        FLastModified = NowUtc();
    }
    NotifyChanged(OxChangeKindModified, false);
}

bool TOxCvItem::GetIsEmbedded()
{
    LoadIfNeeded();
    return FIsEmbedded;
}

void TOxCvItem::SetIsEmbedded(bool value)
{
    SetStoredValue(FIsEmbedded, value);
}

bool TOxCvItem::GetHasChildren()
{
    LoadIfNeeded();
    return FHasChildren;
}

void TOxCvItem::SetHasChildren(bool value)
{
    SetStoredValue(FHasChildren, value);
}

bool TOxCvItem::GetHasAttachments()
{
    LoadIfNeeded();
    return FHasAttachments;
}

void TOxCvItem::SetHasAttachments(bool value)
{
    SetStoredValue(FHasAttachments, value);
}

// Answers the first embedding relationship that points to this item; further ones are not looked
// at. An empty iterator and a null first entry are both treated as a missing parent and raise
// reNotFound.
QString TOxCvItem::GetEmbeddingRelshipId()
{
    const auto relships = GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsToItem);
    relships->First();
    if (relships->IsDone() || !relships->GetCurrent()) {
        throw EOxRepositoryException(QStringLiteral("Parent for embedded item %1 not found.").arg(FId), reNotFound);
    }
    return relships->GetCurrent()->GetId();
}

// An equal value ends the call before Changed, so setting a field to what it already holds neither
// marks the item modified nor moves its time stamp nor queues a report.
template <class T> void TOxCvItem::SetStoredValue(T& field, const T& value, bool stampLastModified)
{
    LoadIfNeeded();
    if (field == value) {
        return;
    }
    field = value;
    Changed(stampLastModified);
}

void TOxCvItem::SetCaptionPolicy(quint8& field, quint8 value)
{
    LoadIfNeeded();
    if (field == value) {
        return;
    }
    field = value;
    // The child collection gets the policies before the change is reported, so whoever reacts to
    // the report finds both in step. This is why the policies do not go through SetStoredValue.
    PassCaptionPoliciesToChildren();
    Changed();
}

// Has to follow each write to the three policy fields, as the load, the import and the copy do;
// otherwise the child collection would go on with the earlier policies.
void TOxCvItem::PassCaptionPoliciesToChildren()
{
    FChildRelationships.SetHoldingPolicy(FDuplicateCaptionsHolding);
    FChildRelationships.SetReferencePolicy(FDuplicateCaptionsReference);
    FChildRelationships.SetEmbeddingPolicy(FDuplicateCaptionsEmbedding);
}

quint8 TOxCvItem::GetDuplicateCaptionsHolding()
{
    LoadIfNeeded();
    return FDuplicateCaptionsHolding;
}

void TOxCvItem::SetDuplicateCaptionsHolding(quint8 value)
{
    SetCaptionPolicy(FDuplicateCaptionsHolding, value);
}

quint8 TOxCvItem::GetDuplicateCaptionsReference()
{
    LoadIfNeeded();
    return FDuplicateCaptionsReference;
}

void TOxCvItem::SetDuplicateCaptionsReference(quint8 value)
{
    SetCaptionPolicy(FDuplicateCaptionsReference, value);
}

quint8 TOxCvItem::GetDuplicateCaptionsEmbedding()
{
    LoadIfNeeded();
    return FDuplicateCaptionsEmbedding;
}

void TOxCvItem::SetDuplicateCaptionsEmbedding(quint8 value)
{
    SetCaptionPolicy(FDuplicateCaptionsEmbedding, value);
}

QString TOxCvItem::GetOwnerId()
{
    LoadIfNeeded();
    return FOwnerId;
}

void TOxCvItem::SetOwnerId(const QString& value)
{
    if (GetOwnerId() == value) {
        return;
    }
    // The new owner is in place before the embedded items are visited, which is what ends a cycle.
    // The walk also stops at an embedded item that already has this owner, so items embedded below
    // that one are not reached. Held children are left alone.
    FOwnerId = value;
    Changed();
    // An embedding cycle ends by itself: the second visit finds the owner set.
    const auto embedded = GetRelatedItemsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
    for (embedded->First(); !embedded->IsDone(); embedded->Next()) {
        if (const IOxCvItemPtr item = embedded->GetCurrent()) {
            item->SetOwnerId(value);
        }
    }
}

quint16 TOxCvItem::GetChildrenSortStyle()
{
    LoadIfNeeded();
    return FChildrenSortStyle;
}

void TOxCvItem::SetChildrenSortStyle(quint16 value)
{
    SetStoredValue(FChildrenSortStyle, value);
}

TOxDateTime TOxCvItem::GetCreatedTimestamp()
{
    LoadIfNeeded();
    return FCreatedTimestamp;
}

void TOxCvItem::SetCreatedTimestamp(TOxDateTime value)
{
    SetStoredValue(FCreatedTimestamp, value);
}

TOxDateTime TOxCvItem::GetLastModified()
{
    LoadIfNeeded();
    return FLastModified;
}

void TOxCvItem::SetLastModified(TOxDateTime value)
{
    // No stamp here: Changed would replace the value just given with the current time.
    SetStoredValue(FLastModified, value, false);
}

TOxDateTime TOxCvItem::GetLastIndexed()
{
    LoadIfNeeded();
    return FLastIndexed;
}

void TOxCvItem::SetLastIndexed(TOxDateTime value)
{
    // Indexing is no edit of the item, so the time of the last modification stays as it is.
    SetStoredValue(FLastIndexed, value, false);
}

QString TOxCvItem::GetCategoriesText()
{
    LoadIfNeeded();
    return CategoriesText();
}

void TOxCvItem::SetCategoriesText(const QString& value)
{
    // Parsing first makes the spelling irrelevant: a, b and a,b give the same two entries, and
    // SetCategories then finds no change.
    TOxStringList lines;
    lines.SetStrings(CommaTextToCategories(value));
    SetCategories(lines);
}

// The reference leads to the item's own list. Changing the list through it sets no flag and queues
// no report, so a change meant to be stored goes through SetCategories or SetCategoriesText.
TOxStringList& TOxCvItem::GetCategories()
{
    LoadIfNeeded();
    return Categories();
}

// Creates the list on first need. CategoriesText and SetCategoryLines avoid this call where they
// can, so an item without categories need not carry a list.
TOxStringList& TOxCvItem::Categories()
{
    if (!FCategories)
        FCategories = std::make_unique<TOxStringList>();
    return *FCategories;
}

QString TOxCvItem::CategoriesText() const
{
    return FCategories ? CategoriesToCommaText(*FCategories) : QString();
}

// Fills the list without marking anything modified; callers decide that for themselves. An empty
// set of lines creates no list, but an existing list still has to be emptied.
void TOxCvItem::SetCategoryLines(const QStringList& lines)
{
    if (!lines.isEmpty() || FCategories)
        Categories().SetStrings(lines);
}

void TOxCvItem::SetCategories(const TOxStringList& lines)
{
    // Compares the comma texts, so order and case count: a,b and b,a are different lists. The
    // getter loads the item first, which keeps a later load from undoing the assignment.
    if (GetCategoriesText() == CategoriesToCommaText(lines)) {
        return;
    }
    SetCategoryLines(lines.ToStringList());
    // Besides the text in the item's row the repository keeps category rows, and Store rewrites
    // those only when this flag is set.
    FCategoriesModified = true;
    Changed();
}

QString TOxCvItem::GetDescrip()
{
    LoadIfNeeded();
    return FDescrip;
}

void TOxCvItem::SetDescrip(const QString& value)
{
    SetStoredValue(FDescrip, value);
}

qint32 TOxCvItem::GetImageIndex()
{
    LoadIfNeeded();
    return FImageIndex;
}

void TOxCvItem::SetImageIndex(qint32 value)
{
    FDisplayImageIndex = value;
    if (GetImageIndex() == value) {
        return;
    }
    FImageIndex = value;
    Changed();
}

qint32 TOxCvItem::GetItemFlags()
{
    LoadIfNeeded();
    return FItemFlags;
}

bool TOxCvItem::GetFlagBit(qint32 bit)
{
    return (GetItemFlags() & bit) != 0;
}

// The bit argument is a mask, not a position. Reading through GetFlagBit loads the item first, so
// the other bits come from the stored row and survive: clearing mask 4 in the flags 5 leaves 1.
void TOxCvItem::SetFlagBit(qint32 bit, bool value, bool stampLastModified)
{
    if (GetFlagBit(bit) == value) {
        return;
    }
    if (value) {
        FItemFlags |= bit;
    } else {
        FItemFlags &= ~bit;
    }
    Changed(stampLastModified);
}

bool TOxCvItem::GetExpanded()
{
    return GetFlagBit(OxItemFlagExpanded);
}

void TOxCvItem::SetExpanded(bool value)
{
    SetFlagBit(OxItemFlagExpanded, value, false);
}

bool TOxCvItem::GetDoNotIndexContent()
{
    return GetFlagBit(OxItemFlagDoNotIndexContent);
}

void TOxCvItem::SetDoNotIndexContent(bool value)
{
    SetFlagBit(OxItemFlagDoNotIndexContent, value, true);
}

bool TOxCvItem::GetSortDescending()
{
    return GetFlagBit(OxItemFlagSortDescending);
}

void TOxCvItem::SetSortDescending(bool value)
{
    SetFlagBit(OxItemFlagSortDescending, value, true);
}

bool TOxCvItem::GetReadOnly()
{
    return GetFlagBit(OxItemFlagReadOnly);
}

void TOxCvItem::SetReadOnly(bool value)
{
    SetFlagBit(OxItemFlagReadOnly, value, true);
}

TOxCvRelationships& TOxCvItem::GetParentRelationships()
{
    return FParentRelationships;
}

TOxCvRelationships& TOxCvItem::GetChildRelationships()
{
    return FChildRelationships;
}

TOxCvExtensions& TOxCvItem::GetExtensions()
{
    return FExtensions;
}

namespace {

// Starts at the first entry on each call and steps index times, so a loop over all children by
// index takes quadratic time; such a loop is better written with the iterator. A negative index or
// one past the end gives null.
IOxCvItemPtr NthRelatedItem(IOxCvItem& item, quint8 directions, int index)
{
    if (index < 0) {
        return nullptr;
    }
    const auto related = item.GetRelatedItemsIterator(OxNaturesHolding, directions);
    related->First();
    for (int i = 0; i < index && !related->IsDone(); ++i) {
        related->Next();
    }
    return related->IsDone() ? nullptr : related->GetCurrent();
}

// Counts relationships and not items, so a null answer from NthRelatedItem does not by itself mean
// that the index is beyond this count.
int CountRelationships(IOxCvItem& item, quint8 directions)
{
    const auto relships = item.GetRelationshipsIterator(OxNaturesHolding, directions);
    int count = 0;
    for (relships->First(); !relships->IsDone(); relships->Next()) {
        ++count;
    }
    return count;
}

} // namespace

std::shared_ptr<IOxCvItem> TOxCvItem::GetChildItem(int index)
{
    return NthRelatedItem(*this, OxDirectionsFromItem, index);
}

std::shared_ptr<IOxCvItem> TOxCvItem::GetParentItem(int index)
{
    return NthRelatedItem(*this, OxDirectionsToItem, index);
}

int TOxCvItem::GetChildCount()
{
    return CountRelationships(*this, OxDirectionsFromItem);
}

int TOxCvItem::GetParentCount()
{
    return CountRelationships(*this, OxDirectionsToItem);
}

bool TOxCvItem::IsLoaded() const
{
    return FLoaded;
}

// Setting true on a new item keeps the getters from looking for a row that does not exist yet and
// lets Store accept the item.
void TOxCvItem::SetLoaded(bool value)
{
    FLoaded = value;
}

bool TOxCvItem::IsModified() const
{
    return FModified;
}

// With force the row is read again and changes not yet stored are lost, since the fields are
// overwritten and the modified flags cleared. A missing row raises reNotFound, the code
// LoadBeforeImport relies on to recognise a new item.
void TOxCvItem::Load(bool force)
{
    if (!force && FLoaded) {
        return;
    }
    const auto [session, repository] = RepositoryAccess();
    TOxCvItemRec rec;
    if (!repository->ReadItemRec(session, FId, rec)) {
        throw EOxRepositoryException(QStringLiteral("Error loading item \"%1\": Not found.").arg(FId), reNotFound);
    }
    AssignFromRec(rec);
    FModified = false;
    FCategoriesModified = false;
    FStored = true;
}

void TOxCvItem::AssignFromRec(const TOxCvItemRec& rec)
{
    // The record is the item's stored row: the item is stored, and a class
    // level whose own row was not read yet must not write it from its empty
    // fields. A record made from a stream clears this again.
    FLoaded = true;
    FStored = true;
    FId = rec.Id;
    FIsEmbedded = rec.IsEmbedded;
    FHasChildren = rec.HasChildren;
    FHasAttachments = rec.HasAttachments;
    FItemFlags = rec.ItemFlags;
    FChildrenSortStyle = rec.ChildrenSortStyle;
    FCreatedTimestamp = rec.CreatedTimestamp;
    FLastModified = rec.LastModified;
    FLastIndexed = rec.LastIndexed;
    SetCategoryLines(CommaTextToCategories(rec.Category));
    FDescrip = rec.Descrip;
    FImageIndex = rec.ImageIndex;
    // A negative index leaves the display index as it was, so a folder just created goes on
    // showing its default image 1 after its row has been loaded with -1.
    if (FImageIndex >= 0) {
        FDisplayImageIndex = FImageIndex;
    }
    FDuplicateCaptionsHolding = quint8(rec.DuplicateCaptionsHolding);
    FDuplicateCaptionsReference = quint8(rec.DuplicateCaptionsReference);
    FDuplicateCaptionsEmbedding = quint8(rec.DuplicateCaptionsEmbedding);
    PassCaptionPoliciesToChildren();
    FOwnerId = rec.OwnerId;
}

void TOxCvItem::ReadFromStream(TOxStream& stream)
{
    // Read everything before touching a field, so that a damaged stream
    // leaves the item as it was.
    TOxCvItemRec rec;
    {
        // The reads follow the order of the writes in WriteToStream value by value; a field added
        // to one has to be added at the same place in the other.
        TOxCvStreamReader reader(stream);
        rec.Id = reader.ReadString();
        // The second value is the item type. The class of this object is settled already, so the
        // value is passed over, but it must be consumed or the later reads would be off by one.
        reader.SkipValue();
        rec.IsEmbedded = reader.ReadBoolean();
        rec.HasChildren = reader.ReadBoolean();
        rec.HasAttachments = reader.ReadBoolean();
        rec.ItemFlags = reader.ReadInteger();
        rec.ChildrenSortStyle = quint16(reader.ReadInteger());
        rec.CreatedTimestamp = reader.ReadDateTime();
        rec.LastModified = reader.ReadDateTime();
        rec.LastIndexed = reader.ReadDateTime();
        rec.Category = reader.ReadString();
        rec.Descrip = reader.ReadString();
        rec.ImageIndex = reader.ReadInteger();
        rec.DuplicateCaptionsHolding = quint16(reader.ReadInteger());
        rec.DuplicateCaptionsReference = quint16(reader.ReadInteger());
        rec.DuplicateCaptionsEmbedding = quint16(reader.ReadInteger());
        rec.OwnerId = reader.ReadString();
        reader.FinishReading();
    }
    // Categories restored by an undo must reach the category rows as well.
    const bool categoriesChanged = CategoriesText() != rec.Category;
    AssignFromRec(rec);
    // The row behind a restored item may be gone, so the item counts as not stored until Store has
    // written it.
    FStored = false;
    // Raised here but not cleared: a category change still waiting for Store must not be lost
    // because the stream happens to hold the same text.
    if (categoriesChanged) {
        FCategoriesModified = true;
    }
    FModified = true;
    NotifyChanged(OxChangeKindModified, false);
}

void TOxCvItem::ReadAllFromStream(TOxStream& stream)
{
    ReadFromStream(stream);
}

void TOxCvItem::WriteToStream(TOxStream& stream)
{
    // Loading comes first; an item not yet loaded would otherwise write its constructor defaults
    // into the stream.
    LoadIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteString(FId);
    writer.WriteInteger(GetItemType());
    writer.WriteBoolean(FIsEmbedded);
    writer.WriteBoolean(FHasChildren);
    writer.WriteBoolean(FHasAttachments);
    writer.WriteInteger(FItemFlags);
    writer.WriteInteger(FChildrenSortStyle);
    writer.WriteDateTime(FCreatedTimestamp);
    writer.WriteDateTime(FLastModified);
    writer.WriteDateTime(FLastIndexed);
    writer.WriteString(CategoriesText());
    writer.WriteString(FDescrip);
    writer.WriteInteger(FImageIndex);
    writer.WriteInteger(FDuplicateCaptionsHolding);
    writer.WriteInteger(FDuplicateCaptionsReference);
    writer.WriteInteger(FDuplicateCaptionsEmbedding);
    writer.WriteString(FOwnerId);
    writer.FlushBuffer();
}

void TOxCvItem::WriteAllToStream(TOxStream& stream)
{
    WriteToStream(stream);
}

// Writes the row if the item is modified or was never stored, or if force is set. An item that was
// not loaded is refused, because its default values would replace the stored ones.
void TOxCvItem::Store(bool force)
{
    if (!FLoaded) {
        throw EOxRepositoryException(QStringLiteral("TOxCvItem.Store: Data not loaded"), reSystemError);
    }
    if (!force && !FModified && FStored) {
        return;
    }
    const auto [session, repository] = RepositoryAccess();
    TOxCvItemRec rec;
    rec.Id = FId;
    rec.ItemType = GetItemType();
    rec.IsEmbedded = FIsEmbedded;
    rec.HasChildren = FHasChildren;
    rec.HasAttachments = FHasAttachments;
    rec.ItemFlags = FItemFlags;
    rec.ChildrenSortStyle = FChildrenSortStyle;
    rec.CreatedTimestamp = FCreatedTimestamp;
    rec.LastModified = FLastModified;
    rec.LastIndexed = FLastIndexed;
    rec.Category = CategoriesText();
    rec.Descrip = FDescrip;
    rec.ImageIndex = FImageIndex;
    rec.DuplicateCaptionsHolding = FDuplicateCaptionsHolding;
    rec.DuplicateCaptionsReference = FDuplicateCaptionsReference;
    rec.DuplicateCaptionsEmbedding = FDuplicateCaptionsEmbedding;
    rec.OwnerId = FOwnerId;
    repository->WriteItemRec(session, rec);
    // The id is taken back from the record in case the repository settles it while writing, and
    // this happens before the category rows are written under that id. The flags are cleared after
    // the write, so an item whose write failed stays modified and can be stored again.
    FId = rec.Id;
    FModified = false;
    FStored = true;
    if (FCategoriesModified) {
        // An item without a list passes an empty one, which is how category rows from an earlier
        // state get replaced by none.
        repository->SetItemCategories(session, FId, FCategories ? FCategories->ToStringList() : QStringList());
        FCategoriesModified = false;
    }
}

// Queues the item for the views' update, or keeps the report back while a hold is active. An item
// without info services has no queue and stays silent.
void TOxCvItem::NotifyChanged(quint8 changeKind, bool force)
{
    if (!FInfoSvcs) {
        return;
    }
    // Only "modified" waits: a new or erased item is queued at once, and a
    // later "modified" merges into either.
    if (FReportsHeld > 0 && changeKind == OxChangeKindModified) {
        FHeldReport = true;
        // Several held reports become one, and a single forced one among them makes the merged
        // report forced.
        FHeldReportForced = FHeldReportForced || force;
        return;
    }
    FInfoSvcs->AddPendingUpdate(GetSessionId(), SelfPtr(), changeKind, force);
    if (FReportsHeld > 0 && changeKind == OxChangeKindNew && force)
        FReportedNewInHold = true;
}

// Holds nest: each call needs its own release, and the reports stay back until the count is zero
// again.
void TOxCvItem::HoldChangeReports()
{
    ++FReportsHeld;
}

void TOxCvItem::ReleaseChangeReports(bool report)
{
    // The first test ignores a release without a hold and so keeps the counter from going below
    // zero. After two holds the first release takes the count from 2 to 1 and returns; the second
    // reaches 0 and goes on to report.
    if (FReportsHeld == 0 || --FReportsHeld > 0) {
        return;
    }
    FReportedNewInHold = false;
    if (!FHeldReport) {
        return;
    }
    // The held state is copied and cleared before the report goes out, so it is already in order
    // if NotifyChanged throws or leads to another hold.
    const bool force = FHeldReportForced;
    FHeldReport = false;
    FHeldReportForced = false;
    // Stored meanwhile, the item is no longer the new one the caller queued.
    if (report || FStored) {
        NotifyChanged(OxChangeKindModified, force);
    }
}

// Keeps a plain pointer, so the item has to outlive this object. The release comes at the latest
// with the destructor.
TOxHeldChangeReports::TOxHeldChangeReports(IOxCvItem& item)
    : FItem(&item)
{
    FItem->HoldChangeReports();
}

TOxHeldChangeReports::~TOxHeldChangeReports()
{
    // A copy that failed midway still reports what it changed, as each
    // setter would have; the failure it unwinds with is the one to tell.
    try {
        Release();
    } catch (...) {
    }
}

void TOxHeldChangeReports::Release()
{
    // The exchange empties FItem before the call, so a later release, also the one in the
    // destructor, finds nothing left to do and the hold is given back once.
    if (IOxCvItem* item = std::exchange(FItem, nullptr)) {
        item->ReleaseChangeReports(true);
    }
}

// For an item the caller has already queued as new: the held report is dropped, unless the item
// was stored in the meantime.
void TOxHeldChangeReports::ReleaseUnreported()
{
    if (IOxCvItem* item = std::exchange(FItem, nullptr)) {
        item->ReleaseChangeReports(false);
    }
}

QString TOxCvItem::GetXMLTagName() const
{
    return QStringLiteral("CvItem");
}

bool TOxCvItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    // The element a derived class extends: the base hands out the item's own element, and a class
    // such as the folder replaces it with a nested one.
    outElement = element;
    // Without a control nothing is walked: no filter lets a child through.
    TOxExportControlObject noControl;
    TOxExportControlObject& control = exportCtl != nullptr ? *exportCtl : noControl;
    if (!IsLoaded()) {
        Load(false);
    }
    const quint8 itemType = GetItemType();
    // An exported repository item can take the type number of a folder, so that an import creates
    // a folder from it. The choice affects the attribute only; the children are still walked by
    // the item's real type.
    const bool asFolder = IsRepositoryItemType(itemType) && control.HasFlag(OxExpImpFlagRepositoriesAsFolders);
    element.setAttribute(QStringLiteral("reposId"), GetRepositoryId());
    element.setAttribute(QStringLiteral("id"), FId);
    element.setAttribute(QStringLiteral("itemType"), QString::number(asFolder ? OxItemTypeFolder : itemType));
    // The expanded bit is view state of this installation.
    const qint32 itemFlags = FItemFlags & ~OxItemFlagExpanded;
    if (itemFlags != 0) {
        element.setAttribute(QStringLiteral("itemFlags"), QString::number(itemFlags));
    }
    if (FChildrenSortStyle != 0) {
        element.setAttribute(QStringLiteral("childrenSortStyle"), QString::number(FChildrenSortStyle));
    }
    const auto setDateTime = [&element](const QString& name, TOxDateTime value) {
        if (!value.IsNull()) {
            element.setAttribute(name, OxXMLDateTimeText(value));
        }
    };
    setDateTime(QStringLiteral("createdTimestamp"), FCreatedTimestamp);
    setDateTime(QStringLiteral("lastModified"), FLastModified);
    setDateTime(QStringLiteral("lastIndexed"), FLastIndexed);
    if (FCategories && FCategories->GetCount() > 0) {
        element.setAttribute(QStringLiteral("categories"), CategoriesText());
    }
    if (!FDescrip.isEmpty()) {
        element.setAttribute(QStringLiteral("description"), FDescrip);
    }
    element.setAttribute(QStringLiteral("imageIndex"), QString::number(FImageIndex));
    element.setAttribute(QStringLiteral("duplicateCaptionsHolding"), QString::number(FDuplicateCaptionsHolding));
    // The two names below begin with a capital D in every bundlet file.
    element.setAttribute(QStringLiteral("DuplicateCaptionsReference"), QString::number(FDuplicateCaptionsReference));
    element.setAttribute(QStringLiteral("DuplicateCaptionsEmbedding"), QString::number(FDuplicateCaptionsEmbedding));

    // Entered before the children are walked. A child whose own relationships lead back here then
    // finds the id in the list and writes just the relationship, which ends the recursion on a
    // cycle.
    control.Exported.Add(GetRQId());
    if (!WriteExtensionsXML(element, control)) {
        return false;
    }
    return WriteChildrenXML(control, recursive);
}

bool TOxCvItem::WriteExtensionsXML(QDomElement& element, TOxExportControlObject& exportCtl)
{
    const auto extensions = GetExtensionsIterator(CopiedExtnTypes);
    extensions->First();
    // Tested before the element is created, so an item without extensions of these types gets no
    // Extensions element. If the flags below leave out each extension, the element stays, but
    // empty.
    if (extensions->IsDone()) {
        return true;
    }
    QDomElement extensionsElement = OxAddChildElement(element, QStringLiteral("Extensions"));
    for (; !extensions->IsDone(); extensions->Next()) {
        const IOxCvExtensionPtr extension = extensions->GetCurrent();
        if (!extension) {
            continue;
        }
        const quint8 extnType = extension->GetExtnType();
        const bool customAttribute = extnType == OxExtnTypeCAttribSetType || extnType == OxExtnTypeCAttribValue;
        if (customAttribute && !exportCtl.HasFlag(OxExpImpFlagCustomAttributes)) {
            continue;
        }
        if (extnType == OxExtnTypeKeyword && !exportCtl.HasFlag(OxExpImpFlagKeywordIndex)) {
            continue;
        }
        // A callback that is not set counts as consent. One that answers false ends the export of
        // the item, and as it is asked first, no element for the refused extension is left behind.
        if (extnType == OxExtnTypeCAttribSetType && exportCtl.OnExportSetTypeExtn
            && !exportCtl.OnExportSetTypeExtn(extension, exportCtl)) {
            return false;
        }
        if (extnType == OxExtnTypeKeyword && exportCtl.OnExportKeywordExtn
            && !exportCtl.OnExportKeywordExtn(extension, exportCtl)) {
            return false;
        }
        QDomElement extnElement = OxAddChildElement(extensionsElement, QStringLiteral("Extension"));
        QDomElement outElement;
        if (!extension->WriteXML(extnElement, outElement, &exportCtl)) {
            return false;
        }
    }
    return true;
}

// The id of a repository item is also the id under which the controller knows the repository it
// stands for. The root item is fetched from there with that repository's session. Each step that
// finds nothing, such as a repository without a session, gives null.
std::shared_ptr<IOxCvItem> TOxCvItem::FindNamedRepositoryRoot()
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller != nullptr ? controller->FindInfoSvcs(FId) : nullptr;
    if (infoSvcs == nullptr || FAllReposContext == nullptr) {
        return nullptr;
    }
    const qint32 session = FAllReposContext->GetSessionHandle(infoSvcs);
    if (session == 0) {
        return nullptr;
    }
    const QString rootId = infoSvcs->GetRootItemId(session);
    return rootId.isEmpty() ? nullptr : infoSvcs->GetItem(session, rootId);
}

// Writes the relationships that start at this item, and behind each the item it leads to. A stop
// through Abort or Progress leaves the result true; false means that a part failed to write or
// that a repository's root was not found.
bool TOxCvItem::WriteChildrenXML(TOxExportControlObject& exportCtl, bool recursive)
{
    const quint8 itemType = GetItemType();
    // Embedded items belong to the item and are written even without recursive. Held children
    // follow only on a recursive export, and for a discussion group not even then.
    quint8 natures = OxNaturesEmbedding;
    if (recursive && itemType != OxItemTypeDiscGroup) {
        natures |= OxNaturesHolding;
    }
    IOxCvItemPtr walked = SelfPtr();
    if (recursive && IsRepositoryItemType(itemType)) {
        if (exportCtl.OnExportRepositoryItem) {
            exportCtl.OnExportRepositoryItem(walked, exportCtl);
        }
        // From here on the root of the named repository stands in for the repository item, since
        // the children to export hang on that root.
        walked = FindNamedRepositoryRoot();
        if (!walked) {
            return false;
        }
    }
    // Services and session come from the walked item and not from this one: after the step into a
    // named repository the children live there, and this item's session would be the wrong one to
    // look them up with.
    TOxInfoSvcs* infoSvcs = walked->GetInfoSvcs();
    if (infoSvcs == nullptr) {
        OxRaiseInfoSvcsUnassigned();
    }
    const qint32 session = walked->GetSessionId();
    bool result = true;
    const auto relships = walked->GetRelationshipsIterator(natures, OxDirectionsFromItem);
    for (relships->First(); !relships->IsDone() && !exportCtl.Abort; relships->Next()) {
        const std::shared_ptr<IOxCvRelationship> relship = relships->GetCurrent();
        if (!relship) {
            continue;
        }
        const QString caption = relship->GetCaption();
        if (!exportCtl.Progress(caption)) {
            break;
        }
        const IOxCvItemPtr child = infoSvcs->GetItem(session, relship->GetToItemRQId().EntityId);
        // A missing child or one turned down by the filter is reported and skipped before its
        // relationship is written, so the file holds no relationship for it and the other children
        // are still exported.
        if (!child) {
            exportCtl.ReportError(OxExpImpErrorItemNotFound, nullptr, QDomNode(), caption);
            continue;
        }
        if (!exportCtl.OnFilterItem || !exportCtl.OnFilterItem(child, 1)) {
            exportCtl.ReportError(OxExpImpErrorItemLeftOut, nullptr, QDomNode(), caption);
            continue;
        }
        if (child->GetItemType() == OxItemTypeDiscPosting) {
            continue;
        }
        // The file is flat: holding and embedding relationships each have their own element and
        // the items a third one. The tree is expressed by the relationships and not by nesting
        // item elements.
        QDomElement& relshipsElement = relship->GetRelationshipNature() == OxNatureHolding ? exportCtl.HoldingElement
                                                                                           : exportCtl.EmbeddingElement;
        QDomElement relshipElement = OxAddChildElement(relshipsElement, QStringLiteral("Relationship"));
        QDomElement outElement;
        result = relship->WriteXML(relshipElement, outElement, &exportCtl);
        if (!result) {
            break;
        }
        // An item reached along a second route gets its relationship element only.
        if (!exportCtl.IsExported(child->GetRQId())) {
            QDomElement itemElement = OxAddChildElement(exportCtl.ItemsElement, QStringLiteral("CvItem"));
            result = child->WriteXML(itemElement, outElement, &exportCtl, recursive);
            if (!result) {
                break;
            }
        }
    }
    return result;
}

void TOxCvItem::LoadBeforeImport()
{
    // Without services, context or id there is no row to look for, and the import goes on with the
    // values the item has.
    if (IsLoaded() || FInfoSvcs == nullptr || FAllReposContext == nullptr || FId.isEmpty()) {
        return;
    }
    try {
        Load(false);
    } catch (const EOxRepositoryException& error) {
        // A new item has no row yet; any other failure is the repository's.
        if (error.ErrorCode() != reNotFound) {
            throw;
        }
    }
}

bool TOxCvItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    outElement = element;
    TOxImportControlObject noControl;
    TOxImportControlObject& control = importCtl != nullptr ? *importCtl : noControl;
    // Loading first gives the import something to build on: policies absent from the file keep
    // their stored values, and the categories are compared with the stored ones.
    LoadBeforeImport();

    // "imageIndex" is always written; a file without it is damaged, but the
    // rest of the item is still worth importing.
    TOxXMLAttributeReader reader(element, &control);
    const qint32 itemFlags = reader.ReadInteger(QStringLiteral("itemFlags"));
    const qint32 sortStyle = reader.ReadInteger(QStringLiteral("childrenSortStyle"));
    const QString categories = reader.ReadString(QStringLiteral("categories"));
    const QString descrip = reader.ReadString(QStringLiteral("description"));
    const qint32 imageIndex = reader.ReadInteger(QStringLiteral("imageIndex"), -1, true);
    // The caption policies are the user's settings of the item: read back
    // when present, so that an export and import does not lose them.
    const auto readPolicy = [&reader](const QString& name, quint8 current) {
        const qint32 policy = reader.ReadInteger(name, current);
        // A value that does not fit the field is ignored and not cut down: 300 keeps the current
        // policy, where a bare cast would have made 44 of it.
        return policy >= 0 && policy <= 255 ? quint8(policy) : current;
    };
    const quint8 holdingPolicy = readPolicy(QStringLiteral("duplicateCaptionsHolding"), FDuplicateCaptionsHolding);
    const quint8 referencePolicy
        = readPolicy(QStringLiteral("DuplicateCaptionsReference"), FDuplicateCaptionsReference);
    const quint8 embeddingPolicy
        = readPolicy(QStringLiteral("DuplicateCaptionsEmbedding"), FDuplicateCaptionsEmbedding);
    reader.ReportProblems();

    // From here on the item counts as loaded, also when it has no row yet, so that no getter reads
    // the row over the imported values and Store accepts the item.
    FLoaded = true;
    FItemFlags = itemFlags;
    // A sort style outside 0 to 65535 falls back to 0: 65535 is kept, while 65536 and -1 both give
    // 0.
    FChildrenSortStyle = sortStyle >= 0 && sortStyle <= 0xFFFF ? quint16(sortStyle) : 0;
    // The category rows are written only when the categories changed.
    const QString oldCategories = CategoriesText();
    SetCategoryLines(CommaTextToCategories(categories));
    if (CategoriesText() != oldCategories) {
        FCategoriesModified = true;
    }
    FDescrip = descrip;
    FImageIndex = imageIndex;
    if (FImageIndex >= 0) {
        FDisplayImageIndex = FImageIndex;
    }
    FDuplicateCaptionsHolding = holdingPolicy;
    FDuplicateCaptionsReference = referencePolicy;
    FDuplicateCaptionsEmbedding = embeddingPolicy;
    PassCaptionPoliciesToChildren();
    FModified = true;
    NotifyChanged(OxChangeKindModified, false);

    // The item's own fields are already changed and reported at this point; a false from here on
    // tells the caller that the import stopped, not that the item is as before.
    if (!ReadExtensionsXML(element, control)) {
        return false;
    }
    return ReadEmbeddedItemsXML(element, control);
}

bool TOxCvItem::ReadExtensionsXML(const QDomElement& element, TOxImportControlObject& importCtl)
{
    const bool customAttributes = importCtl.HasFlag(OxExpImpFlagCustomAttributes);
    const bool keywords = importCtl.HasFlag(OxExpImpFlagKeywordIndex);
    if (importCtl.HasFlag(OxExpImpFlagOverwrite)) {
        // Only types this import may bring back are replaced. With the custom attribute flag off,
        // for example, the file's custom attributes are ignored, so erasing the existing ones
        // would lose them.
        quint32 replacedTypes = 1u << OxExtnTypeRecurrence;
        if (customAttributes) {
            replacedTypes |= (1u << OxExtnTypeCAttribSetType) | (1u << OxExtnTypeCAttribValue);
        }
        if (keywords) {
            replacedTypes |= 1u << OxExtnTypeKeyword;
        }
        // Collected first and erased afterwards, so that the iterator does not run over extensions
        // that vanish under it.
        std::vector<IOxCvExtensionPtr> replaced;
        const auto existing = GetExtensionsIterator(replacedTypes);
        for (existing->First(); !existing->IsDone(); existing->Next()) {
            if (IOxCvExtensionPtr extension = existing->GetCurrent()) {
                replaced.push_back(std::move(extension));
            }
        }
        for (const IOxCvExtensionPtr& extension : replaced) {
            // Keyword extensions go once the imported keywords are linked.
            if (extension->GetExtnType() == OxExtnTypeKeyword) {
                importCtl.ObsoleteExtnRQIds.Add(extension->GetRQId());
            } else {
                extension->Erase();
            }
        }
    }

    const QDomElement extensionsElement = OxFindChildElement(element, QStringLiteral("Extensions"));
    if (extensionsElement.isNull()) {
        return true;
    }
    const QString extnTypeName = QStringLiteral("extnType");
    // A pass of its own ahead of the real reading: it announces each attribute set type the
    // extensions refer to, so the callback can provide it before the first custom attribute is
    // read.
    if (customAttributes && importCtl.OnNeedSetType) {
        for (QDomElement child = extensionsElement.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            if (child.attribute(extnTypeName).trimmed() != QStringLiteral("0")) {
                continue;
            }
            const QDomElement setType = OxFindDerivedElement(child, QStringLiteral("ItemCAttribSetTypeExtn"));
            const QString setTypeIdName = QStringLiteral("cAttribSetTypeId");
            if (!setType.isNull() && setType.hasAttribute(setTypeIdName)) {
                importCtl.OnNeedSetType(
                    MakeRQId(element.attribute(QStringLiteral("reposId")), setType.attribute(setTypeIdName)),
                    importCtl);
            }
        }
    }
    // A damaged extension element is reported and passed over: the item, its
    // other extensions and its embedded items are still imported.
    for (QDomElement child = extensionsElement.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (importCtl.Abort) {
            return false;
        }
        bool converted = false;
        // The type must be a number that fits eight bits, as it is narrowed for the class lookup;
        // an absent attribute fails the conversion and is reported like a damaged one.
        const int extnType = child.attribute(extnTypeName).trimmed().toInt(&converted);
        if (!converted || extnType < 0 || extnType > 255) {
            importCtl.ReportError(OxExpImpErrorNoExtnType, nullptr, child);
            continue;
        }
        // Types that are switched off by the flags or not known here fall through both branches
        // without a report.
        const bool customAttribute = extnType == OxExtnTypeCAttribSetType || extnType == OxExtnTypeCAttribValue;
        if ((customAttribute && customAttributes) || extnType == OxExtnTypeRecurrence) {
            ReadExtensionXML(child, quint8(extnType), importCtl);
        } else if (extnType == OxExtnTypeKeyword && keywords) {
            ReadKeywordReferenceXML(child, importCtl);
        }
    }
    // Catches an abort raised while the last extension was being read, which the test at the head
    // of the loop no longer sees.
    return !importCtl.Abort;
}

void TOxCvItem::ReadExtensionXML(const QDomElement& extnElement, quint8 extnType, TOxImportControlObject& importCtl)
{
    TOxCvExtnClass extnClass;
    try {
        // A type without a class raises an exception; it is turned into a report here, so one
        // unknown extension does not end the import of the item.
        extnClass = CvExtnClassFromExtnType(extnType);
    } catch (const EOxCvException& error) {
        importCtl.ReportError(OxExpImpErrorUnreadable, &error, extnElement);
        return;
    }
    const IOxCvExtensionPtr extension = extnClass(FAllReposContext, FInfoSvcs);
    // A fresh id instead of the one in the file, so importing the same file twice cannot make two
    // extensions share an id.
    extension->SetId(NewGUIDString());
    QDomElement element = extnElement;
    QDomElement outElement;
    // A failing kind reports its own problem.
    if (!extension->ReadXML(element, outElement, &importCtl)) {
        return;
    }
    TOxXMLAttributeReader reader(extnElement, &importCtl);
    const TOxDateTime created = reader.ReadDateTime(QStringLiteral("createdTimestamp"), NowUtc());
    const TOxDateTime lastModified = reader.ReadDateTime(QStringLiteral("lastModified"));
    reader.ReportProblems();
    // Joined to the item only after it was read completely; an extension that fails earlier leaves
    // nothing behind. The time stamps follow, with the last modification at the end, so that no
    // step before it can stamp over the file's value.
    FExtensions.Add(extension);
    extension->SetCreatedTimestamp(created);
    extension->SetLastModified(lastModified);
}

void TOxCvItem::ReadKeywordReferenceXML(const QDomElement& extnElement, TOxImportControlObject& importCtl)
{
    const QDomElement keyword = OxFindDerivedElement(extnElement, QStringLiteral("KeywordExtn"));
    bool converted = false;
    const qint32 kwdId = keyword.attribute(QStringLiteral("kwdId")).trimmed().toInt(&converted);
    // A missing derived element needs no test of its own before the attribute is read: a null
    // QDomElement gives an empty text, and the conversion fails.
    if (keyword.isNull() || !converted) {
        importCtl.ReportError(OxExpImpErrorUnreadable, nullptr, extnElement, QStringLiteral("Keyword Extension"));
        return;
    }
    // Only the reference is noted: item, repository and keyword number as the file has it. The
    // extension itself is not created here, which is also why the old keyword extensions are
    // listed as obsolete and not erased at once.
    auto* reference = new TOxImpKeywordExtnRec;
    reference->ItemId = FId;
    reference->ReposId = extnElement.attribute(QStringLiteral("reposId"));
    reference->KwdId = kwdId;
    importCtl.KeywordRefs.Add(reference);
}

bool TOxCvItem::ReadEmbeddedItemsXML(const QDomElement& element, TOxImportControlObject& importCtl)
{
    if (importCtl.HasFlag(OxExpImpFlagOverwrite)) {
        // As with the extensions, the relationships are gathered before the first is erased, so
        // the iterator is finished by then.
        std::vector<std::shared_ptr<IOxCvRelationship>> replaced;
        const auto relships = GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
        for (relships->First(); !relships->IsDone(); relships->Next()) {
            if (std::shared_ptr<IOxCvRelationship> relship = relships->GetCurrent()) {
                replaced.push_back(std::move(relship));
            }
        }
        for (const std::shared_ptr<IOxCvRelationship>& relship : replaced) {
            relship->Erase();
        }
    }
    if (importCtl.Items == nullptr) {
        return true;
    }
    // The id as the file has it, which is the key of the Items index and may differ from this
    // item's own id.
    const TOxRQId fileRQId = GetRQIdFromXMLNode(element);
    const TOxImpItemRQIdInfo* info = importCtl.Items->FindItemInfo(fileRQId);
    if (info == nullptr) {
        return true;
    }
    // Works on a copy of the ids, because the callback below may import further items and change
    // the index while the loop runs.
    const QStringList relshipIds = info->EmbeddingRelshipIds.ToStringList();
    for (const QString& relshipId : relshipIds) {
        if (importCtl.Abort) {
            return false;
        }
        const TOxRQId relshipRQId = MakeRQId(fileRQId.ReposId, relshipId);
        // Without a callback nobody can create the embedded item. Each such link is reported and
        // the import still succeeds.
        if (!importCtl.OnLinkEmbedded) {
            importCtl.ReportError(OxExpImpErrorItemLeftOut, nullptr, element, RQIdToStr(relshipRQId));
            continue;
        }
        if (!importCtl.OnLinkEmbedded(SelfPtr(), relshipRQId, importCtl)) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<IOxCvItem> TOxCvItem::Clone(const QString& newId)
{
    // The class is looked up by item type, so the copy has the same class as the registry gives
    // for this item; an unregistered type throws before anything is queued.
    const IOxCvItemPtr item = CvItemClassFromItemType(GetItemType())(FAllReposContext, FInfoSvcs);
    // The id is settled before the item is queued, so the queue never holds
    // an entry under an id that changes afterwards.
    const QString id = newId.isEmpty() ? NewGUIDString() : newId;
    item->SetId(id);
    item->NotifyChanged(OxChangeKindNew, true);
    item->CopyFrom(*this, id);
    return item;
}

void TOxCvItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // Comes first because the flag setters further down load an item that is not loaded, and the
    // copy has no row under its new id.
    FLoaded = true;
    FId = newId;
    FIsEmbedded = source.GetIsEmbedded();
    FHasChildren = source.GetHasChildren();
    FHasAttachments = source.GetHasAttachments();
    FChildrenSortStyle = source.GetChildrenSortStyle();
    FCreatedTimestamp = source.GetCreatedTimestamp();
    FLastModified = source.GetLastModified();
    FLastIndexed = source.GetLastIndexed();
    // A copy never stored, with no categories before or after, has no
    // category rows to write or replace.
    const bool hadCategories = FCategories && FCategories->GetCount() > 0;
    SetCategoryLines(CommaTextToCategories(source.GetCategoriesText()));
    // A stored target may have category rows, so its rows are rewritten even if the source has no
    // categories; Store then passes an empty list, which clears them.
    FCategoriesModified
        = FCategoriesModified || FStored || hadCategories || (FCategories && FCategories->GetCount() > 0);
    FDescrip = source.GetDescrip();
    FImageIndex = source.GetImageIndex();
    FDisplayImageIndex = source.GetDisplayImageIndex();
    FDuplicateCaptionsHolding = source.GetDuplicateCaptionsHolding();
    FDuplicateCaptionsReference = source.GetDuplicateCaptionsReference();
    FDuplicateCaptionsEmbedding = source.GetDuplicateCaptionsEmbedding();
    PassCaptionPoliciesToChildren();
    FOwnerId = source.GetOwnerId();
    SetExpanded(source.GetExpanded());
    SetDoNotIndexContent(source.GetDoNotIndexContent());
    SetSortDescending(source.GetSortDescending());
    SetReadOnly(source.GetReadOnly());
    FModified = true;
    NotifyChanged(OxChangeKindModified, false);
}

// Hook for classes with content of their own; CopyFromWithEmbeddings calls it after the fields and
// while change reports are still held.
void TOxCvItem::CopyContent(IOxCvItem& /*source*/)
{
}

namespace {

// Takes a complete list before any copying begins, so the embeddings the copy itself creates
// cannot turn up in the walk. Null entries may be in the list and are skipped by
// CopyEmbeddedItemsOf.
QList<std::shared_ptr<IOxCvRelationship>> EmbeddingsOf(IOxCvItem& source)
{
    if (!source.GetInfoSvcs()) {
        OxRaiseInfoSvcsUnassigned();
    }
    QList<std::shared_ptr<IOxCvRelationship>> embeddings;
    const auto relships = source.GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
    for (relships->First(); !relships->IsDone(); relships->Next()) {
        embeddings << relships->GetCurrent();
    }
    return embeddings;
}

} // namespace

void TOxCvItem::CopyEmbeddedItems(IOxCvItem& source)
{
    CopyEmbeddedItemsOf(source, EmbeddingsOf(source));
}

void TOxCvItem::CopyEmbeddedItemsOf(IOxCvItem& source, const QList<std::shared_ptr<IOxCvRelationship>>& embeddings)
{
    TOxInfoSvcs* sourceInfoSvcs = source.GetInfoSvcs();
    if (!sourceInfoSvcs) {
        OxRaiseInfoSvcsUnassigned();
    }
    if (!FAllReposContext) {
        OxRaiseAllRepCtxtUnassigned();
    }
    // Most items embed nothing: no guard to enter then.
    if (embeddings.isEmpty()) {
        return;
    }
    const TEmbeddedCopyGuard guard(RQIdKey(source));
    if (!guard.Entered()) {
        return;
    }
    const qint32 sourceSession = source.GetSessionId();
    for (const std::shared_ptr<IOxCvRelationship>& relship : embeddings) {
        if (!relship) {
            continue;
        }
        const IOxCvItemPtr embedded = sourceInfoSvcs->GetItem(sourceSession, relship->GetToItemRQId().EntityId);
        // Traced on A embedding B and B embedding A: copying A marks A, copying B marks B, and B's
        // embedding then leads to A, which is in the set and is left out. The copy ends up with
        // one embedded B.
        if (!embedded || gEmbeddedItemsBeingCopied.contains(RQIdKey(*embedded))) {
            continue;
        }
        // The type comes from the embedded item and the repository from this one, so an item can
        // be copied from one repository into another.
        const IOxCvItemPtr copy = FAllReposContext->CreateItem(FInfoSvcs, embedded->GetItemType());
        const QString copyId = NewGUIDString();
        copy->SetId(copyId);
        // Same order as in Clone: id, queue entry, copy. CopyFrom also copies what the embedded
        // item itself embeds, down to any depth.
        copy->NotifyChanged(OxChangeKindNew, true);
        copy->CopyFrom(*embedded, copyId);
        FChildRelationships.AddItem(copy, OxNatureEmbedding, relship->GetCaption(), QString());
    }
}

void TOxCvItem::CopyExtensionsOfTypes(IOxCvItem& source, quint32 extnTypes)
{
    if (!FAllReposContext) {
        OxRaiseAllRepCtxtUnassigned();
    }
    const auto extensions = source.GetExtensionsIterator(extnTypes);
    for (extensions->First(); !extensions->IsDone(); extensions->Next()) {
        const IOxCvExtensionPtr extension = extensions->GetCurrent();
        if (!extension) {
            continue;
        }
        const IOxCvExtensionPtr copy = FAllReposContext->CreateExtension(FInfoSvcs, extension->GetExtnType());
        // A new extension has no row; marked as loaded, it is not looked up in the repository
        // while its fields are filled.
        copy->SetLoaded(true);
        copy->CopyFields(*extension, NewGUIDString());
        FExtensions.Add(copy);
    }
}

void TOxCvItem::CopyExtensions(IOxCvItem& source)
{
    CopyExtensionsOfTypes(source, CopiedExtnTypes);
}

void TOxCvItem::CopyAccessControl(IOxCvItem& source)
{
    CopyExtensionsOfTypes(source, AccessControlExtnTypes);
}

// Access control is not part of the copy; CopyAccessControl adds it.
void TOxCvItem::CopyFrom(IOxCvItem& source, const QString& newId)
{
    CopyFromWithEmbeddings(source, newId, EmbeddingsOf(source));
}

void TOxCvItem::CopyFromWithEmbeddings(
    IOxCvItem& source, const QString& newId, const QList<std::shared_ptr<IOxCvRelationship>>& embeddings)
{
    const QString id = newId.isEmpty() ? NewGUIDString() : newId;
    // CopyFields alone can report five times, once for each of four flags that differ and once at
    // its end. Held, these become one report together with those from the content.
    TOxHeldChangeReports held(*this);
    CopyFields(source, id);
    CopyContent(source);
    // Released before the embedded items are copied, so this item's report is queued ahead of
    // theirs and is not lost if one of them fails.
    held.Release();
    CopyEmbeddedItemsOf(source, embeddings);
    CopyExtensions(source);
}

std::shared_ptr<IOxInterfaceIterator<IOxCvRelationship>> TOxCvItem::GetRelationshipsIterator(
    quint8 natures, quint8 directions)
{
    // The iterators get ids and services instead of the item, so they need no loaded fields and do
    // not keep the item alive.
    return std::make_shared<TOxCvItemRelshipsIterator>(FAllReposContext, FInfoSvcs, FId, natures, directions);
}

std::shared_ptr<IOxInterfaceIterator<IOxCvItem>> TOxCvItem::GetRelatedItemsIterator(quint8 natures, quint8 directions)
{
    return std::make_shared<TOxRelatedItemsIterator>(FAllReposContext, FInfoSvcs, GetRQId(), natures, directions);
}

std::shared_ptr<IOxInterfaceIterator<IOxCvExtension>> TOxCvItem::GetExtensionsIterator(quint32 extnTypes)
{
    return std::make_shared<TOxItemExtensionsIterator>(FAllReposContext, FInfoSvcs, FId, extnTypes);
}

// Compares without regard to case and answers the first match, so with duplicate captions the
// order of the iterator decides. Null means no match.
std::shared_ptr<IOxCvRelationship> TOxCvItem::FindRelationshipByCaption(
    const QString& caption, quint8 natures, quint8 directions)
{
    const auto relships = GetRelationshipsIterator(natures, directions);
    for (relships->First(); !relships->IsDone(); relships->Next()) {
        const std::shared_ptr<IOxCvRelationship> relship = relships->GetCurrent();
        if (relship && relship->GetCaption().compare(caption, Qt::CaseInsensitive) == 0) {
            return relship;
        }
    }
    return nullptr;
}

// Fills the list with one path for each route from a topmost parent down to this item, which is
// the last entry of each. An item without parents gives one path that holds just itself.
void TOxCvItem::GetItemPaths(IOxCvItemPathList& pathList)
{
    pathList.Clear();
    const IOxCvItemPtr self = SelfPtr();
    auto path = std::make_shared<TOxInterfaceList<IOxCvItem>>();
    path->Add(self);
    pathList.Add(path);
    WalkUpItemPaths(pathList, path, *self, 1);
}

void TOxCvItem::GetItemPathsThrough(IOxCvItemPathList& pathList, IOxCvItem& item)
{
    GetItemPaths(pathList);
    const TOxRQId through = item.GetRQId();
    // Runs from the end, because deleting an entry shifts the ones behind it and a forward loop
    // would skip the next path.
    for (int i = pathList.GetCount() - 1; i >= 0; --i) {
        if (IndexOfRQIdInPath(*pathList.GetItem(i), through) < 0) {
            pathList.Delete(i);
        }
    }
}

void TOxCvItem::GetItemPathsFromItem(IOxCvItem& item, IOxCvItemPathList& pathList)
{
    GetItemPaths(pathList);
    const TOxRQId from = item.GetRQId();
    for (int i = pathList.GetCount() - 1; i >= 0; --i) {
        const std::shared_ptr<TOxCvItemPath> path = pathList.GetItem(i);
        const int index = IndexOfRQIdInPath(*path, from);
        if (index < 0) {
            pathList.Delete(i);
            continue;
        }
        // Cuts off what lies above the given item: in [R, A, B, C] the item B has index 2, so two
        // deletions leave [B, C]. Routes that differ only above that item end up as equal paths,
        // and each of them stays in the list.
        for (int j = 0; j < index; ++j) {
            path->Delete(0);
        }
    }
}

// The list gets this item first and then what it holds, each parent before its children. An item
// held along two routes appears twice.
void TOxCvItem::AddSubtreeRQIds(TOxRQIdList& list)
{
    WalkSubtree(*this, [&](IOxCvItem& item, const IOxCvItemPtr&) { list.Add(item.GetRQId()); });
}

void TOxCvItem::AddSubtreeItems(IOxCvItemList& list)
{
    const IOxCvItemPtr self = SelfPtr();
    // The walk passes null for the root, as it has just a reference to it; the shared pointer
    // taken above fills that place.
    WalkSubtree(*this, [&](IOxCvItem&, const IOxCvItemPtr& held) { list.Add(held ? held : self); });
}

// A later registration for the same type replaces the earlier one and affects items created from
// then on, not existing ones.
void RegisterCvItemClass(quint8 itemType, TOxCvItemClass itemClass)
{
    TItemClassRegistry& registry = ItemClassRegistry();
    const std::lock_guard lock(registry.Lock);
    registry.Classes[itemType] = std::move(itemClass);
}

void UnregisterCvItemClass(quint8 itemType)
{
    TItemClassRegistry& registry = ItemClassRegistry();
    const std::lock_guard lock(registry.Lock);
    registry.Classes.erase(itemType);
}

bool IsCvItemClassRegistered(quint8 itemType)
{
    TItemClassRegistry& registry = ItemClassRegistry();
    const std::lock_guard lock(registry.Lock);
    return registry.Classes.count(itemType) != 0;
}

TOxCvItemClass CvItemClassFromItemType(quint8 itemType)
{
    TItemClassRegistry& registry = ItemClassRegistry();
    const std::lock_guard lock(registry.Lock);
    const auto found = registry.Classes.find(itemType);
    // An entry registered with an empty function is treated like a missing one, although
    // IsCvItemClassRegistered answers true for it.
    if (found == registry.Classes.end() || !found->second) {
        throw EOxCmdHException(QStringLiteral("CvItemClassFromItemType: Unexpected item type %1").arg(itemType), 300);
    }
    // Returned as a copy, so the caller runs it after the lock is gone; a creating function may
    // then use the registry itself without blocking on the lock.
    return found->second;
}
