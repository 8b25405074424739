/*
 * Shows the locks of one repository as a flat table in which group rows stand between the lock
 * rows. Lock ids become rows through MakeRow, and SetLocks sorts them and puts a group row before
 * each user's run. Group rows are never edited: a change takes the bare locks from Locks, alters
 * them and hands them back to SetLocks. The observer turns content notices into single adds and
 * removes or into a full Reload. While the list cannot be seen or an update batch is open, a
 * reload is only marked as pending, and EndUpdate runs it when the batch closes.
 */
#include "OxULockedItemsModel.h"

#include "OxItemListModel.h"
#include "OxLocalize.h"
#include "OxMainWindowServices.h"
#include "OxUCvItem.h"
#include "OxUCvLockExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUToolsDate.h"

#include <algorithm>

static const QString RepositoriesContentTopic = QStringLiteral("RepositoriesContent");

TOxLockedItemsModel::TOxLockedItemsModel(QObject* parent)
    : QAbstractTableModel(parent)
    , FTitle(GetLocalizedText(1417, QStringLiteral("Locked Items")))
{
}

int TOxLockedItemsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: rows and columns exist only under the invalid root index, so any real
    // cell answers 0 children.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TOxLockedItemsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount;
}

QVariant TOxLockedItemsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const TOxLockedItemsRow& row = FRows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // A group row answers text in the user column alone. A lock row has the reverse gap: its
        // user column falls to the default case, since the group row above already shows the name.
        if (row.IsGroup)
            return index.column() == colUser ? row.UserName : QVariant();
        switch (index.column()) {
        case colItem:
            return row.Caption;
        case colLocation:
            return row.Location;
        case colWhenLocked:
            return OxListDateText(row.WhenLocked);
        case colContentFile:
            return row.ContentFilePath;
        case colComment:
            return row.Comment;
        default:
            return {};
        }
    case SortRole:
        // Sorting uses the date's own value, as the formatted text would be ordered by its
        // characters. The other columns sort by what they display.
        if (index.column() == colWhenLocked)
            return row.WhenLocked.Value();
        return data(index, Qt::DisplayRole);
    case IsGroupRole:
        return row.IsGroup;
    case LockIdRole:
        return row.LockId;
    case ItemIdRole:
        return row.ItemId;
    case RelshipIdRole:
        return row.RelshipId;
    default:
        return {};
    }
}

QVariant TOxLockedItemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case colUser:
        return QStringLiteral("User");
    case colItem:
        return QStringLiteral("Item");
    case colLocation:
        return QStringLiteral("Item Location");
    case colWhenLocked:
        return QStringLiteral("When Locked");
    case colContentFile:
        return QStringLiteral("Checked-out File");
    case colComment:
        return QStringLiteral("Comment");
    default:
        return {};
    }
}

void TOxLockedItemsModel::SetReposId(const QString& reposId)
{
    // Setting the same id again does nothing, so a caller that wants fresh rows must call Reload
    // itself.
    if (reposId == FReposId)
        return;
    FReposId = reposId;
    // Must be set before Reload, because MakeRow compares each lock's user with it to decide
    // whether the file path is shown. User ids belong to a repository, hence the lookup on each
    // switch.
    FUserId = reposId.isEmpty() ? QString() : GetReposUserIdById(reposId);
    if (CanShow())
        Reload();
    else
        FReloadPending = true;
}

bool TOxLockedItemsModel::MakeRow(const QString& lockId, TOxLockedItemsRow& row) const
{
    // False means the lock gets no row. An extension that is not found and one that is not a lock
    // end in the same test, as a cast of null gives null.
    const auto extension = FindExtn({ FReposId, lockId });
    auto* lock = dynamic_cast<IOxCvLockExtn*>(extension.get());
    if (!lock)
        return false;
    // Caption and location both come from the relationship the lock names, so a lock whose
    // relationship cannot be found is left out of the list.
    const auto relationship = FindRelship({ FReposId, lock->GetRelshipId() });
    if (!relationship)
        return false;
    row.LockId = lockId;
    row.ItemId = extension->GetItemId();
    row.RelshipId = lock->GetRelshipId();
    row.UserName = lock->GetUserName();
    row.Caption = relationship->GetCaption();
    row.Location = GetItemPathText(relationship, QLatin1Char('/'), false, false);
    row.WhenLocked = UtcToLocal(extension->GetCreatedTimestamp());
    // Another user's file path names a folder of that user's machine.
    row.ContentFilePath = lock->GetUserId() == FUserId ? lock->GetContentFilePath() : QString();
    row.Comment = lock->GetComment();
    return true;
}

