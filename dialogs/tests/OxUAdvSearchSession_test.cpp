/*
 * Runs whole advanced searches on items stored in two repositories and indexed by a running index
 * service. A search test makes items, commits them, waits for the index and then calls Run, which
 * plays the part of the results list and leaves rows, counters and prompter messages in the
 * fixture for the checks. That order matters, as a text search finds only what has been committed
 * and indexed. Completed runs are also stored as the last search, which a later session loads on
 * Initialize, so state can pass from one session to the next.
 */
#include "OxUAdvSearchSession.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvSearchItem.h"
#include "OxUCvTaskItem.h"
#include "OxUIndexService.h"
#include "OxUItemKeyword.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUSearchCriteria.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxSettingsUserSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TOxCvReposSearchSimpleCriterium Crit(quint8 field, const QString& value, quint8 condition = OxAdvCondContains)
{
    return { field, QString(), condition, value };
}

// Items made through the information services and indexed by the real
// index service, searched through the session as the dialog drives it.
class AdvSearchSessionTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        // An ASSERT that fails in the base class leaves only that function, so it has to be asked
        // for here before the controller is used.
        if (HasFatalFailure())
            return;
        index = std::make_unique<TOxIndexService>();
        index->PauseAfterRequestMs = 0;
        // The default repository comes first, and the index is initialized below with the first
        // session of the list. Agent and session are kept as a pair because TearDown needs both to
        // close it.
        for (const QString& id : { DefaultId(), otherId }) {
            auto agent = controller->FindInfoSvcs(id)->GetRepository();
            const qint32 session = agent->OpenSession();
            sessions << std::pair { agent, session };
            index->RegisterRepository(agent, session);
        }
        index->Initialize(sessions.first().second);
        index->Start();
    }

    void TearDown() override
    {
        // There is no index when SetUp ended early or when a test has shut it down itself.
        // Otherwise it stops before the sessions are closed, as it was registered with them.
        if (index)
            index->Shutdown();
        index.reset();
        for (const auto& [agent, session] : sessions)
            agent->CloseSession(session);
        sessions.clear();
        CmdTest::TearDown();
    }

    void WaitIndexed()
    {
        // Both conditions are needed: the queue can already be empty while the last request is
        // still being worked on. The limit is two minutes.
        ASSERT_TRUE(OxWaitUntil([&] { return index->GetNumPendingRequests() == 0 && index->IsIdle(); }, 120000));
    }

    // The note is only pending until the caller commits; its caption is the text that the title
    // criteria find.
    IOxCvItemPtr Note(const IOxCvItemPtr& parent, const QString& caption)
    {
        return NewChild(parent, OxItemTypeNote, caption);
    }

    void SetEnabled(const QString& reposId, bool enabled)
    {
        dynamic_cast<TOxReposInfoSvcs*>(controller->FindInfoSvcs(reposId))->SetEnabled(enabled);
    }

    // A session with the criteria, as Find Now runs it; the rows handed over
    // are held back and replace rows at the end of the run, as the list does.
    TOxAdvSearchOutcome Run(TOxAdvSearchSession& session, std::function<bool()> cancelled = {})
    {
        // The counters start afresh for each run, but rows deliberately keeps the earlier result
        // until the run ends, as a list on the screen would.
        captions.clear();
        positions = 0;
        ends = 0;
        messagesBeforeEnd = -1;
        // A refused search gives an outcome that is neither completed nor cancelled, and since no
        // callback has run, rows is left as it was.
        if (!session.PrepareFindNow())
            return {};
        QList<TOxRQId> held;
        TOxAdvSearchSink sink;
        sink.OnBeginResults = [&held] { held.clear(); };
        sink.OnEndResults = [this, &held] {
            rows = held;
            // Only the first end records how many messages had been shown, so a second one cannot
            // hide a wrong order. The value stays -1 when no end came at all.
            if (++ends == 1)
                messagesBeforeEnd = int(prompter.Messages.size());
        };
        sink.OnRepository = [this](const QString& caption) { captions << caption; };
        sink.OnPosition = [this](int) { ++positions; };
        // May be an empty function, as Run is often called without a cancel condition.
        sink.IsCancelled = std::move(cancelled);
        sink.OnResults = [&held](const QString&, const QList<TOxRQId>& ids) {
            held << ids;
            return true;
        };
        // Counts the rows on show, not those held back, so before the end of a run it still gives
        // the number of the earlier result.
        sink.ResultCount = [this] { return int(rows.size()); };
        const TOxAdvSearchOutcome outcome = session.RunSearch(sink);
        // Only a completed run becomes the last search; a cancelled one, or one that raises, does
        // not get here.
        if (outcome.Completed)
            session.StoreAfterRun();
        return outcome;
    }

    // Sorted, so that expectations need not depend on the order of the hits. Ids whose item or
    // caption is not found are skipped, which can make the list shorter than the rows.
    QStringList Captions(const QList<TOxRQId>& ids)
    {
        QStringList found;
        for (const TOxRQId& id : ids) {
            QString caption;
            if (auto item = FindItem(id); item && GetItemCaption(item, caption))
                found << caption;
        }
        found.sort();
        return found;
    }

    // Initialize may bring back the last search with its rows, so a test that runs several
    // sessions has to clear the criteria before it adds its own.
    std::unique_ptr<TOxAdvSearchSession> NewSession()
    {
        auto session = std::make_unique<TOxAdvSearchSession>();
        session->Initialize();
        return session;
    }

    // Its locators lead to the settings in which the last search is stored.
    TOxSettingsUser user;
    std::unique_ptr<TOxIndexService> index;
    QList<std::pair<std::shared_ptr<IOxCvRepository>, qint32>> sessions;
    QList<TOxRQId> rows;
    // One caption for each repository a run has announced; cancel conditions use the count to tell
    // how far the run has come.
    QStringList captions;
    int positions = 0;
    int ends = 0;
    int messagesBeforeEnd = -1;
};

