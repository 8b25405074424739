#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxUObserverChangeCtlr.h"
#include "OxUTaskFilters.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

class IOxCvItem;

// A task or item by repository and id; the two texts are shared, not joined.
using TOxTaskKey = std::pair<QString, QString>;

// Whether tasks are reachable from a repository root other than through
// "Deleted Items". Each holding parent is worked out once, since walking up
// from a folder reads all its places, thousands for a busy folder: keep one
// object for a load and clear it when the tree may have changed.
class TOxTaskReachability {
public:
    bool IsReachable(const std::shared_ptr<IOxCvItem>& task);
    // Whether one of a task's holding parents is reachable.
    bool IsReachableThrough(TOxAllRepositoriesContext* context, const QList<TOxRQId>& parents);
    void Clear() { FParents.clear(); }

private:
    QHash<TOxTaskKey, bool> FParents;
};

// A task's holding parents as read in a batch, each with its repository.
QList<TOxRQId> OxTaskParents(const QString& reposId, const TOxCvTaskListRec& rec);

class IOxCvAlarmItem;
class IOxCvExtension;
class IOxCvItem;
class TOxTasksPaneModel;

// The grid's columns, in the grid's order; the two keys are hidden.
enum TOxTasksColumn {
    tcReposId,
    tcTaskId,
    tcPriority,
    tcHasRecurrence,
    tcPercentCmpl,
    tcTitle,
    tcStartDate,
    tcFinishDate,
    tcStatus,
    tcOwner,
    tcColumnCount,
};

// How a row is drawn (OxTaskRowStateRole): plain, closed (cancelled or
// completed: grey, struck through) or overdue (red).
enum TOxTaskRowState { trsPlain, trsClosed, trsOverdue };
constexpr int OxTaskRowStateRole = Qt::UserRole + 1;

// One row of the list: the display fields of a task, keyed by repository and
// entity id.
struct TOxTaskRow {
    QString ReposId;
    QString Id;
    int Priority = 0;
    int PercentCmpl = 0;
    TOxDateTime StartDate;
    TOxDateTime FinishDate;
    int Status = 0;
    QString Owner;
    QString Title;
    bool HasRecurrence = false;
};

// What the list asks of the tasks handler: reminders, recurrence and the
// completion rules.
class IOxTaskPaneRules {
public:
    virtual ~IOxTaskPaneRules() = default;
    virtual std::shared_ptr<IOxCvAlarmItem> GetTaskReminder(const TOxRQId& taskId) = 0;
    virtual std::shared_ptr<IOxCvExtension> GetTaskRecurrence(const TOxRQId& taskId) = 0;
    virtual void CompleteTask(const std::shared_ptr<IOxCvItem>& task) = 0;
    // A reminder switched off by completion is switched on again.
    virtual void ReopenTask(const std::shared_ptr<IOxCvItem>& task) = 0;
    virtual void UpdateReminder(const std::shared_ptr<IOxCvItem>& task) = 0;
};

// Follows "RepositoriesContent" for the list: single rows for single
// changes, a whole reload for repository-wide ones, marks only while the
// pane cannot be seen.
class TOxTasksObserver : public TOxObsChangeCtlrObserver {
public:
    explicit TOxTasksObserver(TOxTasksPaneModel* model);
    ~TOxTasksObserver() override;

    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change) override;
    void BeginUpdate(const QString& topic) override;
    void EndUpdate(const QString& topic) override;

    bool ReloadPending() const { return FReloadPending; }

private:
    void ApplyChange(const TOxChangeItem& change);
    void ReloadOrMark();

    TOxTasksPaneModel* FModel;
    bool FReloadPending = false;
};

