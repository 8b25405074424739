/*
 * Deletes tree items, associations and trash entries, with or without undo, and restores them
 * again. DeleteSelection finds out what the focused control has selected and passes it to
 * DeleteTreeItems, DeleteAssociations, PermanentDelete or the command handler owning the control;
 * CanDeleteSelection asks the same sources in the same order. Checks and questions come before the
 * first change. Changes are queued and then committed, and a refusal or an exception discards the
 * queue so that it cannot join a later commit. Permanent deletes share the list, the progress
 * pointer and the cancel and failure flags as members.
 */
#include "OxLocalize.h"
#include "OxUAppServices.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvAssociation.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUPrompt.h"
#include "OxUWorkingFiles.h"

#include <QMap>
#include <QScopeGuard>
#include <QSet>

namespace {

// Moving to the trash asks for reading and writing besides deleting; a permanent delete asks for
// the delete right alone.
constexpr quint32 OxAccessUndoableDelete = OxAccessRead | OxAccessWrite | OxAccessDelete;

bool AskYesNo(const QString& text)
{
    return OxMessageDlg(text, mtConfirmation, mbYes | mbNo) == mrYes;
}

// One question: the singular text for one, else first part, count, second part.
bool ConfirmCount(int count, const QString& singular, const QString& first, const QString& second)
{
    // Nothing to delete counts as confirmed, so callers that must not go on with an empty
    // selection have to test for it themselves.
    if (count <= 0)
        return true;
    if (count == 1)
        return AskYesNo(singular);
    // For a count of 3 the parts join to "Are you sure you want to delete these 3 items and any
    // child items they have?", which is why translated halves must fit around a number.
    return AskYesNo(first + QLatin1Char(' ') + QString::number(count) + QLatin1Char(' ') + second);
}

QString TextDeleteThese()
{
    return GetLocalizedText(79, QStringLiteral("Are you sure you want to delete these"));
}
QString TextPermanentlyDeleteThese()
{
    return GetLocalizedText(85, QStringLiteral("Are you sure you want to PERMANENTLY delete these"));
}
QString TextItemsAndChildren()
{
    return GetLocalizedText(83, QStringLiteral("items and any child items they have?"));
}
QString TextAssociations()
{
    return GetLocalizedText(80, QStringLiteral("associations?"));
}

// A deleted association as its undo keeps it.
struct TDeletedAssn {
    // Needed on undo to open the repository in which the association is created again.
    QString ReposId;
    // Holds what WriteToStream wrote just before the association was erased.
    std::shared_ptr<TOxMemoryStream> State;
};
using TDeletedAssns = QList<TDeletedAssn>;

// Gives null both for a relationship that is gone and for one that is not an association, so
// callers need a single test.
std::shared_ptr<IOxCvRelationship> FindAssociation(const TOxRQId& id)
{
    auto relationship = FindRelship(id);
    return relationship && relationship->GetRelationshipType() == OxRelshipTypeAssociation ? relationship : nullptr;
}

// The items of the places and everything they hold, sorted by RQId; places
// or items that are gone are passed over.
QMap<QString, std::shared_ptr<IOxCvItem>> CollectSubtreeItems(const TOxRQIdList& relshipIds)
{
    // The map does three jobs: its key order makes the result sorted, an item held in several
    // places appears once, and the lookup ends the walk if items hold each other.
    QMap<QString, std::shared_ptr<IOxCvItem>> items;
    QList<std::shared_ptr<IOxCvItem>> pending;
    const auto add = [&](const std::shared_ptr<IOxCvItem>& item) {
        const QString key = RQIdToStr(item->GetRQId());
        if (items.contains(key))
            return;
        // Entered before its children are read, so meeting the item again further down does not
        // queue it twice.
        items.insert(key, item);
        pending << item;
    };
    for (int i = 0; i < relshipIds.GetCount(); ++i) {
        auto relationship = FindRelship(*relshipIds.GetItem(i));
        if (auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr)
            add(item);
    }
    // Works off a list rather than recursing, so deep trees do not use up the stack. The order of
    // visits does not matter, as the map sorts.
    while (!pending.isEmpty()) {
        const std::shared_ptr<IOxCvItem> item = pending.takeLast();
        auto children = item->GetChildRelationships().GetRelatedItemsIterator(OxNaturesHolding);
        for (children->First(); !children->IsDone(); children->Next())
            if (auto child = children->GetCurrent())
                add(child);
    }
    return items;
}

// Without a dialog the delete runs plainly and is never cancelled.
class TPlainDeleteProgress : public TOxMainCmdH::IOxDeleteProgress {
public:
    void SetCaption(const QString&) override { }
    int Position() const override { return FPosition; }
    void SetProgress(int position, int) override { FPosition = position; }
    bool IsCancelled() override { return false; }

private:
    // Kept because PermanentDeleteExecute reads the position back and computes from it.
    int FPosition = 0;
};

} // namespace