TEST_F(AdvSearchSessionTest, FieldsWordsPhrasesAndKeywordsFindTheirItems)
{
    const IOxCvItemPtr root = Root(DefaultId());
    Note(root, QStringLiteral("Apple pie crust"));
    Note(root, QStringLiteral("Crust of apple pie"));
    Note(root, QStringLiteral("Pear tart"));
    for (const int percent : { 5, 15, 50 }) {
        auto task = std::dynamic_pointer_cast<IOxCvTaskItem>(
            NewChild(root, OxItemTypeTask, QStringLiteral("Task %1").arg(percent)));
        task->SetPercentCmpl(qint16(percent));
    }
    const IOxCvItemPtr tagged = Note(root, QStringLiteral("Tagged note"));
    Commit();
    // The keyword is added by item id after the commit. The word is not in the note's caption, so
    // only the keyword can lead to it.
    OxAddItemKeyword(tagged->GetRQId(), QStringLiteral("Orchard"));
    WaitIndexed();
    struct TCase {
        const char* Name;
        TOxCvReposSearchSimpleCriterium Criterium;
        int ItemType;
        QStringList Found;
    };
    // The words may stand in any order, the quoted phrase must stand as written: "Crust of apple
    // pie" has both words of "pie crust" but not next to each other in that order. Between 10 and
    // 60 leaves out the 5 percent task. Type -1 searches all item types.
    const TCase cases[] = {
        { "words", Crit(OxAdvFieldTitle, QStringLiteral("apple pie")), -1,
            { QStringLiteral("Apple pie crust"), QStringLiteral("Crust of apple pie") } },
        { "phrase", Crit(OxAdvFieldTitle, QStringLiteral("\"pie crust\"")), -1, { QStringLiteral("Apple pie crust") } },
        { "percent between", Crit(OxAdvFieldPercentComplete, QStringLiteral("10 and 60"), OxAdvCondBetween), 3,
            { QStringLiteral("Task 15"), QStringLiteral("Task 50") } },
        { "keyword", Crit(OxAdvFieldKeyword, QStringLiteral("Orchard"), OxAdvCondEquals), -1,
            { QStringLiteral("Tagged note") } },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        // Each run is the last search the next one would load.
        TOxAdvSearchSession session;
        session.Initialize();
        session.NewSearch();
        session.SetTargetItemType(row.ItemType);
        session.Rows.InsertCriterium(-1, row.Criterium, QString());
        prompter.Messages.clear();
        const TOxAdvSearchOutcome outcome = Run(session);
        EXPECT_TRUE(outcome.Completed);
        // The expected captions are written in sorted order, since Captions sorts what it finds.
        EXPECT_EQ(Captions(rows), row.Found);
        EXPECT_EQ(prompter.Messages,
            QStringList { QStringLiteral("Search complete. %1 item(s) were found.").arg(row.Found.size()) });
    }
}

