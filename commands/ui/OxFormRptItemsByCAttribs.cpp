/*
 * Shows a custom attribute report as a grid that can be sorted, grouped, exported and printed.
 * ShowResults turns the report into items of FModel; the grid shows them through the sorting proxy
 * FSorted or, once FGroupColumns holds a column, through FGrouped, a tree of copies built by
 * ShowGrouping. Dropping a header on the group box leads to GroupBy. In both views SourceRowOf
 * turns a grid index back into a row of FModel, and the selection, the actions and the export work
 * with those rows. Opening, refreshing, editing and saving are handed to callbacks.
 */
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
#include <QDrag>
#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// These columns hold the item's id and type; the attribute columns start at
// TOxCAttribReport::FixedColumns. The first column doubles as the place of the headings when the
// grid is grouped.
constexpr int ItemIdColumn = 0;
constexpr int TypeCodeColumn = 1;
constexpr int TypeColumn = 2;
// The cell's value as the builder gave it (typed), for saving.
constexpr int ValueRole = Qt::UserRole + 1;

// A text in a date column is read as a date by its stored form.
QVariant TypedValue(quint8 valueType, const QVariant& value)
{
    // A value that is already typed, or a text of another value type, comes back unchanged.
    if (value.metaType().id() != QMetaType::QString || (valueType != 3 && valueType != 4 && valueType != 5))
        return value;
    TOxDateTime dateTime;
    const QString text = value.toString();
    const bool ok = valueType == 3 ? TryIsoStrToDateTime(text, dateTime)
        : valueType == 4           ? TryIsoStrToDate(text, dateTime)
                                   : TryIsoStrToTime(text, dateTime);
    // A text that cannot be parsed is kept as text rather than dropped.
    return ok ? QVariant::fromValue(dateTime) : value;
}

// The builder's row of a row of the grouped grid; group headings have none.
constexpr int SourceRowRole = Qt::UserRole + 2;
// A group heading's column header and value, for saving.
constexpr int GroupHeaderRole = Qt::UserRole + 3;
// Qt::UserRole itself holds the sort value, so the other roles start one above it. They must stay
// distinct, because a cloned cell in the grouped tree carries its sort value, its saved value and
// its source row together.
constexpr int GroupValueRole = Qt::UserRole + 4;
// Written by ColumnDragData and checked by the group box, so files or texts dragged over the box
// are not accepted.
const QString ColumnMimeType = QStringLiteral("application/x-corvelle-report-column");

// A header whose sections, dragged up out of it, carry their column to the
// group box; moving sections sideways and clicking to sort stay as they were.
class TOxGroupingHeader : public QHeaderView {
public:
    explicit TOxGroupingHeader(QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
    }

protected:
    // Remembers the pressed section, or -1 for another button or a spot beyond the last section,
    // and then lets the header begin its own sorting, moving or resizing.
    void mousePressEvent(QMouseEvent* event) override
    {
        FPressPos = event->position().toPoint();
        FPressed = event->button() == Qt::LeftButton ? logicalIndexAt(FPressPos) : -1;
        QHeaderView::mousePressEvent(event);
    }
    // Coordinates grow downwards, so a negative y lies above the header. With a drag distance of
    // 10, y = -10 is still the header's own move and y = -11 starts the drag to the group box.
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint at = event->position().toPoint();
        if (FPressed < 0 || !(event->buttons() & Qt::LeftButton) || at.y() >= -QApplication::startDragDistance()) {
            QHeaderView::mouseMoveEvent(event);
            return;
        }
        // Cleared before the drag runs its own event loop, so a move arriving later cannot start a
        // second drag from the same press.
        const int column = FPressed;
        FPressed = -1;
        // The header's own press ends where it began: no sorting click, no move.
        const bool clickable = sectionsClickable();
        setSectionsClickable(false);
        QMouseEvent release(QEvent::MouseButtonRelease, FPressPos, mapToGlobal(FPressPos), Qt::LeftButton,
            Qt::NoButton, Qt::NoModifier);
        QHeaderView::mouseReleaseEvent(&release);
        // Put back at once, so the next real click still sorts.
        setSectionsClickable(clickable);
        // Qt frees the drag object, which in turn owns its mime data; neither is deleted here.
        auto* drag = new QDrag(this);
        drag->setMimeData(TFormRptItemsByCAttribs::ColumnDragData(column));
        // The resulting action is not needed, since the group box does the grouping in its
        // dropEvent.
        drag->exec(Qt::MoveAction);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Forgets the press, so a later move without a new one starts no drag.
        FPressed = -1;
        QHeaderView::mouseReleaseEvent(event);
    }

