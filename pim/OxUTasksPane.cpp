/*
 * Keeps the tasks pane's table in step with the repositories. A reload reads the tasks of each
 * chosen repository in batches, filters them and builds rows plus an index from task key to row
 * number. An observer then turns change notices into single row updates, or into one reload when a
 * notice cannot be settled row by row. Edits go the other way: a cell edit calls a setter, which
 * changes the stored task, commits and refreshes the row. The sort proxy and the HTML list both
 * read from this model.
 */
#include "OxUTasksPane.h"

#include "OxLocalize.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvTaskItem.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUPrompt.h"
#include "OxUSimpleSearch.h"
#include "OxUTaskEditorPlugIn.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const QString ContentTopic = QStringLiteral("RepositoriesContent");
constexpr quint32 ReadRight = 1;
const QDate EarliestStartDate = OxTaskEarliestDate().Date();

std::shared_ptr<IOxCvTaskItem> AsTask(const std::shared_ptr<IOxCvItem>& item)
{
    // Null in means null out, and so does an item of another type, so callers need just one test.
    return item && item->GetItemType() == OxItemTypeTask ? std::dynamic_pointer_cast<IOxCvTaskItem>(item) : nullptr;
}

TOxTaskKey Key(const QString& reposId, const QString& id)
{
    return { reposId, id };
}

QStringList CategoriesOf(IOxCvItem& item)
{
    QStringList list;
    TOxStringList& categories = item.GetCategories();
    for (int i = 0; i < categories.GetCount(); ++i)
        list << categories.Get(i);
    return list;
}

void ShowError(int id, const QString& text)
{
    OxMessageDlg(GetLocalizedText(quint16(id), text), mtError, mbOK);
}

QString InvalidStartDateText()
{
    return GetLocalizedText(1231, QStringLiteral("Invalid Start date"));
}

QString FinishBeforeStartText()
{
    return GetLocalizedText(1233, QStringLiteral("Finish date cannot be earlier than Start date"));
}

QString BlankTitleText()
{
    return GetLocalizedText(1167, QStringLiteral("The title of the task may not be blank."));
}

// A condition of the view filter on the task's stored values; the fields
// the filter names are numbers and dates only.
QVariant TaskFieldValue(IOxCvTaskItem& task, const QString& field)
{
    if (field == QLatin1String("Status"))
        return int(task.GetStatus());
    if (field == QLatin1String("Priority"))
        return int(task.GetPriority());
    if (field == QLatin1String("PercentCmpl"))
        return int(task.GetPercentCmpl());
    if (field == QLatin1String("StartDate"))
        return task.GetStartDate().Value();
    if (field == QLatin1String("FinishDate"))
        return task.GetFinishDate().Value();
    return {};
}

bool ConditionHolds(IOxCvTaskItem& task, const TOxFilterCondition& condition)
{
    const QVariant stored = TaskFieldValue(task, condition.Field);
    // A field that TaskFieldValue does not know gives an invalid value, and such a condition lets
    // the task pass.
    if (!stored.isValid())
        return true;
    const double left = stored.toDouble();
    // Dates are compared as numbers in the unit of the stored values, so the time of day counts as
    // well as the date.
    const double right = condition.Value.typeId() == QMetaType::QDateTime
        ? TOxDateTime::FromDateTime(condition.Value.toDateTime()).Value()
        : condition.Value.toDouble();
    switch (condition.Operator) {
    case fopEqual:
        return left == right;
    case fopNotEqual:
        return left != right;
    case fopLess:
        return left < right;
    case fopLessOrEqual:
        return left <= right;
    case fopGreater:
        return left > right;
    case fopGreaterOrEqual:
        return left >= right;
    default:
        return true;
    }
}

// Reachable from the default repository's root other than through "Deleted
// Items": a path that starts at a parentless folder does not count.
bool ReachableFromRoot(const std::shared_ptr<IOxCvItem>& item)
{
    TOxCvItemPathList paths;
    BuildItemPaths(item, paths);
    RemoveDeletedItemsItemPaths(paths);
    for (int i = 0; i < paths.GetCount(); ++i)
        if (auto path = paths.GetPath(i);
            path && path->GetCount() > 0 && IsRepositoryRootId(path->GetItem(0)->GetRQId().EntityId))
            return true;
    return false;
}

QString DateText(TOxDateTime value)
{
    return value.IsNull() ? QString() : QLocale().toString(value.Date(), QLocale::ShortFormat);
}

} // namespace

// ---- The observer ----

TOxTasksObserver::TOxTasksObserver(TOxTasksPaneModel* model)
    : FModel(model)
{
    // These are the kinds ApplyChange handles: 0 and 1 reload, 3 adds, 4 removes and 6 updates. A
    // new case there needs its kind registered here as well.
    GetObsChangeCtlr()->Register(ContentTopic, this, OxChangeKinds({ 0, 1, 3, 4, 6 }));
}

TOxTasksObserver::~TOxTasksObserver()
{
    // The controller may already be gone when the observer is destroyed, so null is allowed for.
    if (TOxObsChangeCtlr* controller = ExistingObsChangeCtlr())
        controller->Unregister(this);
}

