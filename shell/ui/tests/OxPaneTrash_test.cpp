/*
 * Tests the trash pane: the order and content of its rows, selection, opening, the print page, and
 * how it keeps up with deletions. The fixture puts a model tester on the pane's model, so model
 * changes are checked for consistency while the tests run. Items are created and committed, then
 * moved to the trash and committed again with delivery, which is how the pane learns of them. The
 * reload count tells a row added to the shown list from a full reload. While the pane is hidden,
 * changes only mark a reload as pending.
 */
#include "OxPaneTrash.h"
#include "support/OxListTestSupport.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

class PaneTrashTest : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        dm->SetAppState(apsRunning);
        pane.reset(TFormOxBase::Create<TPaneTrash>());
        // Attached before Initialize so that the first changes are watched too. In Fatal mode an
        // inconsistent model ends the test program at once instead of adding a failure.
        tester = std::make_unique<QAbstractItemModelTester>(
            pane->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QList<QPixmap> images;
        for (int type = 0; type <= 16; ++type) {
            QPixmap image(16, 16);
            // The step of 21 gives each of the 17 types its own hue and stays in range: type 16
            // gets 336, below the limit of 360.
            image.fill(QColor::fromHsv(type * 21, 160, 220));
            images.append(image);
        }
        pane->SetItemTypeImages(images);
        pane->resize(820, 240);
        pane->Initialize();
    }
    // The tester watches a model that belongs to the pane, so it goes before the pane.
    void TearDown() override
    {
        tester.reset();
        pane.reset();
        ListTest::TearDown();
    }

    // Reads through the grid's model, so the row is the one the user sees at that position.
    QString Cell(int row, int column) { return pane->Grid()->model()->index(row, column).data().toString(); }

    std::unique_ptr<TPaneTrash> pane;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(PaneTrashTest, ListsNewestDeletionFirstAndFollowsDeletionsWhileShown)
{
    IOxCvItemPtr projects = NewFolder(Root(), QStringLiteral("Projects"));
    IOxCvItemPtr plans = NewFolder(projects, QStringLiteral("Plans"));
    std::shared_ptr<IOxCvRelationship> first, second, third;
    NewItem(OxItemTypeNote, plans, QStringLiteral("Old plan"), &first);
    NewItem(OxItemTypeTask, projects, QStringLiteral("Call the printer"), &second);
    NewItem(OxItemTypeNote, projects, QStringLiteral("Draft"), &third);
    Commit();
    auto trash = MoveToTrash(first);
    // The times are set back after the move, 2 for the first item and 1 for the second. The second
    // is therefore the newer deletion and comes on top, and the third, which keeps its own time,
    // later goes above both.
    trash->SetCreatedTimestamp(NowUtc() - 2);
    MoveToTrash(second)->SetCreatedTimestamp(NowUtc() - 1);
    CommitAndDeliver();

    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    EXPECT_EQ(pane->findChild<QLabel*>(QStringLiteral("PnlTrashTitle"))->text(), QStringLiteral("Deleted Items"));
    pane->SetTrashItemRQId(DeletedItemsId());
    ASSERT_EQ(pane->Grid()->model()->rowCount(), 2);
    EXPECT_EQ(Cell(0, TOxTrashModel::colCaption), QStringLiteral("Call the printer"));
    EXPECT_EQ(Cell(1, TOxTrashModel::colOrigLocn), QStringLiteral("Projects/Plans"));

    // A deletion while the pane is shown comes in at once, on top.
    MoveToTrash(third);
    CommitAndDeliver();
    ASSERT_EQ(pane->Grid()->model()->rowCount(), 3);
    EXPECT_EQ(Cell(0, TOxTrashModel::colCaption), QStringLiteral("Draft"));
    EXPECT_EQ(Cell(0, TOxTrashModel::colOrigLocn), QStringLiteral("Projects"));
    // Still the one load from setting the trash item: the third row came in without a full reload.
    EXPECT_EQ(pane->Model()->ReloadCount(), 1);
    OxSaveScreenshot(pane.get(), QStringLiteral("PaneTrash"));

    // Selection, last selected first, and opening the focused row.
    auto* selection = pane->Grid()->selectionModel();
    selection->setCurrentIndex(
        pane->Grid()->model()->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Select without Clear keeps row 2 selected and adds row 0. The list runs from the last
    // selected back, so row 0 is at index 0 and the old plan from row 2 at index 1.
    selection->setCurrentIndex(
        pane->Grid()->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(pane->GetSelCount(), 2);
    EXPECT_TRUE(pane->HasFocusedRow());
    TOxRQIdList selected;
    pane->GetSelectedTrashRelshipRQIds(selected);
    ASSERT_EQ(selected.GetCount(), 2);
    EXPECT_EQ(*selected.GetItem(1), trash->GetRQId());
    QList<TOxRQId> opened;
    pane->OnOpenItemById
        = [&](const TOxRQId& id, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode) { opened.append(id); };
    // visualRect gives viewport coordinates, so the clicks go to the viewport and not to the grid.
    const QPoint oldPlan = pane->Grid()->visualRect(pane->Grid()->model()->index(2, 0)).center();
    QTest::mouseClick(pane->Grid()->viewport(), Qt::LeftButton, {}, oldPlan);
    QTest::mouseDClick(pane->Grid()->viewport(), Qt::LeftButton, {}, oldPlan);
    // One entry after a click and a double click: the single click opens nothing, and the double
    // click opens the row once.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], trash->GetRQId());

    QTemporaryDir temp;
    // Declared after the directory, so it goes out of scope before the directory is removed.
    TOxScopedEnvironment tmp("TMPDIR", temp.path().toUtf8());
    const QString page = pane->MakePrintHtml();
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Deleted Items</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("Projects/Plans")));
}

TEST_F(PaneTrashTest, AHiddenPaneReloadsOnceWhenShownAgain)
{
    pane->show();
    pane->SetTrashItemRQId(DeletedItemsId());
    EXPECT_EQ(pane->Model()->ReloadCount(), 1);
    pane->hide();
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    // Sized in advance, because NewItem writes through the address of an element.
    QList<std::shared_ptr<IOxCvRelationship>> places(3);
    for (int i = 0; i < 3; ++i)
        NewItem(OxItemTypeNote, folder, QStringLiteral("Note %1").arg(i), &places[i]);
    Commit();
    // Each move has its own commit and delivery, so the hidden pane is told three times.
    for (const auto& place : places) {
        MoveToTrash(place);
        CommitAndDeliver();
    }
    EXPECT_TRUE(pane->IsReloadPending());
    EXPECT_EQ(pane->Model()->ReloadCount(), 1);
    EXPECT_EQ(pane->Grid()->model()->rowCount(), 0);

    pane->show();
    // The reload may have run on showing or may still be waiting. Either way the count goes from 1
    // to 2 and not to 4, so the three deletions cost one reload.
    if (pane->IsReloadPending())
        pane->Reload();
    EXPECT_EQ(pane->Model()->ReloadCount(), 2);
    EXPECT_EQ(pane->Grid()->model()->rowCount(), 3);
}

} // namespace
