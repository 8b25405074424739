/*
 * Checks the item list: a model with a row for each place that holds an item, the observer that
 * goes with it, the proxy that sorts it, and the helpers for date texts and icon names. Rows come
 * in through AddItems(), or page by page through AddFolderChildren() and fetchMore(), and are read
 * in batches when a view first asks for a cell. Changes reach the list when Deliver() hands out
 * the notices of a commit, and the refresh is posted, so tests call RunPosted() before they look
 * at the cells. Model testers watch the list and the proxy; a test that needs unread rows drops
 * the list's tester first.
 */
#include "OxItemIconNames.h"
#include "OxItemListModel.h"
#include "OxUCvEmailItem.h"
#include "OxUCvTaskItem.h"
#include "OxUDBTools.h"
#include "support/OxListTestSupport.h"

#include <QAbstractItemModelTester>
#include <QDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class ItemListTest : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        list = std::make_unique<TOxCvItemListDataSource>(dm->MainContext());
        // In fatal mode the tester ends the run at the very signal or call that breaks the rules
        // of an item model.
        tester = std::make_unique<QAbstractItemModelTester>(
            list.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        observer = std::make_unique<TOxFormCvItemListObserver>(list.get());
    }
    void TearDown() override
    {
        // The observer, the testers and the proxy hold plain pointers to the list, so they go
        // before it. The list in turn uses the data module's context, so it goes before the base
        // fixture.
        observer.reset();
        proxyTester.reset();
        proxy.reset();
        tester.reset();
        list.reset();
        ListTest::TearDown();
    }

    QString Cell(int row, int column) { return list->index(row, column).data().toString(); }
    // Every child of the folder listed, none of them read yet.
    void ListChildrenUnread(const IOxCvItemPtr& folder, int loadBatchSize)
    {
        tester.reset();
        list->LoadBatchSize = loadBatchSize;
        list->AddFolderChildren(folder->GetRQId());
        while (list->canFetchMore({}))
            list->fetchMore({});
    }
    QStringList Column(int column)
    {
        QStringList cells;
        // Asking for a cell reads its row and may read the rows after it, so this is of no use
        // where rows have to stay unread.
        for (int row = 0; row < list->rowCount(); ++row)
            cells.append(Cell(row, column));
        return cells;
    }
    // The agent lists an item's places in no set order.
    QStringList SortedColumn(int column)
    {
        QStringList cells = Column(column);
        cells.sort();
        return cells;
    }

    // The list seen through its sort proxy, checked as it changes.
    void MakeSortedView()
    {
        proxy = std::make_unique<TOxItemListSortProxy>();
        proxy->setSourceModel(list.get());
        // The proxy compares the values given for the sort role, not the displayed texts. Until
        // sort() is called it shows the rows in the list's order.
        proxy->setSortRole(TOxCvItemListDataSource::SortRole);
        proxyTester = std::make_unique<QAbstractItemModelTester>(
            proxy.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    QStringList Shown(int column)
    {
        QStringList cells;
        for (int row = 0; row < proxy->rowCount(); ++row)
            cells.append(proxy->index(row, column).data().toString());
        return cells;
    }
    // Another program renames one place and moves another; the list hears of it.
    void RenameAndMoveElsewhere(const std::shared_ptr<IOxCvRelationship>& renamed, const QString& caption,
        const std::shared_ptr<IOxCvRelationship>& moved, const IOxCvItemPtr& to)
    {
        // The changes are made in a context of their own, so the list can learn of them only from
        // the notices.
        TOxAllRepositoriesContext& other = NewContext();
        infoSvcs->GetRelationship(OtherSession(other), renamed->GetId())->SetCaption(caption);
        // A new from-item moves the place to another folder; the item and the caption stay as they
        // are.
        infoSvcs->GetRelationship(OtherSession(other), moved->GetId())->SetFromItemRQId(to->GetRQId());
        infoSvcs->CommitPendingUpdates(OtherSession(other));
        Deliver();
        RunPosted();
    }
    void DeleteAndHear(const std::shared_ptr<IOxCvRelationship>& place)
    {
        // Moving the place to the trash takes its row out of the list, as erasing it would.
        MoveToTrash(place);
        CommitAndDeliver();
        RunPosted();
    }

    std::unique_ptr<TOxCvItemListDataSource> list;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<TOxFormCvItemListObserver> observer;
    std::unique_ptr<TOxItemListSortProxy> proxy;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;
};

TEST_F(ItemListTest, OneRowPerPlaceOfEachItemAndNoneForTheTrash)
{
    IOxCvItemPtr alpha = NewFolder(Root(), QStringLiteral("Alpha"));
    IOxCvItemPtr beta = NewFolder(Root(), QStringLiteral("Beta"));
    std::shared_ptr<IOxCvRelationship> inAlpha;
    IOxCvItemPtr shared = NewItem(OxItemTypeNote, alpha, QStringLiteral("Shared note"), &inAlpha);
    // A second holding relationship gives the note a second place, with a caption of its own.
    beta->GetChildRelationships().AddItem(shared, OxNatureHolding, QStringLiteral("Shared in Beta"));
    std::shared_ptr<IOxCvRelationship> doomedPlace;
    IOxCvItemPtr deleted = NewItem(OxItemTypeNote, alpha, QStringLiteral("Deleted note"), &doomedPlace);
    Commit();
    // The note still exists, but its only place is now in the trash, so it must yield no row.
    MoveToTrash(doomedPlace);
    Commit();

    // An unknown id in the open repository is passed over without an error; an id from a
    // repository that is not open throws instead.
    const TOxRQId unknown { infoSvcs->GetRepositoryId(), NewGUIDString() };
    EXPECT_TRUE(list->AddItems({ shared->GetRQId(), deleted->GetRQId(), unknown }));
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(SortedColumn(TOxCvItemListDataSource::colCaption), QStringList({ "Shared in Beta", "Shared note" }));
    EXPECT_EQ(SortedColumn(TOxCvItemListDataSource::colContainer), QStringList({ "Alpha", "Beta" }));
    EXPECT_EQ(Cell(0, TOxCvItemListDataSource::colItemImageIndex), QStringLiteral("Note"));
    // The two places may come in either order, so the row in Alpha is looked up before its
    // relationship id is compared.
    const int alphaRow = Cell(0, TOxCvItemListDataSource::colContainer) == QStringLiteral("Alpha") ? 0 : 1;
    EXPECT_EQ(list->index(alphaRow, 0).data(TOxCvItemListDataSource::RelshipIdRole).toString(),
        RQIdToStr(inAlpha->GetRQId()));

    // Given twice, an item is listed twice.
    list->AddItems({ shared->GetRQId() });
    // Both places are added again and nothing is merged: 2 + 2 rows.
    EXPECT_EQ(list->rowCount(), 4);
}

TEST_F(ItemListTest, DateAuthorAndTaskStateFollowTheItemKind)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Kinds"));
    // File and send times are stored in UTC and listed in local time, while the dates of tasks are
    // listed as they are.
    const TOxDateTime utc = TOxDateTime::FromDate(QDate(2024, 3, 1), QTime(12, 0));
    const TOxDateTime today = TOxDateTime::FromDate(QDate::currentDate());

    auto note = NewItem(OxItemTypeNote, folder, QStringLiteral("note"));
    As<IOxCvDocBaseItem>(note)->SetAuthor(QStringLiteral("Ann"));
    As<IOxCvDocBaseItem>(note)->SetFileLastModified(utc);
    auto sentMail = NewItem(OxItemTypeEmail, folder, QStringLiteral("sent mail"));
    // For an e-mail the list shows the sender and not this author field, whose text must not turn
    // up.
    As<IOxCvDocBaseItem>(sentMail)->SetAuthor(QStringLiteral("ignored"));
    As<IOxCvEmailItem>(sentMail)->SetFromRaw(QStringLiteral("bob@example.org"));
    As<IOxCvEmailItem>(sentMail)->SetSendTimeStamp(utc);
    auto bareMail = NewItem(OxItemTypeEmail, folder, QStringLiteral("bare mail"));
    auto done = NewItem(OxItemTypeTask, folder, QStringLiteral("done task"));
    As<IOxCvTaskItem>(done)->SetStatus(OxTaskStatusCompleted);
    // The finish date has passed, but a completed task is marked as done and not as overdue.
    As<IOxCvTaskItem>(done)->SetFinishDate(today - 3);
    auto late = NewItem(OxItemTypeTask, folder, QStringLiteral("late task"));
    As<IOxCvTaskItem>(late)->SetFinishDate(today - 1);
    auto dueToday = NewItem(OxItemTypeTask, folder, QStringLiteral("task due today"));
    // A task is overdue only from the day after its finish date, so this one gets no flag.
    As<IOxCvTaskItem>(dueToday)->SetFinishDate(today);
    Commit();

    list->AddItems({ note->GetRQId(), sentMail->GetRQId(), bareMail->GetRQId(), done->GetRQId(), late->GetRQId(),
        dueToday->GetRQId() });
    ASSERT_EQ(list->rowCount(), 6);
    // The fields are read straight from the rows, without asking for a cell: the tester has
    // already had each row read. The cases stand in the order in which the ids were given.
    const TOxItemInfoList& rows = list->Rows();
    struct TCase {
        const char* Name;
        double Date;
        const char* Author;
        quint32 Flags;
    } cases[] = {
        { "note", UtcToLocal(utc).Value(), "Ann", 0 },
        { "e-mail sent only", UtcToLocal(utc).Value(), "bob@example.org", 0 },
        { "e-mail without times", OxNullListDate, "", 0 },
        { "completed task", (today - 3).Value(), "", TOxItemInfo::FlagDone },
        { "task due yesterday", (today - 1).Value(), "", TOxItemInfo::FlagOverdue },
        { "task due today", today.Value(), "", 0 },
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(cases[i].Name);
        EXPECT_DOUBLE_EQ(rows[i]->Date, cases[i].Date);
        EXPECT_EQ(rows[i]->Author, QString::fromUtf8(cases[i].Author));
        EXPECT_EQ(rows[i]->Flags, cases[i].Flags);
    }
    // Row 2 is the e-mail without times, whose null date must give an empty cell and not some very
    // early date.
    EXPECT_TRUE(Cell(2, TOxCvItemListDataSource::colDate).isEmpty());
    EXPECT_FALSE(Cell(0, TOxCvItemListDataSource::colDate).isEmpty());
}

