#pragma once

#include "OxUDirWatcherCtlr.h"

#include <QString>
#include <QStringList>

// Filter modes of the list: only the listed extensions, all but them, all.
constexpr int OxDWFilterAccept = 0;
constexpr int OxDWFilterDeny = 1;
constexpr int OxDWFilterAll = 2;

int OxDirWatcherFilterMode(const TOxDirWatcher& watch);
// The path of the parent item's holding relationship, or the list's text for
// a parent that is missing or whose repository is not open.
QString OxDirWatcherParentText(const TOxRQId& parentRQId);
// A folder too high to watch: the root of the system's drive.
bool OxIsSystemRootFolder(const QString& folder);

// The rules of the folder-watch list dialog over its own copy of the
// watches: what it refuses, and what it hands to the controller on Apply.
class TOxDirWatchersEdit {
public:
    TOxDirWatcherList Rows;

    // Copies the controller's watches; nothing is pending afterwards.
    void Load(TOxDirWatcherController& controller);
    // Empty when the folder may be watched beside the other rows, else the
    // refusal: the same folder, one inside a watch with subfolders, or one
    // above a watch that a watch with subfolders would take in. Paths are
    // compared exactly: names differing in case are different folders here.
    QString OverlapRefusal(const QString& folder, int skipRow, bool includeSubfolders) const;
    int AddRow(const TOxDirWatcher& watch);
    void ReplaceRow(int row, const TOxDirWatcher& watch);
    // A stored row changed (a check box, the edit dialog).
    void MarkEdited(int row);
    void DeleteRows(QList<int> rows);
    bool Pending() const { return FPending; }
    // Deletions first, then new and edited rows in order. Whatever was
    // applied before an error stays applied; nothing is pending afterwards.
    void Apply(TOxDirWatcherController& controller);
    QStringList EditedIds() const { return FEdited; }
    QStringList DeletedIds() const { return FDeleted; }

private:
    QStringList FEdited;
    QStringList FDeleted;
    bool FPending = false;
};
