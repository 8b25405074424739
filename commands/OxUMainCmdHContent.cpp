/*
 * Moves document content between a repository and the user's working folder, and releases the
 * locks on it. UnlockOrCheckIn groups lock ids by repository and passes each group to UnlockGroup,
 * which checks rights, deals with the working file and erases the lock last. GetContentToFiles
 * goes through the chosen places and lets the recursive GetContentToFile write missing or outdated
 * files. Both runs hand one byte of flags down by reference, so an answer given for all later
 * items holds until the run ends.
 */
#include "OxLocalize.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvLockExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUCvRepositoryItems.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMainCmdH.h"
#include "OxUToolsPath.h"
#include "OxUWorkingFiles.h"

namespace {

// Answers kept for one run of UnlockOrCheckIn or GetContentToFiles.
constexpr quint8 RunSkipRefused = 1;
// Set once the warning about checked-out files has been shown, so a plain unlock of many locks
// asks only once.
constexpr quint8 RunCheckedOutWarned = 2;
// The user agreed, for all later items, that a check-in may simply unlock what was never checked
// out.
constexpr quint8 RunJustUnlock = 4;
// The user agreed, for all later items, that writable files in the working folder are left as they
// are.
constexpr quint8 RunSkipWritable = 8;

// Counted in QString units for one folder or file name, not for the whole path.
constexpr int MaxPathPartLength = 250;

// The reason is appended after formatting, so a percent sign in a system message is never taken
// for a placeholder. Callers that pass a reason end their text with a line break.
void ShowWorkError(const QString& text, std::initializer_list<QString> args, const QString& reason = {})
{
    OxWorkAsk(OxWorkFormat(text, args) + reason, mtError, mbOK);
}

// A lock's path comes from the repository, in a shared one from another
// user's machine: nothing outside the working folder is read, written or
// deleted for it.
bool CheckLockPath(const QString& reposId, const QString& path)
{
    if (OxIsInWorkingFolder(reposId, path))
        return true;
    ShowWorkError(QStringLiteral("The working file \"%s\" does not lie in the repository's working folder."), { path });
    return false;
}

} // namespace

// Stops at the first bad part and reports its index. badIndex is written only on failure, so a
// caller must not read it after true. An empty list passes.
bool TOxMainCmdH::CheckPathParts(const QStringList& parts, int& badIndex)
{
    static const QString forbidden = QStringLiteral("<>?*:\"/\\|");
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        bool valid = !part.isEmpty() && part.size() <= MaxPathPartLength && part != QLatin1String(".")
            && part != QLatin1String("..");
        // Rejects control characters, 127 and the forbidden set. For "a:b" the loop clears valid
        // at c = 1 and ends there.
        for (int c = 0; valid && c < part.size(); ++c)
            valid = part[c].unicode() >= 32 && part[c].unicode() != 127 && !forbidden.contains(part[c]);
        if (!valid) {
            badIndex = i;
            return false;
        }
    }
    return true;
}

// Items without a stored file are passed over silently, so callers need not treat this as an
// error.
void TOxMainCmdH::WriteContentToFile(const std::shared_ptr<IOxCvItem>& item, const QString& path)
{
    if (OxIsStoredFileItem(item))
        OxWriteWorkingFile(item, path, true);
}

// Consumes lockIds: each round takes the repository of the first id, pulls all its ids out and
// handles them together. After a failure the list still holds the ids of repositories not yet
// reached, but no longer those of the group that failed.
bool TOxMainCmdH::UnlockOrCheckIn(TOxRQIdList& lockIds, bool checkIn, bool undoCheckOut)
{
    TOxWorkBusyCursor busy;
    quint8 flags = 0;
    bool ok = true;
    while (ok && lockIds.GetCount() > 0) {
        const QString reposId = lockIds.GetItem(0)->ReposId;
        QStringList group;
        // Runs backwards so that Delete(i) does not shift entries still to be visited. With A1,
        // B1, A2 the first round collects A2 and A1 and leaves B1 for the second.
        for (int i = lockIds.GetCount() - 1; i >= 0; --i) {
            if (lockIds.GetItem(i)->ReposId != reposId)
                continue;
            group << lockIds.GetItem(i)->EntityId;
            lockIds.Delete(i);
        }
        // The same lock may have been selected twice; it must be handled, and asked about, once.
        group.sort(Qt::CaseSensitive);
        group.removeDuplicates();
        ok = UnlockGroup(reposId, group, checkIn, undoCheckOut, flags);
    }
    return ok;
}

