/*
 * Tests how idle rounds are thinned out to one action update pass per interval, and how an
 * observer reloads an association list and retitles the split view when changes are announced. The
 * idle tests step a clock variable by hand, while the retry wait runs on a real timer, so the two
 * have to be kept in line. The observer tests send changes through the shared registry of
 * GetObsChangeCtlr, and the fixture's callbacks record what comes out in lists that each test then
 * compares.
 */
#include "OxActionUpdate.h"
#include "OxDataModule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <OxTestSupport.h>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// The waits follow from an interval of 500 ms counted from the last pass: at 1100 there are 1500 -
// 1100 = 400 ms left, and the pass at 1500 starts the next interval. Over the wrap, 0x10 -
// 0xFFFFFF00 is 272 in unsigned 32-bit arithmetic, which leaves 228, and 0xF4 is exactly 500 after
// the pass.
TEST(OxActionUpdateController, UpdatesAtMostOncePerIntervalWhateverTheIdleRounds)
{
    struct Round {
        quint32 Now;
        bool Done;
        int Retry; // the wait asked for the next round, -1 none
    };
    // A stream of rounds every 100 ms, a quiet spell, and the 32-bit wrap.
    const Round rounds[] = {
        { 1000, true, -1 },
        { 1100, false, 400 },
        { 1200, false, 300 },
        { 1499, false, 1 },
        { 1500, true, -1 },
        { 1501, false, 499 },
        { 9000, true, -1 },
        { 0xFFFFFF00u, true, -1 },
        { 0x00000010u, false, 228 },
        { 0x000000F4u, true, -1 },
    };
    OxEnsureCoreApplication();
    quint32 now = 0;
    TOxAppIdleHook hook;
    TOxActionUpdateController controller(hook, [&now] { return now; });
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.Now);
        now = round.Now;
        bool done = true;
        hook.OnIdle(&hook, done);
        EXPECT_EQ(done, round.Done);
        EXPECT_EQ(hook.RetryPending(), round.Retry >= 0);
        // The retry runs on real time and has already started, so the remaining time may be a
        // little below the wait asked for.
        if (round.Retry >= 0)
            EXPECT_LE(hook.RetryRemainingTime(), round.Retry);
    }
}

TEST(OxActionUpdateController, CallsAndThenGivesBackTheHandlerItReplaced)
{
    OxEnsureCoreApplication();
    TOxAppIdleHook hook;
    int earlier = 0;
    // The earlier handler answers false, so the true expected below can only be the controller's
    // own answer.
    hook.OnIdle = [&earlier](QObject*, bool& done) {
        ++earlier;
        done = false;
    };
    quint32 now = 5000;
    {
        // The block ends the controller's life, and its destruction is what puts the earlier
        // handler back.
        TOxActionUpdateController controller(hook, [&now] { return now; });
        bool done = false;
        hook.OnIdle(&hook, done);
        EXPECT_EQ(earlier, 1);
        EXPECT_TRUE(done) << "the pass is due, whatever the earlier handler answered";
    }
    ASSERT_TRUE(hook.OnIdle);
    // Starts as true, so that the false afterwards shows the earlier handler ran unwrapped.
    bool done = true;
    hook.OnIdle(&hook, done);
    EXPECT_EQ(earlier, 2);
    EXPECT_FALSE(done);

    // A hook that had no handler has to be empty again, not left with one that refers to a
    // destroyed controller.
    TOxAppIdleHook bare;
    {
        TOxActionUpdateController controller(bare);
    }
    EXPECT_FALSE(bare.OnIdle);
}

// Runs the event loop (which blocks between messages, unlike
// processEvents) until the time is over or quit is called.
void RunEventLoop(QEventLoop& loop, int milliseconds)
{
    // The timer is local, so a deadline that was not reached dies with the call and cannot quit a
    // later run of the same loop.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(milliseconds);
    loop.exec();
}

// The hook on the running event loop: a burst of messages inside one
// interval gives no further pass, and the pass that was held back comes
// without a further message once the interval is over.
TEST(OxAppIdleHook, OnTheEventLoopABurstGivesNoPassAndTheHeldPassFollowsAlone)
{
    OxEnsureCoreApplication();
    quint32 now = 10000;
    TOxAppIdleHook hook;
    hook.Attach();
    TOxActionUpdateController controller(hook, [&now] { return now; });
    int passes = 0;
    QEventLoop loop;
    hook.OnUpdateActions = [&] {
        ++passes;
        loop.quit();
    };
    // The first pass is due at once and quits the loop; the 2000 ms are only a limit for a failing
    // run.
    RunEventLoop(loop, 2000);
    ASSERT_EQ(passes, 1);

    // The clock now stands 100 ms after the first pass, 400 short of the next. The new callback
    // does not quit, so the loop runs its full 150 ms and would count a pass that came too early.
    now += 100;
    hook.OnUpdateActions = [&passes] { ++passes; };
    int handled = 0;
    for (int i = 0; i < 20; ++i)
        QTimer::singleShot(0, [&handled] { ++handled; });
    RunEventLoop(loop, 150);
    EXPECT_EQ(handled, 20);
    EXPECT_EQ(passes, 1);
    ASSERT_TRUE(hook.RetryPending());

    // Makes it 10500, exactly one interval after the pass at 10000. Without this step the retry
    // would fire but find the pass still not due, because the controller sees only this variable.
    now += 400;
    hook.OnUpdateActions = [&] {
        ++passes;
        loop.quit();
    };
    QElapsedTimer waited;
    waited.start();
    RunEventLoop(loop, 5000);
    EXPECT_EQ(passes, 2);
    EXPECT_LT(waited.elapsed(), 4000) << "the retry, not the deadline, woke the loop";
}

