#include "OxFormRptItemsByCAttribs.h"

#include "OxDateTime.h"
#include "OxHTMLUtils.h"
#include "OxItemIcons.h"
#include "OxItemListPrint.h"
#include "OxLocalize.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsTexts.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int ItemIdColumn = 0;
constexpr int TypeCodeColumn = 1;
constexpr int TypeColumn = 2;
// The cell's value as the builder gave it (typed), for saving.
constexpr int ValueRole = Qt::UserRole + 1;

// A text in a date column is read as a date by its stored form.
QVariant TypedValue(quint8 valueType, const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QString || (valueType != 3 && valueType != 4 && valueType != 5))
        return value;
    TOxDateTime dateTime;
    const QString text = value.toString();
    const bool ok = valueType == 3 ? TryIsoStrToDateTime(text, dateTime)
        : valueType == 4           ? TryIsoStrToDate(text, dateTime)
                                   : TryIsoStrToTime(text, dateTime);
    return ok ? QVariant::fromValue(dateTime) : value;
}

} // namespace

TFormRptItemsByCAttribs::TFormRptItemsByCAttribs(QWidget* parent)
    : TFormOxBase(parent)
    , FModel(new QStandardItemModel(this))
    , FSorted(new QSortFilterProxyModel(this))
    , FGrid(new QTreeView(this))
    , FRefresh(nullptr)
    , FPopup(new QMenu(this))
{
    setObjectName(QStringLiteral("FormRptItemsByCAttribs"));
    FGrid->setObjectName(QStringLiteral("RptGrid"));
    FSorted->setSourceModel(FModel);
    FSorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    FSorted->setSortRole(Qt::UserRole);
    FGrid->setModel(FSorted);
    FGrid->setRootIsDecorated(false);
    FGrid->setSortingEnabled(true);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->header()->setSectionsMovable(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FGrid);

    AddAction(QStringLiteral("actRptOpen"), QStringLiteral("&Open"), [this] { OpenSelected(); });
    AddAction(QStringLiteral("actRptShowInTree"), QStringLiteral("Show in tree"), [this] { ShowSelectedInTree(); });
    FRefresh = AddAction(QStringLiteral("actRptRefresh"), QStringLiteral("&Refresh"), [this] { Refresh(); });
    FRefresh->setShortcut(QKeySequence::Refresh);
    AddAction(
        QStringLiteral("actRptProperties"), QStringLiteral("&Properties..."), [this] { EditSelectedProperties(); });
    AddAction(QStringLiteral("actRptSaveAs"), QStringLiteral("&Save as..."), [this] { SaveAs(); });
    AddAction(QStringLiteral("actRptPageSetup"), QStringLiteral("Page Set&up..."), [this] { PageSetup(); });
    AddAction(QStringLiteral("actRptPrintPreview"), QStringLiteral("Print Pre&view..."), [this] { PrintPreview(); });
    AddAction(QStringLiteral("actRptPrint"), QStringLiteral("&Print"), [this] { Print(); });
    FPopup->setObjectName(QStringLiteral("RptPopup"));
    for (const char* name : { "actRptOpen", "actRptShowInTree", "actRptRefresh", "actRptProperties" })
        FPopup->addAction(Action(QLatin1String(name)));
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        UpdateActions();
        FPopup->popup(FGrid->viewport()->mapToGlobal(point));
    });
    connect(
        FGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFormRptItemsByCAttribs::UpdateActions);
    connect(FGrid, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        const QString itemId = index.siblingAtColumn(ItemIdColumn).data(Qt::DisplayRole).toString();
        if (itemId.isEmpty())
            return;
        const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
        if (OnOpenItem)
            OnOpenItem({ FReposId, itemId }, keys & Qt::AltModifier, keys & Qt::ControlModifier);
        else if (OnOpenItemByRQId)
            OnOpenItemByRQId({ FReposId, itemId });
    });
    UpdateActions();
}

QAction* TFormRptItemsByCAttribs::AddAction(const QString& name, const QString& text, const std::function<void()>& run)
{
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, [this, run] {
        try {
            run();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    });
    return action;
}

QAction* TFormRptItemsByCAttribs::Action(const QString& name) const
{
    return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

void TFormRptItemsByCAttribs::InitializeForm()
{
    setWindowTitle(GetLocalizedText(1796, QStringLiteral("Custom Attribute Report")));
}

QList<int> TFormRptItemsByCAttribs::SelectedSourceRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : FGrid->selectionModel()->selectedRows())
        rows << FSorted->mapToSource(index).row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFormRptItemsByCAttribs::UpdateActions()
{
    const qsizetype selected = FGrid->selectionModel() ? FGrid->selectionModel()->selectedRows().size() : 0;
    Action(QStringLiteral("actRptOpen"))->setEnabled(selected == 1);
    Action(QStringLiteral("actRptShowInTree"))->setEnabled(selected == 1);
    Action(QStringLiteral("actRptProperties"))->setEnabled(selected >= 1);
}

