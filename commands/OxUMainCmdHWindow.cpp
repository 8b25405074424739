/*
 * Handles work that is put off or spread over time: posted messages, queued node decorations,
 * viewing times, briefly cached answers and hover hints. The posting methods pack pointers into
 * messages, and WndProc unpacks them and calls the matching method. QueueNodeDecorations fills
 * FDeferredTreeActions, and ProcessDeferredTreeActions drains it in batches, reposting its message
 * until the queue is empty. Trees can change between posting and handling, so models and nodes are
 * checked or looked up again before use. FViewedDocItem names the document being viewed, which
 * page changes replace and inactivity pauses.
 */
#include "OxDataModule.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"
#include "OxUHostInfo.h"
#include "OxUInactivityAlerter.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUToolsText.h"
#include "OxUWorkOffline.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>

#include <memory>

namespace {

// A queued handle may outlive its model, so it is returned only if the data module's list still
// holds it. Do not dereference a queued model pointer before this check.
TOxNavTreeModel* LiveModel(quintptr handle)
{
    TDM1* dm = DM1();
    auto* model = reinterpret_cast<TOxNavTreeModel*>(handle);
    return dm && model && dm->NavTreeList().IndexOfTreeModel(model) >= 0 ? model : nullptr;
}

} // namespace

// Standard exceptions are shown here instead of passing to whatever delivers the message. The
// result is 0 for known and unknown messages alike.
qintptr TOxMainCmdH::WndProc(int message, quintptr wParam, qintptr lParam)
{
    try {
        switch (message) {
        case MsgShowRelship:
        case MsgShowRelshipAndRename:
            // Passes ownership of the id in lParam, so a sender of these messages must supply a
            // heap copy, as PostShowRelship does.
            ShowRelshipMessage(reinterpret_cast<QObject*>(wParam), reinterpret_cast<TOxRQId*>(lParam),
                message == MsgShowRelshipAndRename);
            break;
        case MsgCloseTabSheet:
            if (OnCloseTabSheet)
                OnCloseTabSheet(reinterpret_cast<QObject*>(wParam));
            break;
        case MsgExpandCAttribForm:
            if (OnExpandCAttribValuesForm)
                OnExpandCAttribValuesForm();
            break;
        case MsgProcessDeferredTreeActions:
            // Waiting events run first. They may free nodes or whole models, which is why the
            // queue keeps enough data to check both.
            QCoreApplication::processEvents();
            ProcessDeferredTreeActions();
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
    return 0;
}

bool TOxMainCmdH::PostShowRelship(QObject* treeView, const TOxRQId& relshipId, bool rename)
{
    // The message is handled later, when the caller's id may be gone, so it carries its own copy.
    auto copy = std::make_unique<TOxRQId>(relshipId);
    if (!FWindow->PostMessage(rename ? MsgShowRelshipAndRename : MsgShowRelship, reinterpret_cast<quintptr>(treeView),
            reinterpret_cast<qintptr>(copy.get())))
        return false;
    // Ownership is given up only after a successful post; on failure the unique_ptr still deletes
    // the copy.
    copy.release();
    return true;
}

void TOxMainCmdH::PostCloseTabSheet(QObject* sheet)
{
    FWindow->PostMessage(MsgCloseTabSheet, reinterpret_cast<quintptr>(sheet));
}

void TOxMainCmdH::ShowRelshipMessage(QObject* treeView, TOxRQId* relshipId, bool rename)
{
    // Taken over before any return, so the id is freed on each way out.
    const std::unique_ptr<TOxRQId> owned(relshipId);
    TOxNavTreeRec* rec = NavTreeRecOfView(treeView);
    if (!owned || !rec || !rec->TreeModel || !FViews)
        return;
    auto relship = FindRelship(*owned);
    if (!relship || !FindItem(rec->RootItemId))
        return;
    const QList<QList<TOxRQId>> paths
        = DM1()->NavTreeSource().RelshipPathsToItem(rec->RootItemId, relship->GetToItemRQId());
    QList<TOxRQId> path;
    // The item may be reachable in several places; the first path that ends with this relationship
    // is the one shown.
    for (const QList<TOxRQId>& candidate : paths)
        if (!candidate.isEmpty() && candidate.last() == *owned) {
            path = candidate;
            break;
        }
    if (path.isEmpty())
        return;
    TOxNavNode* node = rec->TreeModel->EnsureNavNodePath(path, true);
    if (!node)
        return;
    FViews->ClearNavSelection(treeView);
    FViews->SelectNavNode(treeView, node, true);
    if (!rename)
        return;
    RenameStartedByProgram = true;
    // Resets the flag even if EditNavNode throws, so that a later rename by the user is not taken
    // for one started here.
    const auto cleared = qScopeGuard([this] { RenameStartedByProgram = false; });
    FViews->EditNavNode(treeView, node);
}

// Stores each node's pointer with the model's current count of freed nodes, plus the ids needed to
// find the node again should that count change. One message is posted for the whole list.
void TOxMainCmdH::QueueNodeDecorations(TOxNavTreeModel* model, const QList<TOxNavNode*>& nodes)
{
    if (!model || nodes.isEmpty())
        return;
    for (TOxNavNode* node : nodes) {
        // A node directly under the root has no parent place to name, so it is marked by this flag
        // and an empty id.
        const bool topLevel = !node->Parent || node->Parent == model->Root();
        FDeferredTreeActions.push_back({ model, node, model->NodesFreed(), node->RelshipId,
            topLevel ? TOxRQId() : node->Parent->RelshipId, topLevel });
    }
    FWindow->PostMessage(MsgProcessDeferredTreeActions);
}

void TOxMainCmdH::ProcessDeferredTreeActions()
{
    // A tree taking in a burst of changes lets the event loop run between
    // its steps; its decorations wait until the changes are all shown.
    if (!FDeferredTreeActions.empty())
        if (TOxNavTreeModel* model = LiveModel(reinterpret_cast<quintptr>(FDeferredTreeActions.front().Model));
            model && model->InNodesUpdate()) {
            // Posting again instead of waiting here lets the event loop go on with the changes.
            // Only the model at the front of the queue is tested.
            FWindow->PostMessage(MsgProcessDeferredTreeActions);
            return;
        }
    // A batch's nodes are announced together, each model's as one range per
    // run of rows, once the batch is done.
    QList<QPointer<TOxNavTreeModel>> announcing;
    // Pairs each BeginChangeBatch with an end on any way out. A model destroyed during the batch
    // turns its QPointer null and is skipped.
    const auto announced = qScopeGuard([&announcing] {
        for (const QPointer<TOxNavTreeModel>& model : std::as_const(announcing))
            if (model)
                model->EndChangeBatch();
    });
    // Caps the work done per message. Were DeferredTreeBatch 50, then 120 entries would take three
    // passes of 50, 50 and 20.
    for (int done = 0; done < DeferredTreeBatch && !FDeferredTreeActions.empty(); ++done) {
        const TNavDecoration decoration = std::move(FDeferredTreeActions.front());
        // Removed before it is processed, so a decoration that throws is logged once and not tried
        // again.
        FDeferredTreeActions.pop_front();
        if (TOxNavTreeModel* model = LiveModel(reinterpret_cast<quintptr>(decoration.Model));
            model && !announcing.contains(model)) {
            model->BeginChangeBatch();
            announcing.append(model);
        }
        try {
            RefreshNavNodeState(decoration);
        } catch (const std::exception& error) {
            DebugLog(QStringLiteral("Navigation node not decorated: ") + QString::fromUtf8(error.what()), 3);
        }
    }
    if (!FDeferredTreeActions.empty())
        FWindow->PostMessage(MsgProcessDeferredTreeActions);
}

// An unchanged count of freed nodes means the stored pointer still holds and can be used directly.
// If the count was 7 when queued and is 9 now, the pointer is left untouched and the node is
// searched for by its ids.
void TOxMainCmdH::RefreshNavNodeState(const TNavDecoration& decoration)
{
    TOxNavTreeModel* model = LiveModel(reinterpret_cast<quintptr>(decoration.Model));
    if (!model)
        return;
    if (model->NodesFreed() == decoration.NodesFreed) {
        model->RefreshNavNode(decoration.Node, false);
        return;
    }
    // Only nodes still in the model are found, and only under the parent's
    // place the decoration names.
    for (TOxNavNode* node : model->NavNodesOfRelship(decoration.Relship)) {
        // The same relationship can appear under several parents, so the parent has to match as
        // well. For a node below the top level, a parent that is the root is ruled out.
        const bool underParent = decoration.TopLevel
            ? node->Parent == model->Root()
            : node->Parent && node->Parent != model->Root() && node->Parent->RelshipId == decoration.ParentRelship;
        if (underParent) {
            model->RefreshNavNode(node, false);
            return;
        }
    }
}

// Items that are not documents are ignored. SetViewedDocItem passes false for report, so a failure
// while switching does not interrupt the user.
void TOxMainCmdH::StopViewing(const TOxRQId& itemId, bool report)
{
    try {
        auto doc = std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(itemId));
        if (!doc)
            return;
        doc->StopViewing();
        CommitMainUpdates();
    } catch (const std::exception& error) {
        if (report)
            ShowExceptionMessage(error);
    }
}

void TOxMainCmdH::StartViewing(const TOxRQId& itemId)
{
    try {
        if (auto doc = std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(itemId)))
            doc->StartViewing();
    } catch (const std::exception&) {
        // Viewing times are a by-product: an item that cannot be read keeps none.
    }
}