void TOxTasksObserver::ReloadOrMark()
{
    // Inside an update bracket the reload is only noted. EndUpdate then does it once, however many
    // changes asked for it.
    if (GetUpdateDepth() > 0)
        FReloadPending = true;
    else
        FModel->ReloadWhenActive();
}

void TOxTasksObserver::ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change)
{
    Q_UNUSED(topic);
    Q_UNUSED(kind);
    auto* content = dynamic_cast<TOxObsChangeRepositoryContent*>(change);
    if (!content || !FModel)
        return;
    // While the pane is not active no row is touched. Within a bracket the observer's own flag is
    // set and EndUpdate passes it on; otherwise the model's flag is set directly.
    if (!FModel->PaneActive()) {
        if (GetUpdateDepth() > 0)
            FReloadPending = true;
        else
            FModel->SetReloadPending(true);
        return;
    }
    // The reload to come rebuilds all rows, so single changes before it would be wasted work.
    if (FReloadPending)
        return;
    QList<const TOxChangeItem*> changes;
    // A notice carries either a list or a single change; the list is taken when there is one.
    if (content->ChangeItemList) {
        for (int i = 0; i < content->ChangeItemList->GetCount(); ++i)
            if (const TOxChangeItem* item = content->ChangeItemList->GetItem(i))
                changes << item;
    } else if (content->ChangeItem) {
        changes << content->ChangeItem;
    }
    for (const TOxChangeItem* item : changes) {
        // Tested for each change, because the one before may have asked for a reload.
        if (FReloadPending)
            return;
        try {
            ApplyChange(*item);
        } catch (const std::exception&) {
            // A row that cannot be read now is left as it is.
        }
    }
}

void TOxTasksObserver::ApplyChange(const TOxChangeItem& change)
{
    if (change.EntityId.EntityId.isEmpty())
        return;
    // These kinds are not settled row by row; the whole table is read again.
    if (change.ChangeKind == 0 || change.ChangeKind == 1) {
        ReloadOrMark();
        return;
    }
    // The type code is read according to the entity kind: 0 goes with item types, 1 with
    // relationship types and 2 with extension types. Both must be tested, as a type code alone
    // does not tell which it is.
    const bool taskItem = change.EntityKind == 0 && change.TypeCode == OxItemTypeTask;
    const bool trashPlace
        = change.EntityKind == 1 && change.TypeCode == OxRelshipTypeTrash && change.Nature == OxNatureHolding;
    const bool recurrence = change.EntityKind == 2 && change.TypeCode == OxExtnTypeRecurrence;
    auto readableTask = [](const TOxRQId& id) -> std::shared_ptr<IOxCvItem> {
        if (id.EntityId.isEmpty())
            return nullptr;
        // Null stands for a missing item, one that is not a task and one the user may not read;
        // the callers skip the change in all three cases.
        auto item = FindItem(id, true);
        return AsTask(item) && CheckItemAccess(item, ReadRight) ? item : nullptr;
    };
    switch (change.ChangeKind) {
    case 3:
        if (taskItem) {
            // A new task must meet the conditions a reload would apply to its place, fields and
            // categories before it gets a row.
            if (auto task = readableTask(change.EntityId);
                task && ReachableFromRoot(task) && FModel->PassesFilters(task))
                FModel->AddOrUpdateRow(task);
        } else if (trashPlace) {
            // Something was put into the trash: its far end, ToId, is the item whose row goes. If
            // that item has no row, nothing happens.
            FModel->DeleteRow(change.ToId);
        } else if (recurrence) {
            // A recurrence hangs on its task, which is the FromId; only the recurrence mark of
            // that row can change.
            if (auto task = readableTask(change.FromId))
                FModel->UpdateRow(task);
        }
        break;
    case 4:
        // Deleting a task removes its row. Taking an item out of the trash may bring back a task
        // that has no row, so that case reloads.
        if (taskItem)
            FModel->DeleteRow(change.EntityId);
        else if (trashPlace)
            ReloadOrMark();
        else if (recurrence) {
            if (auto task = readableTask(change.FromId))
                FModel->UpdateRow(task);
        }
        break;
    case 6:
        if (taskItem) {
            // UpdateRow refreshes a row that exists and adds none.
            if (auto task = readableTask(change.EntityId))
                FModel->UpdateRow(task);
        } else if (change.EntityKind == 1 && change.Nature == OxNatureHolding
            && FModel->FindRow(change.ToId.ReposId, change.ToId.EntityId) >= 0) {
            // A task's title is the caption of its holding relationship, so a change there may be
            // a new title. The row is looked up first to avoid loading items that are not shown.
            if (auto task = readableTask(change.ToId))
                FModel->UpdateRow(task);
        }
        break;
    default:
        break;
    }
}

void TOxTasksObserver::BeginUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::BeginUpdate(topic);
}

void TOxTasksObserver::EndUpdate(const QString& topic)
{
    // The base class must go first: it lowers the depth, and only the outermost bracket, at depth
    // 0, may reload.
    TOxObsChangeCtlrObserver::EndUpdate(topic);
    if (GetUpdateDepth() == 0 && FReloadPending) {
        // Cleared before the reload, so that changes arriving from then on are handled again and
        // not dropped as covered.
        FReloadPending = false;
        if (FModel)
            FModel->ReloadWhenActive();
    }
}

