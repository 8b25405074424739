/*
 * Creates, opens, completes and deletes tasks, and keeps the alarm alerter's list in step with the
 * alarm items embedded in them. Initialize registers the handler as an alerter client and then
 * loads the active reminders of the open repositories; the alerter's callbacks come back with the
 * ids given to it. An edit goes through the properties dialog to TaskEdited, which handles
 * deletion, completion and the next occurrence of a recurring task, while the state from before
 * the edit becomes undo data. Undoing an edit swaps the saved state with the current one, so the
 * same code also redoes it. Reminders read on a worker thread are queued and reach the alerter
 * through a message window.
 */
#include "OxUTasksCmdH.h"

#include "OxDataModule.h"
#include "OxFormEditItemProperties.h"
#include "OxFormTaskEditor.h"
#include "OxLocalize.h"
#include "OxPaneTasks.h"
#include "OxUAlarmAlerter.h"
#include "OxUCmdHooks.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvItem.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvTaskItem.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMCComProcsTexts.h"
#include "OxUMSOutlook.h"
#include "OxUMainCmdHActions.h"
#include "OxUMainCmdHDrops.h"
#include "OxUMsgFile.h"
#include "OxUNavTreeList.h"
#include "OxUPrompt.h"
#include "OxUPropsCommandsUi.h"
#include "OxUSyncActionList.h"
#include "OxUTaskMessages.h"
#include "OxUTasksPane.h"
#include "OxUToolsDate.h"
#include "OxUiThread.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// Set by the constructor and cleared by the destructor; Instance returns it, so it is null outside
// the handler's life.
TOxTasksCmdH* gTasksCmdH = nullptr;

constexpr quint32 OxRightRead = 1;
constexpr quint32 OxRightCreate = 4;
// Posted by a worker after it queued reminders for the alerter.
constexpr int MsgWorkerReminders = WM_USER + 1;

// A reminder found by a worker, for the alerter on the handler's thread.
class TWorkerReminder : public TOxSyncAction {
public:
    QString EventId;
    QString ItemId;
    QString Title;
    TOxDateTime DueUtc;
    quint8 ItemType = OxItemTypeTask;
};

// The navigation tree that holds the control, and its selected nodes.
TOxNavTreeRec* TaskNavTreeOf(QObject* control, QList<TOxNavNode*>& selected)
{
    // Cleared before the early returns, so a caller never sees nodes left from an earlier use of
    // the list.
    selected.clear();
    TDM1* dm = DM1();
    if (!dm || !control)
        return nullptr;
    const int index = dm->NavTreeList().IndexOfTreeView(control);
    if (index < 0)
        return nullptr;
    TOxNavTreeRec* tree = dm->NavTreeList().GetItem(index);
    // The main handler's views know the window's selections.
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    if (main && main->Views()) {
        selected = main->Views()->SelectedNavNodes(control);
        return tree;
    }
    // Without the main handler's views the selection is read from the tree widget itself. The tree
    // is still returned when nothing is selected, and callers then use its root item.
    auto* view = qobject_cast<QAbstractItemView*>(tree->TreeView.data());
    if (view && view->selectionModel() && tree->TreeModel)
        for (const QModelIndex& row : view->selectionModel()->selectedRows())
            if (TOxNavNode* node = tree->TreeModel->NodeOf(row))
                selected.append(node);
    return tree;
}

std::shared_ptr<IOxCvTaskItem> AsTask(const std::shared_ptr<IOxCvItem>& item)
{
    // The type is checked as well as the interface, so null comes back for a null item, for
    // another item type and for a failed cast.
    return item && item->GetItemType() == OxItemTypeTask ? std::dynamic_pointer_cast<IOxCvTaskItem>(item) : nullptr;
}

QString CaptionOf(const std::shared_ptr<IOxCvItem>& item)
{
    QString caption;
    GetItemCaption(item, caption);
    return caption;
}

// The later of the alarm and the snooze time, in UTC.
TOxDateTime ReminderDueTime(IOxCvAlarmItem& alarm)
{
    // Both times are stored as local time. With an alarm at 9:00 snoozed until 9:30 the later one,
    // 9:30, is converted; a snooze time before the alarm has no effect.
    return LocalToUtc(std::max(alarm.GetAlarmTime(), alarm.GetAlarmSnoozeUntil()));
}

std::unique_ptr<TOxMemoryStream> ItemState(const std::shared_ptr<IOxCvItem>& item)
{
    auto stream = std::make_unique<TOxMemoryStream>();
    item->WriteToStream(*stream);
    // Writing leaves the position at the end, so it is set back for whoever reads the state later.
    stream->SetPosition(0);
    return stream;
}

} // namespace

TOxTasksCmdH::TOxTasksCmdH(QObject* owner)
    : TOxBaseCmdH(owner)
{
    if (gTasksCmdH)
        throw Exception(QStringLiteral("There can be only one instance of the tasks command handler application."));
    setObjectName(QStringLiteral("TasksCmdH"));
    gTasksCmdH = this;
    FWorkerReminders = std::make_unique<TOxSyncActionList>();
    // The window is a child of this handler and goes with it, so its callback may capture this.
    FWindow = new TOxMessageWindow(
        [this](int message, quintptr, qintptr) -> qintptr {
            if (message == MsgWorkerReminders)
                TakeWorkerReminders();
            return 0;
        },
        this);
}

TOxTasksCmdH::~TOxTasksCmdH()
{
    if (gTasksCmdH == this)
        gTasksCmdH = nullptr;
}

TOxTasksCmdH* TOxTasksCmdH::Instance()
{
    return gTasksCmdH;
}

int TOxTasksCmdH::GetActionHandlerKind() const
{
    return ahTasksCmdH;
}

