// Drags out of the navigation trees and drops on them.
#include "OxDataModule.h"
#include "OxHTMLUtils.h"
#include "OxUClipFormats.h"
#include "OxUCmdHooks.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUDataObject.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUMainCmdHActions.h"
#include "OxUMainCmdHDrops.h"

#include <QScopeGuard>

// Starts drags of navigation tree selections and turns drops on those trees into pending item
// updates with undo data. NavTreeStartDrag puts the source tree, nodes, relationships and item
// types into members that TopTreeDropTargetDrop reads, and they hold just while the drag hook
// runs. Both drop paths do their work inside FinishDrop, which commits or discards and answers
// undo data in the form AddDropUndoEntry takes over. Browser content and the drag itself come
// through installable hooks; with this hook unset, no drag counts as browser text.
bool TOxMainCmdH::IsBrowserTextDrag(const QMimeData* data, QObject* source)
{
    return OnIsBrowserTextDrag && OnIsBrowserTextDrag(data, source);
}

// One system item in the selection blocks the whole drag; it is not merely left out.
bool TOxMainCmdH::CanStartNavTreeDrag(QObject* treeView)
{
    if (!FViews || !NavTreeRecOfView(treeView))
        return false;
    const QList<TOxNavNode*> selected = FViews->SelectedNavNodes(treeView);
    if (selected.isEmpty())
        return false;
    for (const TOxNavNode* node : selected)
        if (IsSystemItemId(node->ItemId.EntityId))
            return false;
    return true;
}

// The null source tree is what makes a later drop count as coming from outside, so these fields
// must be reset together.
void TOxMainCmdH::ClearDragState()
{
    DragSourceTree = nullptr;
    DraggedNodes.clear();
    DraggedRelships.Clear();
    DraggedItemTypes = 0;
}

bool TOxMainCmdH::NavTreeStartDrag(QObject* treeView)
{
    if (!CanStartNavTreeDrag(treeView) || !OnRunDrag)
        return false;
    // The guard clears the state on each way out, early returns and exceptions included, so no
    // node pointers outlive the drag.
    const auto cleanup = qScopeGuard([this] { ClearDragState(); });
    // The loop below adds to these fields instead of assigning them, so leftovers would mix into
    // this drag.
    ClearDragState();
    DragSourceTree = treeView;
    QList<TOxNavNode*> nodes;
    for (TOxNavNode* node : FViews->SelectedNavNodes(treeView)) {
        auto item = FindItem(node->ItemId);
        if (!item)
            RaiseItemNotFound(node->ItemId);
        // A node without a relationship id is left out of the drag, which is why the list can be
        // empty after the loop although the selection was not.
        if (node->RelshipId.EntityId.isEmpty())
            continue;
        DraggedRelships.Add(node->RelshipId);
        DraggedNodes << node;
        // One bit per item type: types 3 and 5 give 8 | 32 = 40. The bound is needed because
        // shifting a 32-bit value by 32 or more is undefined.
        if (item->GetItemType() < 32)
            DraggedItemTypes |= 1u << item->GetItemType();
        nodes << node;
    }
    if (nodes.isEmpty())
        return false;
    auto data = std::make_unique<TOxDataObject>();
    FillDragDataObject(data.get(), nodes);
    SetDataObjectItemTypes(data.get(), DraggedItemTypes);
    // Ownership of the data object leaves this method here. The drag members stay filled until the
    // hook returns, so the hook must not return before the drop is handled.
    OnRunDrag(treeView, data.release());
    return true;
}

TOxCmdHUndoData* TOxMainCmdH::TopTreeDropTargetDrop(
    QObject* treeView, TOxNavNode* node, quint32 effect, const QMimeData* data, QObject* dragSource)
{
    const quint8 mode = DropEffectToPasteMode(effect);
    const bool fromTree = DragSourceTree && NavTreeRecOfView(DragSourceTree);
    // Data that does not tell its item types is checked as if it were a file.
    quint32 itemTypes = 1u << OxItemTypeFile;
    TOxFormatEtc types;
    types.Format = GetClipboardFormatId(CFSTR_CVITEMTYPES);
    QByteArray typeBytes;
    if (DataObjectHasFormat(data, GetClipboardFormatId(CFSTR_CVITEMS))
        && GetDataObjectData(data, types, false, typeBytes) == S_OK)
        OxDwordFromBytes(typeBytes, itemTypes);
    // The dragged nodes and relationships are passed just for a drag from one of our trees; for
    // outside data they would describe nothing.
    const bool allowed = fromTree
        ? CanDropOnNavNode(treeView, node, DragSourceTree, itemTypes, mode, &DraggedNodes, &DraggedRelships)
        : CanDropOnNavNode(treeView, node, nullptr, itemTypes, mode, nullptr, nullptr);
    if (!allowed) {
        if (OnErrorBeep)
            OnErrorBeep();
        return nullptr;
    }
    // Owns the replacement data. It is declared at this level because data points into it until
    // FinishDrop has returned.
    std::unique_ptr<TOxDataObject> selection;
    if (IsBrowserTextDrag(data, dragSource)) {
        QString html;
        QString url;
        if (!OnGetBrowserSelection || !OnGetBrowserSelection(html, url) || html.isEmpty())
            return nullptr;
        // The selection is rebuilt as CF_HTML with its source address, so the paste below handles
        // it like HTML from the clipboard. Failures up to here return before FinishDrop and leave
        // pending updates alone.
        const QByteArray document = OxSelectionHtmlDocument(html).toUtf8();
        TOxDataObject* made = nullptr;
        if (CreateDataObjectForBuffer(
                GetClipboardFormatId(CFSTR_HTML), DVASPECT_CONTENT, BuildCfHtml(document, url), TYMED_HGLOBAL, made)
            != S_OK)
            return nullptr;
        selection.reset(made);
        data = made;
    }
    QList<TOxNavNode*> sourceNodes;
    if (fromTree && FViews)
        sourceNodes = FViews->SelectedNavNodes(DragSourceTree);
    // Capturing by reference is fine because FinishDrop calls the function before it returns and
    // does not keep it.
    return FinishDrop([&]() -> TOxCmdHUndoData* {
        return DoDropPasteData(
            treeView, node, mode, fromTree ? &sourceNodes : nullptr, fromTree ? DragSourceTree.data() : nullptr, data);
    });
}

