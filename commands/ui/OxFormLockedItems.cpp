#include "OxFormLockedItems.h"

#include "OxUCvItemCollections.h"
#include "OxUCvLockExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

enum { ColItem, ColUser, ColComment, ColFile, ColumnCount };
enum { LockIdRole = Qt::UserRole + 1, RelshipIdRole, ItemIdRole };

} // namespace

TFormLockedItems::TFormLockedItems(QWidget* parent)
    : TFormOxBase(parent)
    , FModel(new QStandardItemModel(0, ColumnCount, this))
    , FGrid(new QTreeView(this))
    , FPrint(std::make_unique<TOxGridFormPrint>(this, FGrid, QStringLiteral("lockedItems")))
{
    setObjectName(QStringLiteral("FormLockedItems"));
    FGrid->setObjectName(QStringLiteral("LockedItemsGrid"));
    FGrid->setModel(FModel);
    FGrid->setRootIsDecorated(false);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (OnContextPopup)
            OnContextPopup(FGrid->viewport()->mapToGlobal(pos));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FGrid);
}

void TFormLockedItems::InitializeForm()
{
    setWindowTitle(QStringLiteral("Locked Items"));
    FModel->setHorizontalHeaderLabels({ QStringLiteral("Item"), QStringLiteral("Locked By"), QStringLiteral("Comment"),
        QStringLiteral("Checked Out File") });
}

void TFormLockedItems::SetReposId(const QString& reposId)
{
    FReposId = reposId;
    if (isVisible())
        LoadLockedItems();
    else
        FReloadPending = true;
}

void TFormLockedItems::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    if (FReloadPending)
        LoadLockedItems();
}

void TFormLockedItems::LoadLockedItems()
{
    FReloadPending = false;
    FModel->removeRows(0, FModel->rowCount());
    if (FReposId.isEmpty())
        return;
    TOxInfoSvcs* infoSvcs = OpenReposInfoSvcs(FReposId);
    QStringList lockIds;
    infoSvcs->GetRepository()->GetLockExtnIds(MainCmdContext()->GetSessionHandle(infoSvcs), lockIds);
    for (const QString& lockId : lockIds) {
        const auto extension = FindExtn({ FReposId, lockId });
        auto* lock = dynamic_cast<IOxCvLockExtn*>(extension.get());
        if (!lock)
            continue;
        const TOxRQId relshipId { FReposId, lock->GetRelshipId() };
        const auto relationship = FindRelship(relshipId);
        QList<QStandardItem*> cells;
        for (const QString& text : { relationship ? relationship->GetCaption() : QString(), lock->GetUserName(),
                 lock->GetComment(), lock->GetContentFilePath() })
            cells << new QStandardItem(text);
        cells[ColItem]->setData(lockId, LockIdRole);
        cells[ColItem]->setData(RQIdToStr(relshipId), RelshipIdRole);
        cells[ColItem]->setData(RQIdToStr({ FReposId, extension->GetItemId() }), ItemIdRole);
        FModel->appendRow(cells);
    }
    FGrid->header()->resizeSections(QHeaderView::ResizeToContents);
}

QList<int> TFormLockedItems::SelectedRows() const
{
    QList<int> rows;
    if (FGrid->selectionModel())
        for (const QModelIndex& index : FGrid->selectionModel()->selectedRows())
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TFormLockedItems::GetSelCount() const
{
    return int(SelectedRows().size());
}

TOxRQId TFormLockedItems::GetSelection(int index) const
{
    const QList<int> rows = SelectedRows();
    if (index < 0 || index >= rows.size())
        return NullRQId;
    return StrToRQId(FModel->item(rows.at(index), ColItem)->data(ItemIdRole).toString());
}

void TFormLockedItems::GetSelectedLockRQIds(TOxRQIdList& list) const
{
    for (const int row : SelectedRows())
        list.Add({ FReposId, FModel->item(row, ColItem)->data(LockIdRole).toString() });
}

QList<TOxRQId> TFormLockedItems::GetSelectedRelshipRQIds() const
{
    QList<TOxRQId> ids;
    for (const int row : SelectedRows())
        ids << StrToRQId(FModel->item(row, ColItem)->data(RelshipIdRole).toString());
    return ids;
}
#include "moc_OxFormLockedItems.cpp"