// Returns false to stop the whole run, not just this lock; locks erased earlier in the loop are
// not put back here. With neither checkIn nor undoCheckOut set it only unlocks, and checkIn wins
// if both are set. Items without a stored file skip the file work in both modes and just lose
// their lock.
bool TOxMainCmdH::UnlockGroup(
    const QString& reposId, const QStringList& lockIds, bool checkIn, bool undoCheckOut, quint8& flags)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    if (!controller || !controller->FindInfoSvcs(reposId)) {
        ShowWorkError(QStringLiteral("Repository not found."), {});
        return false;
    }
    // User and rights are the same for the whole group, which is why ids are grouped by repository
    // first.
    const QString userId = GetReposUserIdById(reposId);
    const bool admin = UserIsCvAdminOnRepository(reposId);
    for (int i = lockIds.size() - 1; i >= 0; --i) {
        auto extension = FindExtn({ reposId, lockIds[i] });
        auto lock = std::dynamic_pointer_cast<IOxCvLockExtn>(extension);
        auto item = lock ? FindItem({ reposId, extension->GetItemId() }) : nullptr;
        // An extension that is gone or is no lock, or whose item is gone, is passed over without a
        // message.
        if (!item)
            continue;
        QString caption;
        const bool hasCaption = GetItemCaption(item, caption);
        // An administrator may release anybody's lock. Others need both to own the lock and to
        // have write access to the item.
        const bool allowed = admin || (lock->GetUserId() == userId && ItemAccess(item, OxAccessWrite));
        if (!allowed) {
            // Without a caption there is nothing to name in the question, so such an item is
            // skipped unasked.
            if (!(flags & RunSkipRefused) && hasCaption) {
                bool all = false;
                if (!OxWorkAskGoOn(
                        OxWorkFormat(QStringLiteral("You do not have permission to unlock the item \"%s\".\r\nDo you "
                                                    "want to skip over this item and continue with the others?\r\n"
                                                    "Click \"No\" to stop the operation."),
                            { caption }),
                        mtWarning, all))
                    return false;
                if (all)
                    flags |= RunSkipRefused;
            }
            continue;
        }
        const QString path = lock->GetContentFilePath();
        const bool storedFile = OxIsStoredFileItem(item);
        // An empty path means the item was locked without being checked out, so the warning does
        // not concern it.
        if (!checkIn && !undoCheckOut) {
            if (!path.isEmpty() && !(flags & RunCheckedOutWarned)) {
                flags |= RunCheckedOutWarned;
                if (OxWorkAsk(QStringLiteral("Unlocking items which are checked out does NOT check them back in "
                                             "again.\r\nThe checked out files remain in your working folder with file "
                                             "permissions unchanged.\r\nDo you wish to continue with this operation?"),
                        mtWarning, mbYes | mbNo)
                    != mrYes)
                    return false;
            }
        } else if (checkIn && storedFile) {
            if (!path.isEmpty()) {
                // Must come before the first access to the file, because the path is taken from
                // the lock.
                if (!CheckLockPath(reposId, path))
                    return false;
                if (!FileExists(path)) {
                    ShowWorkError(QStringLiteral("Check-in error: Working file \"%s\" not found."), { path });
                    return false;
                }
                // A read-only file cannot be a checked-out one in use, so its content is not taken
                // over.
                if (OxFileIsReadOnly(path)) {
                    ShowWorkError(QStringLiteral("Check-in error: Working file \"%s\" is read only."), { path });
                    return false;
                }
                auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
                document->SetContentFromFile(path);
                TOxDateTime created;
                TOxDateTime accessed;
                TOxDateTime written;
                // If the times cannot be read, the document keeps the dates it had and the
                // check-in goes on.
                if (GetFileTimes(path, &created, &accessed, &written)) {
                    document->SetFileCreatedDate(created);
                    document->SetFileLastModified(written);
                    document->SetFileLastAccessed(accessed);
                }
                // Marks the file as no longer being edited. GetContentToFile relies on this: it
                // refreshes read-only files but leaves writable ones alone.
                if (!SetFileReadOnly(path, true)) {
                    ShowWorkError(
                        QStringLiteral("Check-in error: Error setting read-only attribute on file \"%s\".\r\n"),
                        { path }, OxLastSystemMessage());
                    return false;
                }
            } else if (!(flags & RunJustUnlock)) {
                bool all = false;
                if (!OxWorkAskGoOn(
                        OxWorkFormat(QStringLiteral("Unable to check-in item \"%s\". This item was locked but not "
                                                    "checked out.\r\nDo you want to just unlock it and continue?\r\n"
                                                    "Click \"No\" to stop the operation."),
                            { caption }),
                        mtWarning, all))
                    return false;
                if (all)
                    flags |= RunJustUnlock;
            }
        } else if (undoCheckOut && storedFile) {
            if (path.isEmpty()) {
                ShowWorkError(QStringLiteral("Undo check-out error for item \"%s\". This item was locked but not "
                                             "checked out."),
                    { caption });
                return false;
            }
            // If the working file has already gone there is nothing to replace, and only the lock
            // is erased.
            if (EntryExists(path)) {
                if (!CheckLockPath(reposId, path))
                    return false;
                // The edited file is removed first, then the stored content is written in its
                // place; the local changes are lost.
                if (!OxRemoveWorkingFile(path)) {
                    ShowWorkError(QStringLiteral("Undo check-out: Error deleting file \"%s\".\r\n"), { path },
                        OxLastSystemMessage());
                    return false;
                }
                try {
                    OxWriteWorkingFile(item, path, true);
                } catch (const EOSError&) {
                    ShowWorkError(
                        QStringLiteral("Undo check-out error: Error setting read-only attribute on file \"%s\".\r\n"),
                        { path }, OxLastSystemMessage());
                    return false;
                }
            }
        }
        // Reached only when everything before it succeeded for this lock, so a failed check-in or
        // undo leaves the item locked.
        extension->Erase();
    }
    return true;
}