// ---- The model ----

TOxTasksPaneModel::TOxTasksPaneModel(IOxTaskPaneRules* rules, QObject* parent)
    : QAbstractTableModel(parent)
    , FRules(rules)
{
    // Captions are looked up by column number, so their order must follow the columns. The two id
    // columns have blank captions.
    FCaptions = { QString(), QString(), QStringLiteral("!"), QStringLiteral("Recur"), QStringLiteral("% Cmpl"),
        QStringLiteral("Title"), QStringLiteral("Start Date"), QStringLiteral("Finish Date"), QStringLiteral("Status"),
        QStringLiteral("Owner") };
    // The status number is the index, so the order is fixed: status 2 shows "Blocked" and status 4
    // "Cancelled".
    FStatusTexts = { QStringLiteral("Not started"), QStringLiteral("In progress"), QStringLiteral("Blocked"),
        QStringLiteral("Deferred"), QStringLiteral("Cancelled"), QStringLiteral("Completed") };
}

TOxTasksPaneModel::~TOxTasksPaneModel() = default;

int TOxTasksPaneModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TOxTasksPaneModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : tcColumnCount;
}

QVariant TOxTasksPaneModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FRows.size())
        return {};
    const TOxTaskRow& row = FRows.at(index.row());
    if (role == OxTaskRowStateRole) {
        // Closed is decided first, so a completed task does not turn overdue however old its
        // finish date is.
        if (row.Status == OxTaskStatusCancelled || row.Status == OxTaskStatusCompleted)
            return trsClosed;
        // Whole days are compared: a task due today is still plain and becomes overdue tomorrow.
        return !row.FinishDate.IsNull() && TodayDate() > row.FinishDate.Date() ? trsOverdue : trsPlain;
    }
    const bool edit = role == Qt::EditRole;
    if (role != Qt::DisplayRole && !edit)
        return {};
    switch (index.column()) {
    case tcReposId:
        return row.ReposId;
    case tcTaskId:
        return row.Id;
    case tcPriority:
        return row.Priority;
    case tcHasRecurrence:
        // The cell shows no text; the flag itself is available through the edit role, which
        // OxTasksListHtml reads.
        return edit ? QVariant(row.HasRecurrence) : QVariant(QString());
    case tcPercentCmpl:
        return row.PercentCmpl;
    case tcTitle:
        return row.Title;
    case tcStartDate:
        // Editors get a real date, invalid when none is set, while the display gets text in the
        // locale's short format.
        return edit ? QVariant(row.StartDate.IsNull() ? QDate() : row.StartDate.Date())
                    : QVariant(DateText(row.StartDate));
    case tcFinishDate:
        return edit ? QVariant(row.FinishDate.IsNull() ? QDate() : row.FinishDate.Date())
                    : QVariant(DateText(row.FinishDate));
    case tcStatus:
        // A status without a text is shown as its number rather than read past the end of the
        // list.
        return edit || row.Status < 0 || row.Status >= FStatusTexts.size() ? QVariant(row.Status)
                                                                           : QVariant(FStatusTexts.at(row.Status));
    case tcOwner:
        return row.Owner;
    default:
        return {};
    }
}

QVariant TOxTasksPaneModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < FCaptions.size())
        return FCaptions.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TOxTasksPaneModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The id columns and the recurrence mark are not editable.
    if (index.isValid() && index.column() >= tcPriority && index.column() != tcHasRecurrence)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool TOxTasksPaneModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Edits are refused during a reload, because the rows are being rebuilt and the row number may
    // mean another task.
    if (role != Qt::EditRole || !index.isValid() || FLoading || index.row() >= FRows.size())
        return false;
    // The setters work by id and not by row number, so they stay correct if the commit's notices
    // move rows.
    const TOxRQId taskId = RowRQId(index.row());
    try {
        switch (index.column()) {
        case tcPriority:
            SetTaskPriority(taskId, value.toInt());
            break;
        case tcPercentCmpl:
            SetTaskPercentCmpl(taskId, value.toInt());
            break;
        case tcTitle:
            SetTaskTitle(taskId, value.toString().trimmed());
            break;
        case tcStartDate:
            SetTaskStartDate(taskId, TOxDateTime::FromDate(value.toDate()));
            break;
        case tcFinishDate:
            SetTaskFinishDate(taskId, TOxDateTime::FromDate(value.toDate()));
            break;
        case tcStatus:
            SetTaskStatus(taskId, value.toInt());
            break;
        case tcOwner:
            SetTaskOwner(taskId, value.toString().trimmed());
            break;
        default:
            return false;
        }
    } catch (const std::exception& error) {
        // A setter may fail after changing some of the fields. Discarding them keeps half an edit
        // from going out with the next commit.
        DiscardUpdates();
        Report(error);
        return false;
    }
    return true;
}

int TOxTasksPaneModel::FindRow(const QString& reposId, const QString& id) const
{
    return FRowOfKey.value(Key(reposId, id), -1);
}

