/*
 * Works out what a view has selected and which command handler is in charge of it, and offers
 * hoisting and stepping through navigation trees. Selections come from FViews as a
 * TOxViewSelection whose kind decides which id list counts; a navigation tree counts only if the
 * data module's tree list knows its view. GetSingleSelection resolves a selection to a
 * relationship, its item and the handler for the item type. FViews may be unset, and the selection
 * methods then report nothing selected.
 */
#include "OxDataModule.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"

#include <QCoreApplication>

namespace {

// The forms of the other areas by class, as the window docks them.
struct TFormClass {
    // Tested with QObject::inherits, so a class derived from the named one matches too.
    const char* ClassName;
    TOxCmdHandlerKind Kind;
};
constexpr TFormClass FormClasses[] = {
    { "TFormBrowser", chkDocument },
    { "TFormHtmlEditor", chkDocument },
    { "TFormNoteEditor", chkNotes },
    { "TPaneTasks", chkTasks },
    { "TFormEmail", chkEmail },
    { "TPaneHighlights", chkHighlights },
    { "TPaneDiscTree", chkDiscussions },
    { "TPanePostPreview", chkDiscussions },
    { "TFormPostReader", chkDiscussions },
    { "TFormPostEditor", chkDiscussions },
};

} // namespace

// Returns null for a null view, a missing data module or a view the tree list does not hold. An
// index of 0 or more implies that dm exists.
TOxNavTreeRec* TOxMainCmdH::NavTreeRecOfView(QObject* view)
{
    TDM1* dm = DM1();
    const int index = dm && view ? dm->NavTreeList().IndexOfTreeView(view) : -1;
    return index >= 0 ? dm->NavTreeList().GetItem(index) : nullptr;
}

// Takes ownership and destroys the views set before.
void TOxMainCmdH::SetViews(std::unique_ptr<IOxCmdHViews> views)
{
    FViews = std::move(views);
}

// Null means that no handler takes the type, which callers have to check. Types with no case of
// their own belong to this handler.
TOxBaseCmdH* TOxMainCmdH::GetCmdHForItemType(int itemType)
{
    switch (itemType) {
    case OxItemTypeFile:
        return CmdHandler(chkDocument);
    case OxItemTypeNote:
        return CmdHandler(chkNotes);
    case OxItemTypeTask:
        return CmdHandler(chkTasks);
    case OxItemTypeDiscServer:
    case OxItemTypeDiscGroup:
    case OxItemTypeDiscPosting:
        return CmdHandler(chkDiscussions);
    case OxItemTypeAlarm:
    case OxItemTypeReferenceFormat:
    case 9:
        return nullptr;
    case OxItemTypeEmail:
        return CmdHandler(chkEmail);
    default:
        return this;
    }
}

// The form's own statement of its handler comes first, then the class table, and last the main
// window, which maps to this handler.
TOxBaseCmdH* TOxMainCmdH::GetCmdHForControl(QObject* control)
{
    if (!control)
        return nullptr;
    QObject* form = FViews ? FViews->FormOf(control) : GetOwnerForm(control);
    if (!form)
        return nullptr;
    if (auto* owned = dynamic_cast<IOxCmdHForm*>(form))
        return CmdHandler(owned->OwningCmdHandler());
    for (const TFormClass& entry : FormClasses)
        if (form->inherits(entry.ClassName))
            return CmdHandler(entry.Kind);
    QObject* mainWindow = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
    return form == mainWindow ? this : nullptr;
}

// form is filled in even when no handler is found for it, so a null result does not mean that no
// page is active.
TOxBaseCmdH* TOxMainCmdH::GetCmdHForActivePage(QObject*& form)
{
    form = FViews ? FViews->ActivePageForm() : nullptr;
    return form ? GetCmdHForControl(form) : nullptr;
}

int TOxMainCmdH::GetSelectionCount(QObject* control)
{
    TOxViewSelection selection;
    if (!control || !FViews || !FViews->GetViewSelection(control, selection))
        return 0;
    switch (selection.Kind) {
    case svNavTree:
        return NavTreeRecOfView(selection.View) ? int(selection.RelshipIds.size()) : 0;
    case svItemList:
    case svLockedItems:
        return int(selection.RelshipIds.size());
    default:
        return 0;
    }
}

