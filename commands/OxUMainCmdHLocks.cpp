/*
 * Runs locking, check-out, unlocking, check-in and undo of check-out over the selected places, and
 * maps command names to their functions. Locking walks down from each selected relationship and
 * changes items as it goes, while unlocking first gathers the user's own lock ids and then hands
 * the list to UnlockOrCheckIn. One TLockRun travels through each walk, so an answer given for all
 * items holds until that run ends. A walk returns false when the run has to stop; the command
 * methods at the top settle what is committed or discarded.
 */
#include "OxUAppServices.h"
#include "OxUCmdHooks.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvLockExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWorkingFiles.h"
#include "OxUndoRedo.h"

#include <QSet>

// The answers of one lock or unlock run.
struct TOxMainCmdH::TLockRun {
    // Gathering locks for an unlock uses only SkipAccessDenied and Visited; the other fields serve
    // locking.
    bool CheckOut = false;
    QString Comment;
    bool SkipAccessDenied = false;
    // Set by Yes to All, while SkipAllReadOnly is set by No to All and is tested first.
    // LockAllOthers and SkipAllOthers work the same way for items locked by another user.
    bool ClearAllReadOnly = false;
    bool SkipAllReadOnly = false;
    bool LockAllOthers = false;
    bool SkipAllOthers = false;
    // Places visited, so a holding cycle ends.
    QSet<QString> Visited;
};

namespace {

// Yes, No, Abort, No to All, Yes to All: the item is handled, or not, or the
// run stops (false).
bool AnswerFiveWay(int answer, bool& handle, bool& yesToAll, bool& noToAll)
{
    // handle is only ever turned off here, so the caller has to pass it in as true. No to All, for
    // example, sets noToAll, turns handle off and returns true: this item is skipped and the run
    // goes on.
    switch (answer) {
    case mrYes:
        return true;
    case mrYesToAll:
        yesToAll = true;
        return true;
    case mrNo:
        handle = false;
        return true;
    case mrNoToAll:
        noToAll = true;
        handle = false;
        return true;
    // Abort and every result not listed above stop the run.
    default:
        return false;
    }
}

constexpr TOxMsgDlgButtons FiveButtons = mbYes | mbNo | mbAbort | mbNoToAll | mbYesToAll;

QString LockUserName(const std::shared_ptr<IOxCvItem>& item)
{
    Q_UNUSED(item);
    QString name;
    SafeGetUserName(name);
    return name;
}

} // namespace

// Asks for one comment and uses it for every lock of the run. Returns false when the comment is
// cancelled or a walk is stopped; earlier items may carry new locks by then, so the caller has to
// commit or discard them.
bool TOxMainCmdH::LockRelshipItems(const TOxRQIdList& relshipIds, bool checkOut)
{
    QString comment;
    if (!OxInputQuery(QStringLiteral("Comment"), QStringLiteral("Enter lock comment:"), comment))
        return false;
    TLockRun run;
    run.CheckOut = checkOut;
    run.Comment = comment;
    TOxWorkBusyCursor busy;
    for (int i = 0; i < relshipIds.GetCount(); ++i) {
        auto relationship = FindRelship(*relshipIds.GetItem(i));
        auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
        if (!item)
            continue;
        // Only a selected folder is walked downwards; for another type just the item itself is
        // locked.
        if (!LockOrCheckOutItem(run, relationship, item, item->GetItemType() == OxItemTypeFolder))
            return false;
    }
    return true;
}