void TOxTasksCmdH::Initialize()
{
    TOxBaseCmdH::Initialize();
    // The callbacks below are kept outside this object and may be called after it is gone, so they
    // hold a QPointer and test it.
    QPointer<TOxTasksCmdH> self = this;
    // Dropped and pasted task messages become tasks here.
    OxTaskFromMessageCreator() = [self](const std::shared_ptr<IOxCvItem>& parent, const QByteArray& message,
                                     const QString& fileName, const QStringList& fields) -> TOxRQId {
        // Bytes that cannot be opened as message storage, like a handler that is gone, give
        // NullRQId, which tells the caller that no task was made.
        std::unique_ptr<TOxMsgStorage> storage = TOxMsgStorage::OpenBytes(message);
        if (!self || !storage)
            return NullRQId;
        std::shared_ptr<IOxCvTaskItem> task;
        std::shared_ptr<IOxCvRelationship> relationship;
        self->NewTaskFromMsg(parent, fileName, task, relationship, &fields, *storage);
        return relationship ? relationship->GetRQId() : NullRQId;
    };
    // The Task page's Select in List: the pane is shown and selects the row.
    OnSelectTaskInList = [self](const TOxRQId& taskId) {
        if (!self)
            return false;
        // The pane is asked for only after it has been shown; if there is still none, the result
        // is false and nothing is selected.
        self->ShowTasksPane();
        TPaneTasks* pane = self->TasksPane();
        return pane && pane->SelectTask(taskId);
    };
    TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance();
    // The two hooks above work without an alerter. Only the registration and the loading of
    // reminders are left out when there is none.
    if (!alerter)
        return;
    // The three callbacks open, dismiss and snooze. The client id must be known before
    // LoadAllReminders runs, since each reminder is added under it.
    FAlerterClientId = alerter->RegisterClient(
        {},
        [self](TOxAlarmAlerter*, const QString&, const QString& itemId) {
            if (self)
                self->OpenReminderItem(itemId);
        },
        [self](TOxAlarmAlerter*, const QString& eventId, const QString&) {
            if (self)
                self->DismissReminder(eventId);
        },
        [self](TOxAlarmAlerter*, const QString& eventId, const QString&, double days) {
            if (self)
                self->SnoozeReminder(eventId, days);
        });
    LoadAllReminders();
}

void TOxTasksCmdH::Finalize()
{
    TOxBaseCmdH::Finalize();
    // The hook is global, so it is taken back here and no message is turned into a task once the
    // handler has shut down.
    OxTaskFromMessageCreator() = nullptr;
    FinalizePanes();
    if (FAlerterClientId > 0)
        if (TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance())
            alerter->UnregisterClient(FAlerterClientId);
}

void TOxTasksCmdH::RefreshState()
{
    // The client's reminders are all removed before loading, so changed or deleted ones do not
    // stay behind beside the fresh ones.
    if (TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance())
        alerter->RemoveClientReminders(FAlerterClientId);
    LoadAllReminders();
}

bool TOxTasksCmdH::CanOpenItem(const std::shared_ptr<IOxCvRelationship>&, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    // Only the default place or a floating window is accepted, without a modifier, and in default
    // or read-write mode; OpenItem can therefore ignore those arguments.
    return (location == olocDefault || location == olocFloatingWin) && modifier == olmDefault
        && (mode == omodDefault || mode == omodReadWrite);
}

void TOxTasksCmdH::OpenItem(
    const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode)
{
    if (!relationship)
        return;
    // The item is looked up in the relationship's own context, and anything that is not a task
    // ends the call quietly.
    auto task = AsTask(FindItemInContext(relationship->GetAllReposContext(), relationship->GetToItemRQId()));
    if (!task)
        return;
    if (!CheckItemAccess(std::dynamic_pointer_cast<IOxCvItem>(task), OxRightRead)) {
        ShowAccessDenied(relationship->GetCaption());
        return;
    }
    // A task kept in the mail program opens there.
    if (!task->GetNativeAppItemId().isEmpty() && task->GetContentSize() == 0) {
        OpenInOutlook(task);
        return;
    }
    EditTaskProperties(relationship);
}

bool TOxTasksCmdH::OpenInOutlook(const std::shared_ptr<IOxCvTaskItem>& task)
{
    try {
        if (task && task->GetNativeAppId() == 1)
            if (auto object = MailTaskClient().GetTaskFromId(task->GetNativeAppItemId())) {
                // The task is shown first and its values are then copied and committed, so the
                // stored task takes over what the mail program holds at that moment. A missing
                // object, another program id or an exception leads to the message below and false.
                object->Display();
                CopyFromOutlookTask(task, *object);
                auto item = std::dynamic_pointer_cast<IOxCvItem>(task);
                CommitReposUpdates(item->GetInfoSvcs(), item->GetAllReposContext());
                return true;
            }
    } catch (const std::exception& error) {
        qWarning() << "Opening a task in the mail program:" << error.what();
    }
    const QString name = GetMailClientName(task ? task->GetNativeAppId() : 0);
    // The text names the program twice, and replace fills both "%s" marks with the same name in
    // one go.
    OxMessageDlg(GetLocalizedText(1196,
                     QStringLiteral("Unable to open in %s. Check that %s is still available, and the task is not "
                                    "deleted."))
                     .replace(QLatin1String("%s"), name),
        mtError, mbOK);
    return false;
}

void TOxTasksCmdH::SaveItemUndoState(
    TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvRelationship>&, const std::shared_ptr<IOxCvItem>& item)
{
    auto* data = dynamic_cast<TOxTasksCmdHUndoData*>(&undoData);
    if (!data || !AsTask(item))
        return;
    // Each call exchanges the saved state in the undo data with the item's current one. The data
    // is then ready for the opposite direction, which is why SaveItemRedoState can simply call
    // this method.
    UndoReminderProperties(item, *data);
    UndoRecurrenceProperties(item, *data);
}

void TOxTasksCmdH::SaveItemRedoState(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvRelationship>& relationship,
    const std::shared_ptr<IOxCvItem>& item)
{
    SaveItemUndoState(undoData, relationship, item);
}

void TOxTasksCmdH::ItemsDeleted(const TOxRQIdList& itemIds, bool permanently)
{
    Q_UNUSED(itemIds);
    Q_UNUSED(permanently);
    TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance();
    if (!alerter || FAlerterClientId <= 0)
        return;
    // A deleted folder takes its tasks along without naming them.
    auto reminders = alerter->GetReminderIterator(FAlerterClientId);
    for (reminders->First(); !reminders->Eof(); reminders->Next()) {
        const TOxReminderInfoRec* reminder = reminders->Current();
        // False is the starting value, so a lookup that throws counts as a task that is gone and
        // its reminder is removed.
        bool keep = false;
        try {
            auto task = FindItem(StrToRQId(reminder->ItemId), true);
            keep = task && IsItemReachable(task);
        } catch (const std::exception&) {
        }
        if (!keep)
            alerter->RemoveReminder(reminder->EventId);
    }
}

bool TOxTasksCmdH::FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found)
{
    // False tells the caller that the command is not one of this handler's and leaves found
    // untouched.
    if (command != QLatin1String("NewTask"))
        return false;
    QPointer<TOxTasksCmdH> self = this;
    found.Can = [self](QObject* target) { return self && self->CanNewTask(target); };
    // The undo data comes back as a raw pointer released by NewTask, so the caller has to take
    // ownership; null means that no task was made.
    found.Run = [self](QObject* target) { return self ? self->NewTask(target) : nullptr; };
    found.Undo = [self](TOxCmdHUndoData& data) {
        if (self)
            self->UndoNewTask(data);
    };
    found.Redo = [self](TOxCmdHUndoData& data) {
        if (self)
            self->RedoNewTask(data);
    };
    return true;
}