TOxRQId TOxTasksPaneModel::RowRQId(int row) const
{
    const TOxTaskRow& values = FRows.at(row);
    return MakeRQId(values.ReposId, values.Id);
}

void TOxTasksPaneModel::Initialize()
{
    // A second call keeps the existing observer; two of them would handle every change twice.
    if (!FObserver)
        FObserver = std::make_unique<TOxTasksObserver>(this);
}

void TOxTasksPaneModel::Finalize()
{
    // Destroying the observer also unregisters it, so no notices arrive after this.
    FObserver.reset();
}

void TOxTasksPaneModel::SetFilters(const QStringList& reposIds, const TOxTaskViewFilter& filter,
    const QStringList& keywordPaths, const QStringList& categories)
{
    FReposIds = reposIds;
    FFilter = filter;
    FKeywordPaths = keywordPaths;
    FCategories = categories;
    // Reloads at once, whether or not the pane is active; RefreshList is the call that waits.
    ReloadTable();
}

void TOxTasksPaneModel::ReloadTable()
{
    // Set before the reset begins and cleared after it ends, so setData refuses edits for the
    // whole time the rows are incomplete.
    FLoading = true;
    beginResetModel();
    FRows.clear();
    FRowOfKey.clear();
    // The cached answers about parents hold for one reload only, since folders can be moved or
    // deleted in between. They are dropped before and after.
    FReachable.Clear();
    for (const QString& reposId : FReposIds) {
        try {
            // Errors are caught for each repository, which also lets the code go on to
            // endResetModel.
            LoadRepositoryTasks(reposId);
        } catch (const std::exception& error) {
            // The other repositories still load.
            Report(error);
        }
    }
    FReloadPending = false;
    FReachable.Clear();
    endResetModel();
    FLoading = false;
}

void TOxTasksPaneModel::RefreshList()
{
    if (PaneActive())
        ReloadTable();
    else
        FReloadPending = true;
}

bool TOxTasksPaneModel::CollectKeywordIds(const QString& reposId, QSet<QString>& ids) const
{
    // The caller has already made sure that the repository is found, so the result is used without
    // a test.
    TOxInfoSvcs* infoSvcs = GetRepositoriesCtlr()->FindInfoSvcs(reposId);
    const qint32 session = MainCmdContext()->GetSessionHandle(infoSvcs);
    QList<qint32> keywordIds;
    for (const QString& path : FKeywordPaths) {
        qint32 keywordId = 0;
        // A path this repository does not know means that none of its tasks are shown, even if the
        // other paths exist.
        if (!infoSvcs->GetRepository()->FindQuickFileKeywordId(session, path, keywordId))
            return false;
        keywordIds << keywordId;
    }
    for (const TOxRQId& id : CollectKeywordItems(reposId, keywordIds))
        ids.insert(id.EntityId);
    return !ids.isEmpty();
}

void TOxTasksPaneModel::LoadRepositoryTasks(const QString& reposId)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(reposId) : nullptr;
    // A repository that is not found adds no rows and is not an error.
    if (!infoSvcs)
        return;
    const qint32 session = MainCmdContext()->GetSessionHandle(infoSvcs);
    auto repository = infoSvcs->GetRepository();
    if (repository->GetTaskCount(session) <= 0)
        return;
    QSet<QString> keywordIds;
    // False covers both an unknown keyword path and keywords without items; either way there is
    // nothing to list.
    if (!FKeywordPaths.isEmpty() && !CollectKeywordIds(reposId, keywordIds))
        return;
    auto iterator = repository->CreateTaskIterator(session, 0, false, FFilter.ToRecordFilter());
    iterator->Start();
    QList<TOxCvTaskRec> batch;
    qint32 passed = 0;
    do {
        batch.clear();
        // The count is taken before the keyword filter thins the batch. Testing the batch's size
        // afterwards would end the loop too early whenever a task was filtered out.
        passed = iterator->NextBatch(BatchSize, &batch);
        if (!FKeywordPaths.isEmpty())
            batch.removeIf([&](const TOxCvTaskRec& record) { return !keywordIds.contains(record.Id); });
        // A batch below full size is the last. If the tasks fill two batches exactly, a third and
        // empty one ends the loop, and AddRows returns at once for it.
        AddRows(*repository, session, reposId, batch);
    } while (passed >= BatchSize);
}

bool TOxTaskReachability::IsReachable(const std::shared_ptr<IOxCvItem>& task)
{
    // Collects the places that hold the task, so that the answer can come from the cache of
    // parents instead of a walk for each task.
    QList<TOxRQId> parents;
    auto places = task->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsToItem);
    for (places->First(); !places->IsDone(); places->Next())
        parents << places->GetCurrent()->GetFromItemRQId();
    // A repository's root has no holding parent of its own.
    return parents.isEmpty() ? ReachableFromRoot(task) : IsReachableThrough(task->GetAllReposContext(), parents);
}