// The containers of all rows are read together; each row still names its
// container's first holding place, as a look-up of that container alone does.
TEST_F(ItemListTest, EachRowNamesItsContainersFirstHoldingPlace)
{
    IOxCvItemPtr alpha = NewFolder(Root(), QStringLiteral("Alpha"));
    IOxCvItemPtr inner = NewFolder(alpha, QStringLiteral("Inner"));
    IOxCvItemPtr twice = NewFolder(Root(), QStringLiteral("Twice here"));
    // The two places of this folder have different captions, so the expected text tells which of
    // them was taken as the first.
    alpha->GetChildRelationships().AddItem(twice, OxNatureHolding, QStringLiteral("Twice there"));
    QList<TOxRQId> ids;
    QStringList expected;
    // Alpha is in the list twice, so rows 1 and 4 share a container and must both follow its
    // renaming below.
    for (const IOxCvItemPtr& container : { Root(), alpha, inner, twice, alpha }) {
        auto note = NewItem(OxItemTypeNote, container, QStringLiteral("Note %1").arg(ids.size()));
        ids << note->GetRQId();
        Commit();
        // The expected name comes from a look-up of this one container, the answer that the joint
        // reading has to match. A container without a place, such as the root, gives an empty
        // name.
        const auto place = OxFirstHoldingPlace(dm->MainContext(), *container);
        expected << (place ? place->GetCaption() : QString());
    }
    ASSERT_EQ(expected.first(), QString()) << "the root has no place";
    ASSERT_FALSE(expected.at(3).isEmpty());

    list->AddItems(ids);
    EXPECT_EQ(Column(TOxCvItemListDataSource::colContainer), expected);
    // Read again after the refresh, the same.
    RunPosted();
    // The five notes fill rows 0 to 4, so this one becomes row 5, and the one added after the
    // renaming row 6.
    list->AddItems({ ids.at(3) });
    EXPECT_EQ(Cell(5, TOxCvItemListDataSource::colContainer), expected.at(3));

    // Renamed elsewhere, a container is named anew in the rows shown and
    // in the rows added next.
    TOxAllRepositoriesContext& other = NewContext();
    const auto alphaPlace = OxFirstHoldingPlace(dm->MainContext(), *alpha);
    infoSvcs->GetRelationship(OtherSession(other), alphaPlace->GetId())->SetCaption(QStringLiteral("Alpha renamed"));
    infoSvcs->CommitPendingUpdates(OtherSession(other));
    Deliver();
    RunPosted();
    EXPECT_EQ(Cell(1, TOxCvItemListDataSource::colContainer), QStringLiteral("Alpha renamed"));
    EXPECT_EQ(Cell(4, TOxCvItemListDataSource::colContainer), QStringLiteral("Alpha renamed"));
    // A row in another container must not be touched by the renaming.
    EXPECT_EQ(Cell(0, TOxCvItemListDataSource::colContainer), expected.at(0));
    list->AddItems({ ids.at(1) });
    EXPECT_EQ(Cell(6, TOxCvItemListDataSource::colContainer), QStringLiteral("Alpha renamed"));
}