// Counts the selected places only; the text mentions child items instead of numbering them.
bool TOxMainCmdH::ConfirmDeleteItems(const TOxRQIdList& relshipIds)
{
    return ConfirmCount(relshipIds.GetCount(),
        GetLocalizedText(
            84, QStringLiteral("Are you sure you want to delete this item and any child items it may have?")),
        TextDeleteThese(), TextItemsAndChildren());
}

// Takes a bare count because trash entries are confirmed through it as well as tree items.
bool TOxMainCmdH::ConfirmPermanentDeleteItems(int count)
{
    return ConfirmCount(count,
        GetLocalizedText(86,
            QStringLiteral("Are you sure you want to PERMANENTLY delete this item and any child items it may have?")),
        TextPermanentlyDeleteThese(), TextItemsAndChildren());
}

bool TOxMainCmdH::ConfirmDeleteAssns(int count)
{
    return ConfirmCount(count,
        GetLocalizedText(81, QStringLiteral("Are you sure you want to delete this association?")), TextDeleteThese(),
        TextAssociations());
}

bool TOxMainCmdH::ConfirmPermanentDeleteAssns(int count)
{
    return ConfirmCount(count,
        GetLocalizedText(82, QStringLiteral("Are you sure you want to PERMANENTLY delete this association?")),
        TextPermanentlyDeleteThese(), TextAssociations());
}

// A false result is a veto and must be asked for before anything is moved or erased.
bool TOxMainCmdH::QueryDeleteAllHandlers(const TOxRQIdList& itemIds, bool permanently)
{
    return CmdHandlersQueryDeleteItems(itemIds, permanently);
}

void TOxMainCmdH::NotifyItemsDeleted(const TOxRQIdList& itemIds, bool permanently)
{
    CmdHandlersItemsDeleted(itemIds, permanently);
}