void TFormRptItemsByCAttribs::OpenSelected()
{
    const QList<int> rows = SelectedSourceRows();
    if (rows.size() != 1)
        return;
    const TOxRQId itemId { FReposId, FModel->item(rows.first(), ItemIdColumn)->text() };
    if (OnOpenItem)
        OnOpenItem(itemId, false, false);
    else if (OnOpenItemByRQId)
        OnOpenItemByRQId(itemId);
}

void TFormRptItemsByCAttribs::ShowSelectedInTree()
{
    const QList<int> rows = SelectedSourceRows();
    if (rows.size() == 1 && OnShowInTree)
        OnShowInTree({ FReposId, FModel->item(rows.first(), ItemIdColumn)->text() });
}

void TFormRptItemsByCAttribs::EditSelectedProperties()
{
    QList<TOxRQId> itemIds;
    for (const int row : SelectedSourceRows())
        itemIds << TOxRQId { FReposId, FModel->item(row, ItemIdColumn)->text() };
    if (!itemIds.isEmpty() && OnEditProperties)
        OnEditProperties(itemIds);
}

void TFormRptItemsByCAttribs::Refresh()
{
    if (OnRefresh && !FSetRelshipIds.isEmpty())
        OnRefresh(this);
}

void TFormRptItemsByCAttribs::ShowResults(const TOxCAttribReport& report)
{
    if (isMinimized())
        showNormal();
    FReposId = report.ReposId;
    FSetRelshipIds = report.SetRelshipIds;
    FSetNames = report.SetNames;
    FValueTypes = report.ValueTypes;
    const QString ownTitle = GetLocalizedText(1796, QStringLiteral("Custom Attribute Report"));
    if (windowTitle().isEmpty() || windowTitle() == ownTitle)
        setWindowTitle(GetLocalizedText(1797, QStringLiteral("Report of Custom Attribute Values for Set(s): %s"))
                           .replace(QStringLiteral("%s"), FSetNames));
    FReportDateLine = GetLocalizedText(1799, QStringLiteral("Report Date:")) + u' '
        + FormatDateTime(QStringLiteral("c"), TOxDateTime::FromDateTime(QDateTime::currentDateTime()));

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QList<QPixmap> images = OxItemTypeImages();
    FModel->clear();
    FModel->setHorizontalHeaderLabels(report.Header);
    for (const TOxCAttribReport::TRow& row : report.Rows) {
        QList<QStandardItem*> cells;
        for (int column = 0; column < row.Texts.size(); ++column) {
            const QString& text = row.Texts.at(column);
            auto* cell = new QStandardItem(text);
            if (column == TypeCodeColumn || column == TypeColumn) {
                const int number = text.toInt();
                cell->setData(number, Qt::UserRole);
                cell->setData(number, ValueRole);
            } else {
                cell->setData(text, Qt::UserRole);
                cell->setData(text, ValueRole);
            }
            cells << cell;
        }
        // The type column draws the type's image and reads as its name.
        if (cells.size() > TypeColumn) {
            const int code = row.Texts.value(TypeCodeColumn).toInt();
            const int image = row.Texts.value(TypeColumn).toInt();
            QString name;
            if (code >= 0 && code <= 16)
                try {
                    name = GetItemTypeAsText(quint8(code));
                } catch (const std::exception&) {
                }
            cells[TypeColumn]->setText(name);
            cells[TypeColumn]->setToolTip(name);
            if (image >= 0 && image < images.size())
                cells[TypeColumn]->setIcon(images.at(image));
        }
        for (int k = 0; k < row.Values.size(); ++k) {
            const quint8 type = FValueTypes.value(k, 2);
            const QVariant value = TypedValue(type, row.Values.at(k));
            const QString stored = value.isNull() ? QString() : CAttribValueToString(type, value);
            auto* cell
                = new QStandardItem(stored.isEmpty() ? QString() : CAttribValueStringToDisplayText(type, stored));
            // Numbers sort by value, the rest by the stored form, which
            // orders dates and times too.
            const TOxGridValueType kind = GetCAttribGridValueType(type);
            const bool numeric = kind == gvtInteger || kind == gvtFloat || kind == gvtCurrency;
            cell->setData(numeric && !value.isNull() ? QVariant(value.toDouble()) : QVariant(stored), Qt::UserRole);
            cell->setData(value, ValueRole);
            if (kind == gvtInteger || kind == gvtFloat || kind == gvtCurrency)
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            cells << cell;
        }
        FModel->appendRow(cells);
    }
    for (const int hidden : { ItemIdColumn, TypeCodeColumn })
        FGrid->setColumnHidden(hidden, true);
    FGrid->header()->resizeSections(QHeaderView::ResizeToContents);
    FGrid->setColumnWidth(TypeColumn, 32);
    QApplication::restoreOverrideCursor();
    FGrid->setFocus();
    UpdateActions();
}

