/*
 * Lists the deleted items of one folder as table rows and keeps the table in step with repository
 * changes. Reload walks the folder's holding relationships, and MakeRow turns each into a row by
 * finding the item, its original parent and the path down to that parent. The observer receives
 * change notices and either reloads the whole list or adds and removes single rows through the
 * model. While CanTakeFocus answers false, a new folder or a notice only sets the pending flag,
 * and the list stays as it was until Reload is called.
 */
#include "OxTrashModel.h"

#include "OxDataModule.h"
#include "OxItemListModel.h"
#include "OxLocalize.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUCvTrashRelationship.h"
#include "OxUToolsDate.h"

#include <QLocale>
#include <QSet>

static const QString RepositoriesContentTopic = QStringLiteral("RepositoriesContent");

[[noreturn]] static void RaiseNotTrash()
{
    throw EOxCmdHException(QStringLiteral("Deleted Item must be held with a Trash Relationship"), 303);
}

TOxTrashModel::TOxTrashModel(TOxAllRepositoriesContext* context, QObject* parent)
    : QAbstractTableModel(parent)
    , FSource(context)
    , FContext(context)
{
}

TOxTrashModel::~TOxTrashModel() = default;

int TOxTrashModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FRows.size());
}

int TOxTrashModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount;
}

QVariant TOxTrashModel::data(const QModelIndex& index, int role) const
{
    // checkIndex turns away invalid indexes, those of another model and those out of range, so
    // FRows.at below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const TOxTrashRow& row = FRows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case colCaption:
            return row.Caption;
        case colOrigLocn:
            return row.OriginalLocation;
        case colItemImageIndex:
            // A type the program does not know shows the cell's own value.
            if (row.ItemType > 16)
                return QString::number(row.ImageIndex);
            return TOxCvItemListDataSource::GetItemTypeAsText(row.ItemType);
        case colWhenDeleted:
            return OxListDateText(row.WhenDeleted);
        default:
            return {};
        }
    case SortRole:
        // The date column sorts by its raw time value, since the displayed text need not sort in
        // time order; the other columns sort by what they show.
        if (index.column() == colWhenDeleted)
            return row.WhenDeleted.Value();
        return data(index, Qt::DisplayRole);
    case ImageIndexRole:
        return index.column() == colItemImageIndex ? row.ImageIndex : -1;
    case RelshipIdRole:
        return RQIdToStr(row.TrashRelshipId);
    case ItemIdRole:
        return RQIdToStr(row.ItemId);
    case ItemTypeRole:
        return int(row.ItemType);
    default:
        return {};
    }
}

QVariant TOxTrashModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case colCaption:
        return GetLocalizedText(1393, QStringLiteral("Title"));
    case colOrigLocn:
        return GetLocalizedText(1415, QStringLiteral("Original Location"));
    case colItemImageIndex:
        return GetLocalizedText(1396, QStringLiteral("Type"));
    case colWhenDeleted:
        return GetLocalizedText(1416, QStringLiteral("When Deleted"));
    default:
        return {};
    }
}

void TOxTrashModel::SetTrashItemRQId(const TOxRQId& trashItemId)
{
    if (trashItemId == FTrashItemId)
        return;
    // Set before Reload, which reads it; when the reload is put off, the later one finds the new
    // folder here. An unset CanTakeFocus counts as visible.
    FTrashItemId = trashItemId;
    if (!CanTakeFocus || CanTakeFocus())
        Reload();
    else
        FReloadPending = true;
}

// Climbs from the item to the top: each step prepends the caption of the holding place, then moves
// to the item at its from end. A place "Reports" whose from item has the place "Work" gives
// "Work/Reports"; a topmost item without a holding place adds nothing.
QString TOxTrashModel::GetOriginalLocation(IOxCvItem& parent)
{
    QStringList captions;
    QSet<QString> seen;
    std::shared_ptr<IOxCvRelationship> place = OxFirstHoldingPlace(FContext, parent);
    // A cycle in the data ends the walk.
    while (place && !seen.contains(place->GetId())) {
        seen.insert(place->GetId());
        captions.prepend(place->GetCaption().remove(QLatin1Char('"')));
        // An item above that cannot be found ends the walk, and the captions gathered so far
        // become the path.
        std::shared_ptr<IOxCvItem> above = FSource.FindItem(place->GetFromItemRQId());
        place = above ? OxFirstHoldingPlace(FContext, *above) : nullptr;
    }
    return captions.join(QLatin1Char('/'));
}

// The row is filled only after every lookup has succeeded, so a false answer leaves it untouched.
// A relationship of another kind throws code 303: Reload catches that and skips the row, while
// AddTrashRelship lets it reach its caller.
bool TOxTrashModel::MakeRow(IOxCvRelationship& relship, TOxTrashRow& row)
{
    auto* trash = dynamic_cast<IOxCvTrashRelationship*>(&relship);
    if (!trash)
        RaiseNotTrash();
    const TOxRQId parentId = trash->GetOriginalParentRQId();
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    // The original parent can lie in a repository for which the controller has no services; such a
    // row is given up before either item is looked up.
    if (!controller || !controller->FindInfoSvcs(parentId.ReposId))
        return false;
    std::shared_ptr<IOxCvItem> parent = FSource.FindItem(parentId);
    std::shared_ptr<IOxCvItem> item = FSource.FindItem(relship.GetToItemRQId());
    if (!parent || !item)
        return false;
    row.TrashRelshipId = relship.GetRQId();
    row.ItemId = item->GetRQId();
    row.Caption = relship.GetCaption();
    row.OriginalLocation = GetOriginalLocation(*parent);
    row.ItemType = item->GetItemType();
    row.ImageIndex = TOxCvItemListDataSource::GetItemImageIndex(*item);
    row.WhenDeleted = UtcToLocal(relship.GetCreatedTimestamp());
    return true;
}

