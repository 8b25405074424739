/*
 * Gathers what a properties dialog shows for one or several selected items and writes the edited
 * values back. Load turns relationship ids into item ids and fills the public fields through
 * LoadSingle or LoadMulti; the form edits those fields, Validate checks the name, and Update
 * writes the items, runs the other pages' callbacks and commits. Load must come first, since the
 * other methods work on the two id lists it fills. The free functions walk the items held below an
 * item and keep the read-only and child flags.
 */
#include "OxUItemProps.h"

#include "OxLocalize.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvLockExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"

#include <QHash>

namespace {

// Callers dereference the result without a test, so this relies on RaiseRelshipNotFound throwing
// and not coming back.
std::shared_ptr<IOxCvRelationship> RelshipOrRaise(const TOxRQId& id)
{
    auto relationship = FindRelship(id);
    if (!relationship)
        RaiseRelshipNotFound(id);
    return relationship;
}

std::shared_ptr<IOxCvItem> ItemOrRaise(const TOxRQId& id)
{
    auto item = FindItem(id);
    if (!item)
        RaiseItemNotFound(id);
    return item;
}

bool InServerRepository(const std::shared_ptr<IOxCvItem>& item)
{
    TOxInfoSvcs* infoSvcs = item->GetInfoSvcs();
    auto repository = infoSvcs ? infoSvcs->GetRepository() : nullptr;
    return repository && repository->IsServerRepository();
}

void ShowError(const QString& text)
{
    OxMessageDlg(text, mtError, mbOK);
}

// Cuts characters with a code of 32 or less from both ends, so control characters go as well as
// spaces: tab, "My Plan", line feed gives "My Plan". A no-break space (160) stays, which
// QString::trimmed would remove. Text of blanks alone gives an empty string.
QString TrimControls(const QString& text)
{
    int begin = 0;
    int end = int(text.size());
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

void ForEachOnce(const std::shared_ptr<IOxCvItem>& item, quint8 natures, QSet<QString>& visited,
    const std::function<void(const std::shared_ptr<IOxCvItem>&)>& visit)
{
    const QString key = item->GetRepositoryId() + QLatin1Char(',') + item->GetId();
    if (visited.contains(key))
        return;
    // Marked before going down: with A holding B and B holding A, the second arrival at A finds
    // its key and returns, which ends the recursion.
    visited.insert(key);
    visit(item);
    const auto children = item->GetRelatedItemsIterator(natures, OxDirectionsFromItem);
    // The children are copied before the recursion, so no iterator is being stepped while visit
    // changes items further down.
    QList<std::shared_ptr<IOxCvItem>> held;
    for (children->First(); !children->IsDone(); children->Next())
        if (auto child = children->GetCurrent())
            held << child;
    for (const auto& child : held)
        ForEachOnce(child, natures, visited, visit);
}

} // namespace

// The English text is passed along as the default, an empty one for an id not in the table.
// Placeholders %s and %d stay in for the caller to replace.
QString OxItemPropsText(int id)
{
    static const QHash<int, QString> texts {
        { 318, QStringLiteral("The name may not be blank.") },
        { 319, QStringLiteral("Another sibling item has the same name, please choose another one.") },
        { 320, QStringLiteral("Unable to find parent item Id=%s") },
        { 321, QStringLiteral("Properties") },
        { 322, QStringLiteral("%d items") },
        { 323,
            QStringLiteral(
                "This dialog cannot be used unless all selected items are located on the same repository.") },
        { 324, QStringLiteral("File not found") },
        { 325, QStringLiteral("\"%s\" is marked read-only. Are you sure you want to proceed with these changes?") },
        { 995, QStringLiteral("(Not in Master Category List)") },
    };
    return GetLocalizedText(quint16(id), texts.value(id));
}

// The captions "Home" and "A/B" give /Home/"A/B", so a slash inside a caption is not taken for a
// level.
QString OxLocationText(const QStringList& captions)
{
    QString text;
    for (const QString& caption : captions)
        text += QLatin1Char('/')
            + (caption.contains(QLatin1Char('/')) ? QLatin1Char('"') + caption + QLatin1Char('"') : caption);
    return text.isEmpty() ? QStringLiteral("/") : text;
}

// The visited set lives for one call, so two calls for overlapping trees visit the shared items
// twice.
void OxForEachItemOnce(const std::shared_ptr<IOxCvItem>& item, quint8 natures,
    const std::function<void(const std::shared_ptr<IOxCvItem>&)>& visit)
{
    QSet<QString> visited;
    ForEachOnce(item, natures, visited, visit);
}

// Without applyToSubitems the flag is set even if it already has the value. With it, a matching
// item is skipped, but the walk still goes on below it, since the return leaves just the lambda.
void OxSetReadOnlyRecursive(const std::shared_ptr<IOxCvItem>& item, bool value, bool applyToSubitems)
{
    if (!applyToSubitems) {
        item->SetReadOnly(value);
        return;
    }
    OxForEachItemOnce(item, OxNaturesHolding, [&](const std::shared_ptr<IOxCvItem>& each) {
        // Past this test the flag differs from value, so !value below is the state the item had
        // before the change.
        if (each->GetReadOnly() == value)
            return;
        // The item's own flag goes back with its state; the others are noted.
        if (each != item)
            if (TOxMainCmdH* handler = TOxMainCmdH::Instance())
                handler->NoteReadOnlyChanged(each->GetRQId(), !value);
        each->SetReadOnly(value);
    });
}

// Recomputes both flags from the item's present relationships. A setter is called just where the
// stored flag differs, so an item already right is not written.
void OxUpdateChildFlags(const std::shared_ptr<IOxCvItem>& item)
{
    const auto held = item->GetRelatedItemsIterator(OxNaturesHolding, OxDirectionsFromItem);
    held->First();
    const bool hasChildren = !held->IsDone();
    bool hasAttachments = false;
    const auto embedded = item->GetRelatedItemsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
    for (embedded->First(); !embedded->IsDone() && !hasAttachments; embedded->Next()) {
        auto child = embedded->GetCurrent();
        hasAttachments = child && child->GetItemType() != OxItemTypeAlarm;
    }
    if (item->GetHasChildren() != hasChildren)
        item->SetHasChildren(hasChildren);
    if (item->GetHasAttachments() != hasAttachments)
        item->SetHasAttachments(hasAttachments);
}

// Refills the fields but leaves the callbacks as set. The two id lists grow in step: the item at
// index i is the one relationship i leads to, which Update relies on when it names a refused item.
void TOxItemPropsEditor::Load(const TOxRQIdList& relshipIds)
{
    FRelshipIds.Clear();
    FItemIds.Clear();
    Modified = false;
    CategoriesModified = false;
    for (int i = 0; i < relshipIds.GetCount(); ++i) {
        const TOxRQId relshipId = *relshipIds.GetItem(i);
        const TOxRQId itemId = RelshipOrRaise(relshipId)->GetToItemRQId();
        if (FItemIds.GetCount() > 0 && itemId.ReposId != FItemIds.GetItem(0)->ReposId)
            throw EOxCmdHException(OxItemPropsText(323), OxCmdErrUnexpectedType);
        FRelshipIds.Add(relshipId);
        FItemIds.Add(itemId);
    }
    if (FRelshipIds.GetCount() == 0)
        throw EOxCmdHException(QStringLiteral("OxFormEditItemProperties: No item selected."), OxCmdErrUnexpectedType);
    // A new list, so that no check mark of the previous selection survives into this one.
    Categories = TOxCategoryList();
    Categories.MergeMasterList();
    if (IsSingle())
        LoadSingle();
    else
        LoadMulti();
}

void TOxItemPropsEditor::LoadSingle()
{
    auto relationship = RelshipOrRaise(*FRelshipIds.GetItem(0));
    auto item = ItemOrRaise(relationship->GetToItemRQId());
    LocksTab = true;
    Caption = relationship->GetCaption() + QLatin1Char(' ') + OxItemPropsText(321);
    CountText.clear();
    ItemType = item->GetItemType();
    SecurityTab = InServerRepository(item) || ItemType == OxItemTypeServerRepository;
    Name = relationship->GetCaption();
    // The tree's picture of the item.
    ImageEntityId = item->GetId();
    Locations.clear();
    TOxCvRelshipPathList paths;
    // An item held in several places has several paths, and each gives a row; a missing path shows
    // as "/".
    BuildAllRelshipPaths(item, paths);
    for (int i = 0; i < paths.GetCount(); ++i) {
        auto path = paths.GetPath(i);
        QStringList captions;
        for (int j = 0; path && j < path->GetCount(); ++j)
            if (auto step = path->GetItem(j))
                captions << step->GetCaption();
        Locations << OxLocationText(captions);
    }
    ReadOnly = item->GetReadOnly() ? orsChecked : orsUnchecked;
    ApplyROToSubitems = false;
    Categories.SetCheckedFromText(item->GetCategoriesText());
    MultipleCategories = false;
    Description = item->GetDescrip();
    ReadAccessTabs = CheckItemAccess(item, OxAccessRead);
}

// The first item supplies the type and the values the others are compared with; fields that
// describe one item alone are emptied.
void TOxItemPropsEditor::LoadMulti()
{
    auto relationship = RelshipOrRaise(*FRelshipIds.GetItem(0));
    auto first = ItemOrRaise(*FItemIds.GetItem(0));
    Caption = relationship->GetCaption() + QStringLiteral(",... ") + OxItemPropsText(321);
    CountText = OxItemPropsText(322).replace(QStringLiteral("%d"), QString::number(FRelshipIds.GetCount()));
    ItemType = first->GetItemType();
    SecurityTab = InServerRepository(first);
    ReadAccessTabs = false;
    LocksTab = false;
    Name.clear();
    Description.clear();
    Locations.clear();
    ImageEntityId.clear();
    const bool readOnly = first->GetReadOnly();
    const QStringList categories = OxCategoryNames(first->GetCategoriesText());
    // Compares names without regard to order or case: (Work, Home) and (home, WORK) both sort to
    // home, work and match. The lists are taken by value because they are sorted in place.
    const auto sameNames = [](QStringList a, QStringList b) {
        if (a.size() != b.size())
            return false;
        for (QStringList* list : { &a, &b })
            std::sort(list->begin(), list->end(),
                [](const QString& x, const QString& y) { return x.compare(y, Qt::CaseInsensitive) < 0; });
        for (int i = 0; i < a.size(); ++i)
            if (a.at(i).compare(b.at(i), Qt::CaseInsensitive) != 0)
                return false;
        return true;
    };
    bool flagsDiffer = false;
    bool categoriesDiffer = false;
    for (int i = 1; i < FItemIds.GetCount() && !(flagsDiffer && categoriesDiffer); ++i) {
        auto item = ItemOrRaise(*FItemIds.GetItem(i));
        flagsDiffer = flagsDiffer || item->GetReadOnly() != readOnly;
        categoriesDiffer = categoriesDiffer || !sameNames(OxCategoryNames(item->GetCategoriesText()), categories);
    }
    ReadOnly = flagsDiffer ? orsGrayed : (readOnly ? orsChecked : orsUnchecked);
    ApplyROToSubitems = false;
    MultipleCategories = categoriesDiffer;
    // With differing categories nothing is checked, so the first item's names do not appear as
    // common to all.
    if (!categoriesDiffer)
        Categories.SetCheckedFromText(first->GetCategoriesText());
}

bool TOxItemPropsEditor::Validate(bool& cancelDialog)
{
    cancelDialog = false;
    try {
        if (IsSingle()) {
            // The trimmed text is put back into Name, because Update stores Name as it finds it.
            Name = TrimControls(Name);
            if (Name.isEmpty()) {
                ShowError(OxItemPropsText(318));
                return false;
            }
            auto relationship = RelshipOrRaise(*FRelshipIds.GetItem(0));
            const TOxRQId parentId = relationship->GetFromItemRQId();
            // FindItem instead of ItemOrRaise, since a missing parent has its own message and must
            // set cancelDialog.
            auto parent = FindItem(parentId);
            if (!parent) {
                ShowError(OxItemPropsText(320).replace(QStringLiteral("%s"), parentId.EntityId));
                cancelDialog = true;
                return false;
            }
            auto item = ItemOrRaise(relationship->GetToItemRQId());
            if (!IsChildCaptionUnique(*parent, Name, OxNaturesHolding, item.get())) {
                ShowError(OxItemPropsText(319));
                return false;
            }
        }
        return true;
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, 105);
        return true;
    }
}

