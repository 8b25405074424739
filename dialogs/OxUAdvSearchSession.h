#pragma once

#include "OxUAdvSearchCriteria.h"
#include "OxUCvRepository.h"
#include "OxUProgressState.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// What the advanced search dialog holds apart from its controls: where and
// for what it searches, the criteria rows, the saved search it shows, and
// the run into the "Search Result" list. Messages go through the prompter.

// The "Look for:" entries and the item types they search (-1 any type).
struct TOxAdvSearchItemTypeEntry {
    QString Caption;
    int ItemType;
};
const QList<TOxAdvSearchItemTypeEntry>& AdvSearchItemTypes();
// The entry of a stored item type; -1 when it has none.
int AdvSearchItemTypeIndex(int itemType);

// What the run drives while it runs (the progress dialog and the result list).
struct TOxAdvSearchSink {
    // The run's results replace the list's: from OnBeginResults on they are
    // handed over, and OnEndResults, called once however the run ends (after
    // the last hand-over, before an error's message, when cancelled or
    // raising), puts them in place of the rows before.
    std::function<void()> OnBeginResults;
    std::function<void()> OnEndResults;
    std::function<void(const QString& caption)> OnRepository;
    std::function<void(int percent)> OnPosition;
    std::function<bool()> IsCancelled;
    // False when the hand-over was cancelled.
    std::function<bool(const QString& reposId, const QList<TOxRQId>& itemIds)> OnResults;
    // Rows of the result list; negative when there is none.
    std::function<int()> ResultCount;
    std::function<void()> OnHideProgress;
};

struct TOxAdvSearchOutcome {
    int Searched = 0;
    bool Cancelled = false;
    // The code that stopped the run; 0 when none did.
    qint32 ErrorCode = 0;
    bool Completed = false;
};

struct TOxAdvSearchRepository {
    QString Id;
    QString Name;
};

// Each repository keeps at most this many results.
constexpr qint32 OxAdvSearchLimit = 100;

class TOxAdvSearchSession {
public:
    TOxAdvSearchSession();

    // ---- Scope ----
    // The open repositories in the list's order, "Core" first.
    QList<TOxAdvSearchRepository> Repositories;
    // Sorted, no duplicates.
    QStringList SelectedIds;
    TOxRQId LookInRelship;
    TOxRQId LookUnderItem;
    QString LookInCaption;
    // The item type of the shown location (-1 none); "Core" shows as the folder.
    int LookInItemType = -1;
    // The "Look for:" entry; -1 none (any type).
    int ItemTypeIndex = 0;
    // The tree location "Look in my current location" takes.
    std::function<TOxRQId()> CurrentLocation;

    // ---- Criteria and state ----
    TOxAdvSearchRows Rows;
    TOxRQId SavedSearchRelship;
    QString Caption;
    bool Modified = false;
    bool Loading = false;
    // A criterium typed into the builder and not yet inserted: the form
    // answers whether there is one, and inserts it (false: it was refused).
    std::function<bool()> BuilderPending;
    std::function<bool()> InsertFromBuilder;
    // The search terms for the highlighter, set by each run.
    QStringList HighlightTerms;

    // Fills the repositories; nothing selected.
    void FillRepositories();
    QString DefaultRepositoryId() const;
    void SetSelected(const QStringList& ids);
    // The checks changed by the user.
    void ChecksChanged(const QStringList& checkedIds);
    int TargetItemType() const;
    void SetTargetItemType(int itemType);
    void SetLookIn(const TOxRQId& relship);
    bool CanUseLocation() const { return SelectedIds.size() == 1; }
    // "Look in my current location" is offered at the start and on reset only
    // when the current location lies in the default repository.
    bool CurrentLocationInDefault() const;
    void LookInCurrentLocation();

    // The dialog's show: saved search, else the last search, else the default
    // scope.
    void Initialize();
    void ResetSearch();
    void NewSearch();
    bool ApplyLoadedSearch(
        int targetType, const QStringList& reposIds, const TOxRQId& lookIn, const TOxCvReposSearchExpression& criteria);
    bool LoadSavedSearch();
    bool LoadLastSearch();
    void SaveToSearchItem(const TOxRQId& relship);
    // Asks the title; false when cancelled or failed.
    bool SaveSearchAs();
    // The write-back on hide and close.
    void WriteBackIfModified();

    // ---- Run ----
    // Find Now up to the run: the builder question, the repositories, the
    // look-under item. False when it ends there.
    bool PrepareFindNow();
    // The bar moves at most once in this many milliseconds: each move runs
    // the event loop, which costs more than the search between two moves.
    int PositionIntervalMs = 50;
    TOxMsecClock Clock;
    TOxAdvSearchOutcome RunSearch(const TOxAdvSearchSink& sink);
    // After a completed run: the last search and the loaded saved search.
    void StoreAfterRun();
    // The sum of the pending index requests, local repositories once.
    int PendingIndexRequests() const;

private:
    void DefaultScope();
    void ShowLookInMissing();
};
