/*
 * Checks a column chooser against real table headers: which sections it offers, that ticking a row
 * shows or hides its section at once, and how its opening movement starts, finishes or is cut
 * short. SetGrid has to come before show(), which otherwise throws EOxException.
 */
#include "OxFormGridColumnSelector.h"
#include "OxTestSupport.h"
#include "OxUPrompt.h"

#include "OxUExceptions.h"
#include "OxUShellDialogRules.h"

#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(OxFormGridColumnSelector, OffersChoosableColumnsAndTogglesThemAtOnce)
{
    QStandardItemModel model(2, 4);
    model.setHorizontalHeaderLabels({ "Caption", "Internal", "Created", "Size" });
    QTableView grid;
    grid.setModel(&model);
    grid.horizontalHeader()->setSectionHidden(2, true);

    std::unique_ptr<TFormGridColumnSelector> form(TFormOxBase::Create<TFormGridColumnSelector>());
    // The predicate rejects section 1, so rows 0, 1 and 2 of the check list stand for sections 0,
    // 2 and 3. Section 2, hidden beforehand, is still offered, but unticked.
    form->SetGrid(grid.horizontalHeader(), [](int section) { return section != 1; });
    form->show();
    ASSERT_EQ(form->Columns(), QList<int>({ 0, 2, 3 }));
    QListWidget* list = form->CheckList();
    EXPECT_EQ(list->item(1)->text(), "Created");
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
    // Read straight after show(), before a wait lets the movement go on and the form grow beyond
    // 50 by 25.
    EXPECT_TRUE(form->Moving());
    EXPECT_EQ(form->size(), QSize(50, 25));

    // The index of the check list matches the offered column, not the section.
    list->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(grid.horizontalHeader()->isSectionHidden(3));
    list->item(1)->setCheckState(Qt::Checked);
    EXPECT_FALSE(grid.horizontalHeader()->isSectionHidden(2));

    ASSERT_TRUE(OxWaitUntil([&] { return !form->Moving(); }, 5000));
    EXPECT_GT(form->width(), 50);
    OxSaveScreenshot(form.get(), QStringLiteral("FormGridColumnSelector"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    EXPECT_TRUE(grid.horizontalHeader()->isSectionHidden(3)); // cancel undoes nothing
}

TEST(OxFormGridColumnSelector, DestroyedWhileMovingEndsTheMoveQuietly)
{
    QStandardItemModel model(1, 2);
    QTableView grid;
    grid.setModel(&model);
    auto form = std::unique_ptr<TFormGridColumnSelector>(TFormOxBase::Create<TFormGridColumnSelector>());
    form->SetGrid(grid.horizontalHeader());
    form->show();
    EXPECT_EQ(SpiralMovesRunning(), 1);
    form.reset();
    // The count belongs to no form, so it can be asked after the form is gone; it has to drop with
    // the destruction itself, without any wait.
    EXPECT_EQ(SpiralMovesRunning(), 0);
}

TEST(OxFormGridColumnSelector, WithoutAGridTheShowFails)
{
    std::unique_ptr<TFormGridColumnSelector> form(TFormOxBase::Create<TFormGridColumnSelector>());
    EXPECT_THROW(form->show(), EOxException);
    EXPECT_EQ(form->CheckList()->count(), 0);
}

} // namespace