// Changes gather in the main context until CommitMainUpdates, so an exception from any step ends
// in one discard. The order is caption, attribute values, categories, description and child flags
// for a single item, then security, read-only flag, keywords and plug-in. Callbacks that are not
// set are skipped.
bool TOxItemPropsEditor::Update()
{
    if (FItemIds.GetCount() == 0 || FRelshipIds.GetCount() == 0)
        return false;
    try {
        if (IsSingle()) {
            if (IsModified()) {
                auto relationship = RelshipOrRaise(*FRelshipIds.GetItem(0));
                auto item = ItemOrRaise(relationship->GetToItemRQId());
                // Checked before the first setter, so the refusals here can return without
                // discarding anything.
                if (!CheckItemAccess(item, OxAccessWrite)) {
                    ShowAccessDenied(relationship->GetCaption());
                    return false;
                }
                // Asks just when the item is read-only and the box stays ticked; with the box
                // unticked the flag is cleared further down without a question.
                if (item->GetReadOnly() && ReadOnly == orsChecked
                    && OxMessageDlg(OxItemPropsText(325).replace(QStringLiteral("%s"), relationship->GetCaption()),
                           mtConfirmation, mbYes | mbNo)
                        != mrYes)
                    return false;
                if (relationship->GetCaption() != Name)
                    relationship->SetCaption(Name);
                if (StoreCAttribValues)
                    StoreCAttribValues();
                const QString categories = Categories.GetCheckedText();
                if (item->GetCategoriesText() != categories)
                    item->SetCategoriesText(categories);
                if (item->GetDescrip() != Description)
                    item->SetDescrip(Description);
                OxUpdateChildFlags(item);
            }
        } else if (CategoriesModified) {
            const QString categories = Categories.GetCheckedText();
            for (int i = 0; i < FItemIds.GetCount(); ++i) {
                auto item = ItemOrRaise(*FItemIds.GetItem(i));
                // The check sits inside the loop, so on a refusal at the third item the first two
                // may already hold new categories; hence the discard.
                if (!CheckItemAccess(item, OxAccessWrite)) {
                    auto relationship = FindRelship(*FRelshipIds.GetItem(i));
                    ShowAccessDenied(relationship ? relationship->GetCaption() : item->GetId());
                    DiscardMainUpdates();
                    return false;
                }
                if (item->GetCategoriesText() != categories)
                    item->SetCategoriesText(categories);
            }
        }
        if (WriteSecurity)
            WriteSecurity();
        // Runs whether or not the branches above wrote anything. The grayed state is skipped
        // because it stands for differing flags, which stay as they are.
        if (ReadOnly != orsGrayed)
            for (int i = 0; i < FItemIds.GetCount(); ++i)
                OxSetReadOnlyRecursive(ItemOrRaise(*FItemIds.GetItem(i)), ReadOnly == orsChecked, ApplyROToSubitems);
        if (StoreKeywords)
            StoreKeywords();
        if (PlugInUpdate)
            PlugInUpdate();
        CommitMainUpdates();
        // Cleared after the commit, so a failed save leaves the edits marked as unsaved.
        Modified = false;
        CategoriesModified = false;
        return true;
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, 57);
        DiscardMainUpdates();
        return false;
    }
}