private:
    int FPressed = -1;
    QPoint FPressPos;
};

// The group box: takes the columns whose headers are dropped on it.
class TOxGroupBox : public QFrame {
public:
    explicit TOxGroupBox(QWidget* parent)
        : QFrame(parent)
    {
        setAcceptDrops(true);
        setFrameShape(QFrame::StyledPanel);
    }
    // Set by the form after construction; while it is empty, a drop is accepted but changes
    // nothing.
    std::function<void(int column)> OnDropColumn;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasFormat(ColumnMimeType))
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (event->mimeData()->hasFormat(ColumnMimeType))
            event->acceptProposedAction();
    }
    // Reads the column back from decimal text, such as "5". A payload that is no number leaves the
    // drop unaccepted; whether the column can be grouped is decided by GroupBy.
    void dropEvent(QDropEvent* event) override
    {
        bool ok = false;
        const int column = event->mimeData()->data(ColumnMimeType).toInt(&ok);
        if (!ok)
            return;
        event->acceptProposedAction();
        if (OnDropColumn)
            OnDropColumn(column);
    }
};

// The sort value of a cell as the grid orders it: numbers as numbers, the
// rest as text without regard to case.
bool SortsBefore(const QVariant& left, const QVariant& right)
{
    // Double and Int are the number types ShowResults stores as sort values, so other types take
    // the text comparison.
    const bool leftNumber = left.metaType().id() == QMetaType::Double || left.metaType().id() == QMetaType::Int;
    const bool rightNumber = right.metaType().id() == QMetaType::Double || right.metaType().id() == QMetaType::Int;
    if (leftNumber && rightNumber)
        return left.toDouble() < right.toDouble();
    // Also used when just one side is a number. An empty numeric cell holds an empty text, which
    // is less than the text of a number, so 9, empty, 10 come out as empty, 9, 10.
    return QString::compare(left.toString(), right.toString(), Qt::CaseInsensitive) < 0;
}

} // namespace

// Writes the logical column number in the form dropEvent reads, so the two have to change
// together. The new object belongs to the caller, which passes it on to its QDrag.
QMimeData* TFormRptItemsByCAttribs::ColumnDragData(int column)
{
    auto* data = new QMimeData;
    data->setData(ColumnMimeType, QByteArray::number(column));
    return data;
}

TFormRptItemsByCAttribs::TFormRptItemsByCAttribs(QWidget* parent)
    : TFormOxBase(parent)
    , FModel(new QStandardItemModel(this))
    , FSorted(new QSortFilterProxyModel(this))
    , FGrouped(new QStandardItemModel(this))
    , FGroupBox(new TOxGroupBox(this))
    , FGrid(new QTreeView(this))
    , FRefresh(nullptr)
    , FPopup(new QMenu(this))
{
    setObjectName(QStringLiteral("FormRptItemsByCAttribs"));
    FGrid->setObjectName(QStringLiteral("RptGrid"));
    FSorted->setSourceModel(FModel);
    FSorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    // Sorting goes by the stored sort value, not the shown text, so 9 comes before 10 and dates do
    // not depend on their display format.
    FSorted->setSortRole(Qt::UserRole);
    // The grouped tree is shown without a proxy, so a click on a header sorts this model itself
    // and it needs the same role.
    FGrouped->setSortRole(Qt::UserRole);
    FGrid->setHeader(new TOxGroupingHeader(FGrid));
    FGrid->setModel(FSorted);
    FGrid->setRootIsDecorated(false);
    FGrid->setSortingEnabled(true);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The user can change the visual order of the columns, and the export follows it.
    FGrid->header()->setSectionsMovable(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FGroupBox->setObjectName(QStringLiteral("RptGroupBox"));
    // Given its parent, the layout installs itself on the box. ShowGrouping casts the box's layout
    // back to QHBoxLayout, so the type has to stay.
    new QHBoxLayout(FGroupBox);
    static_cast<TOxGroupBox*>(FGroupBox)->OnDropColumn = [this](int column) { GroupBy(column); };
    layout->addWidget(FGroupBox);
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
    // Actions are found by object name, so this comes after the AddAction calls and the names must
    // match theirs.
    for (const char* name : { "actRptOpen", "actRptShowInTree", "actRptRefresh", "actRptProperties" })
        FPopup->addAction(Action(QLatin1String(name)));
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        UpdateActions();
        FPopup->popup(FGrid->viewport()->mapToGlobal(point));
    });
    ConnectSelection();
    // A heading has no source row and returns early, which leaves the double click to the tree's
    // own folding.
    connect(FGrid, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        const int source = SourceRowOf(index);
        if (source < 0)
            return;
        // Read from FModel, because the grouped copy leaves its id cell blank.
        const QString itemId = FModel->item(source, ItemIdColumn)->text();
        if (itemId.isEmpty())
            return;
        // Alt and Ctrl become the two flags of OnOpenItem. OnOpenItemByRQId is used only when that
        // callback is not set, and it learns nothing of the keys.
        const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
        if (OnOpenItem)
            OnOpenItem({ FReposId, itemId }, keys & Qt::AltModifier, keys & Qt::ControlModifier);
        else if (OnOpenItemByRQId)
            OnOpenItemByRQId({ FReposId, itemId });
    });
    // Comes last, since it ends in UpdateActions, which needs the actions added above.
    ShowGrouping();
}