// The texts a view is given are made once per row, and made again when the
// item changes.
TEST_F(ItemListTest, TheShownDateFollowsAChangedItem)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Dates"));
    auto note = NewItem(OxItemTypeNote, folder, QStringLiteral("note"));
    const TOxDateTime before = TOxDateTime::FromDate(QDate(2024, 3, 1), QTime(12, 0));
    const TOxDateTime after = TOxDateTime::FromDate(QDate(2025, 7, 9), QTime(8, 30));
    As<IOxCvDocBaseItem>(note)->SetFileLastModified(before);
    Commit();
    list->AddItems({ note->GetRQId() });
    RunPosted();
    EXPECT_EQ(Cell(0, TOxCvItemListDataSource::colDate), OxListDateText(UtcToLocal(before)));
    EXPECT_EQ(
        list->index(0, 0).data(TOxCvItemListDataSource::IconNameRole).toString(), QStringLiteral("text-x-generic"));

    TOxAllRepositoriesContext& other = NewContext();
    // Changed in another context, the note is still the old one for the list until the notice is
    // delivered.
    auto changed = std::dynamic_pointer_cast<IOxCvDocBaseItem>(infoSvcs->GetItem(OtherSession(other), note->GetId()));
    changed->SetFileLastModified(after);
    infoSvcs->CommitPendingUpdates(OtherSession(other));
    Deliver();
    RunPosted();
    // A date text kept from the first reading would still show the day in 2024 here.
    EXPECT_EQ(Cell(0, TOxCvItemListDataSource::colDate), OxListDateText(UtcToLocal(after)));
}

TEST_F(ItemListTest, ChangesRemoveExactlyTheirRowAndRefreshEveryRowOfAChangedItem)
{
    IOxCvItemPtr alpha = NewFolder(Root(), QStringLiteral("Alpha"));
    IOxCvItemPtr beta = NewFolder(Root(), QStringLiteral("Beta"));
    IOxCvItemPtr gamma = NewFolder(Root(), QStringLiteral("Gamma"));
    auto note = NewItem(OxItemTypeNote, alpha, QStringLiteral("Note"));
    As<IOxCvDocBaseItem>(note)->SetAuthor(QStringLiteral("Ann"));
    beta->GetChildRelationships().AddItem(note, OxNatureHolding, QStringLiteral("Note in Beta"));
    // The note now has three places and so three rows, each of which shows the author of the one
    // item.
    std::shared_ptr<IOxCvRelationship> inGamma
        = gamma->GetChildRelationships().AddItem(note, OxNatureHolding, QStringLiteral("Note in Gamma"));
    Commit();
    list->AddItems({ note->GetRQId() });
    RunPosted();
    ASSERT_EQ(list->rowCount(), 3);
    // Shown: rows never shown have nothing to refresh.
    EXPECT_EQ(Column(TOxCvItemListDataSource::colAuthorName), QStringList({ "Ann", "Ann", "Ann" }));
    // Taken after the cells were read, so that the count below covers only what the change brings.
    const int reloads = list->ReloadCount();

    // Another context changes the author: every row shows it after the one
    // refresh of the batch.
    TOxAllRepositoriesContext& other = NewContext();
    auto changed = std::dynamic_pointer_cast<IOxCvDocBaseItem>(infoSvcs->GetItem(OtherSession(other), note->GetId()));
    changed->SetAuthor(QStringLiteral("Bob"));
    infoSvcs->CommitPendingUpdates(OtherSession(other));
    Deliver();
    EXPECT_EQ(list->ReloadCount(), reloads); // posted, not run inside the notice
    RunPosted();
    // One changed item with three rows costs one reload, not three.
    EXPECT_EQ(list->ReloadCount(), reloads + 1);
    EXPECT_EQ(Column(TOxCvItemListDataSource::colAuthorName), QStringList({ "Bob", "Bob", "Bob" }));

    // Deleting one place removes that row only; a renamed place shows its
    // new caption.
    infoSvcs->GetRelationship(OtherSession(other), inGamma->GetId())->Erase();
    // The rows of one item come in no set order, so the row in Beta is found by its container.
    const int betaRow = list->Rows()[0]->Container == QStringLiteral("Beta") ? 0
        : list->Rows()[1]->Container == QStringLiteral("Beta")               ? 1
                                                                             : 2;
    auto inBeta = infoSvcs->GetRelationship(OtherSession(other), list->Rows()[betaRow]->RelshipId.EntityId);
    inBeta->SetCaption(QStringLiteral("Renamed in Beta"));
    infoSvcs->CommitPendingUpdates(OtherSession(other));
    Deliver();
    RunPosted();
    // The erased place in Gamma took its own row along and left the other two rows of the same
    // note.
    EXPECT_EQ(SortedColumn(TOxCvItemListDataSource::colCaption), QStringList({ "Note", "Renamed in Beta" }));
    EXPECT_EQ(SortedColumn(TOxCvItemListDataSource::colContainer), QStringList({ "Alpha", "Beta" }));
}

TEST_F(ItemListTest, CancellingWhileAddingKeepsTheRowsAddedSoFar)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    QList<TOxRQId> ids;
    for (int i = 0; i < 5; ++i)
        ids.append(NewItem(OxItemTypeNote, folder, QStringLiteral("Note %1").arg(i))->GetRQId());
    Commit();
    int steps = 0;
    // The callback is asked before each item. Calls 1 to 3 return true and let in "Note 0" to
    // "Note 2"; the fourth returns false, which ends the adding and makes AddItems() answer false.
    EXPECT_FALSE(list->AddItems(ids, [&] { return ++steps <= 3; }));
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(Column(TOxCvItemListDataSource::colCaption), QStringList({ "Note 0", "Note 1", "Note 2" }));
}

TEST_F(ItemListTest, AddedItemsComeInOneInsertInTheOrderGivenAfterTheRowsBefore)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    QList<TOxRQId> ids;
    for (int i = 0; i < 6; ++i)
        ids.append(NewItem(OxItemTypeNote, folder, QStringLiteral("Note %1").arg(i))->GetRQId());
    Commit();
    // A row is in place beforehand, so the insert below has to start at row 1.
    list->AddItems({ ids[5] });
    QList<std::pair<int, int>> inserts;
    QObject::connect(list.get(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        inserts.append({ first, last });
    });
    // An item given twice is listed twice, as the caller asked.
    EXPECT_TRUE(list->AddItems({ ids[3], ids[0], ids[4], ids[0], ids[1] }));
    // Five ids with one place each give rows 1 to 5 in a single signal; a signal for each row
    // would make a view lay itself out five times.
    EXPECT_EQ(inserts, (QList<std::pair<int, int>> { { 1, 5 } }));
    EXPECT_EQ(Column(TOxCvItemListDataSource::colCaption),
        QStringList({ "Note 5", "Note 3", "Note 0", "Note 4", "Note 0", "Note 1" }));
}