QList<TFormRptItemsByCAttribs::TExportColumn> TFormRptItemsByCAttribs::ExportColumns() const
{
    QList<TExportColumn> columns;
    QHeaderView* header = FGrid->header();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (FGrid->isColumnHidden(column))
            continue;
        const int attribute = column - TOxCAttribReport::FixedColumns;
        columns << TExportColumn { FModel->headerData(column, Qt::Horizontal).toString(),
            attribute >= 0 ? int(FValueTypes.value(attribute, 2)) : -1 };
    }
    return columns;
}

void TFormRptItemsByCAttribs::ExportRows(QList<QStringList>& texts, QList<QList<QVariant>>& values) const
{
    QHeaderView* header = FGrid->header();
    QList<int> shown;
    for (int visual = 0; visual < header->count(); ++visual)
        if (!FGrid->isColumnHidden(header->logicalIndex(visual)))
            shown << header->logicalIndex(visual);
    for (int row = 0; row < FSorted->rowCount(); ++row) {
        const int source = FSorted->mapToSource(FSorted->index(row, 0)).row();
        QStringList rowTexts;
        QList<QVariant> rowValues;
        for (const int column : shown) {
            const QStandardItem* cell = FModel->item(source, column);
            rowTexts << (cell ? cell->text() : QString());
            rowValues << (cell && column >= TOxCAttribReport::FixedColumns ? cell->data(ValueRole) : QVariant());
        }
        texts << rowTexts;
        values << rowValues;
    }
}

void TFormRptItemsByCAttribs::SaveToFile(const QString& path)
{
    if (!FileWriter)
        throw EOxCmdHException(GetLocalizedText(1800, QStringLiteral("Unsupported format")), 1800);
    FileWriter(*this, path);
}

void TFormRptItemsByCAttribs::SaveAs()
{
    if (QCoreApplication::closingDown())
        return;
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveReportDialog"));
    dialog.setWindowTitle(GetLocalizedText(1801, QStringLiteral("Save as")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({ QStringLiteral("HTML File (*.html *.htm)"), QStringLiteral("Excel Spreadsheet (*.xls)"),
        QStringLiteral("Tab separated values (*.txt)"), QStringLiteral("Comma separated values (*.csv)"),
        QStringLiteral("XML (*.xml)") });
    dialog.setDefaultSuffix(QStringLiteral("htm"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    try {
        SaveToFile(dialog.selectedFiles().first());
    } catch (const EOxCvException& error) {
        if (error.ErrorCode() != 1800)
            throw;
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

QString TFormRptItemsByCAttribs::MakePrintHtml() const
{
    QString table = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\"><tr>");
    for (const TExportColumn& column : ExportColumns())
        table += QStringLiteral("<th>") + HtmlEncode(column.Header) + QStringLiteral("</th>");
    table += QStringLiteral("</tr>");
    QList<QStringList> texts;
    QList<QList<QVariant>> values;
    ExportRows(texts, values);
    for (const QStringList& row : texts) {
        table += QStringLiteral("<tr>");
        for (const QString& cell : row)
            table += QStringLiteral("<td>") + HtmlEncode(cell) + QStringLiteral("</td>");
        table += QStringLiteral("</tr>");
    }
    table += QStringLiteral("</table>");
    QString page = TOxGridPrinter::PassThroughTempFile(
        OxItemListPrintHtml(table, GetLocalizedText(1796, QStringLiteral("Custom Attribute Report")), QString()),
        QStringLiteral("careport"));
    const QString heading
        = QStringLiteral("<p style=\"font-family: Tahoma; font-size: 12pt; font-weight: bold; text-align: center\">")
        + HtmlEncode(GetLocalizedText(
            1798, QStringLiteral("Report of Custom Attribute Values for Items using Custom Attribute Set(s): %s"))
                         .replace(QStringLiteral("%s"), FSetNames))
        + QStringLiteral("</p><br/><p style=\"font-family: Tahoma; font-size: 8pt; font-weight: normal\">")
        + HtmlEncode(FReportDateLine) + QStringLiteral("</p>");
    const int body = FindHtmlTagPos(page, QStringLiteral("body"), 0);
    if (body < 0)
        return {};
    const int close = page.indexOf(u'>', body);
    if (close < 0)
        return {};
    return page.insert(close + 1, heading);
}

void TFormRptItemsByCAttribs::PageSetup()
{
    FPrinter.PageSetup(this);
}

void TFormRptItemsByCAttribs::Print()
{
    if (!QCoreApplication::closingDown())
        FPrinter.Print(
            this, [this] { return MakePrintHtml(); }, false);
}

void TFormRptItemsByCAttribs::PrintPreview()
{
    if (!QCoreApplication::closingDown())
        FPrinter.Print(
            this, [this] { return MakePrintHtml(); }, true);
}
#include "moc_OxFormRptItemsByCAttribs.cpp"