// Works through one place in a fixed order: access, read-only flag, foreign lock, working file,
// lock record, children. Once handle is false the later steps are skipped for this item, but its
// children are still visited. A false result ends the run at every level of the recursion.
bool TOxMainCmdH::LockOrCheckOutItem(TLockRun& run, const std::shared_ptr<IOxCvRelationship>& relationship,
    const std::shared_ptr<IOxCvItem>& item, bool recursive)
{
    // Each place once: an item reached through two places gets its lock once
    // per place, but a holding cycle does not go round.
    if (run.Visited.contains(relationship->GetRepositoryId() + relationship->GetId()))
        return true;
    // Marked before the children are visited, or a folder held somewhere below itself would be
    // entered without end.
    run.Visited.insert(relationship->GetRepositoryId() + relationship->GetId());
    const QString caption = relationship->GetCaption();

    bool handle = ItemAccess(item, OxAccessRead | OxAccessWrite);
    // Going on after this question leaves handle false, so the item stays unlocked and the run
    // continues.
    if (!handle && !run.SkipAccessDenied
        && !OxWorkAskGoOn(OxAccessDeniedSkipText(caption), mtError, run.SkipAccessDenied))
        return false;

    if (handle && item->GetReadOnly()) {
        if (run.SkipAllReadOnly) {
            handle = false;
        } else if (!run.ClearAllReadOnly) {
            const int answer = OxWorkAsk(
                OxWorkFormat(QStringLiteral("The item \"%s\" is marked as read only.\r\nDo you want to clear this "
                                            "attribute and lock the item?\r\nClick \"No\" to skip over this "
                                            "item.\r\nClick \"Abort\" to stop the operation."),
                    { caption }),
                mtError, FiveButtons);
            if (!AnswerFiveWay(answer, handle, run.ClearAllReadOnly, run.SkipAllReadOnly))
                return false;
        }
        // After No or No to All the item keeps its read-only flag.
        if (handle)
            item->SetReadOnly(false);
    }

    const QString userId = GetReposUserId(item);
    // IsItemLocked is called only while handle is true. Its answer chooses further down between
    // updating the user's lock and adding a new one.
    bool ownLock = false;
    if (handle && IsItemLocked(item, userId, ownLock) && !ownLock) {
        if (run.SkipAllOthers) {
            handle = false;
        } else if (!run.LockAllOthers) {
            const int answer = OxWorkAsk(
                OxWorkFormat(QStringLiteral("The item \"%s\" is locked by another user.\r\nDo you also want to lock "
                                            "it?\r\nClick \"No\" to skip over this item.\r\nClick \"Abort\" to stop "
                                            "the operation."),
                    { caption }),
                mtError, FiveButtons);
            if (!AnswerFiveWay(answer, handle, run.LockAllOthers, run.SkipAllOthers))
                return false;
        }
    }

    QString workingFile;
    // Only stored file items get a working file; another item in a check-out is locked with an
    // empty path.
    if (handle && run.CheckOut && OxIsStoredFileItem(item)) {
        if (!OxPrepareWorkingFile(relationship, QStringLiteral("checking out content to"), workingFile))
            return false;
        if (EntryExists(workingFile)) {
            // A writable file may hold edits, so it is not overwritten: the run stops and leaves
            // it as it is. A read-only one is replaced.
            if (!OxFileIsReadOnly(workingFile)) {
                OxWorkAsk(OxWorkFormat(QStringLiteral("Error checking out item \"%s\".\r\nA writable file for this "
                                                      "item already exists in the working folder \"%s\"."),
                              { caption, ExtractFileDir(workingFile) }),
                    mtError, mbOK);
                return false;
            }
            // The attribute goes first because some platforms, Windows among them, refuse to
            // delete a read-only file.
            if (!SetFileReadOnly(workingFile, false)) {
                OxWorkAsk(OxWorkFormat(QStringLiteral("Error clearing read-only attribute for file \"%s\".\r\n"),
                              { workingFile })
                        + OxLastSystemMessage(),
                    mtError, mbOK);
                return false;
            }
            if (!OxRemoveWorkingFile(workingFile)) {
                OxWorkAsk(OxWorkFormat(QStringLiteral("Error deleting file \"%s\".\r\n"), { workingFile })
                        + OxLastSystemMessage(),
                    mtError, mbOK);
                return false;
            }
        }
        // Written before the lock is touched, so an exception thrown here leaves the item without
        // a new lock.
        OxWriteWorkingFile(item, workingFile, false);
    }

    if (handle) {
        // A lock the user already holds is updated, so locking twice does not add a second one.
        // Only its path and comment are set again.
        if (ownLock) {
            auto lock = std::dynamic_pointer_cast<IOxCvLockExtn>(FindUserLockExtn(item, userId));
            if (!lock) {
                OxWorkAsk(
                    OxWorkFormat(QStringLiteral("Error fetching existing lock for user on item \"%s\"."), { caption }),
                    mtError, mbOK);
                return false;
            }
            lock->SetContentFilePath(workingFile);
            lock->SetComment(run.Comment);
        } else {
            // The record is filled in completely before it is added to the item's extensions.
            auto extension = item->GetAllReposContext()->CreateExtension(item->GetInfoSvcs(), OxExtnTypeLock);
            extension->SetLoaded(true);
            extension->SetId(NewGUIDString());
            extension->SetCreatedTimestamp(NowUtc());
            auto lock = std::dynamic_pointer_cast<IOxCvLockExtn>(extension);
            lock->SetRelshipId(relationship->GetId());
            lock->SetContentFilePath(workingFile);
            lock->SetUserId(userId);
            lock->SetUserName(LockUserName(item));
            lock->SetComment(run.Comment);
            item->GetExtensions().Add(extension);
        }
    }

    // Children are visited with recursive set, whatever their type. For folder A holding folder B
    // holding file C the order is A, B, C.
    if (recursive) {
        auto children = item->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
        for (children->First(); !children->IsDone(); children->Next()) {
            auto child = children->GetCurrent();
            auto childItem = FindItem(child->GetToItemRQId());
            if (childItem && !LockOrCheckOutItem(run, child, childItem, true))
                return false;
        }
    }
    return true;
}