TEST_F(AdvSearchSessionTest, ScopeBelowAFolderOrOverTwoRepositories)
{
    const IOxCvItemPtr root = Root(DefaultId());
    std::shared_ptr<IOxCvRelationship> folderPlace;
    // The last argument receives the relationship that places the folder under the root. A
    // location is set by the id of that relationship, not by the id of the folder item.
    const IOxCvItemPtr folder = NewChild(root, OxItemTypeFolder, QStringLiteral("Kitchen"), &folderPlace);
    Note(folder, QStringLiteral("Plum jam inside"));
    Note(root, QStringLiteral("Plum jam outside"));
    Note(Root(otherId), QStringLiteral("Plum jam elsewhere"));
    Commit();
    WaitIndexed();

    auto session = NewSession();
    EXPECT_EQ(session->Repositories.first().Name, QStringLiteral("Core"));
    EXPECT_EQ(session->SelectedIds, QStringList { DefaultId() });
    session->Rows.InsertCriterium(-1, Crit(OxAdvFieldTitle, QStringLiteral("plum")), QString());
    // All three notes contain "plum", so only the location can keep the outer two from being
    // found.
    session->SetLookIn(folderPlace->GetRQId());
    EXPECT_EQ(session->LookInCaption, QStringLiteral("Kitchen"));
    Run(*session);
    EXPECT_EQ(Captions(rows), QStringList { QStringLiteral("Plum jam inside") });

    // Two repositories are searched whole, each in its turn.
    session->ChecksChanged({ otherId, DefaultId() });
    // Called here on its own to look at the location before the search; Run prepares once more. A
    // folder lies in one repository, so with two of them checked the scope is dropped.
    ASSERT_TRUE(session->PrepareFindNow());
    EXPECT_EQ(session->LookUnderItem, NullRQId);
    Run(*session);
    EXPECT_EQ(Captions(rows).size(), 3);
    EXPECT_EQ(captions.size(), 2);
}

TEST_F(AdvSearchSessionTest, ADisabledRepositoryIsRefusedAsLocation)
{
    // The default repository holds an item whose entity id is the id of the other repository.
    // Choosing its place as the location selects that repository itself, not the one that holds
    // the item.
    auto reposPlace = GetItemHoldingRelship(Item({ DefaultId(), otherId }), true);
    ASSERT_NE(reposPlace, nullptr);
    auto session = NewSession();
    session->SetLookIn(reposPlace->GetRQId());
    EXPECT_EQ(session->SelectedIds, QStringList { otherId });
    EXPECT_EQ(session->LookUnderItem.ReposId, otherId);

    auto reposItem = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(Item({ DefaultId(), otherId }));
    reposItem->SetEnabled(false);
    Commit();
    prompter.Messages.clear();
    session->SetLookIn(reposPlace->GetRQId());
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("The repository is disabled.") });
    // A refused location does not leave the earlier one in force: relationship, item and caption
    // are all cleared.
    EXPECT_EQ(session->LookInRelship, NullRQId);
    EXPECT_EQ(session->LookUnderItem, NullRQId);
    EXPECT_TRUE(session->LookInCaption.isEmpty());
}

TEST_F(AdvSearchSessionTest, AHundredRowsStayAndTheCapIsTheOnlyMessage)
{
    const IOxCvItemPtr root = Root(DefaultId());
    // 150 hits are 50 more than the list takes. The message names the full number found, while the
    // rows stop at the limit.
    for (int i = 0; i < 150; ++i)
        Note(root, QStringLiteral("Quince %1").arg(i));
    Commit();
    WaitIndexed();
    auto session = NewSession();
    session->Rows.InsertCriterium(-1, Crit(OxAdvFieldTitle, QStringLiteral("quince")), QString());
    const TOxAdvSearchOutcome outcome = Run(*session);
    EXPECT_TRUE(outcome.Completed);
    EXPECT_EQ(rows.size(), OxAdvSearchLimit);
    // Exactly one message: the text about the cap takes the place of the usual count of items
    // found.
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages[0].startsWith(QStringLiteral("The number of results found (150) in ")))
        << prompter.Messages[0].toStdString();
    EXPECT_TRUE(prompter.Messages[0].endsWith(QStringLiteral("capped at 100."))) << prompter.Messages[0].toStdString();

    // The bar moves only once its interval has passed since the start or the
    // last move: each move runs the event loop.
    qint64 now = 0;
    qint64 step = 0;
    // Time moves only when the session reads the clock, by step each time. With 0 the interval of
    // 50 ms never passes; with 60 every reading is late enough for another move. This keeps the
    // test independent of the speed of the machine.
    session->Clock = [&] { return now += step; };
    session->PositionIntervalMs = 50;
    Run(*session);
    EXPECT_EQ(positions, 0) << "no time passed";
    step = 60;
    Run(*session);
    EXPECT_GE(positions, 5) << "every report came after the interval";
    EXPECT_EQ(rows.size(), OxAdvSearchLimit);
}