bool TOxTaskReachability::IsReachableThrough(TOxAllRepositoriesContext* context, const QList<TOxRQId>& parents)
{
    // One reachable parent is enough. Each parent's answer is kept, so a folder with 200 tasks is
    // walked once and not 200 times.
    for (const TOxRQId& parentId : parents) {
        const TOxTaskKey key = Key(parentId.ReposId, parentId.EntityId);
        auto known = FParents.constFind(key);
        // A repository's root is reachable as it stands; walking up from it
        // would read every item it holds.
        if (known == FParents.constEnd() && IsRepositoryRootId(parentId.EntityId))
            known = FParents.insert(key, true);
        if (known == FParents.constEnd()) {
            // A parent that cannot be found is remembered as unreachable, so it is not looked for
            // again during this reload.
            auto parent = FindItemInContext(context, parentId);
            known = FParents.insert(key, parent && ReachableFromRoot(parent));
        }
        if (known.value())
            return true;
    }
    return false;
}

QList<TOxRQId> OxTaskParents(const QString& reposId, const TOxCvTaskListRec& rec)
{
    QList<TOxRQId> parents;
    // A parent without a repository id lies in the task's own repository. The id is filled in
    // because it is part of the cache key.
    for (const TOxRQId& parent : rec.Parents)
        parents << (parent.ReposId.isEmpty() ? MakeRQId(reposId, parent.EntityId) : parent);
    return parents;
}

// The places, categories and recurrences of a batch come in one read; only
// a category filter or a task without a place loads the task's item.
void TOxTasksPaneModel::AddRows(
    IOxCvRepository& repository, qint32 session, const QString& reposId, const QList<TOxCvTaskRec>& records)
{
    if (records.isEmpty())
        return;
    TOxAllRepositoriesContext* context = MainCmdContext();
    QStringList ids;
    for (const TOxCvTaskRec& record : records)
        ids << record.Id;
    QList<TOxCvTaskListRec> shown;
    try {
        repository.ReadTaskListRecs(session, ids, shown);
    } catch (const std::exception&) {
        // Rows that cannot be filled are left out; the next batch follows.
        return;
    }
    // The table points into the list, so the list must not be changed or copied apart while the
    // table is in use; as_const keeps the loop from detaching it.
    QHash<QString, const TOxCvTaskListRec*> shownOf;
    for (const TOxCvTaskListRec& rec : std::as_const(shown))
        shownOf.insert(rec.Id, &rec);
    // Goes by the iterator's records and not by the list records, so the rows keep the iterator's
    // order.
    for (const TOxCvTaskRec& record : records) {
        try {
            const TOxCvTaskListRec* extra = shownOf.value(record.Id);
            // The task vanished between the two reads, or the id belongs to another kind of item.
            if (!extra || extra->ItemType != OxItemTypeTask)
                continue;
            std::shared_ptr<IOxCvItem> item;
            // Loads the item on first need and reuses it after that. False means that it is
            // missing or not a task, and then it must not be dereferenced.
            const auto loadItem = [&] {
                if (!item)
                    item = FindItemInContext(context, MakeRQId(reposId, record.Id));
                return AsTask(item) != nullptr;
            };
            // The order matters: loadItem has to succeed before the item's categories are read.
            if (!FCategories.isEmpty() && (!loadItem() || !OxTaskHasCategories(CategoriesOf(*item), FCategories)))
                continue;
            // With known parents the answer comes from the cache and the item stays unloaded.
            // Without them the item is loaded and asked for its places.
            if (extra->Parents.isEmpty() ? !loadItem() || !FReachable.IsReachable(item)
                                         : !FReachable.IsReachableThrough(context, OxTaskParents(reposId, *extra)))
                continue;
            TOxTaskRow row;
            row.ReposId = reposId;
            row.Id = record.Id;
            row.Priority = record.Priority;
            row.PercentCmpl = record.PercentCmpl;
            row.StartDate = record.StartDate;
            row.FinishDate = record.FinishDate;
            row.Status = record.Status;
            row.Owner = record.TaskOwnerName;
            if (!extra->Captions.isEmpty())
                row.Title = extra->Captions.first();
            else if (loadItem())
                GetItemCaption(item, row.Title);
            // A completed task shows no recurrence mark, and neither does a table without rules.
            // FillRow keeps the same rule, so a row looks alike after a reload and after an
            // update.
            row.HasRecurrence = row.Status != OxTaskStatusCompleted && FRules && extra->HasRecurrence;
            // Taken before the row is appended, when the current size is the number the row will
            // get.
            FRowOfKey.insert(Key(row.ReposId, row.Id), int(FRows.size()));
            FRows << row;
        } catch (const std::exception&) {
            // A row that cannot be filled is left out; the next record follows.
        }
    }
}

bool TOxTasksPaneModel::PassesFilters(const std::shared_ptr<IOxCvItem>& item) const
{
    auto task = AsTask(item);
    if (!task || !FReposIds.contains(item->GetRQId().ReposId))
        return false;
    // Tests on the loaded task the same conditions the iterator was given on a reload.
    for (const TOxFilterCondition& condition : FFilter.ToRecordFilter().Conditions)
        if (!ConditionHolds(*task, condition))
            return false;
    return OxTaskHasCategories(CategoriesOf(*item), FCategories);
}