// The action is a child of the form, where Action looks it up by name, and its shortcut works only
// while the focus is in the form. Exceptions from run are shown here because they must not travel
// through Qt's signal delivery.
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

// Returns null for a name that AddAction was not given.
QAction* TFormRptItemsByCAttribs::Action(const QString& name) const
{
    return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

void TFormRptItemsByCAttribs::InitializeForm()
{
    setWindowTitle(GetLocalizedText(1796, QStringLiteral("Custom Attribute Report")));
}

// The rows come in the order of the report, not of the grid: if sorting shows source row 4 above
// row 1, the result is 1, 4. Headings are left out.
QList<int> TFormRptItemsByCAttribs::SelectedSourceRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : FGrid->selectionModel()->selectedRows())
        if (const int source = SourceRowOf(index); source >= 0)
            rows << source;
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Gives the row in FModel, or -1 for an invalid index or a heading. The flat view maps through the
// proxy. In the grouped tree the index may lie in another column, so the source row is read from
// the first cell of its row.
int TFormRptItemsByCAttribs::SourceRowOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return -1;
    if (index.model() == FSorted)
        return FSorted->mapToSource(index).row();
    const QVariant source = index.siblingAtColumn(ItemIdColumn).data(SourceRowRole);
    return source.isValid() ? source.toInt() : -1;
}

// A new model on the grid brings a new selection model, so this has to follow each setModel.
// Calling it without a switch would connect the same one twice and run UpdateActions twice per
// change.
void TFormRptItemsByCAttribs::ConnectSelection()
{
    connect(
        FGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFormRptItemsByCAttribs::UpdateActions);
}

// The two leading columns, columns out of range and columns already used are ignored. A new column
// becomes the innermost level: dropping column 2 and then column 6 groups by 2 first and by 6
// within it.
void TFormRptItemsByCAttribs::GroupBy(int column)
{
    if (column <= TypeCodeColumn || column >= FModel->columnCount() || FGroupColumns.contains(column))
        return;
    FGroupColumns << column;
    ShowGrouping();
}

// The remaining columns keep their order, so those behind the removed one move up a level.
void TFormRptItemsByCAttribs::Ungroup(int column)
{
    if (FGroupColumns.removeAll(column) > 0)
        ShowGrouping();
}