TEST_F(ItemListTest, APlaceErasedWhileTheItemsAreReadIsNotListed)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    std::shared_ptr<IOxCvRelationship> doomed;
    auto first = NewItem(OxItemTypeNote, folder, QStringLiteral("Erased"), &doomed);
    auto second = NewItem(OxItemTypeNote, folder, QStringLiteral("Kept"));
    Commit();
    int steps = 0;
    // The second call comes after the first note was taken up and while AddItems() is still
    // running, so the notice of the erased place arrives in the middle of the adding.
    EXPECT_TRUE(list->AddItems({ first->GetRQId(), second->GetRQId() }, [&] {
        // The progress form lets the change through before the last item.
        if (++steps == 2) {
            doomed->Erase();
            CommitAndDeliver();
        }
        return true;
    }));
    RunPosted();
    EXPECT_EQ(Column(TOxCvItemListDataSource::colCaption), QStringList({ "Kept" }));
}

TEST_F(ItemListTest, AnItemOfARepositoryThatIsNotOpenStopsAddingWithItsError)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    auto kept = NewItem(OxItemTypeNote, folder, QStringLiteral("Kept"));
    auto notReached = NewItem(OxItemTypeNote, folder, QStringLiteral("Not reached"));
    Commit();
    const QString closed = NewGUIDString();
    try {
        // The id of the closed repository stands in the middle, which shows that the adding stops
        // there and does not pass over it: the third id is never reached.
        list->AddItems({ kept->GetRQId(), { closed, NewGUIDString() }, notReached->GetRQId() });
        ADD_FAILURE() << "no error";
    } catch (const EOxCmdHException& e) {
        EXPECT_EQ(e.ErrorCode(), 103);
        EXPECT_EQ(e.Message(), QStringLiteral("Repository does not exist, Id=\"%1\"").arg(closed));
    }
    // The row taken up before the error is still handed to the list.
    EXPECT_EQ(Column(TOxCvItemListDataSource::colCaption), QStringList({ "Kept" }));
}

TEST_F(ItemListTest, AHiddenListOnlyNotesChangesAndReloadsOnceWhenShown)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    std::shared_ptr<IOxCvRelationship> first;
    auto a = NewItem(OxItemTypeNote, folder, QStringLiteral("A"), &first);
    auto b = NewItem(OxItemTypeNote, folder, QStringLiteral("B"));
    Commit();
    bool visible = true;
    // The list learns from this hook whether it can be seen; the captured flag lets the test hide
    // it and show it again.
    list->CanTakeFocus = [&] { return visible; };
    list->AddItems({ a->GetRQId(), b->GetRQId() });
    RunPosted();
    EXPECT_EQ(Column(TOxCvItemListDataSource::colCaption), QStringList({ "A", "B" }));
    const int reloads = list->ReloadCount();

    visible = false;
    As<IOxCvDocBaseItem>(b)->SetAuthor(QStringLiteral("Changed"));
    first->Erase();
    CommitAndDeliver();
    RunPosted();
    EXPECT_TRUE(list->IsReloadPending());
    EXPECT_EQ(list->ReloadCount(), reloads);
    // The erased place leaves the list at once, hidden or not; only the reading of changed rows
    // waits.
    EXPECT_EQ(list->rowCount(), 1);

    // The page that shows the list again runs the pending reload.
    visible = true;
    if (list->IsReloadPending())
        list->PostReload();
    RunPosted();
    // Two changes were noted while the list was hidden, and one reload covers both.
    EXPECT_EQ(list->ReloadCount(), reloads + 1);
    EXPECT_FALSE(list->IsReloadPending());
    EXPECT_EQ(Column(TOxCvItemListDataSource::colAuthorName), QStringList({ "Changed" }));
}

TEST_F(ItemListTest, AFolderIsReadInBatchesAsTheViewAsksAndVanishedRowsGoAfterReading)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Big"));
    QList<std::shared_ptr<IOxCvRelationship>> places(25);
    // The numbers are padded to two digits, so that sorting the captions as text gives the order
    // of the numbers.
    for (int i = 0; i < 25; ++i)
        NewItem(OxItemTypeNote, folder, QStringLiteral("Child %1").arg(i, 2, 10, QLatin1Char('0')), &places[i]);
    NewItem(OxItemTypeNote, folder, QStringLiteral("Linked"), nullptr, OxNatureReference);
    Commit();
    // The tester reads every row; here the rows must stay unread.
    tester.reset();
    list->FetchBatchSize = 10;
    list->AddFolderChildren(folder->GetRQId());
    // AddFolderChildren() only queues the folder; rows come with fetchMore().
    EXPECT_EQ(list->rowCount(), 0);
    int fetches = 0;
    while (list->canFetchMore({})) {
        const int before = list->rowCount();
        list->fetchMore({});
        EXPECT_LE(list->rowCount() - before, 10);
        ++fetches;
    }
    // 25 places at no more than 10 a fetch need at least three fetches, for instance 10, 10 and 5;
    // one more that finds nothing is allowed.
    EXPECT_GE(fetches, 3);
    ASSERT_EQ(list->rowCount(), 25); // the reference is no place of the folder
    for (int row = 0; row < 25; ++row)
        EXPECT_FALSE(list->Rows()[row]->Loaded);

    // A place erased without a notice reaching the list: its row reads
    // empty and goes with the reload that reading posted.
    const TOxRQId gone = list->Rows()[3]->RelshipId;
    // A folder's children are listed in the order of their place ids, not by caption, so the
    // caption in row 3 is asked for before its place is erased.
    const QString goneCaption = infoSvcs->GetRelationship(Session(), gone.EntityId)->GetCaption();
    infoSvcs->GetRelationship(Session(), gone.EntityId)->Erase();
    Commit();
    delivered.clear();
    // The tester returns now that the rows have been found unread, and it watches the removal that
    // follows.
    tester
        = std::make_unique<QAbstractItemModelTester>(list.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(Cell(3, TOxCvItemListDataSource::colCaption).isEmpty());
    // Taking the row out while it is being read would change the model under the view that is
    // asking, so it stays, empty, until the posted reload.
    EXPECT_EQ(list->rowCount(), 25);
    RunPosted();
    ASSERT_EQ(list->rowCount(), 24);
    EXPECT_EQ(list->Rows().IndexOfRelship(gone), -1);
    QStringList captions = Column(TOxCvItemListDataSource::colCaption);
    captions.sort();
    QStringList expected;
    for (int i = 0; i < 25; ++i)
        expected.append(QStringLiteral("Child %1").arg(i, 2, 10, QLatin1Char('0')));
    expected.removeOne(goneCaption);
    EXPECT_EQ(captions, expected);
    EXPECT_EQ(Cell(0, TOxCvItemListDataSource::colContainer), QStringLiteral("Big"));
}