QList<TOxItemPropsLock> TOxItemPropsEditor::ReadLocks(int& ownRow) const
{
    ownRow = -1;
    QList<TOxItemPropsLock> rows;
    if (FItemIds.GetCount() != 1)
        return rows;
    auto item = ItemOrRaise(*FItemIds.GetItem(0));
    // The argument is a bit mask of extension types; shifting 1 by the type asks for locks alone.
    const auto locks = item->GetExtensionsIterator(1u << OxExtnTypeLock);
    for (locks->First(); !locks->IsDone(); locks->Next()) {
        auto extension = locks->GetCurrent();
        auto* lock = dynamic_cast<IOxCvLockExtn*>(extension.get());
        if (!lock)
            continue;
        rows << TOxItemPropsLock { extension->GetRQId(), lock->GetUserId(), lock->GetUserName(),
            DateToIsoStr(UtcToLocal(extension->GetCreatedTimestamp())), lock->GetComment(),
            lock->GetContentFilePath() };
    }
    const QString userId = GetReposUserId(item);
    // Searched from the end, so the last of several own locks wins: with user ids A, B, A and
    // current user A, ownRow becomes 2.
    for (int i = int(rows.size()) - 1; i >= 0 && ownRow < 0; --i)
        if (rows.at(i).UserId == userId)
            ownRow = i;
    return rows;
}
