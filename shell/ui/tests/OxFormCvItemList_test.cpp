/*
 * Drives the item list form with synthetic mouse and key events and checks what it shows,
 * publishes, opens, drags, copies and prints. The form tests share a fixture whose Fill() adds two
 * notes and a task in the order of ids, so row 0 holds ids[0] until rows are sorted or replaced.
 * Results come back through callbacks such as OnOpenItemById and RunDrag, through the change
 * registry that FocusListener joins, or from the grid's model. The progress step test stands apart
 * and runs on a clock of its own.
 */
#include "OxFormCvItemList.h"
#include "OxFormGridColumnSelector.h"
#include "OxFormSimpleProgress.h"
#include "OxUClipFormats.h"
#include "OxUDataObject.h"
#include "OxUDropSource.h"
#include "support/OxListTestSupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

// Declared outside the unnamed namespace: inside it, this would name a different function with
// internal linkage, and the call would not link to the real one.
std::function<bool()> OxItemListProgressStep(TFormSimpleProgress* progress, TOxMsecClock clock);

namespace {

// Filling a list steps the progress form at every item, but runs the event
// loop (repaints, a Cancel click) at most every 50 ms: at every item it
// repainted the window once a row.
TEST(ItemListProgressStep, StepsEveryItemAndRunsTheEventLoopAtMostEvery50Ms)
{
    // Time moves only when the test adds to this value, so the 50 ms limit is checked without
    // waiting and does not depend on the machine's speed.
    qint64 now = 1000;
    const TOxMsecClock clock = [&] { return now; };
    TFormSimpleProgress form(nullptr, clock);
    form.Reset(1000);
    const std::function<bool()> step = OxItemListProgressStep(&form, clock);
    int delivered = 0;
    // A zero timer fires as soon as the event loop runs, so delivered shows whether a step has
    // processed events.
    QTimer::singleShot(0, &form, [&] { ++delivered; });
    for (int i = 0; i < 40; ++i) {
        now += 1;
        EXPECT_TRUE(step());
    }
    EXPECT_EQ(form.State().GetPosition(), 40);
    EXPECT_EQ(delivered, 0) << "the event loop ran before 50 ms had passed";
    // The forty steps brought the clock from 1000 to 1040. Ten more make 1050, exactly 50 ms after
    // the start, and that is already enough for the event loop to run.
    now += 10;
    EXPECT_TRUE(step());
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(form.State().GetPosition(), 41);
}

// Hears the focused relationship the list publishes.
class FocusListener : public TOxObsChangeCtlrObserver {
public:
    FocusListener() { GetObsChangeCtlr()->Register(QStringLiteral("FocusedCvRelship"), this, OxChangeKinds({ 2 })); }
    ~FocusListener() override
    {
        // The registry is looked up without relying on it to exist; when the lookup gives null
        // there is nothing to unregister from.
        if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
            registry->Unregister(this);
    }
    void ObjectChanged(const QString&, int, TOxObsChangeObject* change) override
    {
        // Change objects of another type give null in the cast and are ignored.
        if (auto* focused = dynamic_cast<TOxObsChangeFocusedCvRelship*>(change))
            Heard.append(focused->RelshipId);
    }
    QList<TOxRQId> Heard;
};

// Stand-ins for the item type images: one coloured square per type.
QList<QPixmap> TypeImages()
{
    // The position in the list is the type number, so types 0 to 16 need 17 images. The highest
    // hue, 16 * 21 = 336, stays below the 360 at which QColor's hue range ends.
    QList<QPixmap> images;
    for (int type = 0; type <= 16; ++type) {
        QPixmap image(16, 16);
        image.fill(QColor::fromHsv(type * 21, 160, 220));
        images.append(image);
    }
    return images;
}

// Gives each test a new form on top of the data that ListTest sets up. The model tester watches
// the form's data source, so it is created after the form and released before it, and the form
// goes before the base class tears down its data.
class FormCvItemListTest : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        dm->SetAppState(apsRunning);
        form.reset(TFormOxBase::Create<TFormCvItemList>());
        form->setWindowTitle(QStringLiteral("Search Result"));
        form->SetSubtitle(QStringLiteral("Notes & tasks about \"plans\""));
        // In Fatal mode a wrong row count, index or model signal aborts the run, so tests that
        // fill, sort or replace rows also check that the data source keeps Qt's model rules.
        tester = std::make_unique<QAbstractItemModelTester>(
            form->DataSource(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        form->resize(720, 260);
        form->SetItemTypeImages(TypeImages());
    }
    void TearDown() override
    {
        tester.reset();
        form.reset();
        ListTest::TearDown();
    }

    // A folder with two notes and a task, listed.
    void Fill()
    {
        IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Plans"));
        auto a = NewItem(OxItemTypeNote, folder, QStringLiteral("Kick-off notes"));
        As<IOxCvDocBaseItem>(a)->SetAuthor(QStringLiteral("Ann"));
        auto b = NewItem(OxItemTypeNote, folder, QStringLiteral("Budget"));
        As<IOxCvDocBaseItem>(b)->SetAuthor(QStringLiteral("Bob"));
        As<IOxCvDocBaseItem>(b)->SetFileLastModified(TOxDateTime::FromDate(QDate(2020, 1, 2), QTime(9, 0)));
        auto task = NewItem(OxItemTypeTask, folder, QStringLiteral("Send the budget"));
        // Counted back from today, so the finish date lies in the past on whatever day the test
        // runs.
        As<IOxCvTaskItem>(task)->SetFinishDate(TOxDateTime::FromDate(QDate::currentDate().addDays(-2)));
        As<IOxCvTaskItem>(task)->SetTaskOwnerName(QStringLiteral("Carol"));
        Commit();
        // These are the ids of the items themselves. The list gives each row a RelshipId as well,
        // for the place where the item sits, and that is the id which focus and opening report.
        ids = { a->GetRQId(), b->GetRQId(), task->GetRQId() };
        form->AddItems(ids);
        RunPosted();
    }

    QModelIndex Cell(int row, int column) { return form->Grid()->model()->index(row, column); }
    // Makes the cell in column 1 current and selects its whole row. By default this drops the
    // earlier selection; passing Select alone adds the row to it.
    void SelectRow(int row, QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect)
    {
        form->Grid()->selectionModel()->setCurrentIndex(Cell(row, 1), flags | QItemSelectionModel::Rows);
    }

    std::unique_ptr<TFormCvItemList> form;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QList<TOxRQId> ids;
};

TEST_F(FormCvItemListTest, ShowsTheRowsAndPublishesTheFocusedPlace)
{
    // Registered before the list is filled, so that nothing published from then on is missed.
    FocusListener focus;
    Fill();
    form->show();
    // visualRect() gives usable positions only once the window is laid out, so the tests wait for
    // it to be exposed before they click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->GetItemCount(), 3);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("pnlSubtitle"))->text(), form->Subtitle());
    // A task has no author set here; its row shows the task owner in the author column.
    EXPECT_EQ(Cell(2, TOxCvItemListDataSource::colAuthorName).data().toString(), QStringLiteral("Carol"));

    QTest::mouseClick(form->Grid()->viewport(), Qt::LeftButton, {}, form->Grid()->visualRect(Cell(1, 1)).center());
    EXPECT_EQ(form->GetSelCount(), 1);
    ASSERT_FALSE(focus.Heard.isEmpty());
    // The two ids differ in meaning: the listener must have heard the place, while the item id
    // must be that of the second note.
    TOxRQId relship, item;
    ASSERT_TRUE(form->GetFocusedRQIds(relship, item));
    EXPECT_EQ(focus.Heard.last(), relship);
    EXPECT_EQ(item, ids[1]);
    OxSaveScreenshot(form.get(), QStringLiteral("FormCvItemList"));

    // Sorting by date puts the dated note first and the undated one last.
    form->Grid()->sortByColumn(TOxCvItemListDataSource::colDate, Qt::AscendingOrder);
    EXPECT_EQ(Cell(0, TOxCvItemListDataSource::colCaption).data().toString(), QStringLiteral("Kick-off notes"));
    EXPECT_EQ(Cell(2, TOxCvItemListDataSource::colCaption).data().toString(), QStringLiteral("Send the budget"));
}

// A click on a column header sorts the rows, the selected row going with
// them; the next fill (a new search) comes in that order.
TEST_F(FormCvItemListTest, AHeaderClickSortsAndTheNextFillComesInThatOrder)
{
    Fill();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Reads the captions through the grid's model, and so in the order the user sees, not the
    // order in which the rows were added.
    const auto captions = [&] {
        QStringList cells;
        for (int row = 0; row < form->Grid()->model()->rowCount(); ++row)
            cells.append(Cell(row, TOxCvItemListDataSource::colCaption).data().toString());
        return cells;
    };
    ASSERT_EQ(captions(), QStringList({ "Kick-off notes", "Budget", "Send the budget" }));
    SelectRow(1);
    QHeaderView* header = form->Grid()->horizontalHeader();
    // Clicks the middle of the header section, because a press near its edge would take hold of
    // the resize handle instead of sorting. sectionViewportPosition() already allows for sideways
    // scrolling.
    const auto clickHeader = [&](int column) {
        const QPoint at(
            header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };

    clickHeader(TOxCvItemListDataSource::colCaption);
    EXPECT_EQ(captions(), QStringList({ "Budget", "Kick-off notes", "Send the budget" }));
    TOxRQId relship, item;
    ASSERT_TRUE(form->GetFocusedRQIds(relship, item));
    // "Budget" was selected in row 1 and now stands in row 0; the focus must name the same item as
    // before, not whatever moved into row 1.
    EXPECT_EQ(item, ids[1]);
    EXPECT_EQ(form->Grid()->currentIndex().row(), 0);

    form->Clear();
    // Added as task, kick-off, budget, yet shown by caption: the sort order survives Clear().
    form->AddItems({ ids[2], ids[0], ids[1] });
    EXPECT_EQ(captions(), QStringList({ "Budget", "Kick-off notes", "Send the budget" }));
    // A second click on the same header turns the order round to descending.
    clickHeader(TOxCvItemListDataSource::colCaption);
    EXPECT_EQ(captions(), QStringList({ "Send the budget", "Kick-off notes", "Budget" }));
}

// Rows put in place of others leave nothing selected that named the items
// before, publish that no place has the focus, and show from the first row.
TEST_F(FormCvItemListTest, ReplacedRowsLeaveNoSelectionAndStartAtTheTop)
{
    FocusListener focus;
    Fill();
    QList<TOxRQId> many;
    // Repeats the three ids, as a list may hold the same item more than once. Together with the
    // rows from Fill() this makes 43, enough to scroll down to row 30.
    for (int i = 0; i < 40; ++i)
        many << ids[i % 3];
    form->AddItems(many);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    SelectRow(30);
    form->Grid()->scrollTo(Cell(30, 1));
    ASSERT_GT(form->Grid()->verticalScrollBar()->value(), 0);
    // Forgets what the selection above published, so that the last id heard can only come from the
    // replacement.
    focus.Heard.clear();

    // Rows added between BeginReplace() and EndReplace() are held back: the old rows and their
    // selection stay in place until EndReplace() swaps them, clears the current cell and publishes
    // NullRQId.
    form->BeginReplace();
    form->AddItems({ ids[2], ids[1] });
    EXPECT_EQ(form->GetSelCount(), 1) << "the rows shown stay until the end";
    form->EndReplace();
    EXPECT_EQ(form->GetItemCount(), 2);
    EXPECT_EQ(form->GetSelCount(), 0);
    EXPECT_FALSE(form->Grid()->currentIndex().isValid());
    ASSERT_FALSE(focus.Heard.isEmpty());
    EXPECT_EQ(focus.Heard.last(), NullRQId);
    EXPECT_EQ(form->Grid()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(Cell(0, TOxCvItemListDataSource::colCaption).data().toString(), QStringLiteral("Send the budget"));
}

// A drawn list reads the rows its grid shows, however tall, not a fixed
// batch beyond them; rows scrolled to are read then.
TEST_F(FormCvItemListTest, TheGridReadsTheRowsItShowsAndTheRestAsTheyComeIntoView)
{
    Fill();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QList<TOxRQId> many;
    for (int i = 0; i < 60; ++i)
        many << ids[i % 3];
    TOxListGridView* grid = form->Grid();
    // Counts the rows whose data has been read, going by the Loaded flag in the data source, so
    // that counting does not itself ask the model for cells and cause a read.
    const auto loaded = [&] {
        int count = 0;
        for (int row = 0; row < form->DataSource()->Rows().GetCount(); ++row)
            count += form->DataSource()->Rows()[row]->Loaded ? 1 : 0;
        return count;
    };
    // Rows are read when they are painted. grab() paints the viewport at once, so the count does
    // not depend on when the window system asks for a repaint.
    const auto draw = [&] {
        QApplication::processEvents();
        (void)grid->viewport()->grab();
    };

    // The list is emptied and resized before the rows go in, so that no row is read at the
    // previous height. Two heights show that the number read follows the grid and is not a
    // constant.
    for (int height : { 260, 520 }) {
        form->Clear();
        form->resize(form->width(), height);
        QApplication::processEvents();
        form->AddItems(many);
        draw();
        // The row under the lowest pixel may be cut off but still counts as shown; adding 1 turns
        // its index into a count. If no row were there, rowAt() would give -1 and the count 0,
        // which the next check catches.
        const int shown = grid->rowAt(grid->viewport()->height() - 1) + 1;
        ASSERT_GT(shown, 3) << height;
        ASSERT_LT(shown, 40) << height;
        EXPECT_EQ(loaded(), shown) << height << ": the rows below the grid wait until they are shown";
    }

    // Jumps straight to the end, so the rows between are never painted. Row 59 repeats ids[59 %
    // 3], which is ids[2], the task.
    grid->scrollToBottom();
    draw();
    EXPECT_TRUE(form->DataSource()->Rows()[59]->Loaded);
    EXPECT_EQ(Cell(59, TOxCvItemListDataSource::colCaption).data().toString(), QStringLiteral("Send the budget"));
    EXPECT_LT(loaded(), 60) << "the rows scrolled over were never shown";
}

TEST_F(FormCvItemListTest, DoubleClickOpensTheCellsPlaceAndTellsWhetherItCameFromASearch)
{
    Fill();
    form->OpenedFromSearch = true;
    QList<TOxRQId> opened;
    QList<bool> fromSearch;
    form->OnOpenItemById = [&](const TOxRQId& id, TOxOpenLocation location, TOxOpenLocationModifier, TOxOpenMode mode) {
        opened.append(id);
        // The flag is read inside the callback because it holds only while the item is being
        // opened; after the double click it must be false again.
        fromSearch.append(DM1()->OpeningFromSearchResults);
        EXPECT_EQ(location, olocDefault);
        EXPECT_EQ(mode, omodDefault);
    };
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QWidget* viewport = form->Grid()->viewport();
    const QPoint onRow = form->Grid()->visualRect(Cell(0, 1)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, onRow);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, onRow);
    // Below the last row.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(onRow.x(), viewport->height() - 5));
    // One opening in all: neither the single click on the row nor the double click on the empty
    // area below the rows may open anything.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], form->DataSource()->Rows()[0]->RelshipId);
    EXPECT_EQ(fromSearch, QList<bool>({ true }));
    EXPECT_FALSE(DM1()->OpeningFromSearchResults);
}

TEST_F(FormCvItemListTest, EnterOpensTheFocusedRowAsADoubleClickDoes)
{
    Fill();
    QList<TOxRQId> opened;
    form->OnOpenItemById
        = [&](const TOxRQId& id, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode) { opened.append(id); };
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Nothing focused yet: Enter opens nothing.
    form->Grid()->setFocus();
    // Comes after setFocus(), since an item view that gains the focus without a current cell picks
    // one itself, and Enter would then open it.
    form->Grid()->setCurrentIndex({});
    QTest::keyClick(form->Grid(), Qt::Key_Return);
    EXPECT_TRUE(opened.isEmpty());
    // The click focuses row 0 and Down moves to row 1. Return and the keypad's Enter are different
    // keys in Qt, so both are pressed and the same place is expected twice.
    QTest::mouseClick(form->Grid()->viewport(), Qt::LeftButton, {}, form->Grid()->visualRect(Cell(0, 1)).center());
    QTest::keyClick(form->Grid(), Qt::Key_Down);
    QTest::keyClick(form->Grid(), Qt::Key_Return);
    QTest::keyClick(form->Grid(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(
        opened, QList<TOxRQId>({ form->DataSource()->Rows()[1]->RelshipId, form->DataSource()->Rows()[1]->RelshipId }));
}

TEST_F(FormCvItemListTest, SystemItemsCanBeNeitherCopiedNorDragged)
{
    Fill();
    form->AddItems({ { infoSvcs->GetRepositoryId(), OxDeletedItemsFolderId } });
    form->AddFolderChildren(Root()->GetRQId());
    RunPosted();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    int drags = 0;
    QByteArray dragged;
    // Takes the place of the real drag, which would block in its own event loop. It counts the
    // drags, keeps the item data and answers as if the target had accepted a copy.
    form->DropSource()->RunDrag = [&](QMimeData* data, Qt::DropActions) {
        ++drags;
        dragged = data->data(ClipboardFormatToMimeType(GetClipboardFormatId(CFSTR_CVITEMS)));
        return Qt::CopyAction;
    };
    const auto dragRow = [&](int row) {
        QWidget* viewport = form->Grid()->viewport();
        const QPoint start = form->Grid()->visualRect(Cell(row, 1)).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        const QPoint end = start + QPoint(QApplication::startDragDistance() * 3, 0);
        // The first move arms the drag, the next one past the distance starts it.
        for (const QPoint& at : { start + QPoint(1, 0), end }) {
            // Built by hand so that the left button counts as held during the move: a move event
            // has no button of its own, and the held ones go in the argument after it.
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    };

    dragRow(0);
    EXPECT_EQ(drags, 1);
    // The dragged data holds the id of the row's place as plain text, so it can be searched for
    // without unpacking the format.
    EXPECT_TRUE(dragged.contains(form->DataSource()->Rows()[0]->RelshipId.EntityId.toLatin1()));
    EXPECT_TRUE(form->CanCopy());

    // After the notes come "Deleted Items" and the root's children, among
    // them its system folders.
    int system = 3;
    while (system < form->GetItemCount() && !form->DataSource()->IsSystemItemRow(system))
        ++system;
    // The search stops at the row count when it finds no system item, and the test then ends here
    // instead of selecting a row that does not exist.
    ASSERT_LT(system, form->GetItemCount());
    SelectRow(0);
    // Adds the system row to an ordinary one: a single system item is enough to block copy and cut
    // for the whole selection.
    SelectRow(system, QItemSelectionModel::Select);
    EXPECT_EQ(form->GetSelCount(), 2);
    EXPECT_TRUE(form->SelectionHasSystemItem());
    EXPECT_FALSE(form->CanCopy());
    EXPECT_FALSE(form->CanCut());
    dragRow(system);
    EXPECT_EQ(drags, 1);
    // Emptied first, so that the missing format shows that CopyToClipboard() wrote no items, and
    // not that older content happened to lack them.
    QApplication::clipboard()->clear();
    form->CopyToClipboard();
    EXPECT_FALSE(DataObjectHasFormat(OxClipboardData(), GetClipboardFormatId(CFSTR_CVITEMS)));

    SelectRow(0);
    SelectRow(1, QItemSelectionModel::Select);
    // Cut and copy differ in the preferred drop effect stored with the items: move for a cut, copy
    // or link for a copy. The later copy must replace the effect left by the cut.
    form->CutToClipboard();
    quint32 effect = 0;
    ASSERT_EQ(GetPreferredDropEffect(OxClipboardData(), effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    form->CopyToClipboard();
    ASSERT_EQ(GetPreferredDropEffect(OxClipboardData(), effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY | DROPEFFECT_LINK);
    TOxRQIdList selected;
    form->GetSelectedRelshipRQIds(selected);
    EXPECT_EQ(selected.GetCount(), 2);
}

TEST_F(FormCvItemListTest, AHiddenListReloadsOnceWhenShownAgain)
{
    Fill();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->hide();
    // Taken while the list is hidden, as the base for both checks: no reload until it is shown,
    // then exactly one.
    const int reloads = form->DataSource()->ReloadCount();
    auto note = infoSvcs->GetItem(Session(), ids[0].EntityId);
    As<IOxCvDocBaseItem>(note)->SetAuthor(QStringLiteral("Dora"));
    CommitAndDeliver();
    RunPosted();
    EXPECT_TRUE(form->IsReloadPending());
    EXPECT_EQ(form->DataSource()->ReloadCount(), reloads);

    // Shown again, the list runs the reload itself.
    form->show();
    RunPosted();
    EXPECT_FALSE(form->IsReloadPending());
    EXPECT_EQ(form->DataSource()->ReloadCount(), reloads + 1);
    EXPECT_EQ(Cell(0, TOxCvItemListDataSource::colAuthorName).data().toString(), QStringLiteral("Dora"));
}

TEST_F(FormCvItemListTest, PrintsItsRowsUnderItsTitleAndSubtitleThroughAFileItRemoves)
{
    Fill();
    QTemporaryDir temp;
    // Sends temporary files to a directory that starts empty, so an .html file found there at the
    // end must have been left by the printing.
    TOxScopedEnvironment tmp("TMPDIR", temp.path().toUtf8());
    form->setWindowTitle(QStringLiteral("../Keyword Results"));
    const QString page = form->MakePrintHtml();
    EXPECT_TRUE(page.contains(QStringLiteral("<title>../Keyword Results</title>")));
    // The ampersand and the quotes of the subtitle must arrive as HTML entities, or they could be
    // read as markup.
    EXPECT_TRUE(page.contains(
        QStringLiteral("<body><span class=\"subtitle\">Notes &amp; tasks about &quot;plans&quot;</span>")));
    EXPECT_TRUE(page.contains(QStringLiteral("Kick-off notes")));
    EXPECT_TRUE(page.contains(QStringLiteral("Carol")));
    QStringList left;
    QDirIterator files(temp.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        left.append(files.next());
    EXPECT_TRUE(left.filter(QStringLiteral(".html")).isEmpty()) << left.join(' ').toStdString();
}

TEST_F(FormCvItemListTest, KeepsItsColumnLayoutOnlyWithALayoutFile)
{
    QTemporaryDir temp;
    const QString layoutFile = temp.filePath(QStringLiteral("SearchResults.ini"));
    // Set before show(), in both forms that use the file. The first must have written it by the
    // time it is destroyed, and the second must come up with the stored width.
    form->LayoutFilePath = layoutFile;
    form->show();
    form->Grid()->setColumnWidth(TOxCvItemListDataSource::colCaption, 333);
    form.reset();
    ASSERT_TRUE(QFile::exists(layoutFile));

    form.reset(TFormOxBase::Create<TFormCvItemList>());
    form->LayoutFilePath = layoutFile;
    form->show();
    EXPECT_EQ(form->Grid()->columnWidth(TOxCvItemListDataSource::colCaption), 333);
    // Lists start in the order their rows were added, whatever was stored.
    EXPECT_EQ(form->Grid()->horizontalHeader()->sortIndicatorSection(), -1);
    // This form gets no layout file, so it must come up with the default width of 250 and not the
    // stored 333.
    form.reset(TFormOxBase::Create<TFormCvItemList>());
    form->show();
    EXPECT_EQ(form->Grid()->columnWidth(TOxCvItemListDataSource::colCaption), 250);
    // The column selector offers the list's five columns.
    form->ShowColumnSelector();
    auto* selector = form->findChild<TFormGridColumnSelector*>();
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->Columns().size(), TOxCvItemListDataSource::colCount);
    form.reset();
    // Still just the one file: the form without a path must not have saved its layout here when it
    // was destroyed.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files).size(), 1);
}

} // namespace