TOxCmdHUndoData* TOxMainCmdH::NavTreeDragDrop(
    QObject* treeView, TOxNavNode* node, bool ctrlAtDragOver, Qt::KeyboardModifiers modifiers)
{
    return FinishDrop([&]() -> TOxCmdHUndoData* {
        if (!CheckNavNodeAccess(treeView, node, OxAccessCreate, true))
            return nullptr;
        // Ctrl seen during drag-over wins and gives 1; otherwise Ctrl with Shift at the drop gives
        // 0. Ctrl alone, pressed only at the drop, stays 2.
        int mode = 2;
        if (ctrlAtDragOver)
            mode = 1;
        else if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier))
            mode = 0;
        auto parent = DropDestination(treeView, node);
        // No destination, no hook and a hook that made nothing end alike: the null id leads to a
        // null answer, on which FinishDrop discards.
        const TOxRQId made = parent && OnDropBrowserContent ? OnDropBrowserContent(parent, mode) : NullRQId;
        if (made == NullRQId)
            return nullptr;
        auto undoData = std::make_unique<TOxCmdHUndoData>();
        undoData->RQId = parent->GetRQId();
        undoData->RQIds = std::make_unique<TOxRQIdList>();
        undoData->RQIds->Add(made);
        // This kind also steers FinishDrop to the plain commit instead of the paste commit.
        undoData->PasteKind = OxPasteKindFromOutside;
        return undoData.release();
    });
}

// Commits what the drop made (a paste of items receiving repositories
// first), else discards; a failure discards and is shown.
TOxCmdHUndoData* TOxMainCmdH::FinishDrop(const std::function<TOxCmdHUndoData*()>& drop)
{
    std::unique_ptr<TOxCmdHUndoData> undoData;
    try {
        undoData.reset(drop());
        if (!undoData) {
            DiscardMainUpdates();
            return nullptr;
        }
        if (undoData->PasteKind == OxPasteKindFromOutside)
            CommitMainUpdates();
        else
            CommitPasteUpdates({ undoData->RQId.ReposId });
        InheritAccessForPastedItems();
    } catch (const std::exception& error) {
        // Dropping the undo data makes the caller see null, so no undo entry can arise for updates
        // that were discarded.
        undoData.reset();
        DiscardMainUpdates();
        ShowExceptionMessage(error);
    }
    return undoData.release();
}

void TOxMainCmdH::AddDropUndoEntry(TOxCmdHUndoData* undoData)
{
    // Takes ownership at once, so the data is freed on the early ways out too. Null is accepted,
    // so a drop's answer can be passed in unchecked.
    std::unique_ptr<TOxCmdHUndoData> owned(undoData);
    if (!owned)
        return;
    if (!FDropUndoAction)
        FDropUndoAction = new TOxMainCmdHUndoableAction(mcuaPaste, this, this);
    // Whatever is not a move is captioned as a copy, drops from outside included.
    const QString caption = owned->PasteKind != OxPasteKindMove ? QStringLiteral("Copy") : QStringLiteral("Move");
    if (!owned->OwnerCmdH)
        owned->OwnerCmdH = this;
    FDropUndoAction->CreateUndoAction(std::move(owned), caption);
}

bool TOxMainCmdH::RunDragMoveDrop(QObject* treeView, TOxNavNode* node, TOxNavNode* parentNode, int index)
{
    if (!FDragMoveDropAction)
        FDragMoveDropAction = new TOxMainCmdHDragMoveDropAction(this, this);
    // The cast is unchecked, so this member must never hold another kind of action.
    auto* action = static_cast<TOxMainCmdHDragMoveDropAction*>(FDragMoveDropAction.data());
    action->TreeView = treeView;
    action->Node = node;
    action->ParentNode = parentNode;
    action->Index = index;
    const bool ran = action->ExecuteTarget(treeView);
    // The action is kept for the next drop, while tree nodes may be deleted before then; clearing
    // the pointers keeps it from holding stale ones.
    action->Node = nullptr;
    action->ParentNode = nullptr;
    return ran;
}