bool TOxTasksPaneModel::FillRow(const std::shared_ptr<IOxCvItem>& item, TOxTaskRow& row) const
{
    auto task = AsTask(item);
    // On false the row is left untouched. Exceptions from the item pass to the caller, which must
    // catch them.
    if (!task)
        return false;
    row.ReposId = item->GetRQId().ReposId;
    row.Id = item->GetRQId().EntityId;
    row.Priority = task->GetPriority();
    row.PercentCmpl = task->GetPercentCmpl();
    row.StartDate = task->GetStartDate();
    row.FinishDate = task->GetFinishDate();
    row.Status = task->GetStatus();
    row.Owner = task->GetTaskOwnerName();
    row.Title.clear();
    GetItemCaption(item, row.Title);
    row.HasRecurrence
        = row.Status != OxTaskStatusCompleted && FRules && FRules->GetTaskRecurrence(item->GetRQId()) != nullptr;
    return true;
}

void TOxTasksPaneModel::ReplaceRow(int row, const TOxTaskRow& values)
{
    // The key must be that of the row already there, because the index is not updated here.
    FRows[row] = values;
    Q_EMIT dataChanged(index(row, 0), index(row, tcColumnCount - 1));
}

void TOxTasksPaneModel::AddOrUpdateRow(const std::shared_ptr<IOxCvItem>& item)
{
    TOxTaskRow values;
    // The values are read before the table is touched, so a failure leaves the present row as it
    // was.
    try {
        if (!FillRow(item, values))
            return;
    } catch (const std::exception&) {
        return;
    }
    const int row = FindRow(values.ReposId, values.Id);
    if (row >= 0) {
        ReplaceRow(row, values);
        return;
    }
    // New rows go to the end, which leaves the numbers of the others unchanged; the order on
    // screen is the sort proxy's matter.
    const int at = int(FRows.size());
    beginInsertRows({}, at, at);
    FRowOfKey.insert(Key(values.ReposId, values.Id), at);
    FRows << values;
    endInsertRows();
}

void TOxTasksPaneModel::UpdateRow(const std::shared_ptr<IOxCvItem>& item)
{
    if (!item)
        return;
    // A task that is not shown is skipped before its values are read.
    const int row = FindRow(item->GetRQId().ReposId, item->GetRQId().EntityId);
    if (row < 0)
        return;
    TOxTaskRow values;
    try {
        if (!FillRow(item, values))
            return;
    } catch (const std::exception&) {
        return;
    }
    ReplaceRow(row, values);
}

void TOxTasksPaneModel::DeleteRow(const TOxRQId& taskId)
{
    const int row = FindRow(taskId.ReposId, taskId.EntityId);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    FRows.removeAt(row);
    // Rows below the removed one move up, so the index is rebuilt: after removing row 2 of five,
    // the former rows 3 and 4 are 2 and 3.
    FRowOfKey.clear();
    for (int i = 0; i < FRows.size(); ++i)
        FRowOfKey.insert(Key(FRows.at(i).ReposId, FRows.at(i).Id), i);
    endRemoveRows();
}

// ---- Setters ----

namespace {

std::shared_ptr<IOxCvTaskItem> FindTask(const TOxRQId& taskId, std::shared_ptr<IOxCvItem>& item)
{
    // Hands the item back as well, since the rules and UpdateRow need it. It raises when there is
    // no such task, so the setters use the result without a test.
    item = FindItem(taskId);
    auto task = AsTask(item);
    if (!task)
        RaiseItemNotFound(taskId);
    return task;
}

} // namespace

void TOxTasksPaneModel::SetTaskPriority(const TOxRQId& taskId, int value)
{
    std::shared_ptr<IOxCvItem> item;
    FindTask(taskId, item)->SetPriority(quint8(value));
    // Committed before the row is refreshed, so the row does not show a value that failed to be
    // stored.
    CommitMainUpdates();
    UpdateRow(item);
}

void TOxTasksPaneModel::SetTaskPercentCmpl(const TOxRQId& taskId, int value)
{
    // A value out of range is ignored without a message; ValidateCell is where the user gets told.
    if (value > 100 || value < 0)
        return;
    std::shared_ptr<IOxCvItem> item;
    auto task = FindTask(taskId, item);
    // Read before the status changes, because completing depends on the step from open to
    // completed.
    const quint8 oldStatus = task->GetStatus();
    task->SetPercentCmpl(qint16(value));
    // 40 on a task not started makes it in progress, 0 makes it not started, and 40 on a blocked
    // task leaves it blocked.
    task->SetStatus(quint8(OxTaskStatusForPercent(value, oldStatus)));
    // Entering 100 again on a completed task must not run the completion rules a second time.
    if (value == 100 && oldStatus != OxTaskStatusCompleted && FRules)
        FRules->CompleteTask(item);
    // The status is read afresh, after CompleteTask has had its turn, and not taken from the value
    // set above.
    if (task->GetStatus() != OxTaskStatusCompleted && FRules)
        FRules->ReopenTask(item);
    CommitMainUpdates();
    UpdateRow(item);
}