// Rebuilds the group box and the grid's model from FGroupColumns. FGrouped holds copies that do
// not follow FModel, so this has to run after each change to the grouping columns or to the
// report's rows.
void TFormRptItemsByCAttribs::ShowGrouping()
{
    // The box: a hint, or one button per grouping column that ends it.
    QLayout* boxLayout = FGroupBox->layout();
    // takeAt gives up ownership of the entry, so the entry and its widget are both deleted here.
    // The stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* entry = boxLayout->takeAt(0)) {
        delete entry->widget();
        delete entry;
    }
    if (FGroupColumns.isEmpty())
        boxLayout->addWidget(new QLabel(QStringLiteral("Drag a column header here to group by that column"), FGroupBox));
    for (const int column : FGroupColumns) {
        auto* button = new QToolButton(FGroupBox);
        button->setObjectName(QStringLiteral("RptGroup%1").arg(column));
        button->setText(FModel->headerData(column, Qt::Horizontal).toString());
        button->setToolTip(QStringLiteral("Click to stop grouping by this column"));
        connect(button, &QToolButton::clicked, this, [this, column] { Ungroup(column); });
        boxLayout->addWidget(button);
    }
    static_cast<QHBoxLayout*>(boxLayout)->addStretch();

    QHeaderView* header = FGrid->header();
    // Read before the model is switched; it tells whether setModel and a new selection connection
    // are needed at all.
    const bool wasGrouped = FGrid->model() == FGrouped;
    if (FGroupColumns.isEmpty()) {
        if (wasGrouped) {
            FGrid->setModel(FSorted);
            ConnectSelection();
        }
        FGrid->setRootIsDecorated(false);
        // Each column is set explicitly, because the grouped view shows the first column and hides
        // the grouping columns.
        for (int column = 0; column < FModel->columnCount(); ++column)
            FGrid->setColumnHidden(column, column == ItemIdColumn || column == TypeCodeColumn);
        UpdateActions();
        return;
    }

    // The rows in the grid's order, grouped level by level; groups in the
    // order of their values.
    QList<int> rows;
    // Taken through the proxy, so the rows start in the flat view's sort order and keep it within
    // a group.
    for (int row = 0; row < FSorted->rowCount(); ++row)
        rows << FSorted->mapToSource(FSorted->index(row, 0)).row();
    // This drops the columns as well as the rows; the labels set below create as many as FModel
    // has, so a column number means the same in both models.
    FGrouped->clear();
    QStringList headers;
    for (int column = 0; column < FModel->columnCount(); ++column)
        headers << (column == ItemIdColumn ? QString() : FModel->headerData(column, Qt::Horizontal).toString());
    FGrouped->setHorizontalHeaderLabels(headers);
    // Builds one level below the parent: sorts the members by that level's column, adds a heading
    // for each run of equal texts and calls itself for the run. Past the last level it appends the
    // rows. Grouped by columns 2 and 6, level 0 makes headings for 2, level 1 headings for 6 and
    // level 2 the rows. The members are passed by value because each call sorts its own list.
    const std::function<void(QStandardItem*, QList<int>, int)> fill
        = [&](QStandardItem* parent, QList<int> members, int level) {
              if (level == FGroupColumns.size()) {
                  for (const int source : members) {
                      QList<QStandardItem*> cells;
                      for (int column = 0; column < FModel->columnCount(); ++column) {
                          // Null where the report's row was shorter than the widest one; an empty
                          // item then keeps the columns aligned.
                          const QStandardItem* cell = FModel->item(source, column);
                          // The id is left out of the copy, since the first column is visible in
                          // the tree.
                          QStandardItem* copy = column == ItemIdColumn || !cell ? new QStandardItem : cell->clone();
                          // Marks the row as an item and leads back to FModel; headings never get
                          // this role.
                          copy->setData(source, SourceRowRole);
                          cells << copy;
                      }
                      parent->appendRow(cells);
                  }
                  return;
              }
              const int column = FGroupColumns.at(level);
              // The stable sort keeps rows of equal value in the order they came in, which is the
              // flat view's order.
              std::stable_sort(members.begin(), members.end(), [&](int left, int right) {
                  return SortsBefore(FModel->item(left, column)->data(Qt::UserRole),
                      FModel->item(right, column)->data(Qt::UserRole));
              });
              // Each pass handles one run, from first up to but not including end. Texts A, A, B,
              // B, B give the runs 0 to 2 and 2 to 5, so two headings with two and three members.
              for (qsizetype first = 0; first < members.size();) {
                  const QString value = FModel->item(members.at(first), column)->text();
                  qsizetype end = first + 1;
                  while (end < members.size() && FModel->item(members.at(end), column)->text() == value)
                      ++end;
                  const QString name = FModel->headerData(column, Qt::Horizontal).toString();
                  auto* heading = new QStandardItem(name + QStringLiteral(": ") + value);
                  // Name and value are stored apart from the joined text, so the export can give
                  // them as two fields.
                  heading->setData(name, GroupHeaderRole);
                  heading->setData(value, GroupValueRole);
                  // The group takes the sort value of its first member, so sorting by the first
                  // column orders headings by value and not by their text.
                  heading->setData(FModel->item(members.at(first), column)->data(Qt::UserRole), Qt::UserRole);
                  parent->appendRow(heading);
                  fill(heading, members.mid(first, end - first), level + 1);
                  first = end;
              }
          };
    fill(FGrouped->invisibleRootItem(), rows, 0);
    // A grid that already shows FGrouped has followed the refill through the model's signals and
    // keeps its selection model.
    if (!wasGrouped) {
        FGrid->setModel(FGrouped);
        ConnectSelection();
    }
    FGrid->setRootIsDecorated(true);
    // The first column appears to hold the headings, and a grouping column is hidden because its
    // value already stands in them.
    for (int column = 0; column < FModel->columnCount(); ++column)
        FGrid->setColumnHidden(column, column == TypeCodeColumn || FGroupColumns.contains(column));
    // The first column is hidden in the flat view, so it needs a usable width here.
    header->resizeSection(ItemIdColumn, 180);
    // Newly added groups start folded.
    FGrid->expandAll();
    UpdateActions();
}