// Returns true only if the delete went through. undoData is then a new record owned by the caller
// if undoable, and null in all other cases. Passing ask as false drops only the first
// confirmation; the question about read-only items still comes.
bool TOxMainCmdH::DeleteTreeItems(const TOxRQIdList& relshipIds, bool undoable, TOxCmdHUndoData*& undoData, bool ask)
{
    undoData = nullptr;
    if (relshipIds.GetCount() == 0)
        return false;
    if (ask && !(undoable ? ConfirmDeleteItems(relshipIds) : ConfirmPermanentDeleteItems(relshipIds.GetCount())))
        return false;
    // Collected while the places still lead to their items; the ids taken from it are needed again
    // after the delete.
    const QMap<QString, std::shared_ptr<IOxCvItem>> items = CollectSubtreeItems(relshipIds);
    // Nothing moves before every item has passed: locks first, then the
    // read-only question, the rights and the handlers' vetoes.
    bool yesToAll = false;
    for (const std::shared_ptr<IOxCvItem>& item : items) {
        QString caption;
        // One locked item anywhere below the selection stops the whole delete. The test stands
        // ahead of the yesToAll shortcut, so "Yes to all" does not skip it.
        if (HasLockExtns(item)) {
            GetItemCaption(item, caption);
            throw EOxCmdHException(
                QStringLiteral("Cannot proceed with deletion because item \"%1\" is locked.").arg(caption), 0);
        }
        if (yesToAll || !item->GetReadOnly())
            continue;
        GetItemCaption(item, caption);
        const int answer = OxMessageDlg(
            GetLocalizedText(112,
                QStringLiteral("\"%s\" is marked read-only.\r\nDo you want to delete it anyway?\r\nClick \"abort\" to "
                               "abort the operation."))
                .replace(QStringLiteral("%s"), caption),
            mtWarning, mbYes | mbAbort | mbYesToAll);
        if (answer == mrYesToAll)
            yesToAll = true;
        else if (answer != mrYes)
            return false;
    }
    // Checks the items at the selected places. The first refusal ends the command, since a
    // selection is deleted as a whole or not at all.
    for (int i = relshipIds.GetCount() - 1; i >= 0; --i) {
        auto relationship = FindRelship(*relshipIds.GetItem(i));
        auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
        if (item && !ItemAccess(item, undoable ? OxAccessUndoableDelete : OxAccessDelete)) {
            ShowAccessDenied(relationship->GetCaption());
            return false;
        }
    }
    TOxRQIdList itemIds;
    for (const std::shared_ptr<IOxCvItem>& item : items)
        itemIds.Add(item->GetRQId());
    if (!QueryDeleteAllHandlers(itemIds, !undoable))
        return false;
    // The view must let go of the document while it still exists.
    if (!FViewedDocItem.EntityId.isEmpty() && itemIds.IndexOf(FViewedDocItem) >= 0)
        SetViewedDocItem(NullRQId);
    if (undoable) {
        // Held by a unique_ptr so that an exception from the move or a commit frees the record; it
        // is released to the caller only after both commits.
        auto made = std::make_unique<TOxCmdHUndoData>();
        made->RQIds = std::make_unique<TOxRQIdList>();
        {
            TOxWorkBusyCursor busy;
            // Fills the record's list, which UndoDelete later works from.
            MoveItemsToTrash(relshipIds, made->RQIds.get());
            // The trash (with the copies of other repositories' items) is
            // written first: a failure afterwards leaves an item twice, never
            // nowhere.
            if (GetRepositoriesCtlr())
                CommitReposUpdates(
                    OpenReposInfoSvcs(GetRepositoriesCtlr()->GetDefaultRepositoryId()), MainCmdContext());
            CommitMainUpdates();
        }
        undoData = made.release();
    } else if (!PermanentDelete(relshipIds)) {
        // PermanentDelete has already shown any error and discarded its queue, so false is enough
        // here.
        return false;
    }
    // Only a delete that went through reaches the handlers: one that failed
    // or was cancelled leaves their items (and open repositories) alone.
    NotifyItemsDeleted(itemIds, !undoable);
    return true;
}

// Erases the given relationships for good, with a progress display if one is connected, and
// commits on its own. Returns false if cancelled or failed. It asks no question; callers confirm
// first.
bool TOxMainCmdH::PermanentDelete(const TOxRQIdList& trashIds)
{
    FPermanentDeleteList = std::make_unique<TOxRQIdList>();
    FPermanentDeleteList->Assign(trashIds);
    FDeleteCancelled = false;
    FDeleteFailed = false;
    // Runs on every way out, including an exception from the progress handler. The undo history is
    // therefore cleared after a cancelled delete too.
    const auto cleanup = qScopeGuard([this] {
        FPermanentDeleteList.reset();
        FActiveProgress = nullptr;
        // Older entries may name what is gone now.
        ClearUndoHistory();
    });
    const auto execute = [this](IOxDeleteProgress& progress) { PermanentDeleteExecute(progress); };
    // The handler has to return only after execute has finished: the flags are read right below,
    // and the cleanup then drops the list that execute works on.
    if (OnExecuteWithProgress) {
        OnExecuteWithProgress(GetLocalizedText(102, QStringLiteral("Preparing to delete...")), execute,
            [this](bool& allow) { ProgressCancel(allow); });
    } else {
        TPlainDeleteProgress plain;
        execute(plain);
    }
    return !FDeleteCancelled && !FDeleteFailed;
}