TEST(OxAppIdleHook, AFailingUpdatePassStaysInsideTheRound)
{
    OxEnsureCoreApplication();
    TOxAppIdleHook hook;
    int passes = 0;
    hook.OnUpdateActions = [&passes] {
        // Counted before the throw, so a failed pass still shows in the total.
        ++passes;
        throw std::runtime_error("handler gone");
    };
    EXPECT_NO_THROW(hook.RunIdle());
    EXPECT_NO_THROW(hook.RunIdle());
    EXPECT_EQ(passes, 2) << "the round after a failure runs again";
}

// Gives each test a running data module, a list object and a subscribed observer whose callbacks
// record their calls. Members are destroyed in reverse order, so the observer goes before the list
// and the data module declared above it.
class AssnListObserverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The observer stays silent while the application is exiting, so the state has to be set
        // before changes are sent.
        FDM.SetAppState(apsRunning);
        FObserver.Subscribe();
        FObserver.SetAssnList(&FList);
        FObserver.OnLoadAssociationList = [this](const TOxRQId& id) { FLoads.append(id); };
        FObserver.OnGetFocusedRelship = [this] { return FFocused; };
        FObserver.OnListUpdate = [this](QObject* list, bool begin, bool withGrid) {
            EXPECT_EQ(list, &FList);
            // An update with the grid is recorded as "[grid" and "]grid", one without it as "["
            // and "]", which lets a test check order and pairing in one comparison.
            FBrackets.append(QStringLiteral("%1%2").arg(begin ? '[' : ']').arg(withGrid ? "grid" : ""));
        };
        FObserver.OnIsAssnPageShown = [this] { return FAssnPageShown; };
        FObserver.OnFindRelshipCaption = [this](const TOxRQId& id, QString& caption) {
            caption = QStringLiteral("R&D of ") + id.EntityId;
            return true;
        };
        FObserver.OnSetSplitViewTitle = [this](const QString& title) { FTitles.append(title); };
    }

    static TOxChangeItem* Change(quint8 entityKind, qint32 typeCode, quint8 changeKind, const TOxRQId& id)
    {
        auto* item = new TOxChangeItem;
        item->EntityKind = entityKind;
        item->TypeCode = typeCode;
        item->ChangeKind = changeKind;
        item->EntityId = id;
        return item;
    }

    // The change is on the stack and only points to the list, so the observer has to finish with
    // it during Notify. The tests rely on that too, as they compare results right after the call.
    void NotifyContent(TOxChangeItemList& list, int kind)
    {
        TOxObsChangeRepositoryContent change;
        change.ChangeItemList = &list;
        GetObsChangeCtlr()->Notify(TOxAssnListObserver::RepositoriesContentTopic, kind, &change);
    }

    TDM1 FDM;
    QObject FList;
    TOxAssnListObserver FObserver;
    QList<TOxRQId> FLoads;
    QStringList FBrackets;
    QStringList FTitles;
    TOxRQId FFocused = MakeRQId(QStringLiteral("{R}"), QStringLiteral("{FOCUS}"));
    bool FAssnPageShown = false;
};

TEST_F(AssnListObserverTest, AFocusChangeReloadsTheListForTheNewRelationship)
{
    const TOxRQId other = MakeRQId(QStringLiteral("{R}"), QStringLiteral("{OTHER}"));
    TOxObsChangeFocusedCvRelship change;
    change.RelshipId = other;
    GetObsChangeCtlr()->Notify(TOxAssnListObserver::FocusedCvRelshipTopic, 2, &change);
    change.RelshipId = NullRQId;
    GetObsChangeCtlr()->Notify(TOxAssnListObserver::FocusedCvRelshipTopic, 2, &change);
    // Another kind under the topic is not a focus change.
    GetObsChangeCtlr()->Notify(TOxAssnListObserver::FocusedCvRelshipTopic, 6, &change);
    // The null id is passed on as well: losing the focus is a load of its own, and the
    // notification of kind 6 adds nothing.
    EXPECT_EQ(FLoads, (QList<TOxRQId> { other, NullRQId }));
}