// Opening and showing in the tree take exactly one item, properties one or more. Two items and a
// heading count as two, and a heading alone as none.
void TFormRptItemsByCAttribs::UpdateActions()
{
    // Group headings are no rows of items.
    const qsizetype selected = FGrid->selectionModel() ? SelectedSourceRows().size() : 0;
    Action(QStringLiteral("actRptOpen"))->setEnabled(selected == 1);
    Action(QStringLiteral("actRptShowInTree"))->setEnabled(selected == 1);
    Action(QStringLiteral("actRptProperties"))->setEnabled(selected >= 1);
}

// Chooses the callback as a double click does, but passes both flags as false, since a menu or
// shortcut gives no modifier keys.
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

// Hands over the ids in a single call, in the order of the report.
void TFormRptItemsByCAttribs::EditSelectedProperties()
{
    QList<TOxRQId> itemIds;
    for (const int row : SelectedSourceRows())
        itemIds << TOxRQId { FReposId, FModel->item(row, ItemIdColumn)->text() };
    if (!itemIds.isEmpty() && OnEditProperties)
        OnEditProperties(itemIds);
}

// Does nothing until ShowResults has brought the ids of the sets the report was made from.
void TFormRptItemsByCAttribs::Refresh()
{
    if (OnRefresh && !FSetRelshipIds.isEmpty())
        OnRefresh(this);
}