// Appends to list without clearing it.
void TOxMainCmdH::GetSelectedRQIds(QObject* control, QList<TOxRQId>& list)
{
    TOxViewSelection selection;
    if (!control || !FViews || !FViews->GetViewSelection(control, selection))
        return;
    if ((selection.Kind == svNavTree && NavTreeRecOfView(selection.View)) || selection.Kind == svItemList
        || selection.Kind == svLockedItems)
        list << selection.RelshipIds;
}

// Compares the type of each item with that of the first. False can still leave itemType changed:
// for file, file, note it holds the file type when the last entry fails the test. A relationship
// or item that is not found is raised as an error, not skipped.
bool TOxMainCmdH::GetCommonItemType(const QList<TOxRQId>& relshipIds, int& itemType)
{
    if (relshipIds.isEmpty())
        return false;
    const auto typeOf = [](const TOxRQId& relshipId) {
        auto relship = FindRelship(relshipId);
        if (!relship)
            RaiseRelshipNotFound(relshipId);
        auto item = FindItem(relship->GetToItemRQId());
        if (!item)
            RaiseItemNotFound(relship->GetToItemRQId());
        return int(item->GetItemType());
    };
    itemType = typeOf(relshipIds.first());
    for (int i = int(relshipIds.size()) - 1; i >= 1; --i)
        if (typeOf(relshipIds.at(i)) != itemType)
            return false;
    return true;
}

int TOxMainCmdH::GetAssnSelectionCount(QObject* control)
{
    TOxViewSelection selection;
    if (!control || !FViews || !FViews->GetViewSelection(control, selection))
        return 0;
    return selection.Kind == svAssnList || selection.Kind == svAssnGrid ? int(selection.AssnIds.size()) : 0;
}

void TOxMainCmdH::GetSelectedAssnRQIds(QObject* control, QList<TOxRQId>& list)
{
    TOxViewSelection selection;
    if (control && FViews && FViews->GetViewSelection(control, selection)
        && (selection.Kind == svAssnList || selection.Kind == svAssnGrid))
        list << selection.AssnIds;
}

// On success all three outputs are set. When the item is found but its type has no handler, the
// result is false although relationship and item stay filled; in the other failures they are null.
bool TOxMainCmdH::GetSingleSelection(QObject* control, std::shared_ptr<IOxCvRelationship>& relationship,
    std::shared_ptr<IOxCvItem>& item, TOxBaseCmdH*& handler)
{
    relationship.reset();
    item.reset();
    handler = nullptr;
    TOxViewSelection selection;
    if (!control || !FViews || !FViews->GetViewSelection(control, selection))
        return false;
    TOxRQId relshipId;
    switch (selection.Kind) {
    case svNavTree:
        if (!NavTreeRecOfView(selection.View) || selection.RelshipIds.size() != 1)
            return false;
        relshipId = selection.RelshipIds.first();
        break;
    case svAssnList:
    case svAssnGrid: {
        if (selection.AssnIds.size() != 1 || (selection.Kind == svAssnGrid && !selection.HasFocusedRow))
            return false;
        auto assn = FindRelship(selection.AssnIds.first());
        if (!assn)
            return false;
        // The direction picks the item at the opposite end of the association; a missing entry
        // counts as outgoing.
        const bool outgoing = selection.AssnOutgoing.value(0, true);
        auto other = FindItem(outgoing ? assn->GetToItemRQId() : assn->GetFromItemRQId());
        // The association itself is not returned: the other item is represented by the
        // relationship that holds it.
        auto holding = other ? GetItemHoldingRelship(other, true) : nullptr;
        if (!holding)
            return false;
        relshipId = holding->GetRQId();
        break;
    }
    case svItemList:
        if (selection.RelshipIds.size() != 1)
            return false;
        // With exactly one entry selected, the focused relationship takes precedence if there is
        // one.
        relshipId = selection.FocusedRelshipId == NullRQId ? selection.RelshipIds.first() : selection.FocusedRelshipId;
        break;
    default:
        return false;
    }
    if (relshipId == NullRQId)
        return false;
    relationship = FindRelship(relshipId);
    item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
    if (!item) {
        relationship.reset();
        return false;
    }
    handler = GetCmdHForItemType(item->GetItemType());
    return handler != nullptr;
}

