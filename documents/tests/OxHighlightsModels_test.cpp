/*
 * Fills a repository with pages and highlights, then reads them back through the documents model,
 * the highlights model and the pane that holds both. The models reach the data through an access
 * function, count rows separately from reading them, and keep what they read in two window caches.
 * Sorting runs through a chain that the tests step by hand: a header click, a tick of the sorter,
 * then the posted events that bring the reset. A last table checks which stored picture names turn
 * into file names.
 */
#include "OxUCvServices.h"
#include "OxUHighlightsModels.h"
#include "support/OxHighlightsTestSupport.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Builds on the repository fixture, whose controller, defaultId, AddPage and Rows the tests use.
class OxHltModels : public HighlightsRepositoryTest {
protected:
    // The lambda reads defaultId when a model asks, not when the function is built. It holds this,
    // so models made from it must not outlive the fixture.
    TOxHltRepositoryAccess Access()
    {
        return OxHltRepositoryAccessById([this] { return defaultId; });
    }
    // Deletes through a context of its own, as another part of the program does.
    void DeleteElsewhere(const QList<TOxHighlightRec>& recs)
    {
        // This session is separate from the models' own, so a model learns of the deletion when it
        // next reads rows, not from this call.
        TOxAllRepositoriesContext other;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(defaultId);
        const qint32 session = other.GetSessionHandle(infoSvcs);
        for (const TOxHighlightRec& rec : recs)
            infoSvcs->GetRepository()->DeleteHighlightRec(session, rec.HltId);
        other.CloseAllSessions();
    }
};

// Gives the message of a std::exception, or an empty string when the action returns normally.
// Anything else thrown passes through to the test.
QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

