#pragma once

#include "OxFormBase.h"
#include "OxUMainCmdH.h"
#include "OxUTasksPane.h"

#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

class QLabel;
class QMenu;
class QTableView;
class QTimer;
class TOxGridPrinter;
class TPaneTasks;

// The grid's cells: closed rows grey and struck through, overdue rows red;
// the editors of the editable columns, whose values pass the cell
// validation before they reach the model.
class TOxTaskCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TOxTaskCellDelegate(TPaneTasks* pane);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    TPaneTasks* FPane;
};

// The tasks of the checked repositories in one grid (TOxTasksPaneModel
// under TOxTasksSortProxy), edited in place, printed through the list's own
// HTML. Made and docked by the tasks handler's views; the navigation pane
// hands it the filters.
class TPaneTasks : public TFormOxBase, public IOxReloadOnActivate {
    Q_OBJECT

public:
    // WM_USER+1: select the new task's row.
    static constexpr int SelectTaskEvent = 1;

    explicit TPaneTasks(QWidget* parent = nullptr);
    ~TPaneTasks() override;

    TOxTasksPaneModel& Model() { return *FModel; }
    TOxTasksSortProxy& Proxy() { return *FProxy; }
    QTableView* Grid() const { return FGrid; }
    QTimer* ShowEditorTimer() const { return FShowEditorTimer; }

    // Starts following the changes and restores the grid's layout.
    void Initialize();
    // Stores the layout (the first time only) and stops following.
    void Finalize();
    void SetFilters(const QStringList& reposIds, const TOxTaskViewFilter& filter, const QStringList& keywordPaths,
        const QStringList& categories);
    void RefreshList();
    bool ReloadPending() const override { return FModel->ReloadPending(); }
    void Reload() override { FModel->ReloadTable(); }
    bool IsPaneActive() const;

    bool GetFocusedTaskId(TOxRQId& taskId) const;
    bool HasSelectedTasks() const;
    void GetSelectedTaskIds(TOxRQIdList& ids) const;
    void GetSelectedRelshipIds(TOxRQIdList& ids) const;
    bool SelectTask(const TOxRQId& taskId);
    void SelectAll();
    void OpenFocusedTask();
    // Posts WM_USER+1 with the task's id.
    void PostSelectTask(const TOxRQId& taskId);

    void Print();
    void PrintPreview();
    void PageSetup();
    // The page Print and PrintPreview print: the list's HTML as read back
    // from its temporary file; empty when that failed.
    QString PrintPage();

    // "TasksListSettings.ini" in the data folder (set by tests).
    QString LayoutFileName;
    // "TasksGridPopup" (not owned).
    QPointer<QMenu> GridPopupMenu;

    // The editor's value was refused: the editor of the column opens again
    // after 100 ms.
    void ReopenEditorLater(int column);

    // Localises the captions again (the handler's InitializeViews).
    void Localize() { InitializeForm(); }

protected:
    void InitializeForm() override;
    bool event(QEvent* event) override;

private:
    class TRules;

    void PublishFocusedRelship(const QModelIndex& proxyIndex);
    void RestoreLayout();
    void StoreLayout();
    void ShowEditorAgain();
    QList<int> SelectedSourceRows() const;

    std::unique_ptr<TRules> FRules;
    TOxTasksPaneModel* FModel;
    TOxTasksSortProxy* FProxy;
    QLabel* FTitle;
    QTableView* FGrid;
    QTimer* FShowEditorTimer;
    std::unique_ptr<TOxGridPrinter> FPrinter;
    int FEditorColumn = -1;
    bool FLayoutSaved = false;
};