// Stops the old document before starting the new one, so at most one is tracked. Going from
// document A to a folder stops A and leaves FViewedDocItem null. The same id returns early and
// does not restart the viewing.
void TOxMainCmdH::SetViewedDocItem(const TOxRQId& itemId)
{
    if (itemId == FViewedDocItem)
        return;
    if (FViewedDocItem != NullRQId) {
        StopViewing(FViewedDocItem, false);
        FViewedDocItem = NullRQId;
    }
    if (itemId == NullRQId)
        return;
    try {
        if (!std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(itemId)))
            return;
    } catch (const std::exception&) {
        return;
    }
    FViewedDocItem = itemId;
    StartViewing(itemId);
}

void TOxMainCmdH::ViewInactive()
{
    // FViewedDocItem is kept, so that ViewActiveAgain can resume the same document.
    if (FViewedDocItem != NullRQId)
        StopViewing(FViewedDocItem, true);
}

void TOxMainCmdH::ViewActiveAgain()
{
    if (FViewedDocItem != NullRQId)
        StartViewing(FViewedDocItem);
}

// A negative stamp forces a first question. With period 500 and stamp 1000, a call at 1400 returns
// the stored value and one at 1500 asks again. A question that throws counts as false, and that
// answer is kept for the period too.
bool TOxMainCmdH::Cached(bool& value, qint64& stamp, qint64 period, const std::function<bool()>& ask)
{
    const qint64 now = TickCount ? TickCount() : FClock.elapsed();
    if (stamp >= 0 && now - stamp < period)
        return value;
    try {
        value = ask();
    } catch (const std::exception&) {
        value = false;
    }
    stamp = now;
    return value;
}