// Works in two phases: the loop queues the erasures, then the commit writes them. Both can be
// cancelled, and exceptions end here as FDeleteFailed instead of reaching the caller.
void TOxMainCmdH::PermanentDeleteExecute(IOxDeleteProgress& progress)
{
    // A cancel can arrive through ProgressCancel, which sets the flag, or be reported by the
    // progress object itself; both have to be asked.
    const auto cancelled = [&] { return FDeleteCancelled || progress.IsCancelled(); };
    try {
        const int count = FPermanentDeleteList ? FPermanentDeleteList->GetCount() : 0;
        progress.SetProgress(0, count);
        for (int i = 0; i < count && !cancelled(); ++i) {
            // An entry that is already gone is no error; it still counts as a step, so the bar
            // reaches its end.
            if (auto relationship = FindRelship(*FPermanentDeleteList->GetItem(i)))
                relationship->Erase();
            progress.SetProgress(i + 1, count);
        }
        // Nothing has been written at this point, so dropping the queue undoes the whole command.
        if (cancelled()) {
            FDeleteCancelled = true;
            DiscardMainUpdates();
            return;
        }
        // Set for the commit only, as the callback below reports through it.
        FActiveProgress = &progress;
        progress.SetCaption(GetLocalizedText(103, QStringLiteral("Deleting...")));
        CommitMainUpdates([this](TOxInfoSvcs*, bool& continueFlag, qint32 total, qint32 done) {
            if (FActiveProgress) {
                FActiveProgress->SetProgress(done, total);
                // Clearing continueFlag is how the user's cancel reaches the running commit.
                continueFlag = !FDeleteCancelled && !FActiveProgress->IsCancelled();
            }
        });
        if (cancelled()) {
            FDeleteCancelled = true;
            // The repository rolled the writes back and queued them again:
            // they must not ride along with the next command's commit.
            DiscardMainUpdates();
            progress.SetCaption(GetLocalizedText(104, QStringLiteral("Cancelling...")));
            // Lets the bar run back while the views reload: from 40 it goes to 20, after the trash
            // pane to 10, and to 0 once the trees are refreshed.
            progress.SetProgress(progress.Position() / 2, count);
            if (OnReloadTrashPane)
                OnReloadTrashPane();
            progress.SetProgress(progress.Position() / 2, count);
            RefreshNavTrees();
            progress.SetProgress(0, count);
        } else {
            progress.SetProgress(count, count);
        }
    } catch (const std::exception& error) {
        FDeleteFailed = true;
        // Cleared before the message is shown, so nothing reports to the progress while that
        // dialog is open.
        FActiveProgress = nullptr;
        DiscardMainUpdates();
        ShowExceptionMessage(error);
    }
    FActiveProgress = nullptr;
}

// Only raises the flag. The erase loop or the commit callback notices it at its next check, so the
// delete stops a little later, not inside this call.
void TOxMainCmdH::ProgressCancel(bool& allow)
{
    FDeleteCancelled = true;
    allow = true;
}

// Queues the erasures but does not commit; DeleteSelection commits on true and discards otherwise.
// An empty list passes the confirmation and gives true, so the caller tests for that beforehand.
bool TOxMainCmdH::DeleteAssociations(const QList<TOxRQId>& assnIds, bool undoable, TOxCmdHUndoData*& undoData)
{
    undoData = nullptr;
    const int count = int(assnIds.size());
    if (!(undoable ? ConfirmDeleteAssns(count) : ConfirmPermanentDeleteAssns(count)))
        return false;
    // All rights are checked before the first Erase, so a refusal leaves every association in
    // place. What counts is write access to the item the association starts from.
    for (int i = count - 1; i >= 0; --i) {
        auto association = FindAssociation(assnIds.at(i));
        auto source = association ? FindItem(association->GetFromItemRQId()) : nullptr;
        if (source && !ItemAccess(source, OxAccessWrite)) {
            ShowAccessDenied(association->GetCaption());
            return false;
        }
    }
    auto kept = std::make_shared<TDeletedAssns>();
    for (const TOxRQId& id : assnIds) {
        auto association = FindAssociation(id);
        if (!association)
            continue;
        if (undoable) {
            // The state has to be written out before Erase, since undo rebuilds the association
            // from this stream alone.
            auto state = std::make_shared<TOxMemoryStream>();
            association->WriteToStream(*state);
            kept->append({ id.ReposId, state });
        }
        association->Erase();
    }
    if (undoable) {
        undoData = new TOxCmdHUndoData;
        // Kind 1 sends the record to the association variants in UndoDeleteCmd and RedoDeleteCmd;
        // other kinds go to the tree item ones.
        undoData->Kind = 1;
        undoData->AuxObject = kept;
        undoData->OwnerCmdH = this;
    }
    return true;
}