void TOxTasksPaneModel::SetTaskStatus(const TOxRQId& taskId, int value)
{
    std::shared_ptr<IOxCvItem> item;
    auto task = FindTask(taskId, item);
    const int percent = task->GetPercentCmpl();
    const int newPercent = OxTaskPercentForStatus(value, percent);
    const quint8 oldStatus = task->GetStatus();
    task->SetStatus(quint8(value));
    // Setting "In progress" on a task at 0 also sets 25; a task at 40 keeps its percent.
    if (newPercent != percent)
        task->SetPercentCmpl(qint16(newPercent));
    if (FRules) {
        // Any open status runs the reopening rule, while completion runs only on the step from
        // open to completed.
        if (value != OxTaskStatusCompleted)
            FRules->ReopenTask(item);
        else if (oldStatus != OxTaskStatusCompleted)
            FRules->CompleteTask(item);
    }
    CommitMainUpdates();
    UpdateRow(item);
}

void TOxTasksPaneModel::SetTaskTitle(const TOxRQId& taskId, const QString& text)
{
    const QString title = text.trimmed();
    // Tested before the task is looked up, so a blank title changes nothing.
    if (title.isEmpty()) {
        ShowError(1167, BlankTitleText());
        return;
    }
    std::shared_ptr<IOxCvItem> item;
    FindTask(taskId, item);
    // The title is not stored in the task but as the caption of the relationship that holds it. A
    // task without one cannot be renamed.
    auto holding = GetItemHoldingRelship(item, false);
    if (!holding)
        RaiseItemNotFound(taskId);
    auto parent = FindItemInContext(item->GetAllReposContext(), holding->GetFromItemRQId());
    if (!parent)
        RaiseItemNotFound(holding->GetFromItemRQId());
    // Titles must be unique among the children of the same parent; a clash is reported and nothing
    // is changed.
    if (!IsChildCaptionUnique(*parent, title, OxNaturesHolding, item.get())) {
        OxMessageDlg(GetLocalizedText(1208,
                         QStringLiteral("The parent item of this task already has another child item named "
                                        "\"%s\".\r\nPlease enter another title for this task."))
                         .replace(QLatin1String("%s"), title),
            mtError, mbOK);
        return;
    }
    holding->SetCaption(title);
    CommitMainUpdates();
    UpdateRow(item);
}

void TOxTasksPaneModel::SetTaskStartDate(const TOxRQId& taskId, TOxDateTime date)
{
    // Null is tested first, since a null value has no date to compare.
    if (date.IsNull() || date.Date() < EarliestStartDate) {
        ShowError(1231, InvalidStartDateText());
        return;
    }
    std::shared_ptr<IOxCvItem> item;
    auto task = FindTask(taskId, item);
    // Everything tied to the start moves by the same number of days. From 10 to 13 May the shift
    // is 3, so a finish of 12 May becomes 15 May and a reminder moves three days too. Without an
    // earlier start the shift is 0 and the others stay.
    const double shift = task->GetStartDate().IsNull() ? 0.0 : date - task->GetStartDate();
    task->SetStartDate(date);
    if (!task->GetFinishDate().IsNull())
        task->SetFinishDate(task->GetFinishDate() + shift);
    if (FRules) {
        if (auto alarm = FRules->GetTaskReminder(taskId); alarm && !alarm->GetAlarmTime().IsNull())
            alarm->SetAlarmTime(alarm->GetAlarmTime() + shift);
        // The cast gives null when the task has no recurrence, and the block is skipped.
        if (auto recurrence = std::dynamic_pointer_cast<IOxCvRecurrenceExtn>(FRules->GetTaskRecurrence(taskId))) {
            if (!recurrence->GetStartDate().IsNull())
                recurrence->SetStartDate(recurrence->GetStartDate() + shift);
            if (!recurrence->GetFinishDate().IsNull())
                recurrence->SetFinishDate(recurrence->GetFinishDate() + shift);
        }
    }
    CommitMainUpdates();
    // Runs after the commit, so the reminder is worked out from dates already stored.
    if (FRules)
        FRules->UpdateReminder(item);
    UpdateRow(item);
}

void TOxTasksPaneModel::SetTaskFinishDate(const TOxRQId& taskId, TOxDateTime date)
{
    std::shared_ptr<IOxCvItem> item;
    auto task = FindTask(taskId, item);
    // Refused before anything is set, so there is nothing to discard.
    if (task->GetStartDate() > date) {
        ShowError(1233, FinishBeforeStartText());
        return;
    }
    task->SetFinishDate(date);
    CommitMainUpdates();
    UpdateRow(item);
}

void TOxTasksPaneModel::SetTaskOwner(const TOxRQId& taskId, const QString& text)
{
    std::shared_ptr<IOxCvItem> item;
    FindTask(taskId, item)->SetTaskOwnerName(text);
    CommitMainUpdates();
    UpdateRow(item);
}

