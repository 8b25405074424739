// The report form over a table as the builder hands it: its columns, the
// typed cells, the row actions and what it saves and prints.
#include "OxDateTime.h"
#include "OxFormRptItemsByCAttribs.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFrame>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Three items: the second uses only the second set (so the first set's
// column stays empty), the third has its date as text.
TOxCAttribReport Fixture()
{
    // The header has eight entries: five fixed text columns followed by three value columns. Each
    // row is split the same way, five texts and then three values, so value 0 is grid column 5.
    TOxCAttribReport report;
    report.ReposId = QStringLiteral("{repos}");
    report.SetRelshipIds = { QStringLiteral("{set1}"), QStringLiteral("{set2}") };
    report.SetNames = QStringLiteral("Costs & Dates, Dates");
    report.Header = { QStringLiteral("Item Id"), QStringLiteral("Type"), QStringLiteral("Type"), QStringLiteral("Item"),
        QStringLiteral("Contained in"), QStringLiteral("Price"), QStringLiteral("Due"), QStringLiteral("Due") };
    // One entry for each value column only, so it is five shorter than the header.
    report.ValueTypes = { 7, 4, 4 };
    // One day serves three cells; tile's earlier date is text, which makes the order by date
    // predictable.
    const TOxDateTime day = TOxDateTime::FromDate(QDate(2024, 3, 5));
    report.Rows = {
        { { QStringLiteral("{roof}"), QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("Roof"),
              QStringLiteral("House") },
            { 1234.5, QVariant::fromValue(day), QVariant::fromValue(day) } },
        { { QStringLiteral("{door}"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("Door"),
              QStringLiteral("House") },
            { QVariant(), QVariant(), QVariant::fromValue(day) } },
        { { QStringLiteral("{tile}"), QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("tile"),
              QStringLiteral("Roof") },
            { 9.0, QStringLiteral("2023-12-31"), QVariant() } },
    };
    return report;
}

class ReportFormTest : public ::testing::Test {
protected:
    // The report is handed over before the form is shown, and each test gets a fresh form, so
    // sorting, grouping and selection do not carry over.
    void SetUp() override
    {
        form.reset(TFormOxBase::Create<TFormRptItemsByCAttribs>());
        form->ShowResults(Fixture());
        form->resize(700, 300);
        form->show();
    }

    // The grid's rows with the captions, selected.
    void SelectRows(const QStringList& captions)
    {
        // Matches the Item caption in column 3 and looks at top-level rows only, so it finds no
        // items once the grid is grouped. Captions without a row are passed over silently.
        QTreeView* grid = form->Grid();
        grid->selectionModel()->clearSelection();
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            if (captions.contains(grid->model()->index(row, 3).data().toString()))
                grid->selectionModel()->select(
                    grid->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    std::unique_ptr<TFormRptItemsByCAttribs> form;
};

// Checks the source model first, then the order of the grid, then the export, which depends on the
// last sort made here.
TEST_F(ReportFormTest, ColumnsComeFromTheHeaderRowAndCellsKeepTheirValues)
{
    QAbstractItemModelTester tester(form->Grid()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(
        form->windowTitle(), QStringLiteral("Report of Custom Attribute Values for Set(s): Costs & Dates, Dates"));
    QTreeView* grid = form->Grid();
    // The item id and the first of the two Type columns are data for the code, not for the reader;
    // the second Type column is the visible one.
    EXPECT_TRUE(grid->isColumnHidden(0));
    EXPECT_TRUE(grid->isColumnHidden(1));
    EXPECT_FALSE(grid->isColumnHidden(2));
    EXPECT_EQ(grid->columnWidth(2), 32);
    QStandardItemModel* model = form->Model();
    // Reads the source model, whose row numbers stay those of the report however the grid is
    // sorted: 0 Roof, 1 Door, 2 tile.
    EXPECT_EQ(model->item(0, 2)->text(), QStringLiteral("Note")) << "the type column reads as the type's name";
    EXPECT_EQ(model->item(1, 5)->text(), QString()) << "a set the item does not use";
    EXPECT_FALSE(model->item(2, 6)->text().isEmpty());
    EXPECT_NE(model->item(2, 6)->text(), QStringLiteral("2023-12-31")) << "a date given as text shows as a date";

    // Sorting by the date column orders by date, not by the shown text.
    grid->sortByColumn(6, Qt::AscendingOrder);
    // In column 6 Door has no value, tile has 2023-12-31 and Roof has 2024-03-05, which gives
    // Door, tile, Roof in ascending order.
    EXPECT_EQ(grid->model()->index(0, 3).data().toString(), QStringLiteral("Door")) << "no value first";
    EXPECT_EQ(grid->model()->index(1, 3).data().toString(), QStringLiteral("tile"));
    // By number 1234.5 comes before 9 in descending order. Compared as text, "9" would come first,
    // so Roof on top shows that the typed value is sorted.
    grid->sortByColumn(5, Qt::DescendingOrder);
    EXPECT_EQ(grid->model()->index(0, 3).data().toString(), QStringLiteral("Roof"));

    // Of the eight columns the two hidden ones are left out, which leaves six.
    const QList<TFormRptItemsByCAttribs::TExportColumn> columns = form->ExportColumns();
    QStringList headers;
    for (const auto& column : columns)
        headers << column.Header;
    EXPECT_EQ(headers,
        (QStringList { QStringLiteral("Type"), QStringLiteral("Item"), QStringLiteral("Contained in"),
            QStringLiteral("Price"), QStringLiteral("Due"), QStringLiteral("Due") }))
        << "two sets sharing an attribute give two columns of one header";
    QList<QStringList> texts;
    QList<QList<QVariant>> values;
    // Texts and values share the numbering of the exported columns: 0 Type, 1 Item, 2 Contained
    // in, 3 Price. Roof is first because of the descending sort by price above.
    form->ExportRows(texts, values);
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts.at(0).value(1), QStringLiteral("Roof")) << "in the grid's order";
    EXPECT_EQ(values.at(0).value(3).toDouble(), 1234.5);
    EXPECT_EQ(texts.at(0).value(0), QStringLiteral("Note"));
    OxSaveScreenshot(form.get(), QStringLiteral("FormRptItemsByCAttribs-grid"));
}

// Opening and showing in the tree need exactly one item, while Properties takes several.
TEST_F(ReportFormTest, RowActionsFollowTheSelection)
{
    QList<TOxRQId> edited;
    TOxRQId shown;
    TOxRQId opened;
    form->OnEditProperties = [&](const QList<TOxRQId>& ids) { edited = ids; };
    form->OnShowInTree = [&](const TOxRQId& id) { shown = id; };
    form->OnOpenItem = [&](const TOxRQId& id, bool, bool) { opened = id; };
    QAction* open = form->Action(QStringLiteral("actRptOpen"));
    QAction* show = form->Action(QStringLiteral("actRptShowInTree"));
    QAction* properties = form->Action(QStringLiteral("actRptProperties"));

    // Three selected rows disable the two single-item actions but leave Properties enabled.
    SelectRows({ QStringLiteral("Roof"), QStringLiteral("Door"), QStringLiteral("tile") });
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(show->isEnabled());
    ASSERT_TRUE(properties->isEnabled());
    properties->trigger();
    EXPECT_EQ(edited.size(), 3) << "Properties on three rows edits the three items";

    // SelectRows drops the earlier selection, so Door is now the only item.
    SelectRows({ QStringLiteral("Door") });
    ASSERT_TRUE(open->isEnabled() && show->isEnabled());
    open->trigger();
    show->trigger();
    EXPECT_EQ(opened.EntityId, QStringLiteral("{door}"));
    EXPECT_EQ(shown.EntityId, QStringLiteral("{door}"));
    // The rows carry only the entity id; the repository part of the id comes from the report.
    EXPECT_EQ(opened.ReposId, QStringLiteral("{repos}"));

    // Without writers any file is refused as an unsupported format.
    const auto writer = TFormRptItemsByCAttribs::FileWriter;
    // The writer is static and shared by all report forms, so it is kept aside and put back at the
    // end; otherwise later tests in the same process would run without it.
    TFormRptItemsByCAttribs::FileWriter = nullptr;
    try {
        // The folder does not exist either, so the expected code tells a refused format from a
        // failure to write the file.
        form->SaveToFile(QStringLiteral("/nonexistent/x.htm"));
        ADD_FAILURE() << "no error";
    } catch (const EOxCvException& error) {
        EXPECT_EQ(error.ErrorCode(), 1800);
    }
    TFormRptItemsByCAttribs::FileWriter = writer;
}

// The page is checked as HTML text, so the "&" in the set names is expected in its escaped form.
TEST_F(ReportFormTest, PrintedPageCarriesTheHeadingAndDate)
{
    const QString page = form->MakePrintHtml();
    EXPECT_TRUE(page.contains(QStringLiteral(
        "Report of Custom Attribute Values for Items using Custom Attribute Set(s): Costs &amp; Dates, Dates")));
    EXPECT_TRUE(page.contains(form->ReportDateLine().toHtmlEscaped()));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Custom Attribute Report</title>")));
    // The date line belongs above the table, which the positions in the text show.
    EXPECT_LT(page.indexOf(QStringLiteral("Report Date:")), page.indexOf(QStringLiteral("<table")));
    EXPECT_FALSE(page.contains(QStringLiteral("{roof}"))) << "hidden columns are not printed";
}

// The captions of the grid's rows depth first, groups expanded or not, each
// indented by its depth.
QStringList GridRows(QTreeView* grid, const QModelIndex& parent = {}, int depth = 0)
{
    // Walks the model and not the view, so collapsed rows are included. A heading has its text in
    // column 0; an item row is empty there and gives its caption from column 3. Each level indents
    // by two spaces, so Roof under House reads "  Roof".
    QStringList rows;
    QAbstractItemModel* model = grid->model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const QString heading = index.data().toString();
        rows << QString(depth * 2, u' ') + (heading.isEmpty() ? model->index(row, 3, parent).data().toString() : heading);
        rows << GridRows(grid, index, depth + 1);
    }
    return rows;
}

// "Contained in" dragged up out of the header onto the group box groups the
// rows: "House" holds Roof and Door, "Roof" holds tile; the grouping column
// leaves the rows; the press sorts nothing. Group headings are no items for
// the row actions, and saving writes every row, collapsed or not, under its
// heading. The box's button ends the grouping.
TEST_F(ReportFormTest, AHeaderDraggedToTheGroupBoxGroupsTheRows)
{
    QTreeView* grid = form->Grid();
    QHeaderView* header = grid->header();
    // Remembered before the press, so that the check after the release can tell whether the
    // gesture also sorted the grid.
    const int sortedBy = header->sortIndicatorSection();
    constexpr int ContainedIn = 4;
    // The middle of the section keeps the press away from its edges, where a header starts
    // resizing a column.
    const QPoint press(header->sectionViewportPosition(ContainedIn) + header->sectionSize(ContainedIn) / 2,
        header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, press);
    // Moves with the button held, as the window system sends them.
    for (const QPoint& to : { press + QPoint(0, -4), press + QPoint(0, -header->height() - 10) }) {
        // The first move is small and the second ends ten pixels above the header, so the gesture
        // leaves it upwards. NoButton is the cause of a move, LeftButton the button still held.
        QMouseEvent move(QEvent::MouseMove, to, header->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &move);
    }
    // The drag ends at once where the platform has no button down; its
    // object stays until the event loop runs again.
    QMimeData* dragged = nullptr;
    // The mime data belongs to the QDrag and goes away with it, so every format is copied into an
    // object that the test owns.
    if (auto* drag = header->findChild<QDrag*>()) {
        dragged = new QMimeData;
        for (const QString& format : drag->mimeData()->formats())
            dragged->setData(format, drag->mimeData()->data(format));
    }
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, press + QPoint(0, -header->height() - 10));
    ASSERT_NE(dragged, nullptr) << "dragging the header up started no drag";
    EXPECT_EQ(header->sortIndicatorSection(), sortedBy) << "the press sorted the grid";

    QWidget* box = form->GroupBox();
    const QPoint at = box->rect().center();
    // Enter and drop are sent straight to the box, in the order a real drag delivers them, since
    // the platform's own drag has already ended.
    QDragEnterEvent enter(at, Qt::MoveAction, dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the group box refused the header";
    QDropEvent drop(at, Qt::MoveAction, dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    // The events only point to the data, so it is freed after the drop has been handled.
    delete dragged;
    ASSERT_EQ(form->GroupColumns(), QList<int> { ContainedIn });
    OxSaveScreenshot(form.get(), QStringLiteral("RptItemsByCAttribs-grouped"));

    QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // House and Roof each become a heading. Within House the rows keep the report's order, Roof
    // before Door, and are not sorted by name.
    EXPECT_EQ(GridRows(grid),
        QStringList({ QStringLiteral("Contained in: House"), QStringLiteral("  Roof"), QStringLiteral("  Door"),
            QStringLiteral("Contained in: Roof"), QStringLiteral("  tile") }));
    EXPECT_TRUE(grid->isColumnHidden(ContainedIn));
    for (const auto& column : form->ExportColumns())
        EXPECT_NE(column.Header, QStringLiteral("Contained in"));

    // A heading selected with an item counts as no item.
    grid->selectionModel()->select(grid->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Only the heading House is selected at this point, which leaves Open without an item.
    EXPECT_FALSE(form->Action(QStringLiteral("actRptOpen"))->isEnabled());
    // Row 1 below the first heading is Door. It is added to the selected heading, and Open is
    // enabled because just one item counts.
    grid->selectionModel()->select(
        grid->model()->index(1, 0, grid->model()->index(0, 0)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(form->Action(QStringLiteral("actRptOpen"))->isEnabled());
    TOxRQId opened;
    form->OnOpenItem = [&](const TOxRQId& id, bool, bool) { opened = id; };
    form->Action(QStringLiteral("actRptOpen"))->trigger();
    EXPECT_EQ(opened.EntityId, QStringLiteral("{door}"));

    // Collapsing first shows that the export reads all rows and not only the visible ones.
    grid->collapseAll();
    QList<QStringList> texts;
    QList<QList<QVariant>> values;
    QList<int> levels;
    form->ExportRows(texts, values, &levels);
    // One level for each exported row: 0 for a top heading and -1 for an item. The five rows are
    // House, Roof, Door, the heading Roof, and tile.
    EXPECT_EQ(levels, QList<int>({ 0, -1, -1, 0, -1 }));
    ASSERT_EQ(texts.size(), 5);
    // A heading is exported as two cells, the column's name and the group's value.
    EXPECT_EQ(texts.at(0), QStringList({ QStringLiteral("Contained in"), QStringLiteral("House") }));
    EXPECT_EQ(texts.at(2).value(1), QStringLiteral("Door"));
    // Row 1 is the item Roof. Price is now at index 2 and no longer 3, because the grouping column
    // is left out of the export.
    EXPECT_DOUBLE_EQ(values.at(1).value(2).toDouble(), 1234.5) << "the item rows keep their typed values";
    EXPECT_TRUE(form->MakePrintHtml().contains(QStringLiteral("<b>Contained in: Roof</b>")));

    // The button's name ends in the number of the grouped column, here 4 for "Contained in".
    auto* ungroup = box->findChild<QAbstractButton*>(QStringLiteral("RptGroup4"));
    ASSERT_NE(ungroup, nullptr);
    QTest::mouseClick(ungroup, Qt::LeftButton);
    EXPECT_TRUE(form->GroupColumns().isEmpty());
    // Three rows without headings: the grid is flat again and its column returns.
    EXPECT_EQ(GridRows(grid).size(), 3);
    EXPECT_FALSE(grid->isColumnHidden(ContainedIn));
}

} // namespace
