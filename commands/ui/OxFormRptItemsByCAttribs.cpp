#include "OxFormRptItemsByCAttribs.h"

#include "OxUMCComProcsTexts.h"

#include <QAction>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int ItemIdColumn = 0;
constexpr int TypeCodeColumn = 1;
constexpr int ImageIndexColumn = 2;

} // namespace

TFormRptItemsByCAttribs::TFormRptItemsByCAttribs(QWidget* parent)
    : TFormOxBase(parent)
    , FModel(new QStandardItemModel(this))
    , FGrid(new QTreeView(this))
    , FPrint(std::make_unique<TOxGridFormPrint>(this, FGrid, QStringLiteral("cattribReport")))
    , FRefresh(new QAction(this))
{
    setObjectName(QStringLiteral("FormRptItemsByCAttribs"));
    FGrid->setObjectName(QStringLiteral("RptGrid"));
    auto* sorted = new QSortFilterProxyModel(this);
    sorted->setSourceModel(FModel);
    sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    sorted->setSortRole(Qt::UserRole);
    FGrid->setModel(sorted);
    FGrid->setRootIsDecorated(false);
    FGrid->setSortingEnabled(true);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FGrid);
    FRefresh->setObjectName(QStringLiteral("actRptRefresh"));
    FRefresh->setShortcut(QKeySequence::Refresh);
    FRefresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(FRefresh);
    connect(FRefresh, &QAction::triggered, this, &TFormRptItemsByCAttribs::Refresh);
    connect(FGrid, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        const QString itemId = index.siblingAtColumn(ItemIdColumn).data(Qt::DisplayRole).toString();
        if (OnOpenItemByRQId && !itemId.isEmpty())
            OnOpenItemByRQId({ FReposId, itemId });
    });
}

void TFormRptItemsByCAttribs::InitializeForm()
{
    setWindowTitle(QStringLiteral("Custom Attribute Report"));
    FRefresh->setText(QStringLiteral("Refresh"));
}

void TFormRptItemsByCAttribs::Refresh()
{
    if (OnRefresh && !FSetRelshipIds.isEmpty())
        OnRefresh(this);
}

void TFormRptItemsByCAttribs::ShowResults(const TOxCAttribReport& report)
{
    FReposId = report.ReposId;
    FSetRelshipIds = report.SetRelshipIds;
    FSetNames = report.SetNames;
    FValueTypes = report.ValueTypes;
    FModel->clear();
    FModel->setHorizontalHeaderLabels(report.Header);
    for (const TOxCAttribReport::TRow& row : report.Rows) {
        QList<QStandardItem*> cells;
        for (const QString& text : row.Texts) {
            auto* cell = new QStandardItem(text);
            cell->setData(text, Qt::UserRole);
            cells << cell;
        }
        for (int k = 0; k < row.Values.size(); ++k) {
            const QVariant& value = row.Values.at(k);
            const quint8 type = FValueTypes.value(k, 2);
            const QString stored = value.isNull() ? QString() : CAttribValueToString(type, value);
            auto* cell
                = new QStandardItem(stored.isEmpty() ? QString() : CAttribValueStringToDisplayText(type, stored));
            // Numbers sort by value, the rest by the stored form, which
            // orders dates and times too.
            const TOxGridValueType kind = GetCAttribGridValueType(type);
            const bool numeric = kind == gvtInteger || kind == gvtFloat || kind == gvtCurrency;
            cell->setData(numeric && !value.isNull() ? QVariant(value.toDouble()) : QVariant(stored), Qt::UserRole);
            cells << cell;
        }
        FModel->appendRow(cells);
    }
    for (const int hidden : { ItemIdColumn, TypeCodeColumn, ImageIndexColumn })
        FGrid->setColumnHidden(hidden, true);
    FGrid->header()->resizeSections(QHeaderView::ResizeToContents);
}
#include "moc_OxFormRptItemsByCAttribs.cpp"