// A view asks for its rows one cell at a time: the first ask reads the rows
// after it too, so a screenful costs a few reads, not one a row.
TEST_F(ItemListTest, AskingForOneRowReadsTheNextRowsWithIt)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Shelf"));
    IOxCvItemPtr task = NewItem(OxItemTypeTask, folder, QStringLiteral("Child 0"));
    // Two days past its finish date and not completed, so this task has to show as overdue in
    // whichever row it lands.
    As<IOxCvTaskItem>(task)->SetFinishDate(TOxDateTime::FromDate(QDate::currentDate()) - 2);
    for (int i = 1; i < 10; ++i)
        NewItem(OxItemTypeNote, folder, QStringLiteral("Child %1").arg(i));
    Commit();
    ListChildrenUnread(folder, 4);
    ASSERT_EQ(list->rowCount(), 10);

    const QString caption = Cell(3, TOxCvItemListDataSource::colCaption);
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Child "))) << caption.toStdString();
    QList<bool> loaded;
    for (int row = 0; row < 10; ++row)
        loaded << list->Rows()[row]->Loaded;
    // With a batch of four, asking for row 3 reads rows 3 to 6. The rows before it and after the
    // batch stay unread.
    EXPECT_EQ(loaded, (QList<bool> { false, false, false, true, true, true, true, false, false, false }));
    // Every row read so shows what a row read alone shows.
    for (int row = 0; row < 10; ++row) {
        // The reference is taken while the row may still be unread; the cell asked for next fills
        // in the fields compared below.
        const TOxItemInfo& info = *list->Rows()[row];
        Cell(row, 0);
        EXPECT_EQ(info.Container, QStringLiteral("Shelf"));
        EXPECT_EQ(info.Flags, info.ItemId == task->GetRQId() ? TOxItemInfo::FlagOverdue : 0u);
    }
}

// A delegate asks a cell's roles in one call: each answers as when asked
// alone, on rows not read yet, on a vanished row, through the sorted view
// and for an index of no row, whatever the span held before.
TEST_F(ItemListTest, ACellsRolesAskedTogetherAnswerAsEachAskedAlone)
{
    IOxCvItemPtr shelf = NewFolder(Root(), QStringLiteral("Shelf"));
    IOxCvItemPtr note = NewItem(OxItemTypeNote, shelf, QStringLiteral("B note"));
    As<IOxCvDocBaseItem>(note)->SetAuthor(QStringLiteral("Ann"));
    As<IOxCvDocBaseItem>(note)->SetFileLastModified(TOxDateTime::FromDate(QDate(2024, 3, 1), QTime(12, 0)));
    IOxCvItemPtr task = NewItem(OxItemTypeTask, shelf, QStringLiteral("A task"));
    As<IOxCvTaskItem>(task)->SetStatus(OxTaskStatusCompleted);
    std::shared_ptr<IOxCvRelationship> gonePlace;
    NewItem(OxItemTypeNote, shelf, QStringLiteral("C gone"), &gonePlace);
    IOxCvItemPtr folder = NewFolder(shelf, QStringLiteral("D folder"));
    Commit();
    // The small batch leaves rows unread, so the comparison meets them in that state.
    ListChildrenUnread(shelf, 2);
    ASSERT_EQ(list->rowCount(), 4);
    // Erased without a notice reaching the list: the row vanishes as it is read.
    const int goneRow = list->Rows().IndexOfRelship(gonePlace->GetRQId());
    gonePlace->Erase();
    Commit();
    delivered.clear();

    const int roles[] = { Qt::FontRole, Qt::TextAlignmentRole, Qt::ForegroundRole, Qt::CheckStateRole,
        Qt::DecorationRole, Qt::DisplayRole, Qt::BackgroundRole, Qt::ToolTipRole, TOxCvItemListDataSource::SortRole,
        TOxCvItemListDataSource::ImageIndexRole, TOxCvItemListDataSource::RelshipIdRole,
        TOxCvItemListDataSource::ItemIdRole, TOxCvItemListDataSource::ItemTypeRole,
        TOxCvItemListDataSource::FlagsRole, TOxCvItemListDataSource::IconNameRole, Qt::UserRole + 99 };
    const auto compare = [&](const QModelIndex& index) {
        SCOPED_TRACE(testing::Message() << "row " << index.row() << ", column " << index.column());
        std::vector<QModelRoleData> together;
        for (int role : roles) {
            together.emplace_back(role);
            // Each entry starts with foreign text: a role that has no value must be cleared, not
            // skipped, or the text of the cell before would stay.
            together.back().setData(QStringLiteral("from the cell before"));
        }
        // The joint call comes first, so it is the one that meets a row not yet read and has to
        // have it read.
        index.multiData(QModelRoleDataSpan(together));
        for (const QModelRoleData& roleData : together)
            EXPECT_EQ(roleData.data(), index.data(roleData.role())) << "role " << roleData.role();
    };
    for (int row = 0; row < list->rowCount(); ++row)
        for (int column = 0; column < TOxCvItemListDataSource::colCount; ++column)
            compare(list->index(row, column));
    EXPECT_TRUE(list->Rows()[goneRow]->Vanished);
    // Both ways could also agree on nothing at all, so one known value is checked to come through.
    EXPECT_EQ(list->index(list->Rows().IndexOfItem(note->GetRQId()), TOxCvItemListDataSource::colAuthorName)
                  .data()
                  .toString(),
        QStringLiteral("Ann"));

    // Sorted by title from Z to A, the vanished row first: a view's row is
    // another row of the list.
    proxy = std::make_unique<TOxItemListSortProxy>();
    proxy->setSourceModel(list.get());
    proxy->setSortRole(TOxCvItemListDataSource::SortRole);
    proxy->sort(TOxCvItemListDataSource::colCaption, Qt::DescendingOrder);
    QStringList shown;
    for (int row = 0; row < proxy->rowCount(); ++row)
        shown << proxy->index(row, TOxCvItemListDataSource::colCaption).data().toString();
    ASSERT_EQ(shown, QStringList({ "", "D folder", "B note", "A task" }));
    // Through the proxy each index has to be mapped to another row of the list before the roles
    // are answered.
    for (int row = 0; row < proxy->rowCount(); ++row)
        for (int column = 0; column < TOxCvItemListDataSource::colCount; ++column)
            compare(proxy->index(row, column));

    QModelRoleData noRow(Qt::DisplayRole);
    noRow.setData(QStringLiteral("from the cell before"));
    for (const QAbstractItemModel* model : { static_cast<const QAbstractItemModel*>(list.get()),
             static_cast<const QAbstractItemModel*>(proxy.get()) }) {
        // For an invalid index too the old text has to be cleared, by the list and by the proxy.
        model->multiData(QModelIndex(), QModelRoleDataSpan(noRow));
        EXPECT_FALSE(noRow.data().isValid());
    }
}

