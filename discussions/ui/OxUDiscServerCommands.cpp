/*
 * Supplies two undoable commands for discussion servers, creating one and changing its groups, as
 * Can, Run, Undo and Redo callbacks looked up by command name. Can and Run share the helpers that
 * turn the target tree and its selection into an item, so a command is offered by the same lookup
 * that later runs it. Run returns the data that Undo and Redo work on, or null when there is
 * nothing to undo. The dialogs are reached through replaceable hooks, and a command is not offered
 * while its hook is unset.
 */
#include "OxUDiscServerCommands.h"

#include "OxDataModule.h"
#include "OxFormEditDiscGroups.h"
#include "OxFormEditNewsServer.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDiscCmdH.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"

#include <QApplication>
#include <QWidget>

namespace {

constexpr quint32 RightCreate = 4;

// Null when no hook is set or its object is not a widget; the dialogs are then given a null
// parent.
QWidget* MainWindow()
{
    return qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

// Null for a null target, for a missing data module and for a target that is no listed tree view,
// so callers test one result for the three cases.
TOxNavTreeRec* NavTreeOf(QObject* target)
{
    TDM1* dm = DM1();
    const int index = dm && target ? dm->NavTreeList().IndexOfTreeView(target) : -1;
    return index >= 0 ? dm->NavTreeList().GetItem(index) : nullptr;
}

// Empty also when the main handler or its views are missing, which callers cannot tell from an
// empty selection.
QList<TOxNavNode*> SelectedNodes(TOxNavTreeRec* tree)
{
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    return main && main->Views() ? main->Views()->SelectedNavNodes(tree->TreeView) : QList<TOxNavNode*>();
}

// A repository item stands for its repository's root.
std::shared_ptr<IOxCvItem> HoldingItem(const std::shared_ptr<IOxCvItem>& item)
{
    const quint8 type = item->GetItemType();
    if (type != OxItemTypeLocalRepository && type != OxItemTypeServerRepository)
        return item;
    // The repository item's own id serves as the repository part of the key, and the root's id as
    // the item part.
    const TOxRQId rootId { item->GetId(), GetReposRootItemId(item->GetId()) };
    auto root = FindItem(rootId);
    if (!root)
        RaiseItemNotFound(rootId);
    return root;
}

// The parent of a new server: the one selected node's item, or the tree's
// root; null where there is none.
std::shared_ptr<IOxCvItem> NewServerParent(QObject* target, TOxNavTreeRec*& tree, QString& caption)
{
    tree = NavTreeOf(target);
    if (!tree)
        return nullptr;
    const QList<TOxNavNode*> selected = SelectedNodes(tree);
    // Several selected nodes give no single parent, so the command is neither offered nor run.
    if (selected.size() > 1)
        return nullptr;
    const TOxRQId itemId = selected.isEmpty() ? tree->RootItemId : selected.first()->ItemId;
    // An empty id means a faulty node or tree, not a missing selection, so it throws: NewServer
    // lets the error through, CanNewServer turns it into false.
    if (itemId.EntityId.isEmpty())
        throw EOxCmdHException(
            QStringLiteral("Error creating new discussion server: Empty Item Id for node or tree"), 108);
    caption = selected.isEmpty() ? QString() : selected.first()->Caption;
    auto item = FindItem(itemId);
    if (!item)
        RaiseItemNotFound(itemId);
    return item;
}

// Goes through the same parent lookup as NewServer, but opens no dialog and leaves the access
// check to the run.
bool CanNewServer(QObject* target)
{
    if (!NewDiscServerDialog())
        return false;
    try {
        TOxNavTreeRec* tree = nullptr;
        QString caption;
        auto parent = NewServerParent(target, tree, caption);
        // The deleted-items test looks at the parent as selected, the child-kind test at what
        // HoldingItem makes of it, so a selected repository is judged by its root.
        return parent && parent->GetId() != OxDeletedItemsFolderId
            && ItemAcceptsChildKind(HoldingItem(parent), OxItemSetDiscServer);
    } catch (const std::exception&) {
        return false;
    }
}

TOxCmdHUndoData* NewServer(TOxBaseCmdH& handler, QObject* target)
{
    TOxNavTreeRec* tree = nullptr;
    QString caption;
    auto parent = NewServerParent(target, tree, caption);
    if (!parent)
        return nullptr;
    // Access is checked before HoldingItem replaces a repository by its root, so the check and the
    // caption in the message concern the selected item.
    if (!CheckItemAccess(parent, RightCreate)) {
        ShowAccessDenied(caption);
        return nullptr;
    }
    parent = HoldingItem(parent);
    TOxRQId relshipId;
    // The dialog makes the server and reports its relationship in relshipId, from which the later
    // steps find the server.
    if (!NewDiscServerDialog() || !NewDiscServerDialog()(parent->GetRQId(), relshipId))
        return nullptr;
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    // If the template, the relationship or the server is not found, the copy is skipped and the
    // new server stays. It comes before the commit, so that changes left pending by the copy are
    // stored too.
    if (main && !main->TemplateItemId.EntityId.isEmpty())
        if (auto templateItem = FindItem(main->TemplateItemId))
            if (auto relationship = FindRelship(relshipId))
                if (auto server = FindItem(relationship->GetToItemRQId()))
                    handler.CopyItemCAttribs(server, templateItem);
    CommitMainUpdates();
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQIds = std::make_unique<TOxRQIdList>();
    undoData->RQIds->Add(relshipId);
    QApplication::processEvents();
    if (main && tree)
        main->PostShowRelship(tree->TreeView, relshipId, false);
    // The caller takes ownership here; until then the unique_ptr frees the data if a step throws.
    return undoData.release();
}

// The one selected node of a navigation tree when its item is a server.
TOxNavNode* SelectedServerNode(QObject* target)
{
    TOxNavTreeRec* tree = NavTreeOf(target);
    if (!tree)
        return nullptr;
    const QList<TOxNavNode*> selected = SelectedNodes(tree);
    // Exactly one node is needed: with none selected there is no fallback to the tree's root as in
    // NewServerParent.
    if (selected.size() != 1)
        return nullptr;
    auto item = FindItem(selected.first()->ItemId);
    return item && item->GetItemType() == OxItemTypeDiscServer ? selected.first() : nullptr;
}

bool CanEditGroups(QObject* target)
{
    if (!EditDiscGroupsDialog())
        return false;
    try {
        return SelectedServerNode(target) != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

// RQIds takes the relationships added and AuxObject those trashed, the roles in which
// ExchangeGroups reads them later.
TOxCmdHUndoData* EditGroups(QObject* target)
{
    TOxNavNode* node = SelectedServerNode(target);
    if (!node)
        return nullptr;
    auto added = std::make_unique<TOxRQIdList>();
    auto trashed = std::make_shared<TOxRQIdList>();
    if (!EditDiscGroupsDialog() || !EditDiscGroupsDialog()(node->RelshipId, *added, *trashed))
        return nullptr;
    // OK without a change gives null, so no empty step is handed back for undo.
    if (added->GetCount() == 0 && trashed->GetCount() == 0)
        return nullptr;
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQId = node->RelshipId;
    undoData->RQIds = std::move(added);
    undoData->AuxObject = trashed;
    return undoData.release();
}

// Undo and redo alike: the groups added go to "Deleted Items", those
// removed come back, and the two lists swap roles.
void ExchangeGroups(TOxBaseCmdH& handler, TOxCmdHUndoData& undoData)
{
    // The cast is unchecked: it holds because EditGroups and this function both store a
    // TOxRQIdList there.
    auto removed = std::static_pointer_cast<TOxRQIdList>(undoData.AuxObject);
    if (!undoData.RQIds || !removed)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // Fresh lists collect the results of the two moves. If A was added and B removed, undo
        // trashes A and restores B, leaving B in RQIds and A in AuxObject; redo then trashes B and
        // restores A.
        auto trashed = std::make_shared<TOxRQIdList>();
        auto restored = std::make_unique<TOxRQIdList>();
        if (undoData.RQIds->GetCount() > 0)
            handler.MoveItemsToTrash(*undoData.RQIds, trashed.get());
        if (removed->GetCount() > 0)
            handler.RestoreItemsFromTrash(*removed, restored.get());
        CommitMainUpdates();
        // Replaced after the commit, so that a failure before it leaves the old lists in place
        // beside the discarded updates.
        undoData.RQIds = std::move(restored);
        undoData.AuxObject = trashed;
    } catch (...) {
        QApplication::restoreOverrideCursor();
        DiscardMainUpdates();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

} // namespace

// The callbacks keep a reference to the handler, which must therefore outlive the command filled
// in here.
bool OxDiscFindServerCommand(TOxBaseCmdH& handler, const QString& command, TOxOwnUndoableCommand& found)
{
    if (command == QLatin1String("NewServer")) {
        found.Can = [](QObject* target) { return CanNewServer(target); };
        found.Run = [&handler](QObject* target) { return NewServer(handler, target); };
        // Undoing a creation is a deletion, so the delete pair is used crosswise: RedoDelete
        // removes the new server and UndoDelete brings it back.
        found.Undo = [&handler](TOxCmdHUndoData& undoData) {
            handler.RedoDelete(undoData);
            CommitMainUpdates();
        };
        found.Redo = [&handler](TOxCmdHUndoData& undoData) {
            handler.UndoDelete(undoData);
            CommitMainUpdates();
        };
        return true;
    }
    if (command == QLatin1String("EditDiscGroups")) {
        found.Can = [](QObject* target) { return CanEditGroups(target); };
        found.Run = [](QObject* target) { return EditGroups(target); };
        found.Undo = [&handler](TOxCmdHUndoData& undoData) { ExchangeGroups(handler, undoData); };
        found.Redo = [&handler](TOxCmdHUndoData& undoData) { ExchangeGroups(handler, undoData); };
        return true;
    }
    return false;
}

bool OxDiscEditItemProperties(const TOxRQIdList& relshipIds, quint8 itemType, TOxCmdHUndoData*& undoData)
{
    undoData = nullptr;
    if (itemType != OxItemTypeDiscServer)
        return false;
    const bool ok = OxDiscShowServerProperties(MainWindow(), relshipIds);
    // Undo data comes with a single relationship: after OK for three, the result is true and
    // undoData stays null. The caller owns the object.
    if (ok && relshipIds.GetCount() == 1)
        undoData = new TOxCmdHUndoData;
    return ok;
}

void OxDiscInstallServerDialogs()
{
    // Kept when already set: a caller may have put its own in first.
    if (!NewDiscServerDialog())
        SetNewDiscServerDialog([](const TOxRQId& parentId, TOxRQId& relshipId) {
            // The window is asked for when the dialog opens, not when the hook is set.
            return OxDiscEditServer(MainWindow(), parentId, relshipId);
        });
    if (!EditDiscGroupsDialog())
        SetEditDiscGroupsDialog([](const TOxRQId& serverRelshipId, TOxRQIdList& added, TOxRQIdList& removed) {
            return OxDiscEditGroups(MainWindow(), serverRelshipId, added, removed);
        });
}
