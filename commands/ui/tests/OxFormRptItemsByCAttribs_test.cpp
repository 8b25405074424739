// The report form over a table as the builder hands it: its columns, the
// typed cells, the row actions and what it saves and prints.
#include "OxDateTime.h"
#include "OxFormRptItemsByCAttribs.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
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
    TOxCAttribReport report;
    report.ReposId = QStringLiteral("{repos}");
    report.SetRelshipIds = { QStringLiteral("{set1}"), QStringLiteral("{set2}") };
    report.SetNames = QStringLiteral("Costs & Dates, Dates");
    report.Header = { QStringLiteral("Item Id"), QStringLiteral("Type"), QStringLiteral("Type"), QStringLiteral("Item"),
        QStringLiteral("Contained in"), QStringLiteral("Price"), QStringLiteral("Due"), QStringLiteral("Due") };
    report.ValueTypes = { 7, 4, 4 };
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
        QTreeView* grid = form->Grid();
        grid->selectionModel()->clearSelection();
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            if (captions.contains(grid->model()->index(row, 3).data().toString()))
                grid->selectionModel()->select(
                    grid->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    std::unique_ptr<TFormRptItemsByCAttribs> form;
};

TEST_F(ReportFormTest, ColumnsComeFromTheHeaderRowAndCellsKeepTheirValues)
{
    QAbstractItemModelTester tester(form->Grid()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(
        form->windowTitle(), QStringLiteral("Report of Custom Attribute Values for Set(s): Costs & Dates, Dates"));
    QTreeView* grid = form->Grid();
    EXPECT_TRUE(grid->isColumnHidden(0));
    EXPECT_TRUE(grid->isColumnHidden(1));
    EXPECT_FALSE(grid->isColumnHidden(2));
    EXPECT_EQ(grid->columnWidth(2), 32);
    QStandardItemModel* model = form->Model();
    EXPECT_EQ(model->item(0, 2)->text(), QStringLiteral("Note")) << "the type column reads as the type's name";
    EXPECT_EQ(model->item(1, 5)->text(), QString()) << "a set the item does not use";
    EXPECT_FALSE(model->item(2, 6)->text().isEmpty());
    EXPECT_NE(model->item(2, 6)->text(), QStringLiteral("2023-12-31")) << "a date given as text shows as a date";

    // Sorting by the date column orders by date, not by the shown text.
    grid->sortByColumn(6, Qt::AscendingOrder);
    EXPECT_EQ(grid->model()->index(0, 3).data().toString(), QStringLiteral("Door")) << "no value first";
    EXPECT_EQ(grid->model()->index(1, 3).data().toString(), QStringLiteral("tile"));
    grid->sortByColumn(5, Qt::DescendingOrder);
    EXPECT_EQ(grid->model()->index(0, 3).data().toString(), QStringLiteral("Roof"));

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
    form->ExportRows(texts, values);
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts.at(0).value(1), QStringLiteral("Roof")) << "in the grid's order";
    EXPECT_EQ(values.at(0).value(3).toDouble(), 1234.5);
    EXPECT_EQ(texts.at(0).value(0), QStringLiteral("Note"));
    OxSaveScreenshot(form.get(), QStringLiteral("FormRptItemsByCAttribs-grid"));
}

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

    SelectRows({ QStringLiteral("Roof"), QStringLiteral("Door"), QStringLiteral("tile") });
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(show->isEnabled());
    ASSERT_TRUE(properties->isEnabled());
    properties->trigger();
    EXPECT_EQ(edited.size(), 3) << "Properties on three rows edits the three items";

    SelectRows({ QStringLiteral("Door") });
    ASSERT_TRUE(open->isEnabled() && show->isEnabled());
    open->trigger();
    show->trigger();
    EXPECT_EQ(opened.EntityId, QStringLiteral("{door}"));
    EXPECT_EQ(shown.EntityId, QStringLiteral("{door}"));
    EXPECT_EQ(opened.ReposId, QStringLiteral("{repos}"));

    // Without writers any file is refused as an unsupported format.
    const auto writer = TFormRptItemsByCAttribs::FileWriter;
    TFormRptItemsByCAttribs::FileWriter = nullptr;
    try {
        form->SaveToFile(QStringLiteral("/nonexistent/x.htm"));
        ADD_FAILURE() << "no error";
    } catch (const EOxCvException& error) {
        EXPECT_EQ(error.ErrorCode(), 1800);
    }
    TFormRptItemsByCAttribs::FileWriter = writer;
}

TEST_F(ReportFormTest, PrintedPageCarriesTheHeadingAndDate)
{
    const QString page = form->MakePrintHtml();
    EXPECT_TRUE(page.contains(QStringLiteral(
        "Report of Custom Attribute Values for Items using Custom Attribute Set(s): Costs &amp; Dates, Dates")));
    EXPECT_TRUE(page.contains(form->ReportDateLine().toHtmlEscaped()));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Custom Attribute Report</title>")));
    EXPECT_LT(page.indexOf(QStringLiteral("Report Date:")), page.indexOf(QStringLiteral("<table")));
    EXPECT_FALSE(page.contains(QStringLiteral("{roof}"))) << "hidden columns are not printed";
}

} // namespace