TEST_F(OxHltModels, PagesWithTheirHighlightsPassTheModelTester)
{
    AddPage(QStringLiteral("http://a.example/"), QStringLiteral("A"), QStringLiteral("<p>a</p>"), 3);
    AddPage(QStringLiteral("http://b.example/"), QStringLiteral("B"), QStringLiteral("<p>b</p>"), 0);
    TOxHltDocsModel docs(Access());
    // The tester follows the model's signals as well as its present state, and Fatal ends the
    // program at the first broken rule. It is declared after its model, so it is destroyed before
    // it.
    QAbstractItemModelTester docsTester(&docs, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TOxHltHighlightsModel all(Access());
    QAbstractItemModelTester allTester(&all, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(docs.rowCount(), 2);
    EXPECT_EQ(all.rowCount(), 3);
    int withHighlights = 0;
    for (int row = 0; row < 2; ++row) {
        const QModelIndex page = docs.index(row, 0);
        // The pages come in no assumed order, so each row is told apart by its address.
        const bool isA = docs.DocValue(row, DColUrl).toString() == QStringLiteral("http://a.example/");
        EXPECT_EQ(docs.hasChildren(page), isA);
        EXPECT_EQ(docs.rowCount(page), isA ? 3 : 0) << "a page without highlights has no children";
        if (isA) {
            ++withHighlights;
            EXPECT_EQ(
                docs.index(0, HColDocUrl, page).data(OxHltValueRole).toString(), QStringLiteral("http://a.example/"));
        }
    }
    // Shows that the branch for page A ran exactly once, as the checks inside it would otherwise
    // be skipped unnoticed.
    EXPECT_EQ(withHighlights, 1);
    // The testers are still attached, so the reset signals are checked too.
    docs.Reset();
    all.Reset();
}

TEST_F(OxHltModels, AnInvalidItemHandleRaisesItsSourcesMessage)
{
    AddPage(QStringLiteral("http://a.example/"), QStringLiteral("A"), QStringLiteral("<p>a</p>"), 1);
    TOxHltDocsModel docs(Access());
    TOxHltHighlightsModel all(Access());
    // The message names the source that refused and repeats the handle it got. The same handle 15
    // therefore gives two different messages below, one for a page's highlights and one for the
    // full list.
    EXPECT_EQ(ErrorOf([&] { docs.DocValue(0, 6); }),
        QStringLiteral("TOxHltDocsDataSource.GetValue: Invalid Item Handle (6)."));
    EXPECT_EQ(ErrorOf([&] { docs.HighlightValue(0, 0, 15); }),
        QStringLiteral("TOxHltDocHighlightsDataSource.GetValue: Invalid Item Handle (15)."));
    EXPECT_EQ(ErrorOf([&] { all.Value(0, 15); }),
        QStringLiteral("TOxHltHighlightsOnlyDataSource.GetValue: Invalid Item Handle (15)."));
    // A valid handle on the same row raises nothing, so the errors above come from the handle and
    // not from the row.
    EXPECT_EQ(ErrorOf([&] { all.Value(0, HColText); }), QString());
}

TEST_F(OxHltModels, RowsAreReadInWindowsOfFiftyWhenAViewAsks)
{
    AddPage(QStringLiteral("http://a.example/"), QStringLiteral("A"), QStringLiteral("<p>a</p>"), 120);
    TOxHltHighlightsModel all(Access());
    EXPECT_EQ(all.rowCount(), 120);
    EXPECT_EQ(all.FetchCount(), 0) << "counting reads no rows";
    // Row 0 causes the one fetch, which brings rows 0 to 49.
    for (int row = 0; row < 50; ++row)
        all.index(row, HColText).data();
    EXPECT_EQ(all.FetchCount(), 1) << "rows 1 to 49 are hits in the first window";
    // Row 100 lies outside the first window, so a second one is read. It starts 25 rows before the
    // row asked for: 100 - 25 = 75.
    all.index(100, HColText).data();
    EXPECT_EQ(all.FetchCount(), 2);
    // Either cache may hold the new window, so both are accepted.
    EXPECT_TRUE(all.Caches().A.FirstIndex == 75 || all.Caches().B.FirstIndex == 75);
}

// Every row ties on the style, so each window after the first is found next
// to the one before it across a run of ties.
TEST_F(OxHltModels, ASortedListScrolledBackFromItsEndShowsEveryRowOnce)
{
    AddPage(QStringLiteral("http://a.example/"), QStringLiteral("A"), QStringLiteral("<p>a</p>"), 120);
    TOxHltHighlightsModel all(Access());
    // Replaces the real mouse state, since a pressed button would hold back the reload.
    all.Sorter().IsMouseButtonDown = [] { return false; };
    ASSERT_TRUE(all.HeaderClicked(HColStyle, false));
    // The tick stands in for the timer running out, and the reset arrives only when the posted
    // events are processed.
    all.Sorter().Tick();
    QCoreApplication::processEvents();
    ASSERT_TRUE(all.Sorter().Descending);
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    ASSERT_TRUE(Access()(agent, session));
    QList<TOxHighlightRec> listed;
    // One listing with room for 1000 rows takes all 120 in a single read, so it gives the order
    // that the windows must add up to.
    agent->ListHighlights(session, 0, 1000, all.Sorter().SortCode, {}, true, listed);
    QStringList expected;
    for (const TOxHighlightRec& rec : listed)
        expected << rec.HltId;
    ASSERT_EQ(all.rowCount(), 120);
    // Sized beforehand because the loop fills it from the last row to the first.
    QStringList shown(120);
    // Going upwards makes each new window end next to the one already read. A tie broken
    // differently between two reads would show up as a row repeated or left out.
    for (int row = 119; row >= 0; --row)
        shown[row] = all.index(row, HColHltId).data(OxHltValueRole).toString();
    EXPECT_EQ(shown, expected);
}

TEST_F(OxHltModels, HeaderClicksWithinTheQuietTimeFetchOnceAndCtrlRemovesTheOrder)
{
    // Added out of order, so neither the order of adding nor its reverse passes for a sorted list.
    for (const char* name : { "b", "c", "a" })
        AddPage(QStringLiteral("http://%1.example/").arg(QLatin1String(name)), QLatin1String(name), QString(), 1);
    TOxHltDocsModel docs(Access());
    docs.Sorter().IsMouseButtonDown = [] { return false; };
    // The model may have read rows before the click, so only the difference is checked.
    const int before = docs.FetchCount();
    EXPECT_TRUE(docs.HeaderClicked(DColUrl, false));
    EXPECT_FALSE(docs.HeaderClicked(DColUrl, false)) << "a click while the timer runs is ignored";
    EXPECT_FALSE(docs.HeaderClicked(DColId, false)) << "a hidden column does not sort";
    // Starts after the clicks, so it counts the resets of the reloads alone.
    QSignalSpy resets(&docs, &QAbstractItemModel::modelReset);
    docs.Sorter().Tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.size(), 1);
    // Three rows fit in one window, so reading them all costs a single fetch.
    for (int row = 0; row < docs.rowCount(); ++row)
        docs.index(row, DColUrl).data();
    EXPECT_EQ(docs.FetchCount(), before + 1);
    EXPECT_EQ(docs.DocValue(0, DColUrl).toString(), QStringLiteral("http://c.example/")) << "first click: descending";

    bool buttonDown = true;
    docs.Sorter().IsMouseButtonDown = [&] { return buttonDown; };
    // Ctrl is held this time, so the click takes the order away instead of sorting by title: the
    // sort code goes to 0 and descending is cleared.
    EXPECT_TRUE(docs.HeaderClicked(DColTitle, true));
    docs.Sorter().Tick();
    EXPECT_TRUE(docs.Sorter().IsWaiting()) << "the reload waits for the mouse button";
    buttonDown = false;
    docs.Sorter().Tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(docs.Sorter().SortCode, 0);
    EXPECT_FALSE(docs.Sorter().Descending);
    EXPECT_EQ(resets.size(), 2);
}

TEST_F(OxHltModels, RowsDeletedThroughAnotherContextGiveAPostedReset)
{
    const QString url = QStringLiteral("http://a.example/");
    AddPage(url, QStringLiteral("A"), QStringLiteral("<p>a</p>"), 120);
    TOxHltHighlightsModel all(Access());
    QAbstractItemModelTester tester(&all, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(all.rowCount(), 120);
    all.index(0, HColText).data();
    // 100 of the 120 rows go, while the model still counts 120.
    DeleteElsewhere(Rows(url).mid(0, 100));
    // The windows read before are gone, as scrolling far away drops them.
    all.Caches().Clear();
    QSignalSpy resets(&all, &QAbstractItemModel::modelReset);
    // Row 110 is within the model's count but gone from the repository, so the read finds nothing.
    // Changing the row count in the middle of a data call would upset the view that is asking, so
    // the model only posts a reset.
    EXPECT_FALSE(all.index(110, HColText).data().isValid());
    EXPECT_EQ(all.rowCount(), 120) << "no rows go inside a request";
    EXPECT_EQ(resets.size(), 0);
    ASSERT_TRUE(OxWaitUntil([&] { return resets.size() == 1; }, 10000));
    EXPECT_EQ(all.rowCount(), 20);
}

TEST_F(OxHltModels, TheRefreshRuleReloadsOnlyTheShownLevel)
{
    AddPage(QStringLiteral("http://a.example/"), QStringLiteral("A"), QString(), 2);
    bool visible = false;
    TOxHltPaneCore pane(Access());
    // The pane asks this each time, so changing the variable later shows or hides it.
    pane.IsVisiblePage = [&] { return visible; };
    pane.SetView(hlDocuments);
    EXPECT_FALSE(pane.DocumentsStale);
    EXPECT_EQ(pane.Docs().rowCount(), 1);
    AddPage(QStringLiteral("http://b.example/"), QStringLiteral("B"), QString(), 1);
    // The second page is in the repository by now, but a hidden pane does not reload for it.
    pane.RefreshList();
    EXPECT_TRUE(pane.NeedsRefresh()) << "a hidden pane is only marked";
    visible = true;
    pane.RefreshList();
    EXPECT_FALSE(pane.NeedsRefresh());
    EXPECT_EQ(pane.Docs().rowCount(), 2);
    // The refresh reloaded only the level on show. The other one stays stale until SetView brings
    // it up, and then counts 2 + 1 = 3 highlights.
    EXPECT_TRUE(pane.HighlightsStale);
    pane.SetView(hlHighlights);
    EXPECT_FALSE(pane.HighlightsStale);
    EXPECT_EQ(pane.Highlights().rowCount(), 3);
}

} // namespace

namespace {

// A name counts only by its last part, after a slash or a backslash, and must be three digits with
// .gif in either case. 000 and 036 are accepted, while 037, 0001 and 12 are not.
TEST(OxHltAnnotationImageFile, OnlyTheProgramsPicturesBecomeFileNames)
{
    const struct {
        const char* Stored;
        // An empty name means that the stored value is refused.
        const char* File;
    } cases[] = {
        { "000.gif", "000.gif" },
        { "036.GIF", "036.gif" },
        { "http://host/images/012.gif", "012.gif" },
        { "C:\\Program Files\\Corvelle\\007.gif", "007.gif" },
        { "037.gif", "" },
        { "../../etc/passwd", "" },
        { "0001.gif", "" },
        { "12.gif", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OxHltAnnotationImageFile(QLatin1String(c.Stored)), QLatin1String(c.File)) << c.Stored;
}

} // namespace