TEST_F(AdvSearchSessionTest, CancelInTheSecondRepositoryKeepsTheFirstRowsAndNoLastSearch)
{
    // One note in each repository, so a single row means that only the first was searched to its
    // end.
    Note(Root(DefaultId()), QStringLiteral("Damson one"));
    Note(Root(otherId), QStringLiteral("Damson two"));
    Commit();
    WaitIndexed();
    auto session = NewSession();
    session->Rows.InsertCriterium(-1, Crit(OxAdvFieldTitle, QStringLiteral("damson")), QString());
    session->ChecksChanged({ DefaultId(), otherId });
    // Becomes true once the second repository has been announced, when the rows of the first have
    // already been handed over.
    const TOxAdvSearchOutcome outcome = Run(*session, [this] { return captions.size() >= 2; });
    EXPECT_TRUE(outcome.Cancelled);
    EXPECT_EQ(rows.size(), 1);
    EXPECT_TRUE(prompter.Messages.isEmpty());
    TOxAdvancedSearch last;
    // Nothing was stored for the cancelled run, so there is no last search to load.
    EXPECT_FALSE(LoadAdvancedSearch(*user.Locators, last));

    // A completed run stores it.
    Run(*session);
    ASSERT_TRUE(LoadAdvancedSearch(*user.Locators, last));
    EXPECT_EQ(last.ReposIds.size(), 2);
    EXPECT_EQ(last.Terms.GetCount(), 1);
    EXPECT_EQ(session->HighlightTerms, QStringList { QStringLiteral("damson") });
}