// Turns the record around: the saved streams are used up and replaced by the ids of the restored
// associations, which RedoDeleteAssns needs. A record whose streams are already used is left
// alone.
void TOxMainCmdH::UndoDeleteAssns(TOxCmdHUndoData& undoData)
{
    auto kept = std::static_pointer_cast<TDeletedAssns>(undoData.AuxObject);
    if (!kept)
        return;
    undoData.AuxObject.reset();
    undoData.RQIds = std::make_unique<TOxRQIdList>();
    for (const TDeletedAssn& entry : *kept) {
        auto association = TOxCvAssociation::Create(MainCmdContext(), OpenReposInfoSvcs(entry.ReposId));
        association->SetLoaded(true);
        // Writing left the stream positioned at its end, so it is rewound before reading.
        entry.State->SetPosition(0);
        association->ReadFromStream(*entry.State);
        // Announced as new, because the association was erased and must be stored again by the
        // next commit.
        association->NotifyChanged(OxChangeKindNew, true);
        // Taken after the state has been read, so that it is the id under which redo can find the
        // association.
        undoData.RQIds->Add(association->GetRQId());
    }
}

// The mirror of UndoDeleteAssns: ids are used up and fresh streams take their place. Returns false
// if the record holds no ids, that is, if no undo came before.
bool TOxMainCmdH::RedoDeleteAssns(TOxCmdHUndoData& undoData)
{
    if (!undoData.RQIds)
        return false;
    const std::unique_ptr<TOxRQIdList> ids = std::move(undoData.RQIds);
    auto kept = std::make_shared<TDeletedAssns>();
    for (int i = 0; i < ids->GetCount(); ++i) {
        auto association = FindAssociation(*ids->GetItem(i));
        if (!association)
            continue;
        // Saved anew instead of reusing the first stream, so changes made since the undo survive
        // the next one.
        auto state = std::make_shared<TOxMemoryStream>();
        association->WriteToStream(*state);
        kept->append({ ids->GetItem(i)->ReposId, state });
        association->Erase();
    }
    undoData.AuxObject = kept;
    return true;
}