// Replaces the form's whole content. The ids, names and value types are kept because refreshing,
// exporting and printing read them later, and the value types have to be in place before the cells
// are built.
void TFormRptItemsByCAttribs::ShowResults(const TOxCAttribReport& report)
{
    if (isMinimized())
        showNormal();
    FReposId = report.ReposId;
    FSetRelshipIds = report.SetRelshipIds;
    FSetNames = report.SetNames;
    FValueTypes = report.ValueTypes;
    const QString ownTitle = GetLocalizedText(1796, QStringLiteral("Custom Attribute Report"));
    // The title is filled in only while it is empty or still the one from InitializeForm, so a
    // title set by someone else stays. The placeholder is replaced as text because QString::arg
    // does not know %s.
    if (windowTitle().isEmpty() || windowTitle() == ownTitle)
        setWindowTitle(GetLocalizedText(1797, QStringLiteral("Report of Custom Attribute Values for Set(s): %s"))
                           .replace(QStringLiteral("%s"), FSetNames));
    // Fixed when the results arrive, so a later print gives the date of the data and not of the
    // printing.
    FReportDateLine = GetLocalizedText(1799, QStringLiteral("Report Date:")) + u' '
        + FormatDateTime(QStringLiteral("c"), TOxDateTime::FromDateTime(QDateTime::currentDateTime()));

    QApplication::setOverrideCursor(Qt::WaitCursor);
    FModel->clear();
    FModel->setHorizontalHeaderLabels(report.Header);
    for (const TOxCAttribReport::TRow& row : report.Rows) {
        QList<QStandardItem*> cells;
        for (int column = 0; column < row.Texts.size(); ++column) {
            const QString& text = row.Texts.at(column);
            auto* cell = new QStandardItem(text);
            if (column == TypeCodeColumn || column == TypeColumn) {
                // Kept as a number, so type 10 sorts after type 9; a text that is no number counts
                // as 0.
                const int number = text.toInt();
                cell->setData(number, Qt::UserRole);
                cell->setData(number, ValueRole);
            } else {
                cell->setData(text, Qt::UserRole);
                cell->setData(text, ValueRole);
            }
            cells << cell;
        }
        // The type column draws the type's picture, as the tree and the
        // lists do (the stored image index numbers another image list), and
        // reads as its name.
        if (cells.size() > TypeColumn) {
            // The code comes from its own column, not from the type column's text. Outside 0 to 16
            // the type cell ends up blank, with no name and no icon.
            const int code = row.Texts.value(TypeCodeColumn).toInt();
            QString name;
            // The range is checked before the cast to quint8, which would turn 256 into 0. If the
            // lookup raises, the name stays empty and the row is still added.
            if (code >= 0 && code <= 16)
                try {
                    name = GetItemTypeAsText(quint8(code));
                } catch (const std::exception&) {
                }
            cells[TypeColumn]->setText(name);
            cells[TypeColumn]->setToolTip(name);
            if (code >= 0 && code <= 16)
                cells[TypeColumn]->setIcon(OxItemIcon(code, row.Texts.value(ItemIdColumn)));
        }
        // Attribute cells are placed behind the fixed texts. The export finds an attribute's type
        // by subtracting FixedColumns, so the texts of a row have to fill exactly those columns.
        for (int k = 0; k < row.Values.size(); ++k) {
            // ExportColumns uses the same default of 2 for a missing type; the two should stay
            // alike.
            const quint8 type = FValueTypes.value(k, 2);
            const QVariant value = TypedValue(type, row.Values.at(k));
            // The value goes from typed to stored form and from there to display text. A null
            // value skips both steps and leaves the cell empty.
            const QString stored = value.isNull() ? QString() : CAttribValueToString(type, value);
            auto* cell
                = new QStandardItem(stored.isEmpty() ? QString() : CAttribValueStringToDisplayText(type, stored));
            // Numbers sort by value, the rest by the stored form, which
            // orders dates and times too.
            const TOxGridValueType kind = GetCAttribGridValueType(type);
            const bool numeric = kind == gvtInteger || kind == gvtFloat || kind == gvtCurrency;
            // A null number falls back to the empty text, which SortsBefore puts ahead of the
            // numbers.
            cell->setData(numeric && !value.isNull() ? QVariant(value.toDouble()) : QVariant(stored), Qt::UserRole);
            // The typed value is kept beside the text so that ExportRows can hand it to the file
            // writer.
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
    // Follows the resize to contents, which would have made the column wide enough for the type's
    // name.
    FGrid->setColumnWidth(TypeColumn, 32);
    // A refreshed report keeps its grouping while its columns stay.
    FGroupColumns.removeIf([this](int column) { return column >= FModel->columnCount(); });
    // Needed even when the grouping has not changed, because the copies in FGrouped still carry
    // row numbers of the previous report.
    ShowGrouping();
    QApplication::restoreOverrideCursor();
    FGrid->setFocus();
    UpdateActions();
}

// Lists the columns as the user sees them, moved ones in their new place. The first column is left
// out even while it is visible, and grouping columns are missing because they are hidden.
QList<TFormRptItemsByCAttribs::TExportColumn> TFormRptItemsByCAttribs::ExportColumns() const
{
    QList<TExportColumn> columns;
    QHeaderView* header = FGrid->header();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (column == ItemIdColumn || FGrid->isColumnHidden(column))
            continue;
        // The first attribute column gives 0; a fixed column gives a negative number and is
        // reported with type -1.
        const int attribute = column - TOxCAttribReport::FixedColumns;
        columns << TExportColumn { FModel->headerData(column, Qt::Horizontal).toString(),
            attribute >= 0 ? int(FValueTypes.value(attribute, 2)) : -1 };
    }
    return columns;
}

// Appends one entry per row to texts and values, with the columns ExportColumns lists, so the two
// column loops have to stay in step. If levels is given, it gets -1 for an item and the depth,
// from 0, for a heading, and the three lists then match index by index. None of them is cleared
// first.
void TFormRptItemsByCAttribs::ExportRows(
    QList<QStringList>& texts, QList<QList<QVariant>>& values, QList<int>* levels) const
{
    QHeaderView* header = FGrid->header();
    QList<int> shown;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (column != ItemIdColumn && !FGrid->isColumnHidden(column))
            shown << column;
    }
    const auto addItemRow = [&](int source) {
        QStringList rowTexts;
        QList<QVariant> rowValues;
        for (const int column : shown) {
            // Both views read the cells from FModel, so the source row alone is enough here.
            const QStandardItem* cell = FModel->item(source, column);
            rowTexts << (cell ? cell->text() : QString());
            // Fixed columns get an invalid value; for them only the text counts.
            rowValues << (cell && column >= TOxCAttribReport::FixedColumns ? cell->data(ValueRole) : QVariant());
        }
        texts << rowTexts;
        values << rowValues;
        if (levels)
            *levels << -1;
    };
    if (FGrid->model() != FGrouped) {
        for (int row = 0; row < FSorted->rowCount(); ++row)
            addItemRow(FSorted->mapToSource(FSorted->index(row, 0)).row());
        return;
    }
    // Every group expanded, in the grid's order; without levels the
    // headings are left out.
    const std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int level) {
        // With two grouping columns, one group on each level and three items, levels becomes 0, 1,
        // -1, -1, -1.
        for (int row = 0; row < FGrouped->rowCount(parent); ++row) {
            const QModelIndex index = FGrouped->index(row, 0, parent);
            const QVariant source = index.data(SourceRowRole);
            if (source.isValid()) {
                addItemRow(source.toInt());
                continue;
            }
            if (levels) {
                // A heading has two texts and no values, however many columns are shown, so a
                // reader has to look at levels before taking an entry as a row of cells.
                texts << QStringList { index.data(GroupHeaderRole).toString(), index.data(GroupValueRole).toString() };
                values << QList<QVariant>();
                *levels << level;
            }
            walk(index, level + 1);
        }
    };
    walk({}, 0);
}

