/*
 * Checks that a list of search results shows the current caption of an item's place, whoever
 * renamed it. The fixture stores two items, a place joining them and a word index row that lets a
 * search find the second. Tests then mix searches, listings through the agent's session, and
 * renames made by that session, by a second connection or by a child process. The child runs the
 * disabled test below and gets its file, place and caption through environment variables.
 */
#include "OxSqlite.h"
#include "OxTestSupport.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRelationship.h"
#include "OxUToolsIndexWords.h"
#include "support/OxAgentTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

namespace {

const char* const ChildFileVariable = "CORVELLE_PLACES_READ_FILE";
const char* const ChildPlaceVariable = "CORVELLE_PLACES_READ_PLACE";
const char* const ChildCaptionVariable = "CORVELLE_PLACES_READ_CAPTION";

// Plain SQL on a separate connection goes past the agent, so no call tells the agent that the
// caption changed.
QString RenameSql()
{
    return QStringLiteral("UPDATE \"Relationships\" SET \"Caption\" = ?1 WHERE \"Id\" = ?2");
}

// Another process renames a place, on a connection of its own, and ends.
TEST(PlacesReadChild, DISABLED_Renamer)
{
    // The DISABLED_ prefix keeps this out of ordinary runs, and the empty variable skips it when
    // disabled tests are run without a parent.
    const QString fileName = qEnvironmentVariable(ChildFileVariable);
    if (fileName.isEmpty())
        GTEST_SKIP() << "runs only as a child of PlacesReadTest";
    TOxSqliteDatabase database(fileName, sofReadWrite);
    TOxSqliteStatement rename(database, RenameSql());
    rename.BindText(1, qEnvironmentVariable(ChildCaptionVariable));
    rename.BindText(2, qEnvironmentVariable(ChildPlaceVariable));
    rename.Step();
    // An update that matches no row is no error in SQLite, so the count is what proves the rename
    // happened.
    ASSERT_EQ(database.Changes(), 1);
}

// A folder holds an item the word "quartz" finds; the list of the search's
// results shows that item's place.
class PlacesReadTest : public LocalAgentTest {
protected:
    void SetUp() override
    {
        MakeFolders();
        OpenAgent(0);
        for (const QString& id : { Guid(1), Guid(2) }) {
            TOxCvItemRec item;
            item.Id = id;
            item.ItemType = 2;
            agent->WriteItemRec(session, item);
        }
        place.Id = Guid(10);
        place.FromItem = MakeRQId(reposId, Guid(1));
        place.ToItem = MakeRQId(reposId, Guid(2));
        place.Caption = QStringLiteral("first");
        agent->WriteRelshipRec(session, place);
        // The index row is written by hand, for the second item only, so "quartz" has exactly one
        // hit.
        QString words;
        QString pairs;
        GetIndexWordsAndPairs(QStringLiteral("quartz"), words, pairs);
        agent->WriteWordIndexRow(session, tnWordIndexContent, Guid(2), 2, words, pairs);
    }

    QString FileName() const { return QDir(dbDir).filePath(QStringLiteral("Repository.db")); }

    void Search()
    {
        TOxCvReposSearchExpression expression;
        auto* group = new TOxCvReposSearchTermGroup;
        auto* criterium = new TOxCvReposSearchCriterium;
        criterium->Simple = { 0, QString(), 2, QStringLiteral("quartz") };
        group->Add(criterium);
        expression.Add(group);
        TOxWordIndexList results;
        // Starts at a value no search can count to, so the 1 checked below must come from the
        // search.
        qint32 hits = -1;
        ASSERT_EQ(agent->SearchItems(session, true, 0, QString(), expression, results, 0, true, 100, {}, hits), 0);
        ASSERT_EQ(hits, 1);
    }

    QString ListedCaption()
    {
        TOxCvRelshipRecArray places;
        agent->ReadItemsPlaces(session, { Guid(2) }, 1u << OxNatureHolding, places);
        // Any other number of places comes back as text such as "0 places", which matches no
        // caption used here and shows the number in the failure message.
        return places.size() == 1 ? places.first().Caption : QStringLiteral("%1 places").arg(places.size());
    }