// Found items are listed from their places alone: a row's item, caption and
// container are read when a view first asks for it, with the rows after it,
// read again from the repository after the caches were emptied.
TEST_F(ItemListTest, FoundItemsAreListedByTheirPlacesAndReadWhenAViewAsks)
{
    IOxCvItemPtr shelf = NewFolder(Root(), QStringLiteral("Shelf"));
    IOxCvItemPtr other = NewFolder(Root(), QStringLiteral("Other"));
    QList<TOxRQId> ids;
    std::vector<std::shared_ptr<IOxCvRelationship>> places(6);
    for (int i = 0; i < 6; ++i)
        ids << NewItem(OxItemTypeNote, shelf, QStringLiteral("Note %1").arg(i), &places[size_t(i)])->GetRQId();
    IOxCvItemPtr twice = NewItem(OxItemTypeTask, shelf, QStringLiteral("Task"));
    other->GetChildRelationships().AddItem(twice, OxNatureHolding, QStringLiteral("Task elsewhere"));
    // The task goes in as the third id. Its two places become rows 2 and 3, and "Note 2" to "Note
    // 5" become rows 4 to 7.
    ids.insert(2, twice->GetRQId());
    Commit();
    // With the caches empty, the rows cannot be filled from objects left over from creating the
    // items.
    dm->MainContext()->ClearSessionCaches();
    tester.reset();
    list->LoadBatchSize = 3;

    EXPECT_TRUE(list->AddItems(ids));
    ASSERT_EQ(list->rowCount(), 8);
    for (int row = 0; row < 8; ++row)
        EXPECT_FALSE(list->Rows()[row]->Loaded) << row;
    // The item's two places follow each other where it was found.
    EXPECT_EQ(list->Rows()[2]->ItemId, twice->GetRQId());
    EXPECT_EQ(list->Rows()[3]->ItemId, twice->GetRQId());

    EXPECT_EQ(Cell(0, TOxCvItemListDataSource::colCaption), QStringLiteral("Note 0"));
    QList<bool> loaded;
    for (int row = 0; row < 8; ++row)
        loaded << list->Rows()[row]->Loaded;
    // Row 0 was asked for with a batch of three, so rows 0 to 2 are read. The batch ends between
    // the two places of the task, of which the second is still unread.
    EXPECT_EQ(loaded, (QList<bool> { true, true, true, false, false, false, false, false }));

    // Places changed before their rows were first shown: the rows show them
    // as they are now, not as they were read with the list.
    RenameAndMoveElsewhere(places[3], QStringLiteral("Note 3 renamed"), places[4], other);

    // "Note 3" and "Note 4" stand in rows 5 and 6, which were still unread when their places
    // changed.
    QStringList shown;
    for (int row = 0; row < 8; ++row)
        shown << Cell(row, TOxCvItemListDataSource::colItemImageIndex) + u'|'
                + Cell(row, TOxCvItemListDataSource::colCaption) + u'|'
                + Cell(row, TOxCvItemListDataSource::colContainer);
    // The task's two places come in id order, which the ids decide.
    std::sort(shown.begin() + 2, shown.begin() + 4);
    EXPECT_EQ(shown,
        QStringList({ "Note|Note 0|Shelf", "Note|Note 1|Shelf", "Task|Task elsewhere|Other", "Task|Task|Shelf",
            "Note|Note 2|Shelf", "Note|Note 3 renamed|Shelf", "Note|Note 4|Other", "Note|Note 5|Shelf" }));
}

TEST_F(ItemListTest, FolderPagesFollowChangesBetweenThemAndQueuedFoldersComeInTurn)
{
    // Creates the notes and returns the ids of their places, sorted, which is the order in which a
    // folder's pages list them.
    const auto placeIds = [&](const IOxCvItemPtr& folder, int count) {
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            std::shared_ptr<IOxCvRelationship> place;
            NewItem(OxItemTypeNote, folder, QStringLiteral("Note %1").arg(i), &place);
            ids << place->GetRQId().EntityId;
        }
        ids.sort();
        return ids;
    };
    IOxCvItemPtr first = NewFolder(Root(), QStringLiteral("First"));
    IOxCvItemPtr second = NewFolder(Root(), QStringLiteral("Second"));
    QStringList firstPlaces = placeIds(first, 5);
    const QStringList secondPlaces = placeIds(second, 2);
    Commit();

    // The tester fetches from inside its own insert checks.
    tester.reset();
    list->FetchBatchSize = 2;
    list->AddFolderChildren(first->GetRQId());
    list->AddFolderChildren(second->GetRQId());
    // A page of two lists the first two places of the first folder; the fourth, erased next,
    // belongs to a page not yet read.
    list->fetchMore({});
    ASSERT_EQ(list->rowCount(), 2);
    // A place not read yet goes before its page is read.
    infoSvcs->GetRelationship(Session(), firstPlaces[3])->Erase();
    Commit();
    firstPlaces.removeAt(3);
    while (list->canFetchMore({}))
        list->fetchMore({});

    QStringList listed;
    for (int row = 0; row < list->rowCount(); ++row)
        listed << list->Rows()[row]->RelshipId.EntityId;
    // Four places are left of the first folder, then come the two of the second, which waits in
    // the queue until the first is read to its end.
    EXPECT_EQ(listed, firstPlaces + secondPlaces);
}

TEST_F(ItemListTest, AFolderWhosePageCannotBeReadEndsItsListingWithTheRowsRead)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    for (int i = 0; i < 5; ++i)
        NewItem(OxItemTypeNote, folder, QStringLiteral("Note %1").arg(i));
    Commit();
    tester.reset();
    list->FetchBatchSize = 2;
    list->AddFolderChildren(folder->GetRQId());
    list->fetchMore({});
    ASSERT_EQ(list->rowCount(), 2);

    // The engine itself fails the next page: the table is gone.
    const QString fileName = QDir(dbDir).filePath(OxRepositoryDatabaseFileName);
    // Uses a database connection of its own, so the table changes its name without the list being
    // told.
    const auto renameTable = [&](const char* from, const char* to) {
        TOxSqliteDatabase db(fileName, sofReadWrite);
        db.Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QLatin1String(from), QLatin1String(to)));
    };
    renameTable("Relationships", "Gone");
    // At most three tries, so a list that went on offering more would fail the test and not hang
    // it.
    for (int tries = 0; tries < 3 && list->canFetchMore({}); ++tries)
        list->fetchMore({});
    // The table gets its name back before the checks, so the fixture is taken down with a complete
    // repository.
    renameTable("Gone", "Relationships");
    EXPECT_FALSE(list->canFetchMore({})) << "a view would ask for ever";
    // The page read before the failure stays listed.
    EXPECT_EQ(list->rowCount(), 2);
}