// The format is left to FileWriter, which gets the form and the path. Without a writer, error 1800
// is raised, the number SaveAs looks for.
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
        // Error 1800 is answered with a message here; others go on to the caller, which for the
        // menu action is the wrapper made in AddAction.
        if (error.ErrorCode() != 1800)
            throw;
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

// Builds a table of the visible columns with every group open, wraps it into a page and puts the
// title and the report date at the start of the body. The result is empty if the page has no
// complete body tag. Texts are encoded, since a name or value may hold characters such as < or &.
QString TFormRptItemsByCAttribs::MakePrintHtml() const
{
    QString table = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\"><tr>");
    for (const TExportColumn& column : ExportColumns())
        table += QStringLiteral("<th>") + HtmlEncode(column.Header) + QStringLiteral("</th>");
    table += QStringLiteral("</tr>");
    QList<QStringList> texts;
    QList<QList<QVariant>> values;
    QList<int> levels;
    ExportRows(texts, values, &levels);
    const qsizetype columnCount = ExportColumns().size();
    for (qsizetype index = 0; index < texts.size(); ++index) {
        const QStringList& row = texts.at(index);
        // A heading fills one cell across the table: with four columns it gets a colspan of 4 and
        // reads as name, colon and value. Item rows have level -1.
        if (levels.at(index) >= 0) {
            table += QStringLiteral("<tr><td colspan=\"%1\"><b>").arg(columnCount)
                + HtmlEncode(row.value(0) + QStringLiteral(": ") + row.value(1)) + QStringLiteral("</b></td></tr>");
            continue;
        }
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
    // The body tag may carry attributes, so the place to insert is behind its closing bracket and
    // not at a fixed distance.
    const int close = page.indexOf(u'>', body);
    if (close < 0)
        return {};
    return page.insert(close + 1, heading);
}

void TFormRptItemsByCAttribs::PageSetup()
{
    FPrinter.PageSetup(this);
}

// The page is passed as a function, so the printer object decides when it is built. Nothing starts
// once the application is closing down.
void TFormRptItemsByCAttribs::Print()
{
    if (!QCoreApplication::closingDown())
        FPrinter.Print(
            this, [this] { return MakePrintHtml(); }, false);
}

// Differs from Print in the last argument alone.
void TFormRptItemsByCAttribs::PrintPreview()
{
    if (!QCoreApplication::closingDown())
        FPrinter.Print(
            this, [this] { return MakePrintHtml(); }, true);
}
#include "moc_OxFormRptItemsByCAttribs.cpp"