bool TOxMainCmdH::ClipboardHasText()
{
    return Cached(FClipboardText, FClipboardStamp, 500, [this] { return OnClipboardHasText && OnClipboardHasText(); });
}

bool TOxMainCmdH::IsWorkingOfflineCached()
{
    return Cached(FOffline, FOfflineStamp, 2000, [] { return IsWorkingOffline(); });
}

bool TOxMainCmdH::IsNetworkConnectedCached()
{
    // A handler, if set, takes the place of the built-in check.
    return Cached(FNetwork, FNetworkStamp, 5000,
        [this] { return OnIsNetworkConnected ? OnIsNetworkConnected() : IsNetworkConnected(); });
}

// Builds up to three parts: the caption, a file's URL and the description wrapped at 80. An empty
// result tells HoverTimerTimer to show nothing.
QString TOxMainCmdH::GetNavNodeHint(const TOxNavNode* node)
{
    if (!node || node->ItemId == NullRQId)
        return {};
    QStringList lines;
    try {
        auto item = FindItem(node->ItemId);
        if (!item)
            return {};
        lines << node->Caption;
        if (auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item); file && !file->GetUrl().isEmpty())
            lines << file->GetUrl();
        const QString description = item->GetDescrip().trimmed();
        if (!description.isEmpty())
            lines << WrapTextLines(description, 80);
    } catch (const std::exception&) {
        // What was gathered is shown.
    }
    return lines.join(QStringLiteral("\r\n"));
}