bool TOxTasksCmdH::CanNewTask(QObject* target)
{
    try {
        // From the tasks pane a task goes to today's unfiled folder.
        if (PaneOf(target))
            return true;
        QList<TOxNavNode*> selected;
        TOxNavTreeRec* tree = TaskNavTreeOf(target, selected);
        if (!tree || selected.size() > 1)
            return false;
        // With nothing selected the tree's root item is the parent; with one node selected, that
        // node. More than one selected node was refused above.
        const TOxRQId itemId = selected.isEmpty() ? tree->RootItemId : selected.first()->ItemId;
        auto item = FindItem(itemId);
        // No task may be created directly in the deleted items folder. The id is compared without
        // regard to case.
        if (!item || item->GetRQId().EntityId.compare(OxDeletedItemsFolderId, Qt::CaseInsensitive) == 0)
            return false;
        return ItemAcceptsChildKind(item, OxItemSetTask);
    } catch (const std::exception&) {
        return false;
    }
}

TOxCmdHUndoData* TOxTasksCmdH::NewTask(QObject* target)
{
    if (TPaneTasks* pane = PaneOf(target))
        return NewTaskFromPane(pane);
    // The same choice of parent as in CanNewTask, but made again, because the selection may have
    // changed since the command was enabled. An unsuitable selection gives null and an empty or
    // unknown id throws.
    QList<TOxNavNode*> selected;
    TOxNavTreeRec* tree = TaskNavTreeOf(target, selected);
    if (!tree || selected.size() > 1)
        return nullptr;
    const QString nodeText = selected.isEmpty() ? QString() : selected.first()->Caption;
    const TOxRQId itemId = selected.isEmpty() ? tree->RootItemId : selected.first()->ItemId;
    if (itemId.EntityId.isEmpty())
        throw EOxCmdHException(QStringLiteral("Error creating new task: Empty Item Id for node or tree"), 108);
    auto parent = FindItem(itemId);
    if (!parent)
        throw EOxCmdHException(QStringLiteral("Item not found. Id=\"%1\"").arg(itemId.EntityId), OxCmdErrItemNotFound);
    // A repository node cannot hold the task itself, so the parent becomes the root item of that
    // repository, found by the repository's id.
    if (parent->GetItemType() == OxItemTypeLocalRepository || parent->GetItemType() == OxItemTypeServerRepository) {
        const QString reposId = parent->GetRQId().EntityId;
        const TOxRQId rootId { reposId, GetReposRootItemId(reposId) };
        parent = FindItem(rootId);
        if (!parent)
            throw EOxCmdHException(
                QStringLiteral("Item not found. Id=\"%1\"").arg(rootId.EntityId), OxCmdErrItemNotFound);
    }
    // Checked after the parent has been settled, so the right is tested on the item that will
    // really hold the task. A refusal is shown to the user and returns null, so there is no undo
    // step.
    if (!CheckItemAccess(parent, OxRightCreate)) {
        ShowAccessDenied(nodeText.isEmpty() ? CaptionOf(parent) : nodeText);
        return nullptr;
    }
    std::shared_ptr<IOxCvRelationship> relationship;
    // Held by a unique_ptr while events are processed and the node is shown, so an exception there
    // does not leak the data; release then passes it to the caller.
    std::unique_ptr<TOxCmdHUndoData> undoData(CommitNewTask(parent, relationship));
    // The commit's change notice reaches the trees before the new node is asked for.
    QCoreApplication::processEvents();
    if (TOxMainCmdH* main = TOxMainCmdH::Instance())
        main->PostShowRelship(tree->TreeView.data(), relationship->GetRQId(), true);
    return undoData.release();
}

// The part shared by tree and pane: it makes the task, commits it and records the new
// relationship's id as the only undo data. The caller owns the result.
TOxCmdHUndoData* TOxTasksCmdH::CommitNewTask(
    const std::shared_ptr<IOxCvItem>& parent, std::shared_ptr<IOxCvRelationship>& relationship)
{
    std::shared_ptr<IOxCvTaskItem> task;
    CreateTaskItem(parent, GetLocalizedText(1185, QStringLiteral("New Task")), OxNatureHolding, task, relationship);
    // The template's attributes are copied before the commit, so the task and its attributes are
    // stored together. An empty template id or a template that cannot be found leaves the task as
    // created.
    if (TOxMainCmdH* main = TOxMainCmdH::Instance())
        if (!main->TemplateItemId.EntityId.isEmpty())
            if (auto templateItem = FindItem(main->TemplateItemId))
                CopyItemCAttribs(std::dynamic_pointer_cast<IOxCvItem>(task), templateItem);
    CommitMainUpdates();
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQIds = std::make_unique<TOxRQIdList>();
    undoData->RQIds->Add(relationship->GetRQId());
    return undoData.release();
}

TOxCmdHUndoData* TOxTasksCmdH::NewTaskFromPane(TPaneTasks* pane)
{
    // The pane has no selected folder to use, so the task goes to the folder for today; null means
    // no task and no undo step.
    auto parent = GetTodaysUnfiledFolder(MainCmdContext());
    if (!parent)
        return nullptr;
    if (!CheckItemAccess(parent, OxRightCreate)) {
        ShowAccessDenied(CaptionOf(parent));
        return nullptr;
    }
    std::shared_ptr<IOxCvRelationship> relationship;
    std::unique_ptr<TOxCmdHUndoData> undoData(CommitNewTask(parent, relationship));
    // The pane loads the new row from the commit's notice before selecting it.
    QCoreApplication::processEvents();
    // The pane is given the id of the task itself, whereas a tree is given the id of the
    // relationship, because its nodes stand for relationships.
    pane->PostSelectTask(relationship->GetToItemRQId());
    return undoData.release();
}

void TOxTasksCmdH::UndoNewTask(TOxCmdHUndoData& undoData)
{
    // Undoing a creation is the same as doing a deletion again, hence the reversed name.
    // ItemsDeleted runs after the commit and drops the reminders of tasks that can no longer be
    // reached.
    RedoDelete(undoData);
    CommitMainUpdates();
    ItemsDeleted({}, false);
}

void TOxTasksCmdH::RedoNewTask(TOxCmdHUndoData& undoData)
{
    // Creating the task again means undoing its deletion, so the task comes back from the same
    // undo data instead of being made anew.
    UndoDelete(undoData);
    CommitMainUpdates();
}