void TOxMainCmdH::HoistRelship(const TOxRQId& relshipId)
{
    auto relship = FindRelship(relshipId);
    if (!relship)
        RaiseRelshipNotFound(relshipId);
    TDM1* dm = DM1();
    if (!dm || !FViews)
        return;
    // The item has to be found only for a relationship that is not in the tree list yet.
    const int known = dm->NavTreeList().IndexOfRelshipRQId(relshipId);
    if (known < 0 && !FindItem(relship->GetToItemRQId()))
        RaiseItemNotFound(relship->GetToItemRQId());
    FViews->ShowHoists(true);
    // A relationship hoisted already only gets its tab back.
    FViews->AddHoist(relshipId);
}

// Index 0 is refused, so the first tree in the list cannot be removed here.
void TOxMainCmdH::RemoveHoist(int index)
{
    TDM1* dm = DM1();
    if (!dm || !FViews || index <= 0 || index >= dm->NavTreeList().Count())
        return;
    // The tab is looked up by record because list index and tab position can differ. A record
    // without a tab is deleted from the list directly.
    const int tab = FViews->HoistTabs().indexOf(dm->NavTreeList().GetItem(index));
    if (tab >= 0)
        FViews->CloseHoistTab(tab);
    else
        dm->NavTreeList().Delete(index);
    if (FViews->HoistTabs().isEmpty())
        FViews->ShowHoists(false);
}

// Finds the previous node in depth-first order, loading branches as needed. If A has children B
// and C, C has child D, and E follows A, the step back from E goes through A and C to D, while B
// leads to A. The first top-level node has no predecessor, as the root is not returned.
TOxNavNode* TOxMainCmdH::GetPredNavNode(TOxNavTreeModel& model, TOxNavNode* node)
{
    if (!node || !node->Parent)
        return nullptr;
    TOxNavNode* parent = node->Parent;
    const int row = int(parent->Children.indexOf(node));
    if (row <= 0)
        return parent == model.Root() ? nullptr : parent;
    TOxNavNode* pred = parent->Children.at(row - 1);
    while (pred->HasChildren) {
        // HasChildren can still turn out wrong once the children are loaded; the check below keeps
        // last() off an empty list.
        if (!pred->ChildrenLoaded)
            model.AddNavChildNodes(pred);
        if (pred->Children.isEmpty())
            break;
        pred = pred->Children.last();
    }
    return pred;
}

TOxNavNode* TOxMainCmdH::GetSuccNavNode(TOxNavTreeModel& model, TOxNavNode* node)
{
    if (!node || !node->Parent)
        return nullptr;
    if (node->HasChildren) {
        if (!node->ChildrenLoaded)
            model.AddNavChildNodes(node);
        if (!node->Children.isEmpty())
            return node->Children.first();
    }
    // Climbs until a level has a next sibling. In the tree A(B, C(D)), E the search from D finds
    // none beside D or C, then returns E beside A.
    for (TOxNavNode* at = node; at && at->Parent; at = at->Parent) {
        const int row = int(at->Parent->Children.indexOf(at));
        if (row + 1 < at->Parent->Children.size())
            return at->Parent->Children.at(row + 1);
    }
    return nullptr;
}

// Alt picks the auxiliary page control and Ctrl a new tab, independently of each other. An item
// type without a handler is ignored.
void TOxMainCmdH::OpenNavNode(TOxNavNode* node, Qt::KeyboardModifiers modifiers)
{
    if (!node || node->RelshipId == NullRQId)
        return;
    auto relship = FindRelship(node->RelshipId);
    if (!relship)
        RaiseRelshipNotFound(node->RelshipId);
    auto item = FindItem(relship->GetToItemRQId());
    if (!item)
        RaiseItemNotFound(relship->GetToItemRQId());
    TOxBaseCmdH* handler = GetCmdHForItemType(item->GetItemType());
    if (!handler)
        return;
    handler->OpenItem(relship, modifiers.testFlag(Qt::AltModifier) ? olocAuxPgCtl : olocDefault,
        modifiers.testFlag(Qt::ControlModifier) ? olmNewTab : olmDefault, omodDefault);
}