QList<TOxLockedItemsRow> TOxLockedItemsModel::Locks() const
{
    // Copies the lock rows in their shown order without the group rows, in the form SetLocks
    // expects.
    QList<TOxLockedItemsRow> locks;
    for (const TOxLockedItemsRow& row : FRows)
        if (!row.IsGroup)
            locks.append(row);
    return locks;
}

void TOxLockedItemsModel::SetLocks(QList<TOxLockedItemsRow> locks)
{
    // Sorting must put one user's locks side by side, because the loop below opens a group
    // whenever the name differs from the last row's. Locks Bo/x, Al/z and Al/b become five rows:
    // group Al, b, z, group Bo, x. The stable sort keeps the given order for equal user and
    // caption.
    std::stable_sort(locks.begin(), locks.end(), [](const TOxLockedItemsRow& a, const TOxLockedItemsRow& b) {
        if (const int byUser = QString::localeAwareCompare(a.UserName, b.UserName))
            return byUser < 0;
        return QString::localeAwareCompare(a.Caption, b.Caption) < 0;
    });
    // One added or removed lock can also add or remove a group row, so the whole model is reset
    // instead of single rows being reported. Views drop their selection and current index on a
    // reset.
    beginResetModel();
    FRows.clear();
    for (const TOxLockedItemsRow& lock : std::as_const(locks)) {
        if (FRows.isEmpty() || FRows.last().UserName != lock.UserName) {
            TOxLockedItemsRow group;
            group.IsGroup = true;
            group.UserName = lock.UserName;
            FRows.append(group);
        }
        FRows.append(lock);
    }
    endResetModel();
}

void TOxLockedItemsModel::Reload()
{
    FReloadPending = false;
    FTitle = GetLocalizedText(1417, QStringLiteral("Locked Items"));
    if (FReposId.isEmpty()) {
        SetLocks({});
        return;
    }
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(FReposId) : nullptr;
    if (!infoSvcs)
        return;
    // A repository is itself an item of the default repository, with the repository's id as its
    // entity id. That item's caption is the name shown in the title.
    const auto reposItem = FindItem({ controller->GetDefaultRepositoryId(), FReposId });
    QString name;
    if (reposItem)
        GetItemCaption(reposItem, name);
    if (!name.isEmpty())
        FTitle = GetLocalizedText(1418, QStringLiteral("Locked Items on %s")).replace(QStringLiteral("%s"), name);
    QStringList lockIds;
    // This yields ids only. Each one is resolved by MakeRow, and those that give no row are
    // dropped without an error.
    infoSvcs->GetRepository()->GetLockExtnIds(MainCmdContext()->GetSessionHandle(infoSvcs), lockIds);
    QList<TOxLockedItemsRow> locks;
    for (const QString& lockId : std::as_const(lockIds)) {
        TOxLockedItemsRow row;
        if (MakeRow(lockId, row))
            locks.append(row);
    }
    SetLocks(locks);
}

void TOxLockedItemsModel::AddLock(const QString& lockId)
{
    TOxLockedItemsRow row;
    if (!MakeRow(lockId, row))
        return;
    // The new lock is appended at the end; SetLocks sorts it into place and makes its user's group
    // row if there was none.
    QList<TOxLockedItemsRow> locks = Locks();
    // Notices come after the commit: a reload in between has listed it already.
    for (const TOxLockedItemsRow& lock : std::as_const(locks))
        if (lock.LockId == lockId)
            return;
    locks.append(row);
    SetLocks(locks);
}

void TOxLockedItemsModel::RemoveLock(const QString& lockId)
{
    QList<TOxLockedItemsRow> locks = Locks();
    // The number of removed rows decides: with 0 the model is not reset, so notices about locks
    // that are not listed leave the view's selection alone.
    if (locks.removeIf([&](const TOxLockedItemsRow& lock) { return lock.LockId == lockId; }))
        SetLocks(locks);
}