// The tasks of the checked repositories as one table, whatever folder holds
// them: read through each repository's task iterator in batches of 100,
// kept current by TOxTasksObserver, and edited through the setters, which
// write to the task item and commit.
class TOxTasksPaneModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int BatchSize = 100;

    explicit TOxTasksPaneModel(IOxTaskPaneRules* rules, QObject* parent = nullptr);
    ~TOxTasksPaneModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edit goes to the column's setter (texts trimmed); errors go to
    // OnError and the cell keeps its value.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    const TOxTaskRow& Row(int row) const { return FRows.at(row); }
    // -1 when no row has the key (compared exactly).
    int FindRow(const QString& reposId, const QString& id) const;
    TOxRQId RowRQId(int row) const;

    // Starts following the change notices; Finalize stops.
    void Initialize();
    void Finalize();

    void SetFilters(const QStringList& reposIds, const TOxTaskViewFilter& filter, const QStringList& keywordPaths,
        const QStringList& categories);
    const QStringList& CheckedReposIds() const { return FReposIds; }
    const TOxTaskViewFilter& Filter() const { return FFilter; }
    void ReloadTable();
    bool Loading() const { return FLoading; }

    // Reloads now when the pane is seen, else marks it.
    void RefreshList();
    void ReloadWhenActive() { RefreshList(); }
    bool ReloadPending() const { return FReloadPending; }
    void SetReloadPending(bool value) { FReloadPending = value; }

    // Single rows from a task item: added or replaced; updated only when
    // listed (keys kept); removed.
    void AddOrUpdateRow(const std::shared_ptr<IOxCvItem>& task);
    void UpdateRow(const std::shared_ptr<IOxCvItem>& task);
    void DeleteRow(const TOxRQId& taskId);
    // Whether the task passes the repository, filter and category choice.
    bool PassesFilters(const std::shared_ptr<IOxCvItem>& task) const;

    // The setters find the task (missing: RaiseItemNotFound) and commit.
    void SetTaskPriority(const TOxRQId& taskId, int value);
    void SetTaskPercentCmpl(const TOxRQId& taskId, int value);
    void SetTaskTitle(const TOxRQId& taskId, const QString& text);
    void SetTaskStartDate(const TOxRQId& taskId, TOxDateTime date);
    void SetTaskFinishDate(const TOxRQId& taskId, TOxDateTime date);
    void SetTaskStatus(const TOxRQId& taskId, int value);
    void SetTaskOwner(const TOxRQId& taskId, const QString& text);

    // Whether an editor's text may go to the row's cell; otherwise the
    // message to show (empty: refused silently). A date text is
    // "yyyy-mm-dd"; editorError is the editor's own complaint, if any.
    static bool ValidateCell(
        int column, const QString& text, const TOxTaskRow& row, const QString& editorError, QString& message);

    // Captions and status names as localised by the pane.
    void SetColumnCaptions(const QStringList& captions);
    void SetStatusTexts(const QStringList& texts);
    const QStringList& StatusTexts() const { return FStatusTexts; }

    // Whether the pane is the active page (unset: always).
    std::function<bool()> IsPaneActive;
    // The local date that decides which rows are overdue (unset: today).
    std::function<QDate()> Today;
    // Reports an exception of a load or an edit (unset: ShowExceptionMessage).
    std::function<void(const std::exception& error)> OnError;

private:
    friend class TOxTasksObserver;

    void LoadRepositoryTasks(const QString& reposId);
    void AddRows(
        IOxCvRepository& repository, qint32 session, const QString& reposId, const QList<TOxCvTaskRec>& records);
    // Every item carrying all the keyword paths; false when one is unknown.
    bool CollectKeywordIds(const QString& reposId, QSet<QString>& ids) const;
    bool FillRow(const std::shared_ptr<IOxCvItem>& task, TOxTaskRow& row) const;
    void ReplaceRow(int row, const TOxTaskRow& values);
    void Report(const std::exception& error) const;
    bool PaneActive() const { return !IsPaneActive || IsPaneActive(); }
    QDate TodayDate() const { return Today ? Today() : QDate::currentDate(); }

    IOxTaskPaneRules* FRules;
    QList<TOxTaskRow> FRows;
    QHash<TOxTaskKey, int> FRowOfKey;
    TOxTaskReachability FReachable;
    QStringList FReposIds;
    TOxTaskViewFilter FFilter;
    QStringList FKeywordPaths;
    QStringList FCategories;
    QStringList FCaptions;
    QStringList FStatusTexts;
    bool FLoading = false;
    bool FReloadPending = false;
    std::unique_ptr<TOxTasksObserver> FObserver;
};

// Sorts the list: Priority and Status by number, Title and Owner without
// case, the dates by value, the rest by their values.
class TOxTasksSortProxy : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

// The list as printed: an HTML page titled with the caption, one row per
// row of the model in its order, the shown columns' display texts encoded.
QString OxTasksListHtml(const QAbstractItemModel& model, const QList<int>& columns, const QString& caption);