// The sorted view of found items over the real list: the order holds
// through a second fill and through changes heard from another context, and
// going back to no sort gives the order the rows were added in.
TEST_F(ItemListTest, ASortedListStaysInOrderThroughFillsAndChanges)
{
    IOxCvItemPtr alpha = NewFolder(Root(), QStringLiteral("Alpha"));
    IOxCvItemPtr beta = NewFolder(Root(), QStringLiteral("Beta"));
    std::shared_ptr<IOxCvRelationship> tenPlace, twoPlace, applePlace;
    auto ten = NewItem(OxItemTypeNote, alpha, QStringLiteral("Note 10"), &tenPlace);
    auto two = NewItem(OxItemTypeNote, alpha, QStringLiteral("Note 2"), &twoPlace);
    auto apple = NewItem(OxItemTypeNote, alpha, QStringLiteral("apple"), &applePlace);
    Commit();
    MakeSortedView();
    constexpr int caption = TOxCvItemListDataSource::colCaption;

    // New rows need no refresh of the list.
    const int reloads = list->ReloadCount();
    list->AddItems({ ten->GetRQId(), two->GetRQId() });
    RunPosted();
    EXPECT_EQ(list->ReloadCount(), reloads);
    // Not sorted yet, the proxy shows the rows in the order they were added.
    EXPECT_EQ(Shown(caption), QStringList({ "Note 10", "Note 2" }));
    proxy->sort(caption);
    // Digits are compared as numbers, 2 before 10; compared as plain text, "Note 10" would come
    // first.
    EXPECT_EQ(Shown(caption), QStringList({ "Note 2", "Note 10" }));
    list->AddItems({ apple->GetRQId() });
    // Case is ignored too: by character code the capital N would come before the small a.
    EXPECT_EQ(Shown(caption), QStringList({ "apple", "Note 2", "Note 10" }));

    // Renamed and moved elsewhere, deleted here.
    RenameAndMoveElsewhere(tenPlace, QStringLiteral("Note 1"), twoPlace, beta);
    // "Note 10" has become "Note 1" and so moves ahead of "Note 2", which changed its folder and
    // kept its caption.
    EXPECT_EQ(Shown(caption), QStringList({ "apple", "Note 1", "Note 2" }));
    EXPECT_EQ(Shown(TOxCvItemListDataSource::colContainer), QStringList({ "Alpha", "Alpha", "Beta" }));
    DeleteAndHear(applePlace);
    EXPECT_EQ(Shown(caption), QStringList({ "Note 1", "Note 2" }));

    // Column -1 turns the sorting off. The note now called "Note 1" was added first, so the order
    // stays as it was; the descending sort below shows that sorting can be taken up again.
    proxy->sort(-1);
    EXPECT_EQ(Shown(caption), QStringList({ "Note 1", "Note 2" }));
    proxy->sort(caption, Qt::DescendingOrder);
    EXPECT_EQ(Shown(caption), QStringList({ "Note 2", "Note 1" }));
}

// A replacement keeps the rows shown until its end, then exchanges them
// with the list never empty on the way when both sides have rows.
TEST_F(ItemListTest, AReplacementShowsItsRowsOnlyAtItsEndAndNeverEmptiesTheList)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    QList<TOxRQId> ids;
    for (int i = 0; i < 6; ++i)
        ids.append(NewItem(OxItemTypeNote, folder, QStringLiteral("Note %1").arg(i))->GetRQId());
    Commit();
    const auto captions = [&](int first, int count) {
        QStringList texts;
        for (int i = first; i < first + count; ++i)
            texts << QStringLiteral("Note %1").arg(i);
        return texts;
    };
    struct TCase {
        int Before;
        int After;
    };
    // Covers a replacement by more rows, by fewer and by as many, one that empties the list and
    // one that fills an empty list.
    for (const TCase c : { TCase { 2, 4 }, TCase { 4, 2 }, TCase { 3, 3 }, TCase { 3, 0 }, TCase { 0, 3 } }) {
        SCOPED_TRACE(testing::Message() << c.Before << " rows, then " << c.After);
        list->Clear();
        list->AddItems(ids.mid(0, c.Before));
        ASSERT_EQ(list->rowCount(), c.Before);
        bool emptied = false;
        // rowsRemoved is sent after the rows are gone, so a list that cleared itself before it put
        // in the new rows would be caught here with a count of 0.
        const auto watch = QObject::connect(
            list.get(), &QAbstractItemModel::rowsRemoved, [&] { emptied = emptied || list->rowCount() == 0; });
        list->BeginReplace();
        // Rows added in two hand-overs, as from two repositories.
        list->AddItems(ids.mid(6 - c.After, c.After / 2));
        // With After = 4 the ids from 2 on are used, two in the first call and two here, which
        // gives "Note 2" to "Note 5". With After = 3 the split is one and two.
        list->AddItems(ids.mid(6 - c.After + c.After / 2, c.After - c.After / 2));
        // Until EndReplace() the old rows are the ones shown, although the new ones have been
        // handed over.
        EXPECT_EQ(Column(TOxCvItemListDataSource::colCaption), captions(0, c.Before));
        list->EndReplace();
        // The watcher writes to a local of this round, and Clear() in the next round removes rows
        // again, so it has to be disconnected here.
        QObject::disconnect(watch);
        EXPECT_FALSE(list->IsReplacing());
        EXPECT_EQ(Column(TOxCvItemListDataSource::colCaption), captions(6 - c.After, c.After));
        // Only the step from three rows to none may pass through an empty list; from none to three
        // there is nothing to remove.
        EXPECT_EQ(emptied, c.After == 0 && c.Before > 0);
    }
}