// Gathers all lock ids before UnlockOrCheckIn starts, so the extensions are not changed while they
// are being iterated, and a stop during gathering leaves every lock in place.
bool TOxMainCmdH::UnlockRelshipItems(const TOxRQIdList& relshipIds, bool checkIn, bool undoCheckOut)
{
    TLockRun run;
    TOxRQIdList locks;
    {
        // The inner block ends the busy cursor before UnlockOrCheckIn is called.
        TOxWorkBusyCursor busy;
        for (int i = 0; i < relshipIds.GetCount(); ++i) {
            auto relationship = FindRelship(*relshipIds.GetItem(i));
            auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
            if (item && !CollectUserLocks(run, item, item->GetItemType() == OxItemTypeFolder, locks))
                return false;
        }
    }
    // Finding no lock of the user counts as success.
    if (locks.GetCount() == 0)
        return true;
    return UnlockOrCheckIn(locks, checkIn, undoCheckOut);
}

// Adds the user's locks on the item, then goes down through the holding children. Locks of other
// users are left out, so a mixed folder yields only the user's own part.
bool TOxMainCmdH::CollectUserLocks(
    TLockRun& run, const std::shared_ptr<IOxCvItem>& item, bool recursive, TOxRQIdList& locks)
{
    // The key is the item, not the place as in LockOrCheckOutItem: an item held in two folders
    // would otherwise put the same lock ids in the list twice.
    const QString key = item->GetRepositoryId() + item->GetId();
    if (run.Visited.contains(key))
        return true;
    run.Visited.insert(key);
    const QString userId = GetReposUserId(item);
    // The iterator takes a bit mask of extension types, here with the lock bit alone.
    auto extensions = item->GetExtensionsIterator(1u << OxExtnTypeLock);
    for (extensions->First(); !extensions->IsDone(); extensions->Next()) {
        auto lock = std::dynamic_pointer_cast<IOxCvLockExtn>(extensions->GetCurrent());
        if (lock && lock->GetUserId() == userId)
            locks.Add({ item->GetRepositoryId(), extensions->GetCurrent()->GetId() });
    }
    if (!recursive)
        return true;
    // Read access matters only for going further down, so the item's own locks are already in the
    // list here and stay there when the rest is skipped.
    if (!ItemAccess(item, OxAccessRead)) {
        if (run.SkipAccessDenied)
            return true;
        QString caption;
        GetItemCaption(item, caption);
        return OxWorkAskGoOn(OxWorkFormat(QStringLiteral("Read access denied for item \"%s\".\r\nDo you want to "
                                                         "skip over this and continue?\r\nClick \"No\" to stop the "
                                                         "operation."),
                                 { caption }),
            mtError, run.SkipAccessDenied);
    }
    auto children = item->GetRelatedItemsIterator(OxNaturesHolding, OxDirectionsFromItem);
    for (children->First(); !children->IsDone(); children->Next())
        if (!CollectUserLocks(run, children->GetCurrent(), recursive, locks))
            return false;
    return true;
}