// Only a chosen folder is fetched with what it holds; any other item is fetched alone. Places or
// items that are gone are skipped, and a false from GetContentToFile ends the run.
void TOxMainCmdH::GetContentToFiles(const TOxRQIdList& relshipIds, bool refreshOlder)
{
    TOxWorkBusyCursor busy;
    quint8 flags = 0;
    for (int i = 0; i < relshipIds.GetCount(); ++i) {
        auto relationship = FindRelship(*relshipIds.GetItem(i));
        auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
        if (!item)
            continue;
        if (!GetContentToFile(relationship, item, item->GetItemType() == OxItemTypeFolder, refreshOlder, flags))
            return;
    }
}

// Returns true both for a fetched and for a skipped item; false means the user or an error stopped
// the run, and it passes up through every level of the recursion.
bool TOxMainCmdH::GetContentToFile(const std::shared_ptr<IOxCvRelationship>& relationship,
    const std::shared_ptr<IOxCvItem>& item, bool recursive, bool refreshOlder, quint8& flags)
{
    const QString caption = relationship->GetCaption();
    // Returning here also leaves out everything below the refused item.
    if (!ItemAccess(item, OxAccessRead)) {
        if (flags & RunSkipRefused)
            return true;
        bool all = false;
        const bool goOn = OxWorkAskGoOn(OxAccessDeniedSkipText(caption), mtError, all);
        if (all)
            flags |= RunSkipRefused;
        return goOn;
    }
    if (OxIsStoredFileItem(item)) {
        QString path;
        if (!OxPrepareWorkingFile(relationship, QStringLiteral("getting content to"), path))
            return false;
        // A missing file is written, a read-only one may be refreshed, and a writable one is never
        // overwritten because it may hold the user's edits.
        if (!EntryExists(path)) {
            WriteContentToFile(item, path);
        } else if (OxFileIsReadOnly(path)) {
            TOxDateTime written;
            auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
            // Only a strictly newer document replaces the file: stored 10:05 against a file of
            // 10:00 is written, equal times are not.
            if (refreshOlder && GetFileLastWriteTime(path, written) && document->GetFileLastModified() > written)
                WriteContentToFile(item, path);
        } else if (!(flags & RunSkipWritable)) {
            bool all = false;
            if (!OxWorkAskGoOn(
                    OxWorkFormat(QStringLiteral("Error getting item \"%s\".\r\nA writable file for this item "
                                                "exists in the working folder \"%s\".\r\nDo you want to skip this "
                                                "file and continue?\r\nClick \"No\" to stop the operation."),
                        { caption, ExtractFileDir(path) }),
                    mtWarning, all))
                return false;
            if (all)
                flags |= RunSkipWritable;
        }
    }
    // The flag is handed on unchanged, so below a chosen folder the descent follows any holding
    // relationship, whatever the child's type.
    if (recursive) {
        auto children = item->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
        for (children->First(); !children->IsDone(); children->Next()) {
            auto child = children->GetCurrent();
            auto childItem = FindItem(child->GetToItemRQId());
            if (childItem && !GetContentToFile(child, childItem, recursive, refreshOlder, flags))
                return false;
        }
    }
    return true;
}

bool TOxMainCmdH::CanBrowseCheckedOutAndGottenFiles(QObject* target)
{
    TOxRQIdList relships;
    return SelectedRelships(target, relships) && relships.GetCount() == 1;
}

// Opens the folder of the selected place in the shell. A repository item uses its own work
// directory; for others the nearest existing folder above the working file is taken, since the
// file may never have been fetched.
void TOxMainCmdH::BrowseCheckedOutAndGottenFiles(QObject* target)
{
    TOxRQIdList relships;
    if (!SelectedRelships(target, relships) || relships.GetCount() != 1)
        return;
    auto relationship = FindRelship(*relships.GetItem(0));
    auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
    if (!item)
        return;
    QString folder;
    if (auto local = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(item)) {
        folder = local->GetLocalWorkDirectory();
    } else {
        folder = ExtractPathPart(GetWorkingFilePath(relationship));
        // Climbs one level per round: with Work\A\B and Work\A missing, it ends at Work. When a
        // path is its own parent the root is reached, and the break prevents an endless loop.
        for (QString up = folder; !folder.isEmpty() && !DirectoryExists(folder); folder = up) {
            up = ExtractPathPart(folder);
            if (up == folder)
                break;
        }
    }
    if (!folder.isEmpty() && DirectoryExists(folder)) {
        ShellOpen(folder);
        return;
    }
    ShowWorkError(GetLocalizedText(124, QStringLiteral("Directory \"%s\" not found")), { folder });
}