// Rows held back hear the changes as shown rows do, and rows put in place of
// others follow later changes, in a sorted view too, whose order lasts from
// one replacement to the next.
TEST_F(ItemListTest, ReplacedRowsFollowChangesAndASortLastsAcrossReplacements)
{
    IOxCvItemPtr alpha = NewFolder(Root(), QStringLiteral("Alpha"));
    IOxCvItemPtr beta = NewFolder(Root(), QStringLiteral("Beta"));
    std::shared_ptr<IOxCvRelationship> kiwiPlace, figPlace, datePlace, limePlace;
    auto kiwi = NewItem(OxItemTypeNote, alpha, QStringLiteral("kiwi"), &kiwiPlace);
    auto fig = NewItem(OxItemTypeNote, alpha, QStringLiteral("fig"), &figPlace);
    auto date = NewItem(OxItemTypeNote, alpha, QStringLiteral("date"), &datePlace);
    auto lime = NewItem(OxItemTypeNote, alpha, QStringLiteral("lime"), &limePlace);
    auto old = NewItem(OxItemTypeNote, alpha, QStringLiteral("old"));
    Commit();
    MakeSortedView();
    constexpr int caption = TOxCvItemListDataSource::colCaption;
    list->AddItems({ old->GetRQId(), old->GetRQId(), old->GetRQId() });
    proxy->sort(caption);

    // Erased and renamed while held back.
    list->BeginReplace();
    list->AddItems({ kiwi->GetRQId(), fig->GetRQId(), lime->GetRQId(), date->GetRQId() });
    // One held-back place is erased in the list's own context, another is renamed in a second
    // context, and both notices arrive before any of these rows is shown.
    limePlace->Erase();
    TOxAllRepositoriesContext& other = NewContext();
    infoSvcs->GetRelationship(OtherSession(other), kiwiPlace->GetId())->SetCaption(QStringLiteral("apple"));
    infoSvcs->CommitPendingUpdates(OtherSession(other));
    CommitAndDeliver();
    RunPosted();
    EXPECT_EQ(Shown(caption), QStringList({ "old", "old", "old" }));
    list->EndReplace();
    // "lime" is gone, "kiwi" comes in as "apple", and the rows take their sorted places though
    // they were added as kiwi, fig, lime, date.
    EXPECT_EQ(Shown(caption), QStringList({ "apple", "date", "fig" }));

    // Renamed, moved and deleted once shown.
    RenameAndMoveElsewhere(figPlace, QStringLiteral("banana"), datePlace, beta);
    EXPECT_EQ(Shown(caption), QStringList({ "apple", "banana", "date" }));
    EXPECT_EQ(Shown(TOxCvItemListDataSource::colContainer), QStringList({ "Alpha", "Alpha", "Beta" }));
    DeleteAndHear(kiwiPlace);
    EXPECT_EQ(Shown(caption), QStringList({ "banana", "date" }));

    // Fewer rows, then more, still sorted.
    list->BeginReplace();
    // The list goes from two rows to one and then to three, and sort() is not called again in
    // between.
    list->AddItems({ date->GetRQId() });
    list->EndReplace();
    EXPECT_EQ(Shown(caption), QStringList({ "date" }));
    list->BeginReplace();
    list->AddItems({ old->GetRQId(), fig->GetRQId(), date->GetRQId() });
    list->EndReplace();
    EXPECT_EQ(Shown(caption), QStringList({ "banana", "date", "old" }));
    // The sort column must also still be set on the proxy, not just the rows happen to be in
    // order.
    EXPECT_EQ(proxy->sortColumn(), caption);
}

// A date cell reads as the default locale writes a short date (a date alone
// without its midnight), also when the default changed since the last cell.
TEST(ListDateText, FollowsTheDefaultLocaleAsItChanges)
{
    // A QLocale made without arguments is the default at this moment; it is kept to be put back at
    // the end.
    const QLocale saved;
    const QDate date(2025, 7, 9);
    // The first locale comes once more at the end, which shows that a return to an earlier default
    // is noticed as well.
    for (const char* name : { "en_US", "de_DE", "ja_JP", "en_US" }) {
        const QLocale locale { QString::fromLatin1(name) };
        QLocale::setDefault(locale);
        // Midnight counts as a date without a time and is shown without one; the other two times
        // are shown with the date.
        for (const QTime& time : { QTime(0, 0), QTime(8, 30), QTime(23, 59, 30) }) {
            const QString expected = time == QTime(0, 0)
                ? locale.toString(date, QLocale::ShortFormat)
                : locale.toString(QDateTime(date, time, Qt::LocalTime), QLocale::ShortFormat);
            EXPECT_EQ(OxListDateText(TOxDateTime::FromDate(date, time)), expected)
                << name << " " << time.toString().toStdString();
        }
    }
    // The default locale is shared by the whole process, so other tests would get it changed. A
    // failed EXPECT does not leave the test, so this line is reached after a mismatch too.
    QLocale::setDefault(saved);
}

TEST_F(ItemListTest, SystemItemsAreMarkedSoTheyCannotBeCopied)
{
    // In a new repository the root holds system items only, so each row listed up to here has to
    // be marked as one.
    list->AddFolderChildren(Root()->GetRQId());
    while (list->canFetchMore({}))
        list->fetchMore({});
    ASSERT_GT(list->rowCount(), 0);
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Mine"));
    Commit();
    list->AddItems({ folder->GetRQId() });
    // The folder made by the test was added last, so the loop stops one short of the end and the
    // last row is checked by itself.
    for (int row = 0; row < list->rowCount() - 1; ++row)
        EXPECT_TRUE(list->IsSystemItemRow(row)) << Cell(row, TOxCvItemListDataSource::colCaption).toStdString();
    EXPECT_FALSE(list->IsSystemItemRow(list->rowCount() - 1));
}

// System folders are known by their ids in any letter case; every other
// item, an id one letter off included, by its type.
TEST(ItemIconName, SystemFoldersByTheirIdsAnyCaseTheRestByType)
{
    const QString trash = QString(OxDeletedItemsFolderId);
    QString nearTrash = trash;
    // Changes one character near the end of the id. This gives a different id only as long as that
    // character is not already a 7.
    nearTrash[nearTrash.size() - 2] = QLatin1Char('7');
    struct TCase {
        int Type;
        QString Id;
        const char* Icon;
    };
    // A system id is matched whole and in any letter case. Change or cut off one character, and
    // the icon goes by the item type, here the plain folder.
    const TCase cases[] = {
        { OxItemTypeFolder, trash, "user-trash" },
        { OxItemTypeFolder, trash.toLower(), "user-trash" },
        { OxItemTypeLocalRepository, QString(OxRootItemId), "user-home" },
        { OxItemTypeFolder, QString(OxUnfiledItemsFolderId).toLower(), "folder-documents" },
        { OxItemTypeFolder, nearTrash, "folder" },
        { OxItemTypeFolder, trash.left(trash.size() - 1), "folder" },
        { OxItemTypeTask, QString(), "x-office-calendar" },
        { OxItemTypeNote, QStringLiteral("{00000000-0000-0000-0000-000000000001}"), "text-x-generic" },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(OxItemIconName(c.Type, c.Id), QLatin1String(c.Icon)) << c.Id.toStdString();
}

} // namespace