// One system item is enough to refuse the whole selection, and an empty selection is refused too.
bool TOxMainCmdH::SelectionWithoutSystemItems(QObject* target)
{
    QList<TOxRQId> relships;
    QList<TOxRQId> items;
    QList<quint8> types;
    if (!OnGetSelectedNodes || !OnGetSelectedNodes(target, relships, items, types) || relships.isEmpty())
        return false;
    for (const TOxRQId& item : items)
        if (IsSystemItemId(item.EntityId))
            return false;
    return true;
}

bool TOxMainCmdH::CanLockItems(QObject* target)
{
    return SelectionWithoutSystemItems(target);
}

bool TOxMainCmdH::CanUnlockItems(QObject* target)
{
    TOxRQIdList locks;
    // A true result settles the answer even with an empty list. The tree selection is consulted
    // only when the callback is unset or returns false, and RunUnlock picks its source the same
    // way.
    if (OnGetSelectedLockRQIds && OnGetSelectedLockRQIds(target, locks))
        return locks.GetCount() > 0;
    return SelectionWithoutSystemItems(target);
}

// A stopped run is discarded as a whole, including the items locked before the stop, as plain
// locking writes no working files that would have to match. Cancelling the comment ends the same
// way.
void TOxMainCmdH::LockItems(QObject* target)
{
    TOxRQIdList relships;
    SelectedRelships(target, relships);
    if (LockRelshipItems(relships, false)) {
        CommitMainUpdates();
        ClearUndoHistory();
    } else {
        DiscardMainUpdates();
    }
}

// The result of the run does not matter here: with ten files and an Abort at the fourth, the first
// three stay checked out.
void TOxMainCmdH::Checkout(QObject* target)
{
    TOxRQIdList relships;
    SelectedRelships(target, relships);
    // The working files written so far stay: their locks are committed too.
    LockRelshipItems(relships, true);
    CommitMainUpdates();
    ClearUndoHistory();
}

namespace {

// Unlock, check-in and undo check-out on the tree's selection or the
// locked-items pane's rows.
void RunUnlock(TOxMainCmdH& handler, QObject* target, bool checkIn, bool undoCheckOut)
{
    TOxRQIdList locks;
    bool done = false;
    // These rows already name single locks, which go straight to UnlockOrCheckIn; a tree selection
    // names places, so UnlockRelshipItems has to search them for locks first.
    if (handler.OnGetSelectedLockRQIds && handler.OnGetSelectedLockRQIds(target, locks)) {
        done = locks.GetCount() > 0;
        handler.UnlockOrCheckIn(locks, checkIn, undoCheckOut);
    } else {
        QList<TOxRQId> relships;
        QList<TOxRQId> items;
        QList<quint8> types;
        TOxRQIdList selected;
        if (handler.OnGetSelectedNodes && handler.OnGetSelectedNodes(target, relships, items, types))
            for (const TOxRQId& id : relships)
                selected.Add(id);
        // Tells whether anything was selected, not whether a lock was removed; the undo history is
        // cleared on that basis.
        done = selected.GetCount() > 0;
        handler.UnlockRelshipItems(selected, checkIn, undoCheckOut);
    }
    // What a stopped run did before it stopped is kept: the files are
    // already back or gone.
    CommitMainUpdates();
    if (done)
        TOxMainCmdH::ClearUndoHistory();
}

} // namespace

// Both flags false means a plain unlock; the two commands below set one flag each.
void TOxMainCmdH::UnlockItems(QObject* target)
{
    RunUnlock(*this, target, false, false);
}

void TOxMainCmdH::Checkin(QObject* target)
{
    RunUnlock(*this, target, true, false);
}