void TOxTasksCmdH::CreateTaskItem(const std::shared_ptr<IOxCvItem>& parent, const QString& caption, quint8 nature,
    std::shared_ptr<IOxCvTaskItem>& task, std::shared_ptr<IOxCvRelationship>& relationship)
{
    QString unique = caption;
    // Only a holding relationship gets a caption made unique among the parent's children; with
    // another nature the caption is used as given.
    if (nature == OxNatureHolding)
        unique = MakeChildCaptionUnique(*parent, caption, OxNaturesHolding, nullptr);
    std::shared_ptr<IOxCvItem> item;
    CreateChildItemOfType(OxItemTypeTask, parent, unique, item, relationship, nature);
    task = AsTask(item);
    // Callers may rely on task being set when this method returns, since a failed creation throws
    // instead.
    if (!task)
        throw EOxCmdHException(QStringLiteral("Error creating new task"), 200);
    if (TDM1* dm = DM1())
        task->SetTaskOwnerName(dm->GetUserFullName(false));
}

void TOxTasksCmdH::GetStatusTexts(QStringList& list)
{
    // The texts are appended in the order of the status values 0 to 5, so in a list that was empty
    // before, the index of a text is its status.
    for (quint8 status = 0; status <= 5; ++status)
        list.append(GetTaskStatusText(status));
}

// ---- Reminders ----

QString TOxTasksCmdH::ReminderEventId(const std::shared_ptr<IOxCvItem>& alarm)
{
    // The id names the alarm item, not the task. SnoozeReminder and DismissReminder turn it back
    // with StrToRQId to find the alarm, so the form must stay reversible.
    return RQIdToStr(alarm->GetRQId());
}

std::shared_ptr<IOxCvRelationship> TOxTasksCmdH::GetReminderRelship(const std::shared_ptr<IOxCvItem>& task)
{
    try {
        if (!task)
            return nullptr;
        // A reminder is an alarm item embedded in the task. The first embedded item of that type
        // is taken; items that cannot be found are passed over, and an error while reading counts
        // as no reminder.
        auto relationships = task->GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
        for (relationships->First(); !relationships->IsDone(); relationships->Next()) {
            auto relationship = relationships->GetCurrent();
            auto to = FindItemInContext(task->GetAllReposContext(), relationship->GetToItemRQId());
            if (to && to->GetItemType() == OxItemTypeAlarm)
                return relationship;
        }
    } catch (const std::exception&) {
    }
    return nullptr;
}