// FHoverState is 0 over no node, 1 while the timer runs for a node and 2 once it has fired. Moving
// from A to B in state 2 clears A's hint, goes back to 1 and restarts the timer.
void TOxMainCmdH::NavTreeMouseMove(QObject* view, TOxNavNode* nodeUnderCursor)
{
    if (!nodeUnderCursor) {
        if (FHoverState == 0)
            return;
        FHoverState = 0;
        FHoveredRelship = NullRQId;
        FHoveredView = nullptr;
        if (OnShowNavNodeHint)
            OnShowNavNodeHint(view, QString());
        FHoverTimer.stop();
        return;
    }
    FHoveredView = view;
    const bool same = nodeUnderCursor->RelshipId == FHoveredRelship;
    // Moves within one node must not restart the timer, or the hint would be put off for as long
    // as the mouse keeps moving.
    if (FHoverState != 0 && same)
        return;
    if (FHoverState == 2 && OnShowNavNodeHint)
        OnShowNavNodeHint(view, QString());
    FHoverState = 1;
    FHoveredRelship = nodeUnderCursor->RelshipId;
    FHoverTimer.start();
}

void TOxMainCmdH::NavTreeExit(QObject*)
{
    FHoveredView = nullptr;
    // Leaving the tree before the delay is over must not bring up a hint.
    FHoverTimer.stop();
}

void TOxMainCmdH::HoverTimerTimer()
{
    // Makes the timer fire once per start.
    FHoverTimer.stop();
    TOxNavTreeRec* rec = NavTreeRecOfView(FHoveredView);
    if (!rec || !rec->TreeModel || FHoveredRelship == NullRQId)
        return;
    FHoverState = 2;
    // The node is found again by id, because the one seen by NavTreeMouseMove may have been freed
    // during the delay.
    const QString hint = GetNavNodeHint(rec->TreeModel->FindNavNodeByRelshipRQId(FHoveredRelship));
    if (!hint.isEmpty() && OnShowNavNodeHint)
        OnShowNavNodeHint(FHoveredView, hint);
}

void TOxMainCmdH::PageControlPageChange(const TOxRQId& activeItemId, QObject* form)
{
    // Comes before the exit checks, so the old document's viewing ends even while the program is
    // closing.
    SetViewedDocItem(NullRQId);
    TDM1* dm = DM1();
    if (!dm || dm->IsExiting() || FClosingQuery)
        return;
    if (activeItemId != NullRQId)
        SetViewedDocItem(activeItemId);
    PageFormActivated(form);
}

void TOxMainCmdH::AssnGridDblClick(const TOxRQId& assnId, bool outgoing)
{
    auto assn = FindRelship(assnId);
    if (!assn) {
        if (OnErrorBeep)
            OnErrorBeep();
        return;
    }
    // For a relationship from A to B, an outgoing row opens B and an incoming one opens A.
    OpenItemByRQId(outgoing ? assn->GetToItemRQId() : assn->GetFromItemRQId(), olocAuxPgCtl);
}