// However a run ends, its rows replace the earlier ones once, before any
// message shows over the list.
TEST_F(AdvSearchSessionTest, EveryEndOfARunReplacesTheRowsOnceBeforeItsMessages)
{
    // The numbers fit the cases below: three medlars in the default repository and a fourth in the
    // other, and 120 sloes to pass the limit of 100. No note contains "rowan".
    const IOxCvItemPtr root = Root(DefaultId());
    for (int i = 0; i < 3; ++i)
        Note(root, QStringLiteral("Medlar %1").arg(i));
    for (int i = 0; i < 120; ++i)
        Note(root, QStringLiteral("Sloe %1").arg(i));
    Note(Root(otherId), QStringLiteral("Medlar other"));
    Commit();
    WaitIndexed();
    // The id of no item, put into rows before each run. It has to be gone afterwards even when the
    // run finds nothing, fails or is cancelled.
    const TOxRQId stale = MakeRQId(DefaultId(), QStringLiteral("stale"));
    struct TCase {
        const char* Name;
        QString Value;
        bool BothRepositories;
        bool Cancel;
        bool Raises;
        int Rows;
        int Messages;
    };
    // The unfinished "medlar AND" gives one message and no rows. A cancelled run and one that
    // raises keep the three rows of the first repository and show no message of their own.
    const TCase cases[] = {
        { "completed", QStringLiteral("medlar"), false, false, false, 3, 1 },
        { "capped", QStringLiteral("sloe"), false, false, false, OxAdvSearchLimit, 1 },
        { "two repositories", QStringLiteral("medlar"), true, false, false, 4, 1 },
        { "nothing found", QStringLiteral("rowan"), false, false, false, 0, 1 },
        { "cancelled in the second", QStringLiteral("medlar"), true, true, false, 3, 0 },
        { "search error", QStringLiteral("medlar AND"), false, false, false, 0, 1 },
        { "repository gone", QStringLiteral("medlar"), false, false, true, 3, 0 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        prompter.Messages.clear();
        rows = { stale };
        auto session = NewSession();
        // Not the last search the case before stored.
        session->ResetSearch();
        session->Rows.InsertCriterium(-1, Crit(OxAdvFieldTitle, c.Value), QString());
        if (c.BothRepositories)
            session->ChecksChanged({ DefaultId(), otherId });
        // Added behind the default repository, so the run raises only after that one has been
        // searched. That is why three rows are expected.
        if (c.Raises)
            session->SelectedIds << QStringLiteral("~gone");
        TOxAdvSearchOutcome outcome;
        try {
            outcome = Run(*session, [&] { return c.Cancel && captions.size() >= 2; });
            // Reached only when nothing was raised, so it fails for the case that should have
            // raised.
            EXPECT_FALSE(c.Raises);
        } catch (const std::exception& error) {
            EXPECT_TRUE(c.Raises) << error.what();
        }
        // Holds for the raising case too: the end of the results is reported before the exception
        // leaves the run.
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(messagesBeforeEnd, 0);
        EXPECT_EQ(rows.size(), c.Rows);
        EXPECT_FALSE(rows.contains(stale));
        EXPECT_EQ(prompter.Messages.size(), c.Messages) << prompter.Messages.join(u'|').toStdString();
        EXPECT_EQ(outcome.Cancelled, c.Cancel);
    }
}

TEST_F(AdvSearchSessionTest, SavedSearchesAreWrittenBackAndReopened)
{
    // The caption has both words, so the note is still found once "almond" has been added to
    // "cherry" with AND.
    Note(Root(DefaultId()), QStringLiteral("Cherry & almond"));
    Commit();
    WaitIndexed();
    auto session = NewSession();
    session->Rows.InsertCriterium(-1, Crit(OxAdvFieldTitle, QStringLiteral("cherry")), QString());
    // The answer to the prompt for a name, which becomes the caption of the session. It has to be
    // queued before SaveSearchAs asks.
    prompter.Inputs << QStringLiteral("Cherries");
    ASSERT_TRUE(session->SaveSearchAs());
    EXPECT_EQ(session->Caption, QStringLiteral("Cherries"));
    const TOxRQId saved = session->SavedSearchRelship;
    ASSERT_FALSE(saved.EntityId.isEmpty());
    Run(*session);
    const QList<TOxRQId> firstRows = rows;
    ASSERT_EQ(firstRows.size(), 1);

    // Edited and hidden: written back, read by a second context.
    session->Rows.InsertCriterium(-1, Crit(OxAdvFieldTitle, QStringLiteral("almond")), QString());
    // The test sets this itself after changing the rows; WriteBackIfModified goes by it and clears
    // it once the search is written.
    session->Modified = true;
    session->WriteBackIfModified();
    EXPECT_FALSE(session->Modified);
    {
        // A context of its own has none of the objects the main context holds, so what it reads
        // must have been stored.
        TOxAllRepositoriesContext fresh;
        auto place = FindRelshipInContext(&fresh, saved);
        ASSERT_NE(place, nullptr);
        auto search
            = std::dynamic_pointer_cast<IOxCvSearchItem>(FindItemInContext(&fresh, place->GetToItemRQId(), true));
        ASSERT_NE(search, nullptr);
        TOxCvReposSearchExpression terms;
        search->GetSearchTerms(terms);
        // One group with two criteria: the added word was joined by AND, as a second group would
        // mean OR.
        ASSERT_EQ(terms.GetCount(), 1);
        EXPECT_EQ(terms.GetItem(0)->GetCount(), 2);
        EXPECT_EQ(search->GetTargetItemType(), -1);
        fresh.CloseAllSessions();
    }

    // Reopened after a restart, as the tree opens it: the same rows.
    index->Shutdown();
    index.reset();
    for (const auto& [agent, s] : sessions)
        agent->CloseSession(s);
    sessions.clear();
    Reopen();
    user.Restart();
    auto reopened = std::make_unique<TOxAdvSearchSession>();
    // Set before Initialize, which then loads this saved search.
    reopened->SavedSearchRelship = saved;
    reopened->Initialize();
    EXPECT_EQ(reopened->Caption, QStringLiteral("Cherries"));
    EXPECT_EQ(reopened->Rows.Count(), 2);
    Run(*reopened);
    EXPECT_EQ(rows, firstRows);

    // "New Search" leaves the item as it was.
    reopened->NewSearch();
    EXPECT_EQ(reopened->SavedSearchRelship, NullRQId);
    EXPECT_EQ(reopened->Rows.Count(), 0);
    EXPECT_EQ(reopened->Caption, QStringLiteral("Advanced Search"));
    auto search = std::dynamic_pointer_cast<IOxCvSearchItem>(FindItem(FindRelship(saved)->GetToItemRQId()));
    TOxCvReposSearchExpression terms;
    search->GetSearchTerms(terms);
    // Still two criteria, although the session that had loaded them is now empty.
    EXPECT_EQ(terms.GetItem(0)->GetCount(), 2);
}

TEST_F(AdvSearchSessionTest, ALoadedSearchWithAMissingPlaceOrAnUnlistedTypeFallsBack)
{
    std::shared_ptr<IOxCvRelationship> folderPlace;
    NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Gone"), &folderPlace);
    Commit();
    auto session = NewSession();
    session->SetLookIn(folderPlace->GetRQId());
    prompter.Inputs << QStringLiteral("Under gone");
    ASSERT_TRUE(session->SaveSearchAs());
    const TOxRQId saved = session->SavedSearchRelship;
    // Names the default repository but a relationship that does not exist there, like a place
    // deleted after the search was saved.
    const TOxRQId missing = MakeRQId(DefaultId(), QStringLiteral("{00000000-0000-0000-0000-00000000abcd}"));

    const TOxRQId searchId = FindRelship(saved)->GetToItemRQId();
    auto search = std::dynamic_pointer_cast<IOxCvSearchItem>(FindItem(searchId));
    search->SetLookInRelshipRQId(missing);
    Commit();
    prompter.Messages.clear();
    auto reopened = std::make_unique<TOxAdvSearchSession>();
    reopened->SavedSearchRelship = saved;
    reopened->Initialize();
    EXPECT_TRUE(prompter.Messages.contains(
        QStringLiteral("The branch of the knowledge tree to \"Look under\" may have been moved or deleted.")));
    // The search still opens: the location falls back to the whole repository, whose caption is
    // shown instead.
    EXPECT_EQ(reopened->LookInRelship, NullRQId);
    EXPECT_EQ(reopened->LookInCaption, QStringLiteral("Core"));

    // A type without a "Look for:" entry is refused, the item unchanged.
    for (const int type : { 7, 12, 17 }) {
        SCOPED_TRACE(type);
        search->SetTargetItemType(type);
        Commit();
        prompter.Messages.clear();
        auto refused = std::make_unique<TOxAdvSearchSession>();
        refused->SavedSearchRelship = saved;
        refused->Initialize();
        // Looks for the text among the messages rather than for it alone, because the saved search
        // still has its missing location.
        EXPECT_TRUE(prompter.Messages.contains(
            QStringLiteral("Error loading the saved search: The item type to search for is invalid.")))
            << prompter.Messages.join(u'|').toStdString();
        // The session lets go of the saved search and looks for all types again, while the stored
        // item keeps the type it had.
        EXPECT_EQ(refused->SavedSearchRelship, NullRQId);
        EXPECT_EQ(refused->TargetItemType(), -1);
        EXPECT_EQ(std::dynamic_pointer_cast<IOxCvSearchItem>(FindItem(searchId, true))->GetTargetItemType(), type);
    }
}

} // namespace

