/*
 * Decides how a folder watch is shown in the list, which folders may be added, and which changes
 * reach the controller. TOxDirWatchersEdit works on a copy of the watches that Load fills; changes
 * to its rows are only noted in FEdited, FDeleted and FPending until Apply passes them on. A null
 * WatchRQId marks a row that Apply has to add rather than update.
 */
#include "OxUDirWatcherDlgRules.h"

#include "OxLocalize.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsPaths.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWorkingFiles.h"

#include <algorithm>

namespace {

// Needs containment both ways, since one way alone also holds for a subfolder.
bool SameFolder(const QString& a, const QString& b)
{
    return IsPathInDir(a, b) && IsPathInDir(b, a);
}

void InsertSorted(QStringList& list, const QString& text)
{
    if (text.isEmpty() || list.contains(text))
        return;
    list << text;
    list.sort();
}

} // namespace

int OxDirWatcherFilterMode(const TOxDirWatcher& watch)
{
    // The accept flag wins even with no extensions listed; an empty list means all files only for
    // a watch that is not an accept list.
    if (watch.AcceptList)
        return OxDWFilterAccept;
    return watch.Extensions().isEmpty() ? OxDWFilterAll : OxDWFilterDeny;
}

QString OxDirWatcherParentText(const TOxRQId& parentRQId)
{
    const QString invalid = GetLocalizedText(1636, QStringLiteral("<Invalid parent item>"));
    TOxCvRepositoriesCtlr* repositories = GetRepositoriesCtlr();
    // Tested before the lookup, so that an unavailable repository gets its own text rather than
    // the one for an invalid item.
    if (!repositories || !repositories->FindInfoSvcs(parentRQId.ReposId))
        return GetLocalizedText(1637, QStringLiteral("<Repository for parent is unavailable>"));
    try {
        const auto item = FindItem(parentRQId);
        if (!item)
            return invalid;
        auto parents = item->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsToItem);
        parents->First();
        if (parents->IsDone() || !parents->GetCurrent())
            return invalid;
        return GetItemPathText(parents->GetCurrent(), QLatin1Char('/'), false, false);
    } catch (const std::exception&) {
        return invalid;
    }
}

bool OxIsSystemRootFolder(const QString& folder)
{
    const QString trimmed = folder.trimmed();
    return !trimmed.isEmpty() && SameFolder(trimmed, QStringLiteral("/"));
}

void TOxDirWatchersEdit::Load(TOxDirWatcherController& controller)
{
    Rows = controller.Watchers();
    FEdited.clear();
    FDeleted.clear();
    FPending = false;
}

QString TOxDirWatchersEdit::OverlapRefusal(const QString& folder, int skipRow, bool includeSubfolders) const
{
    for (int row = 0; row < Rows.size(); ++row) {
        if (row == skipRow)
            continue;
        const TOxDirWatcher& other = Rows[row];
        // Equal folders are tested first, because the containment tests below would match them too
        // and give a less exact message.
        if (SameFolder(other.FolderPath, folder))
            return OxWorkFormat(
                GetLocalizedText(1639, QStringLiteral("A folder watch already exists for folder \"%s\"")),
                { other.FolderPath });
        // With /a watched including subfolders, /a/b is refused here; the last test is the
        // reverse, /a with subfolders above a watched /a/b.
        if (other.IncludeSubfolders && IsPathInDir(other.FolderPath, folder))
            return OxWorkFormat(GetLocalizedText(1640,
                                    QStringLiteral("A folder watch already exists for folder \"%s\" which includes "
                                                   "subfolders,\r\nso folder \"%s\" would result in a duplication.")),
                { other.FolderPath, folder });
        if (includeSubfolders && IsPathInDir(folder, other.FolderPath))
            return OxWorkFormat(
                GetLocalizedText(1641,
                    QStringLiteral("A folder watch already exists for folder \"%s\" which would be included in "
                                   "the\r\nwatching of folder \"%s\" with Include Subfolders specified.")),
                { other.FolderPath, folder });
    }
    return {};
}

int TOxDirWatchersEdit::AddRow(const TOxDirWatcher& watch)
{
    Rows << watch;
    FPending = true;
    return int(Rows.size()) - 1;
}

void TOxDirWatchersEdit::ReplaceRow(int row, const TOxDirWatcher& watch)
{
    if (row < 0 || row >= Rows.size())
        return;
    const TOxRQId id = Rows[row].WatchRQId;
    Rows[row] = watch;
    // The row keeps its own id, whatever id the new contents carry, so that Apply updates the
    // stored watch instead of adding another.
    Rows[row].WatchRQId = id;
    MarkEdited(row);
}

void TOxDirWatchersEdit::MarkEdited(int row)
{
    if (row < 0 || row >= Rows.size())
        return;
    // A row without an id needs no entry, as Apply adds it with its latest contents.
    if (Rows[row].WatchRQId != NullRQId)
        InsertSorted(FEdited, RQIdToStr(Rows[row].WatchRQId));
    FPending = true;
}

void TOxDirWatchersEdit::DeleteRows(QList<int> rows)
{
    // Highest first, so that a removal does not shift rows still to go: of 1 and 3, row 3 leaves
    // first. Repeats are dropped, or 2, 2 would also take the row that moved up.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : std::as_const(rows)) {
        if (row < 0 || row >= Rows.size())
            continue;
        if (Rows[row].WatchRQId != NullRQId) {
            const QString id = RQIdToStr(Rows[row].WatchRQId);
            InsertSorted(FDeleted, id);
            FEdited.removeAll(id);
        }
        Rows.removeAt(row);
    }
    FPending = true;
}

void TOxDirWatchersEdit::Apply(TOxDirWatcherController& controller)
{
    struct TDone {
        TOxDirWatchersEdit& Edit;
        // Runs on a thrown error too. FEdited has to stay filled until then, because the loop over
        // Rows reads it.
        ~TDone()
        {
            Edit.FEdited.clear();
            Edit.FPending = false;
        }
    } done { *this };
    // Emptied before the calls, so ids left over after an error are not tried again by a later
    // Apply.
    const QStringList deleted = FDeleted;
    FDeleted.clear();
    for (const QString& id : deleted)
        controller.DeleteWatcher(StrToRQId(id));
    for (TOxDirWatcher& row : Rows) {
        if (row.WatchRQId == NullRQId)
            controller.AddWatcher(row);
        else if (FEdited.contains(RQIdToStr(row.WatchRQId)))
            controller.UpdateWatcher(row);
    }
}