bool TOxTasksPaneModel::ValidateCell(
    int column, const QString& text, const TOxTaskRow& row, const QString& editorError, QString& message)
{
    message.clear();
    switch (column) {
    case tcPercentCmpl: {
        // An error from the cell's editor comes before the checks on the text, which is quoted in
        // the message.
        if (!editorError.isEmpty()) {
            message = GetLocalizedText(1206, QStringLiteral("Invalid percentage value")) + QStringLiteral(" (") + text
                + QLatin1Char(')');
            return false;
        }
        static const QRegularExpression numeric(QStringLiteral("^[0-9.\\-]+$"));
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        // Refused with an empty message, so the caller must go by the result and not by the text.
        if (!numeric.match(text.trimmed()).hasMatch() || !ok)
            return false;
        if (value > 100 || value < 0) {
            message = GetLocalizedText(1207, QStringLiteral("Percentage value (%d) is out of range"))
                          .replace(QLatin1String("%d"), QString::number(qint64(value)));
            return false;
        }
        return true;
    }
    case tcTitle:
        if (text.trimmed().isEmpty()) {
            message = BlankTitleText();
            return false;
        }
        return true;
    case tcStartDate: {
        // The text must be an ISO date such as 2024-05-31, not the short local form the cells
        // display.
        const QDate date = QDate::fromString(text.trimmed(), Qt::ISODate);
        if (!editorError.isEmpty() || !date.isValid() || date < EarliestStartDate) {
            message = InvalidStartDateText();
            return false;
        }
        return true;
    }
    case tcFinishDate: {
        const QDate date = QDate::fromString(text.trimmed(), Qt::ISODate);
        if (!editorError.isEmpty() || !date.isValid()) {
            // The first line is the editor's own error or, without one, the text that was entered.
            message = (editorError.isEmpty() ? text : editorError) + QLatin1Char('\n')
                + GetLocalizedText(1272, QStringLiteral("Please enter a valid date."));
            return false;
        }
        // Only the dates are compared, so finishing on the start day is allowed whatever the
        // start's time is.
        if (!row.StartDate.IsNull() && date < row.StartDate.Date()) {
            message = FinishBeforeStartText();
            return false;
        }
        return true;
    }
    default:
        return true;
    }
}

void TOxTasksPaneModel::SetColumnCaptions(const QStringList& captions)
{
    // A list of the wrong length is ignored as a whole, which keeps one caption for every column.
    if (captions.size() != tcColumnCount)
        return;
    FCaptions = captions;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, tcColumnCount - 1);
}

void TOxTasksPaneModel::SetStatusTexts(const QStringList& texts)
{
    if (texts.size() != 6)
        return;
    FStatusTexts = texts;
    // Only the status cells change. An empty table has no last row to build an index from, so it
    // is left out.
    if (!FRows.isEmpty())
        Q_EMIT dataChanged(index(0, tcStatus), index(int(FRows.size()) - 1, tcStatus));
}

void TOxTasksPaneModel::Report(const std::exception& error) const
{
    // An installed handler replaces the message window.
    if (OnError)
        OnError(error);
    else
        ShowExceptionMessage(error);
}

// ---- Sorting and printing ----

bool TOxTasksSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    auto* model = qobject_cast<const TOxTasksPaneModel*>(sourceModel());
    // Without the tasks model there are no values to compare, so the row order decides.
    if (!model || left.row() < 0 || right.row() < 0)
        return left.row() < right.row();
    const TOxTaskRow& a = model->Row(left.row());
    const TOxTaskRow& b = model->Row(right.row());
    // Compares the stored values and not the texts shown: dates sort by time whatever the locale's
    // format, and statuses by number, so "Not started" comes before "Blocked".
    switch (left.column()) {
    case tcPriority:
        return a.Priority < b.Priority;
    case tcStatus:
        return a.Status < b.Status;
    case tcPercentCmpl:
        return a.PercentCmpl < b.PercentCmpl;
    case tcHasRecurrence:
        return a.HasRecurrence < b.HasRecurrence;
    case tcTitle:
        return a.Title.compare(b.Title, Qt::CaseInsensitive) < 0;
    case tcOwner:
        return a.Owner.compare(b.Owner, Qt::CaseInsensitive) < 0;
    case tcStartDate:
        return a.StartDate < b.StartDate;
    case tcFinishDate:
        return a.FinishDate < b.FinishDate;
    default:
        return QSortFilterProxyModel::lessThan(left, right);
    }
}

QString OxTasksListHtml(const QAbstractItemModel& model, const QList<int>& columns, const QString& caption)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>")
        + caption.toHtmlEscaped()
        + QStringLiteral("</title></head><body>\n<table border=\"1\" cellspacing=\"0\" "
                         "cellpadding=\"2\">\n<tr>");
    // Columns appear in the order given, and rows in the model's order, so passing the sort proxy
    // prints the list as sorted.
    for (const int column : columns)
        html += QStringLiteral("<th>") + model.headerData(column, Qt::Horizontal).toString().toHtmlEscaped()
            + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
    for (int row = 0; row < model.rowCount(); ++row) {
        html += QStringLiteral("<tr>");
        for (const int column : columns) {
            const QModelIndex index = model.index(row, column);
            QString text = model.data(index, Qt::DisplayRole).toString();
            // The display text of this column is empty, so the flag is read through the edit role
            // and written as a word.
            if (column == tcHasRecurrence && model.data(index, Qt::EditRole).toBool())
                text = QStringLiteral("Recur");
            // Titles and owners are free text; escaping makes a "<" in them print as a character
            // and not start a tag.
            html += QStringLiteral("<td>") + text.toHtmlEscaped() + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body></html>\n");
    return html;
}
#include "moc_OxUTasksPane.cpp"