namespace {

// Typed in local time, stored in UTC, compared with the items' UTC times once.
TEST_F(AdvSearchSessionTest, AnItemTimeTypedInLocalTimeFindsTheItem)
{
    TOxScopedTimeZone zone("Asia/Karachi");
    // The zone is five hours ahead of UTC and has no summer time, so the offset holds all year.
    // Both ways of asking are checked, to be sure the change has reached QTimeZone as well as
    // QDateTime.
    ASSERT_EQ(QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTime()), 5 * 3600);
    ASSERT_EQ(QDateTime::currentDateTime().offsetFromUtc(), 5 * 3600);
    Note(Root(DefaultId()), QStringLiteral("Fresh note"));
    Commit();
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    // Two minutes ahead, so the note just made is surely earlier. Typed as 15:02 the value is
    // stored as 10:02, and a note made at 10:00 UTC is found. If the five hours were taken off
    // twice, 05:02 would lie before the note and miss it.
    const QString typed
        = locale.toString(QDateTime::currentDateTime().addSecs(120), QStringLiteral("M/d/yyyy h:mm:ss AP"));
    QString stored;
    QString message;
    ASSERT_TRUE(EncodeValue(4, 6, typed, locale, stored, message)) << message.toStdString();
    auto session = NewSession();
    // Limited to notes, because other items in the repositories can be older than the typed time
    // as well.
    session->SetTargetItemType(OxItemTypeNote);
    // The criterium takes the stored UTC text, not the text as typed.
    session->Rows.InsertCriterium(-1, { 4, QString(), 6, stored }, QString());
    Run(*session);
    EXPECT_EQ(Captions(rows), QStringList { QStringLiteral("Fresh note") }) << stored.toStdString();
}

} // namespace