    void RenameHere(const QString& caption)
    {
        TOxSqliteDatabase database(FileName(), sofReadWrite);
        TOxSqliteStatement rename(database, RenameSql());
        rename.BindText(1, caption);
        rename.BindText(2, place.Id);
        rename.Step();
        ASSERT_EQ(database.Changes(), 1);
    }

    void RenameInAnotherProcess(const QString& caption)
    {
        OxEnsureCoreApplication();
        const auto child = OxStartTestChild(QStringLiteral("PlacesReadChild.DISABLED_Renamer"),
            { { ChildFileVariable, FileName() }, { ChildPlaceVariable, place.Id }, { ChildCaptionVariable, caption } });
        // Once the child has ended with 0 its update is committed, so the caller can rely on the
        // new caption being in the file.
        ASSERT_TRUE(child->waitForFinished(60000));
        ASSERT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
    }

    TOxCvRelshipRec place;
};

// The places a list keeps are read again once another connection, of this
// process or another, renamed one: whether the search just before saw the
// change, ran before it, or its reads were already leaned on once.
TEST_F(PlacesReadTest, AListShowsAPlaceAnotherConnectionRenamed)
{
    // A listing may lean on a search's reads for OxFreshReadWindow after it. Where a rename
    // follows the search and those reads are still unused, the old caption may show until then, so
    // these cases wait 10 ms longer.
    const auto waitPastFreshRead = [] { QThread::msleep(OxFreshReadWindow.count() + 10); };
    const struct {
        const char* Name;
        std::function<void(const QString&)> Action;
    } cases[] = {
        { "another process renames, then the search runs",
            [&](const QString& caption) {
                RenameInAnotherProcess(caption);
                Search();
            } },
        { "the search runs, then another process renames",
            [&](const QString& caption) {
                Search();
                RenameInAnotherProcess(caption);
                waitPastFreshRead();
            } },
        { "the search runs, then another connection renames at once",
            [&](const QString& caption) {
                Search();
                RenameHere(caption);
                waitPastFreshRead();
            } },
        { "the search's reads already leaned on, then another connection renames at once",
            [&](const QString& caption) {
                // The listing after this search uses up its reads, so the rename that follows must
                // show without any wait.
                Search();
                (void)ListedCaption();
                RenameHere(caption);
            } },
        { "another connection renames, no search", [&](const QString& caption) { RenameHere(caption); } },
    };
    // The cases share one place, so each round needs its own caption, "renamed 1" to "renamed 5";
    // otherwise one left by an earlier round could pass for the new one.
    int round = 0;
    for (const auto& c : cases) {
        const QString caption = QStringLiteral("renamed %1").arg(++round);
        // Besides ruling out a stale match, this listing lets the agent keep the old caption
        // before the action changes it.
        ASSERT_NE(ListedCaption(), caption) << c.Name;
        c.Action(caption);
        EXPECT_EQ(ListedCaption(), caption) << c.Name;
        // The second listing checks that what was kept after the first is the new caption too.
        EXPECT_EQ(ListedCaption(), caption) << c.Name << ", read again";
    }
}

// Right after a search the list's places lean on the search's reads, and so
// reflect what they saw: a rename committed by another connection before
// the search shows, and the list's own session's writes show at once.
TEST_F(PlacesReadTest, AListRightAfterASearchShowsWhatTheSessionWrote)
{
    // Listing before the search gives the agent an old caption to keep, which the write below must
    // replace.
    ASSERT_EQ(ListedCaption(), QStringLiteral("first"));
    Search();
    place.Caption = QStringLiteral("renamed by the session");
    agent->WriteRelshipRec(session, place);
    // There is no wait here: the session's own write has to show even while the search's reads are
    // still fresh.
    EXPECT_EQ(ListedCaption(), place.Caption);
}

} // namespace