TEST_F(AssnListObserverTest, EveryStoredAssociationChangeReloadsTheFocusedListOnceInOneBracket)
{
    TOxChangeItemList list;
    list.Add(Change(1, 1, 3, MakeRQId(QStringLiteral("{R2}"), QStringLiteral("{A1}"))));
    list.Add(Change(1, 1, 4, MakeRQId(QStringLiteral("{R2}"), QStringLiteral("{A2}"))));
    list.Add(Change(0, 1, 6, MakeRQId(QStringLiteral("{R2}"), QStringLiteral("{ITEM}"))));
    list.Add(Change(2, 1, 6, MakeRQId(QStringLiteral("{R2}"), QStringLiteral("{EXTN}"))));
    NotifyContent(list, 3);
    // Four changes give two loads, both for the focused relationship and not for the changed ids,
    // inside a single bracket.
    EXPECT_EQ(FLoads, (QList<TOxRQId> { FFocused, FFocused }));
    EXPECT_EQ(FBrackets, (QStringList { QStringLiteral("[grid"), QStringLiteral("]grid") }));

    FLoads.clear();
    // The same changes again, so the missing focus is the one difference that stops the loads.
    FFocused = NullRQId;
    NotifyContent(list, 3);
    EXPECT_TRUE(FLoads.isEmpty()) << "nothing is focused";
}

TEST_F(AssnListObserverTest, TheSplitViewTitleFollowsTheFocusedCaptionOnlyOnTheAssociationsPage)
{
    TOxChangeItemList list;
    list.Add(Change(1, 0, 6, FFocused));
    NotifyContent(list, 6);
    EXPECT_TRUE(FTitles.isEmpty());
    FAssnPageShown = true;
    NotifyContent(list, 6);
    ASSERT_EQ(FTitles.size(), 1);
    // The ampersand of the caption is doubled, so a title that treats & as a shortcut mark shows
    // it as a plain character.
    EXPECT_EQ(FTitles[0], QStringLiteral("R&&D of {FOCUS}"));

    TOxChangeItemList others;
    others.Add(Change(1, 0, 6, MakeRQId(QStringLiteral("{R}"), QStringLiteral("{ELSE}"))));
    NotifyContent(others, 6);
    EXPECT_EQ(FTitles.size(), 1) << "another relationship's caption";
    FAssnPageShown = false;
    // A changed attribute type refreshes the title wherever the page is.
    others.Add(Change(1, 0, 5, MakeRQId(QStringLiteral("{R}"), QStringLiteral("{ELSE}"))));
    // The test registers the observer for kind 5 itself, so that the next notification reaches it.
    GetObsChangeCtlr()->Register(TOxAssnListObserver::RepositoriesContentTopic, &FObserver, OxChangeKinds({ 5 }));
    NotifyContent(others, 5);
    EXPECT_EQ(FTitles.size(), 2);
}

TEST_F(AssnListObserverTest, AFailingReloadIsSwallowedAndTheBracketStillCloses)
{
    // Replaces the recording callback, which leaves the brackets as the only trace of the update.
    FObserver.OnLoadAssociationList = [](const TOxRQId&) { throw std::runtime_error("list gone"); };
    TOxChangeItemList list;
    list.Add(Change(1, 1, 3, MakeRQId(QStringLiteral("{R2}"), QStringLiteral("{A1}"))));
    EXPECT_NO_THROW(NotifyContent(list, 3));
    EXPECT_EQ(FBrackets, (QStringList { QStringLiteral("[grid"), QStringLiteral("]grid") }));
}

TEST_F(AssnListObserverTest, NothingHappensWhileExitingOrAfterTheListIsGone)
{
    TOxChangeItemList list;
    list.Add(Change(1, 1, 3, MakeRQId(QStringLiteral("{R2}"), QStringLiteral("{A1}"))));
    FDM.SetAppState(apsExiting);
    NotifyContent(list, 3);
    // The registry's own bracket is tried as well, because it reaches the list update callback
    // without any change item.
    GetObsChangeCtlr()->BeginUpdate(TOxAssnListObserver::RepositoriesContentTopic);
    GetObsChangeCtlr()->EndUpdate(TOxAssnListObserver::RepositoriesContentTopic);
    EXPECT_TRUE(FLoads.isEmpty());
    EXPECT_TRUE(FBrackets.isEmpty());

    FDM.SetAppState(apsRunning);
    {
        // The list object dies at the end of the block while the observer still refers to it; the
        // observer has to drop the pointer by itself.
        QObject gone;
        FObserver.SetAssnList(&gone);
    }
    EXPECT_EQ(FObserver.AssnList(), nullptr);
    // The state is running and a relationship is focused, so only the lost list can keep this from
    // loading.
    NotifyContent(list, 3);
    EXPECT_TRUE(FLoads.isEmpty());
}

TEST_F(AssnListObserverTest, TheRegistrysBracketBracketsTheListWithoutTheGrid)
{
    GetObsChangeCtlr()->BeginUpdate(TOxAssnListObserver::RepositoriesContentTopic);
    GetObsChangeCtlr()->EndUpdate(TOxAssnListObserver::RepositoriesContentTopic);
    EXPECT_EQ(FBrackets, (QStringList { QStringLiteral("["), QStringLiteral("]") }));
    // An unmatched begin or end would leave the depth other than 0.
    EXPECT_EQ(FObserver.GetUpdateDepth(), 0);
}

} // namespace