void TOxLockedItemsModel::RemoveItem(const QString& itemId)
{
    // Matches by item and not by lock, so all rows of the item go at once, whatever their lock
    // ids.
    QList<TOxLockedItemsRow> locks = Locks();
    if (locks.removeIf([&](const TOxLockedItemsRow& lock) { return lock.ItemId == itemId; }))
        SetLocks(locks);
}

// ---- TOxLockedItemsObserver ----

TOxLockedItemsObserver::~TOxLockedItemsObserver()
{
    // Leaving the registry here keeps it from calling an observer that no longer exists. A null
    // registry has nothing to leave.
    if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
        registry->Unregister(this);
}

void TOxLockedItemsObserver::SetPane(TOxLockedItemsModel* model)
{
    // Held through a QPointer, so a model destroyed elsewhere reads as null and the notice
    // handlers then do nothing.
    FModel = model;
    if (model)
        GetObsChangeCtlr()->Register(RepositoriesContentTopic, this, OxChangeKinds({ 0, 1, 3, 4, 6 }));
    else if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
        registry->Unregister(this);
}

void TOxLockedItemsObserver::ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change)
{
    Q_UNUSED(topic);
    Q_UNUSED(kind);
    auto* content = dynamic_cast<TOxObsChangeRepositoryContent*>(change);
    if (!content || !FModel || OxMainIsExiting())
        return;
    // The notice's details can be dropped here, since the later reload reads all locks again.
    if (!FModel->CanShow()) {
        FModel->SetReloadPending(true);
        return;
    }
    // A notice carries a list of changes or a single one; when a list is there, the single change
    // is not looked at.
    if (content->ChangeItemList) {
        for (int i = 0; i < content->ChangeItemList->GetCount(); ++i)
            if (const TOxChangeItem* item = content->ChangeItemList->GetItem(i))
                Handle(*item);
    } else if (content->ChangeItem) {
        Handle(*content->ChangeItem);
    }
}

void TOxLockedItemsObserver::Handle(const TOxChangeItem& item)
{
    // A pending reload will pick up this change as well. The test also covers the rest of a list
    // whose earlier entry has just marked the reload.
    if (!FModel || FModel->IsReloadPending())
        return;
    const QString reposId = FModel->ReposId();
    // Kinds 0 and 1 pass whatever repository they name, while the higher kinds count only for the
    // repository on show: a kind 4 notice of another repository ends here.
    if (reposId.isEmpty() || (item.ChangeKind > 1 && item.EntityId.ReposId != reposId))
        return;
    const bool lock = item.EntityKind == 2 && item.TypeCode == OxExtnTypeLock;
    const auto reload = [this] {
        // Inside an update batch many notices may each ask for a reload; the mark folds them into
        // the one that EndUpdate runs.
        if (GetUpdateDepth() > 0)
            FModel->SetReloadPending(true);
        else
            FModel->Reload();
    };
    switch (item.ChangeKind) {
    case 0:
    case 1:
        reload();
        break;
    case 3:
        if (lock)
            FModel->AddLock(item.EntityId.EntityId);
        break;
    case 4:
        if (lock)
            FModel->RemoveLock(item.EntityId.EntityId);
        else if (item.EntityKind == 0)
            FModel->RemoveItem(item.EntityId.EntityId);
        break;
    case 6:
        // A renamed or moved place changes captions and locations.
        if (item.EntityKind == 1 && item.Nature == OxNatureHolding)
            reload();
        else if (lock) {
            // The row must go first, because AddLock returns early for an id that is already
            // listed. If the lock no longer gives a row, it stays off the list.
            FModel->RemoveLock(item.EntityId.EntityId);
            FModel->AddLock(item.EntityId.EntityId);
        }
        break;
    default:
        break;
    }
}

void TOxLockedItemsObserver::EndUpdate(const QString& topic)
{
    // The base call comes before the depth is read, so the test below sees the depth after this
    // batch has ended. With nested batches only the outermost one reaches 0 and reloads.
    TOxObsChangeCtlrObserver::EndUpdate(topic);
    if (FModel && GetUpdateDepth() == 0 && FModel->IsReloadPending() && FModel->CanShow() && !OxMainIsExiting()) {
        try {
            FModel->Reload();
        } catch (const std::exception&) {
            // The list stays as it was; the next notice or showing tries again.
        }
    }
}
#include "moc_OxULockedItemsModel.cpp"