// Has to ask its sources in the same order as DeleteSelection: edit box, trash, views, other
// handler. Otherwise the command would be offered for one thing and delete another. Exceptions
// count as "no", as a mere query must not bring up errors.
bool TOxMainCmdH::CanDeleteSelection(QObject* target, bool undoable)
{
    try {
        if (OnFocusedEditBox && OnFocusedEditBox())
            return true;
        if (!target)
            return false;
        TOxRQIdList trashIds;
        bool focusedRow = false;
        // Once the trash claims the control its answer is final; without a focused row nothing
        // below is tried.
        if (OnGetTrashSelection && OnGetTrashSelection(target, trashIds, focusedRow))
            return focusedRow;
        TOxViewSelection selection;
        if (FViews && FViews->GetViewSelection(target, selection))
            switch (selection.Kind) {
            case svNavTree:
                if (selection.RelshipIds.isEmpty())
                    return false;
                // One missing place or system item in the selection disables the command for the
                // whole selection.
                for (const TOxRQId& id : selection.RelshipIds) {
                    auto relationship = FindRelship(id);
                    if (!relationship || IsSystemItemId(relationship->GetToItemRQId().EntityId))
                        return false;
                }
                return true;
            case svItemList:
                return !selection.RelshipIds.isEmpty();
            case svAssnGrid:
                return selection.HasFocusedRow;
            case svAssnList:
                return !selection.AssnIds.isEmpty();
            default:
                break;
            }
        TOxBaseCmdH* owner = GetCmdHForControl(target);
        // Excluding this handler prevents endless recursion, as its own CanDelete leads straight
        // back here.
        if (owner && owner != this)
            return undoable ? owner->CanDelete(target) : owner->CanDeleteNoUndo(target);
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

// Returns true if something was done, which does not imply undo data: an edit box, the trash and
// permanent deletes leave it null. Whatever is returned in undoData belongs to the caller.
bool TOxMainCmdH::DeleteSelection(QObject* target, bool undoable, TOxCmdHUndoData*& undoData)
{
    undoData = nullptr;
    // While text is being edited the key belongs to the edit box, even if items are selected
    // elsewhere.
    if (QObject* editBox = OnFocusedEditBox ? OnFocusedEditBox() : nullptr) {
        if (OnSendDeleteKey)
            OnSendDeleteKey(editBox);
        return true;
    }
    if (!target)
        return false;
    TOxRQIdList trashIds;
    bool focusedRow = false;
    if (OnGetTrashSelection && OnGetTrashSelection(target, trashIds, focusedRow)) {
        // Entries of the trash go for good, whatever the command.
        if (trashIds.GetCount() == 0 || !ConfirmPermanentDeleteItems(trashIds.GetCount()))
            return false;
        // Goes past finish below, because PermanentDelete commits, discards and clears the history
        // itself.
        return PermanentDelete(trashIds);
    }
    // Commits what went through, drops what did not.
    const auto finish = [&](const std::function<bool()>& run) {
        bool ok = false;
        try {
            ok = run();
        } catch (...) {
            // Erasures queued before the exception would otherwise be written by the next
            // command's commit.
            DiscardMainUpdates();
            throw;
        }
        if (!ok) {
            DiscardMainUpdates();
            return false;
        }
        CommitMainUpdates();
        // Older undo entries may refer to what has just been deleted for good.
        if (!undoable)
            ClearUndoHistory();
        return true;
    };
    TOxViewSelection selection;
    if (FViews && FViews->GetViewSelection(target, selection))
        switch (selection.Kind) {
        case svNavTree:
        case svItemList: {
            if (selection.RelshipIds.isEmpty())
                return false;
            TOxRQIdList relshipIds;
            for (const TOxRQId& id : selection.RelshipIds)
                relshipIds.Add(id);
            return finish([&] { return DeleteTreeItems(relshipIds, undoable, undoData, true); });
        }
        case svAssnGrid:
        case svAssnList:
            if (selection.AssnIds.isEmpty())
                return false;
            return finish([&] { return DeleteAssociations(selection.AssnIds, undoable, undoData); });
        default:
            break;
        }
    // No view knows the control, so its own handler decides. That handler is trusted with its own
    // commit; finish is not used for it.
    TOxBaseCmdH* owner = GetCmdHForControl(target);
    if (!owner || owner == this)
        return false;
    if (undoable)
        undoData = owner->Delete(target);
    else
        owner->DeleteNoUndo(target);
    return true;
}

bool TOxMainCmdH::CanDelete(QObject* target)
{
    return CanDeleteSelection(target, true);
}

// Null means there is nothing to undo: the delete was refused, went to an edit box or concerned
// the trash.
TOxCmdHUndoData* TOxMainCmdH::Delete(QObject* target)
{
    TOxCmdHUndoData* undoData = nullptr;
    DeleteSelection(target, true, undoData);
    return undoData;
}

bool TOxMainCmdH::CanDeleteNoUndo(QObject* target)
{
    return CanDeleteSelection(target, false);
}

void TOxMainCmdH::DeleteNoUndo(QObject* target)
{
    TOxCmdHUndoData* undoData = nullptr;
    DeleteSelection(target, false, undoData);
    delete undoData;
}

// Each variant only queues its changes, so the commit stands here once for both.
void TOxMainCmdH::UndoDeleteCmd(TOxCmdHUndoData& undoData)
{
    if (undoData.Kind == 1)
        UndoDeleteAssns(undoData);
    else
        UndoDelete(undoData);
    CommitMainUpdates();
}

void TOxMainCmdH::RedoDeleteCmd(TOxCmdHUndoData& undoData)
{
    if (undoData.Kind == 1)
        RedoDeleteAssns(undoData);
    else
        RedoDelete(undoData);
    CommitMainUpdates();
}

// Offered when "Deleted Items" is the only selected node of the tree, or when the trash pane is
// active whatever is selected in it.
bool TOxMainCmdH::CanTrashEmpty(QObject* target)
{
    try {
        if (TOxNavTreeRec* rec = NavTreeRecOfView(target); rec && FViews) {
            const QList<TOxNavNode*> selected = FViews->SelectedNavNodes(rec->TreeView);
            if (selected.size() == 1 && selected.first()->ItemId.EntityId == OxDeletedItemsFolderId)
                return true;
        }
        return OnTrashPaneActive && OnTrashPaneActive();
    } catch (const std::exception&) {
        return false;
    }
}

// Empties the trash of the default repository, which is where MoveItemsToTrash results are
// committed first. A missing folder raises an exception, while an empty one only gives a message.
void TOxMainCmdH::TrashEmpty()
{
    const QString reposId = GetRepositoriesCtlr() ? GetRepositoriesCtlr()->GetDefaultRepositoryId() : QString();
    auto deletedItems = reposId.isEmpty() ? nullptr : FindItem({ reposId, OxDeletedItemsFolderId });
    if (!deletedItems)
        throw EOxCmdHException(
            QStringLiteral("Error deleting items: Cannot locate \"Deleted Items\" folder"), OxCmdErrNoDeletedItems);
    TOxRQIdList trashIds;
    // The ids are copied out before anything is erased, so the iterator never runs over a
    // collection that is changing.
    auto entries = deletedItems->GetChildRelationships().GetIterator(OxNaturesAll);
    for (entries->First(); !entries->IsDone(); entries->Next())
        trashIds.Add(entries->GetCurrent()->GetRQId());
    if (trashIds.GetCount() == 0) {
        OxMessageDlg(GetLocalizedText(105, QStringLiteral("The \"Deleted Items\" folder is already empty")),
            mtInformation, mbOK);
        return;
    }
    if (ConfirmPermanentDeleteItems(trashIds.GetCount()))
        PermanentDelete(trashIds);
}

bool TOxMainCmdH::CanTrashRestore(QObject* target)
{
    TOxRQIdList trashIds;
    bool focusedRow = false;
    return OnGetTrashSelection && OnGetTrashSelection(target, trashIds, focusedRow) && focusedRow;
}

// Restoring is handled as the undo of a delete: the selected trash ids go into a new undo record,
// and UndoDelete does the work. The caller owns the returned record; null means nothing was
// selected.
TOxCmdHUndoData* TOxMainCmdH::TrashRestore(QObject* target)
{
    TOxRQIdList trashIds;
    bool focusedRow = false;
    if (!OnGetTrashSelection || !OnGetTrashSelection(target, trashIds, focusedRow) || trashIds.GetCount() == 0)
        return nullptr;
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQIds = std::make_unique<TOxRQIdList>();
    undoData->RQIds->Assign(trashIds);
    try {
        UndoDelete(*undoData);
        CommitMainUpdates();
    } catch (...) {
        // Drops a half-finished restore, so that items do not come back with a later command's
        // commit.
        DiscardMainUpdates();
        throw;
    }
    return undoData.release();
}

// Undoing a restore means deleting again, so the roles are swapped: RedoDelete here and UndoDelete
// in RedoTrashRestore, both on the same record.
void TOxMainCmdH::UndoTrashRestore(TOxCmdHUndoData& undoData)
{
    TOxWorkBusyCursor busy;
    RedoDelete(undoData);
    CommitMainUpdates();
}

void TOxMainCmdH::RedoTrashRestore(TOxCmdHUndoData& undoData)
{
    UndoDelete(undoData);
    CommitMainUpdates();
}