std::shared_ptr<IOxCvAlarmItem> TOxTasksCmdH::GetTaskReminder(const TOxRQId& taskId)
{
    try {
        auto task = FindItem(taskId);
        if (!AsTask(task))
            return nullptr;
        // The alarm may be active or not; callers that care test GetActive themselves. Null stands
        // for no task, no reminder and a failed lookup alike.
        auto relationship = GetReminderRelship(task);
        if (!relationship)
            return nullptr;
        return std::dynamic_pointer_cast<IOxCvAlarmItem>(
            FindItemInContext(task->GetAllReposContext(), relationship->GetToItemRQId()));
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<IOxCvExtension> TOxTasksCmdH::GetTaskRecurrence(const TOxRQId& taskId)
{
    try {
        // A task that cannot be loaded is treated like one without recurrence, so callers need no
        // exception handling of their own.
        return GetRecurrenceExtn(FindItem(taskId));
    } catch (const std::exception&) {
        return nullptr;
    }
}

void TOxTasksCmdH::AddTaskReminder(
    const std::shared_ptr<IOxCvItem>& task, const std::shared_ptr<IOxCvItem>& alarmItem, const QString& title)
{
    TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance();
    auto alarm = std::dynamic_pointer_cast<IOxCvAlarmItem>(alarmItem);
    if (!alerter || !alarm)
        return;
    // This method does not look at the alarm's active flag, so callers check it first or have just
    // set it. An empty title is replaced by the task's caption.
    const TOxDateTime due = ReminderDueTime(*alarm);
    alerter->AddReminder(FAlerterClientId, ReminderEventId(alarmItem), due, RQIdToStr(task->GetRQId()),
        title.isEmpty() ? CaptionOf(task) : title, due, task->GetItemType());
}

void TOxTasksCmdH::UpdateReminder(const std::shared_ptr<IOxCvItem>& task)
{
    TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance();
    if (!alerter || !task)
        return;
    auto alarm = GetTaskReminder(task->GetRQId());
    // A task without an active alarm is left alone, and no entry is removed here; taking an entry
    // away is the work of SwitchOffReminder and DeleteReminder.
    if (!alarm || !alarm->GetActive())
        return;
    auto alarmItem = std::dynamic_pointer_cast<IOxCvItem>(alarm);
    // The old entry is removed before the new one is added under the same event id, so a changed
    // time or title replaces it.
    alerter->RemoveReminder(ReminderEventId(alarmItem));
    AddTaskReminder(task, alarmItem);
}

// One read for the repository's reminders, led by its alarms; only a task
// without a place, or without a caption, loads its item.
void TOxTasksCmdH::LoadRepositoryReminders(const QString& repositoryId)
{
    TOxInfoSvcs* infoSvcs = OpenReposInfoSvcs(repositoryId);
    TOxAllRepositoriesContext* context = MainCmdContext();
    TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance();
    if (!infoSvcs || !context || !alerter)
        return;
    const qint32 session = context->GetSessionHandle(infoSvcs);
    // The records carry the times, captions and parents together, so the loop can do without
    // loading the task for most of its work.
    QList<TOxCvTaskReminderRec> reminders;
    infoSvcs->GetRepository()->ReadTaskReminderRecs(session, reminders);
    // Read once: the system's zone is looked up anew on every conversion.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    TOxTaskReachability reachable;
    for (const TOxCvTaskReminderRec& reminder : std::as_const(reminders)) {
        // Alarms on other item types and alarms that were dismissed or switched off are skipped.
        if (reminder.ItemType != OxItemTypeTask || (reminder.AlarmFlags & OxAlarmFlagActive) == 0)
            continue;
        const TOxRQId taskId = MakeRQId(repositoryId, reminder.TaskId);
        // A parent without a repository id lies in the repository being read, so that id is filled
        // in; a parent from another repository keeps its own.
        QList<TOxRQId> parents;
        for (const TOxRQId& parent : reminder.Parents)
            parents << (parent.ReposId.isEmpty() ? MakeRQId(repositoryId, parent.EntityId) : parent);
        std::shared_ptr<IOxCvItem> task;
        // Without recorded parents the task itself is loaded and tested; with parents it is enough
        // that the task can be reached through them. Either way a task that cannot be reached gets
        // no reminder.
        if (parents.isEmpty()) {
            task = FindItemInContext(context, taskId);
            if (!task || !reachable.IsReachable(task))
                continue;
        } else if (!reachable.IsReachableThrough(context, parents))
            continue;
        // The same rule as in ReminderDueTime, applied to the record: the later local time counts.
        // If the system's zone is not valid, the general conversion is used instead.
        const TOxDateTime local = std::max(reminder.AlarmTime, reminder.AlarmSnoozeUntil);
        const TOxDateTime due = zone.isValid() ? LocalToUtcIn(zone, local) : LocalToUtc(local);
        // For an empty list value(0) gives an empty text instead of failing; the caption is then
        // read from the item, which is loaded here unless that was done above.
        QString title = reminder.Captions.value(0);
        if (reminder.Captions.isEmpty())
            title = CaptionOf(task ? task : FindItemInContext(context, taskId));
        alerter->AddReminder(FAlerterClientId, RQIdToStr(MakeRQId(repositoryId, reminder.AlarmId)), due,
            RQIdToStr(taskId), title, due, reminder.ItemType);
    }
}

void TOxTasksCmdH::LoadAllReminders()
{
    for (TOxInfoSvcs* infoSvcs : OpenReposInfoSvcsList()) {
        // Each repository has its own try block, so a failure in one is logged and the reminders
        // of the others are still loaded.
        try {
            LoadRepositoryReminders(infoSvcs->GetRepositoryId());
        } catch (const std::exception& error) {
            qWarning() << "Loading reminders:" << error.what();
        }
    }
}

void TOxTasksCmdH::RemoveRepositoryReminders(const QString& repositoryId)
{
    TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance();
    if (!alerter)
        return;
    // An event id is made from the alarm's id and so contains its repository, which is all that is
    // needed to pick out the entries to remove.
    auto reminders = alerter->GetReminderIterator(FAlerterClientId);
    for (reminders->First(); !reminders->Eof(); reminders->Next())
        if (StrToRQId(reminders->Current()->EventId).ReposId == repositoryId)
            alerter->RemoveReminder(reminders->Current()->EventId);
}

void TOxTasksCmdH::SwitchOffReminder(const std::shared_ptr<IOxCvItem>& task)
{
    // Takes the entry from the alerter and marks the alarm inactive, but keeps the alarm item, so
    // ReopenTask can use it again. Nothing is committed here; that is left to the caller.
    auto alarm = GetTaskReminder(task->GetRQId());
    if (!alarm)
        return;
    if (TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance())
        alerter->RemoveReminder(ReminderEventId(std::dynamic_pointer_cast<IOxCvItem>(alarm)));
    alarm->SetActive(false);
}

void TOxTasksCmdH::DeleteReminder(const std::shared_ptr<IOxCvItem>& task)
{
    auto relationship = GetReminderRelship(task);
    if (!relationship)
        return;
    auto alarm = FindItemInContext(task->GetAllReposContext(), relationship->GetToItemRQId());
    if (!alarm)
        return;
    // The event id comes from the alarm item, so the alerter's entry is removed before the
    // relationship that leads to the alarm is erased.
    if (TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance())
        alerter->RemoveReminder(ReminderEventId(alarm));
    relationship->Erase();
}

void TOxTasksCmdH::ReopenTask(const std::shared_ptr<IOxCvItem>& item)
{
    auto task = AsTask(item);
    // Reverses what CompleteTask did to the reminder. The suspended mark separates an alarm
    // switched off by completion from one the user dismissed, and only the first is switched on
    // again; status 5 is refused.
    if (!task || task->GetStatus() == 5 || !task->GetReminderSuspended())
        return;
    auto alarm = GetTaskReminder(item->GetRQId());
    if (!alarm || alarm->GetActive())
        return;
    alarm->SetActive(true);
    task->SetReminderSuspended(false);
    // Comes after SetActive, because UpdateReminder ignores an inactive alarm.
    UpdateReminder(item);
}

void TOxTasksCmdH::SnoozeReminder(const QString& eventId, double days)
{
    auto alarm = std::dynamic_pointer_cast<IOxCvAlarmItem>(FindItem(StrToRQId(eventId)));
    if (!alarm)
        return;
    // The value is in days, so 0.25 means six hours from now. It is stored in local time because
    // ReminderDueTime and the loading of reminders convert the snooze time from local to UTC.
    alarm->SetAlarmSnoozeUntil(UtcToLocal(NowUtc()) + days);
    CommitMainUpdates();
}

void TOxTasksCmdH::DismissReminder(const QString& eventId)
{
    auto alarm = std::dynamic_pointer_cast<IOxCvAlarmItem>(FindItem(StrToRQId(eventId)));
    if (!alarm)
        return;
    // The alarm item stays and only becomes inactive; after the commit, LoadRepositoryReminders
    // skips it the next time reminders are loaded.
    alarm->SetActive(false);
    CommitMainUpdates();
}

void TOxTasksCmdH::OpenReminderItem(const QString& itemId)
{
    auto task = FindItem(StrToRQId(itemId));
    if (!task)
        return;
    // The editor works on a relationship, not on an item, so the task is opened through the one
    // that holds it; without such a relationship nothing opens.
    if (auto relationship = GetItemHoldingRelship(task, true))
        EditTaskProperties(relationship);
}

// ---- Completion ----

void TOxTasksCmdH::CompleteTask(const std::shared_ptr<IOxCvItem>& item)
{
    // Must come first, because it needs the old reminder still in place to set up the next one. If
    // it moved on to a new occurrence it has erased the old reminder, and the block below finds
    // none to suspend.
    CreateNextOccurrence(item);
    auto task = AsTask(item);
    if (task && GetTaskReminder(item->GetRQId())) {
        task->SetReminderSuspended(true);
        SwitchOffReminder(item);
    }
}

void TOxTasksCmdH::CreateNextOccurrence(const std::shared_ptr<IOxCvItem>& item)
{
    auto oldTask = AsTask(item);
    auto recurrenceExtn = GetRecurrenceExtn(item);
    auto holding = item ? GetItemHoldingRelship(item, true) : nullptr;
    // A task without recurrence ends here, so completing it creates nothing. The holding
    // relationship is needed for the parent and the caption of the next task.
    if (!oldTask || !recurrenceExtn || !holding)
        return;
    auto parent = FindItemInContext(item->GetAllReposContext(), holding->GetFromItemRQId());
    if (!parent)
        throw EOxCmdHException(
            QStringLiteral("Item not found. Id=\"%1\"").arg(holding->GetFromItemRQId().EntityId), OxCmdErrItemNotFound);
    auto recurrence = std::dynamic_pointer_cast<IOxCvRecurrenceExtn>(recurrenceExtn);
    // When no occurrence is left, the recurrence is erased from the finished task and no new task
    // is made.
    if (!recurrence || !recurrence->ConsumeOccurrence()) {
        recurrenceExtn->Erase();
        return;
    }
    const QString caption = MakeChildCaptionUnique(*parent, holding->GetCaption(), OxNaturesHolding, nullptr);
    std::shared_ptr<IOxCvItem> cloneItem;
    std::shared_ptr<IOxCvRelationship> cloneRelship;
    CreateChildItemOfType(OxItemTypeTask, parent, caption, cloneItem, cloneRelship, OxNatureHolding);
    // The contents of the old task are copied under the new item's own id. Progress and status are
    // copied too, so they are set back to 0 afterwards, and the dates are replaced.
    cloneItem->CopyFrom(*item, cloneItem->GetRQId().EntityId);
    auto clone = AsTask(cloneItem);
    clone->SetPercentCmpl(0);
    clone->SetStatus(0);
    SetStartFinishDates(clone, oldTask, recurrenceExtn);

    if (auto oldReminder = GetReminderRelship(item)) {
        // The alerter's entry is taken away before the old relationship is erased, using the
        // alarm's id that the relationship holds.
        if (TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance())
            alerter->RemoveReminder(RQIdToStr(oldReminder->GetToItemRQId()));
        oldReminder->Erase();
        // Committed here, before the new task is searched for its own reminder.
        CommitMainUpdates();
        if (auto newReminder = GetTaskReminder(cloneItem->GetRQId())) {
            // Keeps the distance between reminder and finish date. The new alarm still has the old
            // time here: with the old finish on day 10, the alarm on day 9 and the new finish on
            // day 17, it becomes 17 - (10 - 9), which is day 16.
            newReminder->SetAlarmTime(
                clone->GetFinishDate() - (oldTask->GetFinishDate() - newReminder->GetAlarmTime()));
            // The old snooze time is cleared, since the later of the two times decides when a
            // reminder is due. The alarm is made active before it is added, as AddTaskReminder
            // does not check it.
            newReminder->SetAlarmSnoozeUntil(TOxDateTime());
            newReminder->SetActive(true);
            AddTaskReminder(cloneItem, std::dynamic_pointer_cast<IOxCvItem>(newReminder), caption);
        }
    }
    MoveAssociations(item, cloneItem);
}

void TOxTasksCmdH::SetStartFinishDates(const std::shared_ptr<IOxCvTaskItem>& newTask,
    const std::shared_ptr<IOxCvTaskItem>& oldTask, const std::shared_ptr<IOxCvExtension>& recurrenceExtn)
{
    auto recurrence = std::dynamic_pointer_cast<IOxCvRecurrenceExtn>(recurrenceExtn);
    TOxDateTime next;
    // The next date is counted from the old finish date, not from the day of completion. A
    // recurrence without a further date throws, so the caller does not go on with a task that has
    // no new dates.
    if (!recurrence || !recurrence->GetNextOccurrence(oldTask->GetFinishDate(), next))
        throw Exception(QStringLiteral("TOxTasksCmdH.SetStartFinishDates: Recurrence has expired"));
    // The length of the task is kept. With a start on day 3, a finish on day 5 and the next finish
    // on day 12, the new start is 12 - 2, which is day 10.
    const double duration = oldTask->GetFinishDate() - oldTask->GetStartDate();
    newTask->SetFinishDate(next);
    newTask->SetStartDate(next - duration);
}

void TOxTasksCmdH::MoveAssociations(
    const std::shared_ptr<IOxCvItem>& oldTask, const std::shared_ptr<IOxCvItem>& newTask)
{
    // The associations are collected first and changed afterwards, so that no relationship loses
    // its end at the old task while an iterator is still running over that task's relationships.
    QList<std::shared_ptr<IOxCvRelationship>> outgoing;
    QList<std::shared_ptr<IOxCvRelationship>> incoming;
    auto from = oldTask->GetRelationshipsIterator(0xFF, OxDirectionsFromItem);
    for (from->First(); !from->IsDone(); from->Next())
        if (from->GetCurrent()->GetRelationshipType() == OxRelshipTypeAssociation)
            outgoing << from->GetCurrent();
    auto to = oldTask->GetRelationshipsIterator(0xFF, OxDirectionsToItem);
    for (to->First(); !to->IsDone(); to->Next())
        if (to->GetCurrent()->GetRelationshipType() == OxRelshipTypeAssociation)
            incoming << to->GetCurrent();
    for (const auto& association : outgoing)
        association->SetFromItemRQId(newTask->GetRQId());
    for (const auto& association : incoming)
        association->SetToItemRQId(newTask->GetRQId());
}

// ---- Undo and redo of a properties edit ----

void TOxTasksCmdH::UndoReminderProperties(const std::shared_ptr<IOxCvItem>& task, TOxTasksCmdHUndoData& undoData)
{
    // There are three cases. With both an alarm and a saved state the two are swapped; with an
    // alarm only, the edit had added it, so it is saved and deleted; with a state only, the edit
    // had removed it, so it is created again. With neither, nothing happens.
    TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance();
    const QString caption = CaptionOf(task);
    auto alarm = GetTaskReminder(task->GetRQId());
    auto alarmItem = std::dynamic_pointer_cast<IOxCvItem>(alarm);
    if (alarmItem && undoData.ReminderState) {
        // The current state must be taken before the saved one is read into the item, or the other
        // direction would have nothing to go back to.
        auto current = ItemState(alarmItem);
        alarmItem->ReadFromStream(*undoData.ReminderState);
        undoData.ReminderState = std::move(current);
        if (alerter)
            alerter->RemoveReminder(ReminderEventId(alarmItem));
        // The old entry was removed above, so an alarm that is inactive in the restored state
        // stays out of the alerter.
        if (alarm->GetActive())
            AddTaskReminder(task, alarmItem, caption);
    } else if (alarmItem) {
        auto relationship = GetReminderRelship(task);
        if (!relationship)
            throw EOxCmdHException(
                QStringLiteral("TOxTasksCmdH.UndoReminderProperties: Error getting task's reminder relationship"), 0);
        // The ids of the relationship and the alarm are kept, so that the branch below can create
        // both again under the same ids. All of this must be read before DeleteReminder erases the
        // relationship.
        undoData.ReminderRelshipId = relationship->GetId();
        undoData.ReminderItemId = alarmItem->GetRQId().EntityId;
        // Kept too, so a redo gives the reminder back under its own caption.
        undoData.ReminderCaption = relationship->GetCaption();
        undoData.ReminderState = ItemState(alarmItem);
        DeleteReminder(task);
    } else if (undoData.ReminderState) {
        // Moving the state out leaves the undo data without one. On the next call the alarm exists
        // and no state does, so the branch above saves and deletes it again.
        std::unique_ptr<TOxMemoryStream> state = std::move(undoData.ReminderState);
        std::shared_ptr<IOxCvItem> restored;
        std::shared_ptr<IOxCvRelationship> relationship;
        CreateChildItemOfType(OxItemTypeAlarm, task, undoData.ReminderCaption, restored, relationship,
            OxNatureEmbedding, undoData.ReminderItemId, undoData.ReminderRelshipId);
        restored->ReadAllFromStream(*state);
        auto restoredAlarm = std::dynamic_pointer_cast<IOxCvAlarmItem>(restored);
        if (restoredAlarm && restoredAlarm->GetActive())
            AddTaskReminder(task, restored, caption);
    }
}

void TOxTasksCmdH::UndoRecurrenceProperties(const std::shared_ptr<IOxCvItem>& task, TOxTasksCmdHUndoData& undoData)
{
    // Works by the same three cases as the reminder: swap when both exist, save and erase when
    // only the extension exists, create again when only the saved state exists.
    auto extension = GetRecurrenceExtn(task);
    if (extension && undoData.RecurrenceState) {
        auto current = std::make_unique<TOxMemoryStream>();
        extension->WriteToStream(*current);
        current->SetPosition(0);
        extension->ReadFromStream(*undoData.RecurrenceState);
        undoData.RecurrenceState = std::move(current);
    } else if (extension) {
        undoData.RecurrenceState = std::make_unique<TOxMemoryStream>();
        extension->WriteToStream(*undoData.RecurrenceState);
        undoData.RecurrenceState->SetPosition(0);
        extension->Erase();
    } else if (undoData.RecurrenceState) {
        // The state is moved out here too, so the next call sees an extension without a saved
        // state and erases it again.
        std::unique_ptr<TOxMemoryStream> state = std::move(undoData.RecurrenceState);
        auto created = task->GetAllReposContext()->CreateExtension(task->GetInfoSvcs(), OxExtnTypeRecurrence);
        created->SetLoaded(true);
        created->ReadFromStream(*state);
        created->SetItemId(task->GetRQId().EntityId);
        task->GetExtensions().Add(created);
    }
}

// ---- The properties dialog ----

bool TOxTasksCmdH::EditItemProperties(const TOxRQIdList& itemIds, quint8 itemType, TOxCmdHUndoData*& undoData)
{
    Q_UNUSED(itemType);
    // Null from the start, so each early return leaves the caller without undo data.
    undoData = nullptr;
    const bool single = itemIds.GetCount() == 1;
    // The same single task is already open in a dialog, so that dialog is brought to the front
    // instead of a second one being opened. False means that nothing was changed by this call.
    if (single && FPropertiesDialog && FPropertiesDialogId == *itemIds.GetItem(0)) {
        FPropertiesDialog->raise();
        FPropertiesDialog->activateWindow();
        if (auto* ok = FPropertiesDialog->findChild<QPushButton*>(QStringLiteral("btnOK")))
            ok->setFocus();
        return false;
    }
    QWidget* owner = qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    std::unique_ptr<TFormEditItemProperties> form(TFormOxBase::Create<TFormEditItemProperties>(owner));
    // Only the first open dialog is remembered; one opened while it is up does not take its place.
    // For several items the id is NullRQId, so a later request for one of them does not match it.
    if (!FPropertiesDialog) {
        FPropertiesDialog = form.get();
        FPropertiesDialogId = single ? *itemIds.GetItem(0) : NullRQId;
    }
    auto plugIn = std::make_shared<TOxTaskEditorPlugIn>();
    form->PlugIn = plugIn;
    form->SetRelships(itemIds);

    // The state before the edit, for its undo.
    auto data = std::make_unique<TOxTasksCmdHUndoData>();
    // Taken before the dialog is shown, because OK writes the task and the old state could not be
    // read after that. Only an edit of one item records it, and what the task lacks stays null,
    // which the undo reads as added by the edit.
    if (single)
        if (auto relationship = FindRelship(*itemIds.GetItem(0)))
            if (auto task = AsTask(FindItem(relationship->GetToItemRQId()))) {
                auto item = std::dynamic_pointer_cast<IOxCvItem>(task);
                if (auto reminder = GetReminderRelship(item)) {
                    data->ReminderCaption = reminder->GetCaption();
                    data->ReminderRelshipId = reminder->GetId();
                    if (auto alarm = FindItemInContext(item->GetAllReposContext(), reminder->GetToItemRQId())) {
                        data->ReminderItemId = alarm->GetRQId().EntityId;
                        data->ReminderState = ItemState(alarm);
                    }
                }
                if (auto recurrence = GetRecurrenceExtn(item)) {
                    data->RecurrenceState = std::make_unique<TOxMemoryStream>();
                    recurrence->WriteToStream(*data->RecurrenceState);
                    data->RecurrenceState->SetPosition(0);
                }
            }

    // Runs on every way out, also on an exception. It was declared after form and so runs before
    // the dialog is freed; the comparison keeps a second dialog from clearing the entry of the
    // first.
    const auto release = qScopeGuard([this, dialog = form.get()] {
        if (FPropertiesDialog == dialog) {
            FPropertiesDialog = nullptr;
            FPropertiesDialogId = NullRQId;
        }
    });
    // The dialog asks the page on Cancel and writes it on OK.
    if (form->ShowModal() != mrOk)
        return false;
    // The edit counts as done but gives no undo data, since a properties step for a task that was
    // deleted would have nothing to restore; TaskEdited pushes the step for the deletion itself.
    if (plugIn->IsTaskDeleted())
        return true;
    if (single)
        undoData = data.release();
    return true;
}

void TOxTasksCmdH::EditTaskProperties(const std::shared_ptr<IOxCvRelationship>& relationship)
{
    if (!relationship)
        return;
    // When this hook is set it takes over the edit completely, including the undo step.
    if (OnEditTaskProperties) {
        OnEditTaskProperties(relationship);
        return;
    }
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    if (!main)
        return;
    try {
        TOxRQIdList ids;
        ids.Add(relationship->GetRQId());
        std::unique_ptr<TOxCmdHUndoData> undoData(main->EditRelshipItemProperties(ids));
        // No step is pushed when the dialog was cancelled or the task was deleted in it, as there
        // is no undo data then.
        if (undoData)
            PushMainUndo(mcuaProperties, std::move(undoData));
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
}

void TOxTasksCmdH::PushMainUndo(int actionType, std::unique_ptr<TOxCmdHUndoData> undoData)
{
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    if (!main || !undoData)
        return;
    const auto type = TOxMainCmdHUndoableActionType(actionType);
    // One action is kept for deletions and one for the other types, made when first needed and
    // used again afterwards. The reference lets the new action be stored in the right field.
    QPointer<TOxMCUndoableAction>& action = type == mcuaDelete ? FDeleteUndoAction : FPropertiesUndoAction;
    if (!action)
        action = new TOxMainCmdHUndoableAction(type, this, main);
    // An owner that is already set is kept; otherwise the main handler becomes the owner, because
    // the step belongs to one of its commands.
    if (!undoData->OwnerCmdH)
        undoData->OwnerCmdH = main;
    const QString caption = type == mcuaDelete ? GetLocalizedText(747, QStringLiteral("Delete"))
                                               : GetLocalizedText(744, QStringLiteral("Properties"));
    action->CreateUndoAction(std::move(undoData), caption);
}

void TOxTasksCmdH::TaskEdited(TFormTaskEditor& editor)
{
    if (editor.RelshipId() == NullRQId)
        return;
    auto task = editor.GetTask(true);
    if (!task)
        return;
    auto item = std::dynamic_pointer_cast<IOxCvItem>(task);
    // A deleted task is not completed or saved any further; this branch returns after it has
    // pushed its undo step.
    if (editor.Deleted()) {
        // Done before the deletion, because the alarm can only be found through the task.
        if (auto alarm = GetTaskReminder(item->GetRQId()))
            if (TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance())
                alerter->RemoveReminder(ReminderEventId(std::dynamic_pointer_cast<IOxCvItem>(alarm)));
        TOxMainCmdH* main = TOxMainCmdH::Instance();
        if (!main)
            return;
        TOxRQIdList ids;
        ids.Add(editor.RelshipId());
        // DeleteTreeItems returns the undo data through this pointer; the unique_ptr takes it
        // over, and PushMainUndo ignores a null one.
        TOxCmdHUndoData* given = nullptr;
        main->DeleteTreeItems(ids, true, given, false);
        PushMainUndo(mcuaDelete, std::unique_ptr<TOxCmdHUndoData>(given));
        return;
    }
    // Only the edit that completes the task may create the next occurrence. A task that was
    // completed earlier and is saved again just has its reminder switched off, so it does not
    // produce another copy.
    if (editor.CompletedNow())
        CompleteTask(item);
    else if (task->GetStatus() == OxTaskStatusCompleted)
        SwitchOffReminder(item);
    CommitMainUpdates();
}

// ---- Tasks from the mail program ----

void TOxTasksCmdH::NewTaskFromMsg(const std::shared_ptr<IOxCvItem>& parent, const QString& fileName,
    std::shared_ptr<IOxCvTaskItem>& task, std::shared_ptr<IOxCvRelationship>& relationship,
    const QStringList* dragFields, TOxMsgStorage& storage)
{
    CreateTaskItem(parent, OxTaskCaptionFromFileName(fileName), OxNatureHolding, task, relationship);
    if (!task)
        return;
    ReadMsgTaskProperties(task, storage, relationship->GetCaption());
    // The percentage from the dragged list is used only if the message itself left it at 0, so a
    // value read from the message is not overwritten.
    if (dragFields && task->GetPercentCmpl() == 0)
        if (const auto percent = OxTaskPercentFromDragList(*dragFields))
            task->SetPercentCmpl(*percent);
    // The same program id that OpenInOutlook tests for before it asks the mail program for a task.
    task->SetNativeAppId(1);
    task->SetContentFileExtn(QStringLiteral("msg"));
}

void TOxTasksCmdH::NewTaskFromTaskItem(const std::shared_ptr<IOxCvItem>& parent, const QString& name,
    std::shared_ptr<IOxCvTaskItem>& task, std::shared_ptr<IOxCvRelationship>& relationship, quint8 nature,
    IOxOutlookTask& object)
{
    CreateTaskItem(parent, OxTaskCaptionFromObject(name, object.Subject()), nature, task, relationship);
    if (task)
        CopyFromOutlookTask(task, object);
}

void TOxTasksCmdH::CopyFromOutlookTask(const std::shared_ptr<IOxCvTaskItem>& task, IOxOutlookTask& object)
{
    OxCopyFromOutlookTask(*task, object);
}

void TOxTasksCmdH::ReadMsgTaskProperties(
    const std::shared_ptr<IOxCvTaskItem>& task, TOxMsgStorage& storage, const QString& title)
{
    // An error while reading is logged and not passed on, so the task that was created stays, with
    // whatever had been set up to then.
    try {
        const TOxMsgNodePtr root = OxReadMsgTree(storage);
        const TOxTaskMsgValues values = OxReadTaskMsgValues(TOxMapiObject(root, TOxMapiObject::okMessage));
        OxApplyTaskMsgValues(*task, values);
        // A message without a reminder time gets no alarm item at all.
        if (!values.ReminderTime)
            return;
        auto item = std::dynamic_pointer_cast<IOxCvItem>(task);
        std::shared_ptr<IOxCvItem> alarmItem;
        std::shared_ptr<IOxCvRelationship> embedding;
        CreateChildItemOfType(OxItemTypeAlarm, item, GetLocalizedText(1171, QStringLiteral("Reminder")), alarmItem,
            embedding, OxNatureEmbedding);
        auto alarm = std::dynamic_pointer_cast<IOxCvAlarmItem>(alarmItem);
        alarm->SetAlarmTime(*values.ReminderTime);
        // If the message does not say whether the reminder is on, the new alarm keeps the state it
        // was created with. An inactive alarm is stored with the task but not given to the
        // alerter.
        if (values.ReminderSet)
            alarm->SetActive(*values.ReminderSet);
        if (!alarm->GetActive())
            return;
        if (QThread::currentThread() == thread()) {
            AddTaskReminder(item, alarmItem, title);
            return;
        }
        // The alerter belongs to this handler's thread.
        auto* reminder = new TWorkerReminder;
        // Ids, title and due time are copied into the record here, so the handler's thread does
        // not have to touch the new items.
        reminder->EventId = ReminderEventId(alarmItem);
        reminder->ItemId = RQIdToStr(item->GetRQId());
        reminder->Title = title;
        reminder->DueUtc = LocalToUtc(*values.ReminderTime);
        reminder->ItemType = item->GetItemType();
        // The list takes the raw pointer over. It must be queued before the message is posted, or
        // the handler's thread could look into an empty list and miss it.
        FWorkerReminders->Add(reminder);
        FWindow->PostMessage(MsgWorkerReminders);
    } catch (const std::exception& error) {
        qWarning() << "Reading a task message:" << error.what();
    }
}

void TOxTasksCmdH::TakeWorkerReminders()
{
    // Takes out everything queued, not just one entry per message. A later message may therefore
    // find the list empty, and the loop then ends at once.
    while (TOxSyncAction* action = FWorkerReminders->ExtractFirst()) {
        // The extracted action now belongs to this loop and is freed in each round, also when
        // continue skips it because there is no alerter.
        std::unique_ptr<TOxSyncAction> owned(action);
        auto* reminder = dynamic_cast<TWorkerReminder*>(action);
        TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance();
        if (!reminder || !alerter)
            continue;
        alerter->AddReminder(FAlerterClientId, reminder->EventId, reminder->DueUtc, reminder->ItemId, reminder->Title,
            reminder->DueUtc, reminder->ItemType);
    }
}
#include "moc_OxUTasksCmdH.cpp"
