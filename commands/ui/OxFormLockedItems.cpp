/*
 * Shows one repository's locks in a grid whose rows are either user headings or locks. The model
 * does the loading; its reset makes the form redo the title, the spanned headings and the column
 * widths. A load left pending is done when the pane is next shown. The selection getters share
 * SelectedRows, so they skip headings and agree on one order, while moves of the current row are
 * announced as a relationship id.
 */
#include "OxFormLockedItems.h"

#include "OxUExceptions.h"
#include "OxULockedItemsModel.h"
#include "OxUMCComProcsLookup.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// A user's row stands out above that user's locks.
class TGroupRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base fills the option first; bold set before that call would be overwritten by the
    // index's own font.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(TOxLockedItemsModel::IsGroupRole).toBool())
            option->font.setBold(true);
    }
};

} // namespace

// FPrint is built from FGrid, so FGrid has to stay declared before it in the class: members are
// initialised in declaration order, whatever the order written here.
TFormLockedItems::TFormLockedItems(QWidget* parent)
    : TFormOxBase(parent)
    , FModel(new TOxLockedItemsModel(this))
    , FObserver(std::make_unique<TOxLockedItemsObserver>())
    , FTitle(new QLabel(this))
    , FGrid(new QTreeView(this))
    , FPrint(std::make_unique<TOxGridFormPrint>(this, FGrid, QStringLiteral("lockedItems")))
{
    setObjectName(QStringLiteral("FormLockedItems"));
    setWindowTitle(QStringLiteral("Locked Items"));
    FTitle->setObjectName(QStringLiteral("LockedItemsTitle"));
    // A title holding characters such as < is shown literally instead of being read as markup.
    FTitle->setTextFormat(Qt::PlainText);
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    FGrid->setObjectName(QStringLiteral("LockedItemsGrid"));
    FGrid->setModel(FModel);
    FGrid->setItemDelegate(new TGroupRowDelegate(FGrid));
    FGrid->setRootIsDecorated(false);
    FGrid->setUniformRowHeights(true);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, hence the viewport in the
    // mapping.
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (OnContextPopup)
            OnContextPopup(FGrid->viewport()->mapToGlobal(pos));
    });
    // Has to follow setModel, which gives the view a new selection model; a connection to an
    // earlier one would hear nothing.
    connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { FocusedRowChanged(); });
    // The view connected to the reset in setModel, so it has already dropped its old spans when
    // this runs. They are set again row by row.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        ShowTitle();
        for (int row = 0; row < FModel->rowCount(); ++row)
            FGrid->setFirstColumnSpanned(row, {}, FModel->Row(row).IsGroup);
        FGrid->header()->resizeSections(QHeaderView::ResizeToContents);
    });
    // Evaluated at each call, not now, when the pane is not yet shown.
    FModel->CanTakeFocus = [this] { return isVisible() && isEnabled(); };
    FObserver->SetPane(FModel);
    FPrint->TitleText = [this] { return TitleText(); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FTitle);
    layout->addWidget(FGrid);
    // No reset has been heard yet, so the first title is set by hand.
    ShowTitle();
}

TFormLockedItems::~TFormLockedItems()
{
    // The observer goes first: a notice must not reach a list being taken down.
    FObserver.reset();
}

// Drops the selection only; the rows and the repository id stay.
void TFormLockedItems::Initialize()
{
    setProperty("HelpContext", 0);
    FGrid->clearSelection();
}

QString TFormLockedItems::ReposId() const
{
    return FModel->ReposId();
}

bool TFormLockedItems::IsReloadPending() const
{
    return FModel->IsReloadPending();
}

QString TFormLockedItems::TitleText() const
{
    return FModel->Title();
}

void TFormLockedItems::ShowTitle()
{
    FTitle->setText(FModel->Title());
}

void TFormLockedItems::SetReposId(const QString& reposId)
{
    FModel->SetReposId(reposId);
}

void TFormLockedItems::LoadLockedItems()
{
    FModel->Reload();
}

// Also runs when a minimised window is restored, so the pending flag keeps an up-to-date list from
// being loaded again.
void TFormLockedItems::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    if (FModel->IsReloadPending())
        LoadLockedItems();
}

// Follows the current row, not the selection. A heading, or no current row, is announced as
// NullRQId, so listeners also learn that no lock has the focus.
void TFormLockedItems::FocusedRowChanged()
{
    try {
        const QModelIndex current = FGrid->currentIndex();
        TOxRQId relshipId = NullRQId;
        if (current.isValid() && !FModel->Row(current.row()).IsGroup)
            relshipId = { FModel->ReposId(), FModel->Row(current.row()).RelshipId };
        NotifyFocusedRelship(this, relshipId);
    } catch (const std::exception&) {
        // Whoever listens cannot stop the grid from moving.
    }
}

// Selection order depends on how the rows were picked; sorting makes index 0 the topmost lock.
// Rows 7, 0 (a heading) and 3 come back as 3, 7.
QList<int> TFormLockedItems::SelectedRows() const
{
    QList<int> rows;
    if (FGrid->selectionModel())
        for (const QModelIndex& index : FGrid->selectionModel()->selectedRows())
            if (!FModel->Row(index.row()).IsGroup)
                rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TFormLockedItems::GetSelCount() const
{
    return int(SelectedRows().size());
}

// The index counts selected locks, not grid rows: with rows 3 and 7 selected, 1 gives row 7 and 2
// raises. An index holds only while the selection and the rows stay as they are.
TOxRQId TFormLockedItems::GetSelection(int index) const
{
    const QList<int> rows = SelectedRows();
    if (index < 0 || index >= rows.size())
        throw Exception(QStringLiteral("TFormLockedItems.GetSelection: Index out of bounds(%1)").arg(index));
    return { FModel->ReposId(), FModel->Row(rows.at(index)).ItemId };
}

// Adds to the list without clearing it first.
void TFormLockedItems::GetSelectedLockRQIds(TOxRQIdList& list) const
{
    for (const int row : SelectedRows())
        list.Add({ FModel->ReposId(), FModel->Row(row).LockId });
}

// One entry per selected lock in grid order; equal ids are not merged here.
QList<TOxRQId> TFormLockedItems::GetSelectedRelshipRQIds() const
{
    QList<TOxRQId> ids;
    for (const int row : SelectedRows())
        ids << TOxRQId { FModel->ReposId(), FModel->Row(row).RelshipId };
    return ids;
}
#include "moc_OxFormLockedItems.cpp"