// The question comes before any lock is gathered, so an answer other than Yes leaves locks and
// files untouched.
void TOxMainCmdH::UndoCheckout(QObject* target)
{
    if (OxMessageDlg(QStringLiteral("By performing this operation you will lose all changes made \r\nto checked-out "
                                    "files within the scope of your selection.\r\nAre you sure you want to proceed?"),
            mtWarning, mbYes | mbNo)
        != mrYes)
        return;
    RunUnlock(*this, target, false, true);
}

void TOxMainCmdH::GetContent(QObject* target)
{
    TOxRQIdList relships;
    SelectedRelships(target, relships);
    GetContentToFiles(relships, false);
}

bool TOxMainCmdH::CanReindexItems(QObject* target)
{
    TOxRQIdList relships;
    return SelectedRelships(target, relships) && relships.GetCount() > 0;
}

// Repeats the test of CanReindexItems, so an empty selection never reaches OnReindexItems.
void TOxMainCmdH::ReindexItems(QObject* target)
{
    TOxRQIdList relships;
    if (SelectedRelships(target, relships) && relships.GetCount() > 0 && OnReindexItems)
        OnReindexItems(relships);
}

bool TOxMainCmdH::FindLockCommand(
    const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
{
    // Each entry ties a command name to its test and its action. The first three share
    // CanLockItems, the next three CanUnlockItems.
    static const QList<TMemberCommand> entries = {
        { "LockItems", &TOxMainCmdH::CanLockItems, &TOxMainCmdH::LockItems },
        { "Checkout", &TOxMainCmdH::CanLockItems, &TOxMainCmdH::Checkout },
        { "GetContent", &TOxMainCmdH::CanLockItems, &TOxMainCmdH::GetContent },
        { "UnlockItems", &TOxMainCmdH::CanUnlockItems, &TOxMainCmdH::UnlockItems },
        { "Checkin", &TOxMainCmdH::CanUnlockItems, &TOxMainCmdH::Checkin },
        { "UndoCheckout", &TOxMainCmdH::CanUnlockItems, &TOxMainCmdH::UndoCheckout },
        { "BrowseCheckedOutAndGottenFiles", &TOxMainCmdH::CanBrowseCheckedOutAndGottenFiles,
            &TOxMainCmdH::BrowseCheckedOutAndGottenFiles },
        { "ReindexItems", &TOxMainCmdH::CanReindexItems, &TOxMainCmdH::ReindexItems },
    };
    return FindMemberCommand(entries, command, can, run);
}

// The functions put into found capture this, so found must not be used after the handler is gone.
bool TOxMainCmdH::FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found)
{
    if (command == QLatin1String("TOxMainCmdHNewAssnAction")) {
        found.Can = [this](QObject* target) { return CanNewAssociation(target); };
        found.Run = [this](QObject* target) {
            // Taken and reset before the call, so the target serves one run only, even if
            // NewAssociation throws.
            const TOxRQId other = NewAssnTargetRelshipRQId;
            NewAssnTargetRelshipRQId = NullRQId;
            return NewAssociation(target, other);
        };
        found.Undo = [this](TOxCmdHUndoData& undoData) { UndoNewAssociation(undoData); };
        found.Redo = [this](TOxCmdHUndoData& undoData) { RedoNewAssociation(undoData); };
        return true;
    }
    if (command == QLatin1String("TOxMainCmdHItemPropertiesAction")) {
        found.Can = [this](QObject*) { return ItemPropertiesRQIds.GetCount() > 0; };
        found.Run = [this](QObject*) {
            TOxRQIdList relships;
            // Copied and emptied before the edit, so found.Can turns false until
            // ItemPropertiesRQIds is filled again.
            relships.Assign(ItemPropertiesRQIds);
            ItemPropertiesRQIds.Clear();
            return EditRelshipItemProperties(relships);
        };
        found.Undo = [this](TOxCmdHUndoData& undoData) { UndoEditItemProperties(undoData); };
        found.Redo = [this](TOxCmdHUndoData& undoData) { RedoEditItemProperties(undoData); };
        return true;
    }
    // FindOrderCommand is asked only when the tree edits do not know the name.
    return FindTreeEditUndoableCommand(command, found) || FindOrderCommand(command, found);
}