void TOxTrashModel::Reload()
{
    beginResetModel();
    FRows.clear();
    // The destructor pairs endResetModel with beginResetModel on every way out, including the
    // throw for a missing folder; without it attached views would be left in the middle of a
    // reset.
    struct TEnd {
        TOxTrashModel* Model;
        ~TEnd() { Model->endResetModel(); }
    } end { this };
    ++FReloadCount;
    // An empty folder id is no error: the list simply ends up empty.
    if (!FTrashItemId.EntityId.isEmpty()) {
        std::shared_ptr<IOxCvItem> folder = FSource.FindItem(FTrashItemId);
        if (!folder)
            RaiseItemNotFound(FTrashItemId);
        // The mask has only the OxNatureHolding bit set and the direction starts at the folder, so
        // the loop sees what the folder holds, not what holds the folder.
        TOxCvItemRelshipsIterator children(
            FContext, folder->GetInfoSvcs(), folder->GetId(), quint8(1u << OxNatureHolding), OxDirectionsFromItem);
        for (children.First(); !children.IsDone(); children.Next()) {
            try {
                TOxTrashRow row;
                if (MakeRow(*children.GetCurrent(), row))
                    FRows.append(row);
            } catch (const std::exception&) {
                // A row that cannot be shown is left out; the rest still lists.
            }
        }
    }
    // Not reached when the folder is missing, so a pending flag that was set survives that
    // failure.
    FReloadPending = false;
}

void TOxTrashModel::AddTrashRelship(const TOxRQId& relshipId)
{
    // Notices come after the commit: a reload in between has listed it already.
    for (const TOxTrashRow& row : std::as_const(FRows))
        if (row.TrashRelshipId == relshipId)
            return;
    std::shared_ptr<IOxCvRelationship> relship = FSource.FindRelship(relshipId);
    if (!relship)
        return;
    TOxTrashRow row;
    if (!MakeRow(*relship, row))
        return;
    // The new row goes last, so the first and last index are both the old size: with 3 rows, both
    // are 3.
    beginInsertRows({}, int(FRows.size()), int(FRows.size()));
    FRows.append(row);
    endInsertRows();
}

void TOxTrashModel::RemoveTrashRelship(const TOxRQId& relshipId)
{
    for (int i = int(FRows.size()) - 1; i >= 0; --i) {
        if (FRows.at(i).TrashRelshipId == relshipId) {
            beginRemoveRows({}, i, i);
            FRows.removeAt(i);
            endRemoveRows();
            return;
        }
    }
}

// ---- TOxTrashObserver ----

TOxTrashObserver::~TOxTrashObserver()
{
    if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
        registry->Unregister(this);
}

void TOxTrashObserver::SetPane(TOxTrashModel* model)
{
    FModel = model;
    if (model)
        GetObsChangeCtlr()->Register(RepositoriesContentTopic, this, OxChangeKinds({ 0, 1, 3, 4 }));
    else if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
        registry->Unregister(this);
}

void TOxTrashObserver::ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change)
{
    Q_UNUSED(topic);
    Q_UNUSED(kind);
    auto* content = dynamic_cast<TOxObsChangeRepositoryContent*>(change);
    if (!content || !FModel)
        return;
    // A hidden list drops the notice itself; the reload noted here reads the current data, so no
    // change needs to be stored.
    if (FModel->CanTakeFocus && !FModel->CanTakeFocus()) {
        FModel->SetReloadPending(true);
        return;
    }
    QList<const TOxChangeItem*> changes;
    if (content->ChangeItemList) {
        for (int i = 0; i < content->ChangeItemList->GetCount(); ++i)
            if (const TOxChangeItem* item = content->ChangeItemList->GetItem(i))
                changes.append(item);
    } else if (content->ChangeItem) {
        changes.append(content->ChangeItem);
    }
    const TOxRQId trashId = FModel->GetTrashItemRQId();
    // A reload takes in every change of the batch at once.
    for (const TOxChangeItem* item : changes) {
        // This pass runs over the whole batch before any row is touched: kinds 3, 1, 4 cause one
        // reload and no single add or remove.
        if (item->ChangeKind == 0 || item->ChangeKind == 1) {
            FModel->Reload();
            return;
        }
    }
    for (const TOxChangeItem* item : changes) {
        // FModel is a QPointer and turns null if the model is destroyed while an earlier change of
        // the batch is being applied.
        if (!FModel)
            return;
        // The check for an empty from id keeps a list without a folder from matching a notice that
        // names no from end.
        const bool trashPlace = item->EntityKind == 1 && item->Nature == OxNatureHolding
            && !item->FromId.EntityId.isEmpty() && item->FromId == trashId;
        if (item->ChangeKind == 3 && trashPlace && !item->ToId.EntityId.isEmpty())
            FModel->AddTrashRelship(item->EntityId);
        // The notice of an erased trash relationship names neither end; its
        // id alone picks the row, since every row has its own relationship.
        else if (item->ChangeKind == 4 && item->EntityKind == 1 && item->Nature == OxNatureHolding
            && (trashPlace || item->FromId.EntityId.isEmpty()))
            FModel->RemoveTrashRelship(item->EntityId);
    }
}
#include "moc_OxTrashModel.cpp"
