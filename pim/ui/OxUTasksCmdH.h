#pragma once

#include "OxUBaseCmdH.h"
#include "OxUMainCmdH.h"
#include "OxFormEditItemProperties.h"
#include "OxUPropsCommandsUi.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class IOxCvAlarmItem;
class IOxCvExtension;
class IOxCvTaskItem;
class IOxOutlookTask;
class TFormTaskEditor;
class TOxAlarmAlerter;
class TOxMCUndoableAction;
class TOxMessageWindow;
class TOxMsgStorage;
class TOxSyncActionList;
class QMenu;
class TFormTasksNavPane;
class TPaneTasks;

// The undo data of a task-properties edit: the reminder's and the
// recurrence's state before (after an undo: after) the edit.
class TOxTasksCmdHUndoData : public TOxCmdHUndoData {
public:
    std::unique_ptr<TOxMemoryStream> ReminderState;
    std::unique_ptr<TOxMemoryStream> RecurrenceState;
    QString ReminderCaption;
    QString ReminderRelshipId;
    QString ReminderItemId;
};

// The command handler of task items: new tasks with undo, and the alarm
// alerter's client for every task reminder (an alarm item embedded in its
// task). One per process.
class TOxTasksCmdH : public TOxBaseCmdH, public IOxTasksCmdH {
    Q_OBJECT

public:
    // Raises Exception "There can be only one instance of the tasks command
    // handler application."
    explicit TOxTasksCmdH(QObject* owner = nullptr);
    ~TOxTasksCmdH() override;

    static TOxTasksCmdH* Instance();

    int GetActionHandlerKind() const override;
    QString GetCmdHName() const override { return QStringLiteral("Tasks"); }
    // Registers with the alarm alerter and loads every open repository's reminders.
    void Initialize() override;
    void Finalize() override;
    // Drops this handler's reminders and loads them again.
    void RefreshState() override;

    bool CanOpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void SaveItemUndoState(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvRelationship>& relationship,
        const std::shared_ptr<IOxCvItem>& item) override;
    void SaveItemRedoState(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvRelationship>& relationship,
        const std::shared_ptr<IOxCvItem>& item) override;
    // Drops every reminder of this handler whose task is deleted or no
    // longer reachable outside "Deleted Items" (a deleted folder's tasks too).
    void ItemsDeleted(const TOxRQIdList& itemIds, bool permanently) override;
    bool FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found) override;

    // The task's own item in the mail program: shown there and read back,
    // committed. Else (another kind, no such task, the program not reached)
    // text 1196 shows and the answer is false.
    bool OpenInOutlook(const std::shared_ptr<IOxCvTaskItem>& task);

    // The item-properties dialog with the "Task" page; undo data for one task
    // edited and not deleted in the dialog.
    bool EditItemProperties(const TOxRQIdList& itemIds, quint8 itemType, TOxCmdHUndoData*& undoData) override;
    // The properties of one task through the main handler, with an undo entry.
    void EditTaskProperties(const std::shared_ptr<IOxCvRelationship>& relationship);
    // After the editor wrote its values back or deleted its task.
    void TaskEdited(TFormTaskEditor& editor);
    // The dialog shown for a single task, null when none.
    TFormEditItemProperties* PropertiesDialog() const { return FPropertiesDialog.data(); }
    // The tasks pane's Select in List: shows the pane and selects the task's
    // row; false when the pane is missing or does not list it.
    std::function<bool(const TOxRQId& taskId)> OnSelectTaskInList;

    // Tasks from the mail program. The creators work in the parent's own
    // context, so the importer calls them on its thread; the reminder of a
    // message read there reaches the alerter on this handler's thread.
    void NewTaskFromMsg(const std::shared_ptr<IOxCvItem>& parent, const QString& fileName,
        std::shared_ptr<IOxCvTaskItem>& task, std::shared_ptr<IOxCvRelationship>& relationship,
        const QStringList* dragFields, TOxMsgStorage& storage);
    void NewTaskFromTaskItem(const std::shared_ptr<IOxCvItem>& parent, const QString& name,
        std::shared_ptr<IOxCvTaskItem>& task, std::shared_ptr<IOxCvRelationship>& relationship, quint8 nature,
        IOxOutlookTask& object);
    // Never raises: a message that cannot be read leaves the task as it is.
    void ReadMsgTaskProperties(
        const std::shared_ptr<IOxCvTaskItem>& task, TOxMsgStorage& storage, const QString& title);
    static void CopyFromOutlookTask(const std::shared_ptr<IOxCvTaskItem>& task, IOxOutlookTask& object);

    bool CanNewTask(QObject* target);
    TOxCmdHUndoData* NewTask(QObject* target);
    void UndoNewTask(TOxCmdHUndoData& undoData);
    void RedoNewTask(TOxCmdHUndoData& undoData);
    // Caption made unique among the parent's children for a holding nature.
    void CreateTaskItem(const std::shared_ptr<IOxCvItem>& parent, const QString& caption, quint8 nature,
        std::shared_ptr<IOxCvTaskItem>& task, std::shared_ptr<IOxCvRelationship>& relationship);
    static void GetStatusTexts(QStringList& list);

    // Reminders. Look-ups answer null instead of raising.
    std::shared_ptr<IOxCvRelationship> GetReminderRelship(const std::shared_ptr<IOxCvItem>& task);
    std::shared_ptr<IOxCvAlarmItem> GetTaskReminder(const TOxRQId& taskId);
    std::shared_ptr<IOxCvExtension> GetTaskRecurrence(const TOxRQId& taskId);
    void UpdateReminder(const std::shared_ptr<IOxCvItem>& task);
    void LoadRepositoryReminders(const QString& repositoryId) override;
    void LoadAllReminders();
    void RemoveRepositoryReminders(const QString& repositoryId) override;
    void SwitchOffReminder(const std::shared_ptr<IOxCvItem>& task);
    void DeleteReminder(const std::shared_ptr<IOxCvItem>& task);
    // After a completed task was reopened (status no longer 5).
    void ReopenTask(const std::shared_ptr<IOxCvItem>& task);

    // Completion.
    void CompleteTask(const std::shared_ptr<IOxCvItem>& task);
    void CreateNextOccurrence(const std::shared_ptr<IOxCvItem>& task);
    static void SetStartFinishDates(const std::shared_ptr<IOxCvTaskItem>& newTask,
        const std::shared_ptr<IOxCvTaskItem>& oldTask, const std::shared_ptr<IOxCvExtension>& recurrence);
    static void MoveAssociations(const std::shared_ptr<IOxCvItem>& oldTask, const std::shared_ptr<IOxCvItem>& newTask);

    // Undo and redo of a properties edit; each swaps the stored state with the current one.
    void UndoReminderProperties(const std::shared_ptr<IOxCvItem>& task, TOxTasksCmdHUndoData& undoData);
    void UndoRecurrenceProperties(const std::shared_ptr<IOxCvItem>& task, TOxTasksCmdHUndoData& undoData);

    int AlerterClientId() const { return FAlerterClientId; }
    // The alerter's event id of an alarm item: its RQId as text.
    static QString ReminderEventId(const std::shared_ptr<IOxCvItem>& alarm);

    // The task-properties dialog (the task editor comes later); the reminders
    // window's Open reaches it.
    std::function<void(const std::shared_ptr<IOxCvRelationship>& relationship)> OnEditTaskProperties;

    // ---- The tasks pane and its navigation pane (OxUTasksCmdHPanes.cpp) ----
    // Made on first demand: the pane docked into a tab of the main (or, by
    // "ListOpenLocation", the auxiliary) page area, the navigation pane into
    // the navigation bar's Tasks page.
    void ShowTasksPane();
    TPaneTasks* TasksPane() const;
    TFormTasksNavPane* NavPane() const;
    void InitializeViews() override;
    // "TasksGridPopup" (not owned).
    QPointer<QMenu> GridPopupMenu;
    bool CanOpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    bool CanPageSetup(QObject* target) override;
    void PageSetup(QObject* target) override;
    bool CanPrint(QObject* target) override;
    void Print(QObject* target) override;
    bool CanPrintPreview(QObject* target) override;
    void PrintPreview(QObject* target) override;
    bool CanShowProperties(QObject* target) override;
    TOxCmdHUndoData* ShowProperties(QObject* target) override;
    bool CanSelectAll(QObject* target) override;
    void SelectAll(QObject* target) override;
    bool CanDelete(QObject* target) override;
    TOxCmdHUndoData* Delete(QObject* target) override;
    bool CanDeleteNoUndo(QObject* target) override;
    void DeleteNoUndo(QObject* target) override;
    bool CanRefresh(QObject* target) override;
    void Refresh(QObject* target) override;
    bool DeleteSelectedTasks(QObject* target, bool withUndo, TOxCmdHUndoData*& undoData);

private:
    // Undo entries of the main handler's Delete and Properties commands.
    void PushMainUndo(int actionType, std::unique_ptr<TOxCmdHUndoData> undoData);
    // Adds the reminders that worker threads handed over.
    void TakeWorkerReminders();
    // The tasks pane when the target is a control inside it.
    TPaneTasks* PaneOf(QObject* target) const;
    TOxCmdHUndoData* NewTaskFromPane(TPaneTasks* pane);
    // Makes "New Task" under the parent with the template's attributes and
    // commits it; the undo data holds its relationship.
    TOxCmdHUndoData* CommitNewTask(const std::shared_ptr<IOxCvItem>& parent,
        std::shared_ptr<IOxCvRelationship>& relationship);
    TPaneTasks* OwnerPane(QObject* target) const;
    // The pane stores its layout and stops following the changes.
    void FinalizePanes();
    // Guarded (they may go with the window's tabs first).
    QPointer<QObject> FTasksPane;
    QPointer<QObject> FNavPane;

    void SnoozeReminder(const QString& eventId, double days);
    void DismissReminder(const QString& eventId);
    void OpenReminderItem(const QString& itemId);
    void AddTaskReminder(const std::shared_ptr<IOxCvItem>& task, const std::shared_ptr<IOxCvItem>& alarm,
        const QString& title = QString());

    int FAlerterClientId = 0;
    QPointer<TFormEditItemProperties> FPropertiesDialog;
    TOxRQId FPropertiesDialogId;
    QPointer<TOxMCUndoableAction> FDeleteUndoAction;
    QPointer<TOxMCUndoableAction> FPropertiesUndoAction;
    TOxMessageWindow* FWindow = nullptr;
    std::unique_ptr<TOxSyncActionList> FWorkerReminders;
};
