/*
 * Exercises highlights and the page rows that go with them: writing, finding by address, deleting,
 * changing an address, searching by prefix and listing in windows. A page and its highlights
 * belong together by address, compared without regard to case or trailing slashes; an equal hash
 * is not enough, which a colliding pair of addresses puts to the test. The later fixtures build on
 * the first one's helpers and add rows whose order is known. Their tests check a window against
 * the same stretch of the whole list, taken from the agent or worked out in memory.
 */
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsPath.h"
#include "support/OxAgentTestSupport.h"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Two addresses whose FNV-1 hashes collide (found by a search over generated
// names).
const QString CollidingA = QStringLiteral("http://example.org/p342b96b49b");
const QString CollidingB = QStringLiteral("http://example.org/pdda49240d9");

// Shared helpers for the highlight tests. The agent under test may be a local or a server one;
// tests that depend on the local agent's behaviour or its connection skip themselves otherwise.
class AgentHighlights : public AgentSuiteTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        // Opened with WatchChanges so that the count of zero notices checked later means that none
        // were sent, not that nobody was listening.
        OpenAgent(WatchChanges);
    }

    void OnChangeReported(const TOxCvReposChangeDescriptor&) override { ++notices; }

    QString AddHighlight(
        const QString& url, qint32 style = 0, const QString& text = QStringLiteral("text"), TOxDateTime created = {})
    {
        TOxHighlightRec rec;
        rec.URL = url;
        rec.Style = style;
        rec.HighlightedText = text;
        rec.CreationDate = created;
        agent->WriteHighlightRec(session, rec);
        // The record goes in without an id and the write fills one in, so the id is read from the
        // record after the call.
        return rec.HltId;
    }

    qint32 AddPage(const QString& url, const QString& title = QStringLiteral("title"),
        const QString& content = QStringLiteral("content"))
    {
        TOxHighlightedDocRec rec;
        rec.URL = url;
        rec.PageTitle = title;
        rec.PageContent = content;
        agent->WriteHighlightedDocRec(session, rec);
        return rec.DocId;
    }

    // Sorted by id, because the tests using it ask which highlights belong to an address, not in
    // what order they come. Expected lists of more than one id go through Sorted for the same
    // reason.
    QStringList HighlightIdsOf(const QString& url)
    {
        QList<TOxHighlightRec> recs;
        agent->GetHighlightsOfUrl(session, url, recs);
        QStringList ids;
        for (const TOxHighlightRec& rec : recs)
            ids << rec.HltId;
        ids.sort();
        return ids;
    }

    bool PageExists(const QString& url)
    {
        TOxHighlightedDocRec rec;
        return agent->FindHighlightedDoc(session, url, false, rec);
    }

    int notices = 0;
};

QStringList Sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

TEST_F(AgentHighlights, AHighlightIsWrittenAndReadBack)
{
    TOxHighlightRec rec;
    rec.Instance = 2;
    rec.Style = 3;
    rec.HltFlags = 4;
    rec.CreationDate = TOxDateTime::FromDate(QDate(2024, 5, 6), QTime(7, 8, 9, 10));
    rec.URL = QStringLiteral("http://example.org/a");
    rec.AnnotImageURL = QStringLiteral("annot.png");
    // The blanks at both ends are part of the text and must survive storing; the comparison of the
    // whole record below would show a trimmed one.
    rec.HighlightedText = QStringLiteral("  highlighted words  ");
    rec.FirstPartText = QStringLiteral("first");
    rec.LastPartText = QStringLiteral("last");
    rec.StartPoint = 10;
    rec.EndPoint = 20;
    rec.AnnotText = QStringLiteral("a note");
    agent->WriteHighlightRec(session, rec);
    // A GUID in braces: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    ASSERT_EQ(rec.HltId.size(), 38);
    TOxHighlightRec back;
    ASSERT_TRUE(agent->ReadHighlightRec(session, rec.HltId, back));
    EXPECT_TRUE(back == rec);

    rec.Style = 5;
    // The record now carries its id, so this write replaces the stored row; the count of 1 below
    // shows that no second row was added.
    agent->WriteHighlightRec(session, rec);
    ASSERT_TRUE(agent->ReadHighlightRec(session, rec.HltId, back));
    EXPECT_EQ(back.Style, 5);
    EXPECT_EQ(agent->GetHighlightCount(session), 1);
    EXPECT_FALSE(agent->ReadHighlightRec(session, QStringLiteral("{00000000-0000-0000-0000-000000000000}"), back));
    EXPECT_EQ(notices, 0) << "highlights make no change notices";
}

TEST_F(AgentHighlights, APageIsFoundByItsUrlWhateverTheCaseTrailingSlashOrSharedHash)
{
    // The premise of the test. Should the hash function change, the two addresses would no longer
    // collide and the checks below would pass without proving anything, so the test stops here
    // instead.
    ASSERT_EQ(HashUrl(CollidingA), HashUrl(CollidingB));
    const QString a1 = AddHighlight(CollidingA + QStringLiteral("/"));
    const QString a2 = AddHighlight(CollidingA.toUpper());
    const QString b1 = AddHighlight(CollidingB);
    const qint32 pageA = AddPage(CollidingA, QStringLiteral("A"));
    const qint32 pageB = AddPage(CollidingB, QStringLiteral("B"));

    EXPECT_EQ(HighlightIdsOf(CollidingA), Sorted({ a1, a2 }));
    // Two trailing slashes are disregarded just as one is, and the highlights of A stay out
    // although they have the same hash.
    EXPECT_EQ(HighlightIdsOf(CollidingB + QStringLiteral("//")), QStringList { b1 });
    EXPECT_EQ(agent->CountHighlightsOfUrl(session, CollidingA), 2);
    EXPECT_EQ(agent->CountHighlightsOfUrl(session, QStringLiteral("http://example.org/none")), 0);

    TOxHighlightedDocRec doc;
    ASSERT_TRUE(agent->FindHighlightedDoc(session, CollidingB.toUpper() + QStringLiteral("/"), true, doc));
    EXPECT_EQ(doc.DocId, pageB);
    EXPECT_EQ(doc.PageContent, QStringLiteral("content"));
    ASSERT_TRUE(agent->FindHighlightedDoc(session, CollidingA, false, doc));
    EXPECT_EQ(doc.DocId, pageA);
    EXPECT_EQ(doc.PageTitle, QStringLiteral("A"));
    EXPECT_TRUE(doc.PageContent.isEmpty()) << "the content is read only when asked for";
    EXPECT_FALSE(agent->FindHighlightedDoc(session, QStringLiteral("http://example.org/none"), true, doc));
    // The record still held page A from the search before. A search that finds nothing must reset
    // it, or a caller could take the old number for a result.
    EXPECT_EQ(doc.DocId, 0);
}

TEST_F(AgentHighlights, APageRowGoesWithItsLastHighlight)
{
    const QString url = QStringLiteral("http://example.org/page");
    const QString first = AddHighlight(url);
    // The trailing slash makes this another spelling of the same address, so it has to count as a
    // highlight that keeps the page row in place.
    const QString second = AddHighlight(url + QStringLiteral("/"));
    const QString collidingOnly = AddHighlight(CollidingB);
    AddPage(url);
    AddPage(CollidingA);

    agent->DeleteHighlightRec(session, first);
    EXPECT_TRUE(PageExists(url)) << "one highlight is left";
    agent->DeleteHighlightRec(session, second);
    EXPECT_FALSE(PageExists(url));
    // Deleting a highlight that is already gone must pass quietly and leave the remaining rows
    // alone.
    agent->DeleteHighlightRec(session, second);

    // The only highlight with A's hash belongs to B: A's page row keeps.
    agent->DeleteHighlightRec(session, collidingOnly);
    EXPECT_TRUE(PageExists(CollidingA));
    EXPECT_EQ(agent->GetHighlightedDocCount(session), 1);
}

TEST_F(AgentHighlights, APageWithALongAddressIsFoundAndGoesWithItsLastHighlight)
{
    // The address is 28 + 700 = 728 characters long. It has to be stored and compared in full, for
    // the highlights as well as for the page row that is removed with the last of them.
    const QString url = QStringLiteral("http://example.org/search?q=") + QString(700, QLatin1Char('q'));
    const QString first = AddHighlight(url);
    const QString second = AddHighlight(url);
    AddPage(url);

    EXPECT_EQ(HighlightIdsOf(url), Sorted({ first, second }));
    TOxHighlightRec rec;
    ASSERT_TRUE(agent->ReadHighlightRec(session, first, rec));
    EXPECT_EQ(rec.URL, url);
    ASSERT_TRUE(PageExists(url));

    agent->DeleteHighlightRec(session, first);
    EXPECT_TRUE(PageExists(url));
    agent->DeleteHighlightRec(session, second);
    EXPECT_FALSE(PageExists(url));
    EXPECT_EQ(agent->GetHighlightedDocCount(session), 0);
}

TEST_F(AgentHighlights, AHighlightDeletionInsideACallersTransactionIsRolledBackWhole)
{
    const QString url = QStringLiteral("http://example.org/page");
    const QString only = AddHighlight(url);
    AddPage(url);
    ASSERT_TRUE(agent->StartTransaction(session));
    // This one call removes two rows, the highlight and the page left without any. Inside a
    // transaction the caller began, it must not commit on its own account, or the rollback below
    // could bring back neither.
    agent->DeleteHighlightRec(session, only);
    EXPECT_FALSE(PageExists(url));
    agent->RollbackTransaction(session);
    EXPECT_TRUE(PageExists(url));
    EXPECT_EQ(HighlightIdsOf(url), QStringList { only });
}

TEST_F(AgentHighlights, DeletingAPageRowTakesTheHighlightsOfItsUrl)
{
    const QString url = QStringLiteral("http://example.org/page");
    AddHighlight(url);
    // Differs from the page's address in case and by a trailing slash, yet belongs to the page and
    // must be deleted with it.
    AddHighlight(QStringLiteral("HTTP://EXAMPLE.ORG/PAGE/"));
    const QString other = AddHighlight(QStringLiteral("http://example.org/other"));
    const QString colliding = AddHighlight(CollidingB);
    const qint32 page = AddPage(url);
    const qint32 collidingPage = AddPage(CollidingA);

    agent->DeleteHighlightedDocRec(session, page);
    EXPECT_FALSE(PageExists(url));
    EXPECT_TRUE(HighlightIdsOf(url).isEmpty());
    EXPECT_EQ(HighlightIdsOf(QStringLiteral("http://example.org/other")), QStringList { other });

    // Page A shares its hash with the highlight of B. Deleting by the hash alone would take that
    // highlight too.
    agent->DeleteHighlightedDocRec(session, collidingPage);
    EXPECT_EQ(HighlightIdsOf(CollidingB), QStringList { colliding }) << "a shared hash is not the same page";
    // A second deletion of the same number finds no page row and must change nothing: the
    // highlight of /other and the one of B make up the two that are left.
    agent->DeleteHighlightedDocRec(session, collidingPage);
    EXPECT_EQ(agent->GetHighlightCount(session), 2);
}

TEST_F(AgentHighlights, APageRowIsWrittenUnderTheNumberItGets)
{
    TOxHighlightedDocRec rec;
    rec.URL = QStringLiteral("http://example.org/");
    rec.PageTitle = QStringLiteral("Example");
    rec.LastAccessed = TOxDateTime::FromDate(QDate(2024, 1, 2), QTime(3, 4, 5));
    agent->WriteHighlightedDocRec(session, rec);
    // The record started with the number 0, and the write puts the number it was given into it.
    // Later writes depend on that number to tell an update from a new row.
    ASSERT_GT(rec.DocId, 0);
    const qint32 first = rec.DocId;

    rec.PageTitle = QStringLiteral("Renamed");
    agent->WriteHighlightedDocRec(session, rec);
    EXPECT_EQ(rec.DocId, first) << "a stored number is updated in place";
    TOxHighlightedDocRec back;
    ASSERT_TRUE(agent->FindHighlightedDoc(session, rec.URL, true, back));
    // Read with its content and compared as a whole, so the update must have kept the address and
    // the access time along with the new title.
    EXPECT_TRUE(back == rec);

    TOxHighlightedDocRec second;
    second.URL = QStringLiteral("http://example.org/second");
    agent->WriteHighlightedDocRec(session, second);
    EXPECT_GT(second.DocId, first);
    EXPECT_EQ(agent->GetHighlightedDocCount(session), 2);
}

TEST_F(AgentHighlights, APageGivenANewUrlTakesItsHighlightsAlong)
{
    const QString oldUrl = QStringLiteral("http://old.example/page");
    const QString newUrl = QStringLiteral("http://new.example/page");
    const QString h1 = AddHighlight(oldUrl);
    const QString h2 = AddHighlight(QStringLiteral("HTTP://OLD.EXAMPLE/page/"));
    const QString unrelated = AddHighlight(QStringLiteral("http://old.example/other"));
    const qint32 page = AddPage(oldUrl);

    // The page row keeps its number while its address changes, and its highlights have to change
    // in the same call; they are tied to the page by the address and would otherwise be left
    // behind under the old one.
    EXPECT_TRUE(agent->ChangeHighlightedDocUrl(session, page, newUrl));
    TOxHighlightedDocRec doc;
    ASSERT_TRUE(agent->FindHighlightedDoc(session, newUrl, false, doc));
    EXPECT_EQ(doc.DocId, page);
    EXPECT_FALSE(PageExists(oldUrl));
    EXPECT_EQ(HighlightIdsOf(newUrl), Sorted({ h1, h2 }));
    EXPECT_TRUE(HighlightIdsOf(oldUrl).isEmpty());
    EXPECT_EQ(HighlightIdsOf(QStringLiteral("http://old.example/other")), QStringList { unrelated });
    TOxHighlightRec rec;
    ASSERT_TRUE(agent->ReadHighlightRec(session, h2, rec));
    // This highlight was stored in capitals with a trailing slash. It takes the new address
    // exactly as given, not a rewritten form of its own spelling.
    EXPECT_EQ(rec.URL, newUrl);

    // No page has this number, so the call reports false rather than failing.
    EXPECT_FALSE(agent->ChangeHighlightedDocUrl(session, page + 100, newUrl));
}

TEST_F(AgentHighlights, PagesAreFoundByAHostPrefixWithProgressAndCancel)
{
    OX_LOCAL_AGENT_ONLY("a server agent reports progress 0 before it asks");
    // One transaction around the 252 rows saves a commit for each of them.
    ASSERT_TRUE(agent->StartTransaction(session));
    QList<qint32> expected;
    for (int n = 0; n < 250; ++n)
        expected << AddPage(QStringLiteral("http://Host.example/page%1").arg(n), QStringLiteral("t%1").arg(n));
    // Two rows that must stay out of the first search: this one has the host name in its path
    // rather than at the start, the next has an underscore where the prefix has a dot.
    AddPage(QStringLiteral("http://other.example/host.example/"));
    AddPage(QStringLiteral("http://host_example/"));
    agent->CommitTransaction(session);

    QList<qint32> reports;
    QList<TOxHighlightedDocSmryRec> recs;
    agent->FindHighlightedDocsByUrlPrefix(
        session, QStringLiteral("HTTP://HOST.EXAMPLE"), recs, [&](IOxCvRepository* sender, qint32 percent, bool&) {
            EXPECT_EQ(sender, agent.get());
            reports << percent;
        });
    // A report comes after each hundred rows read: 100 of 250 is 40 percent and 200 of 250 is 80.
    // The remaining 50 rows bring no further report, so callers cannot wait for 100.
    EXPECT_EQ(reports, (QList<qint32> { 40, 80 }));
    ASSERT_EQ(recs.size(), 250);
    for (int n = 0; n < 250; ++n) {
        EXPECT_EQ(recs[n].DocId, expected[n]);
        EXPECT_EQ(recs[n].PageTitle, QStringLiteral("t%1").arg(n));
        EXPECT_EQ(recs[n].URL, QStringLiteral("http://Host.example/page%1").arg(n));
    }

    recs.clear();
    int calls = 0;
    // The flag is set in the second report, that is after 200 rows. The search stops there and the
    // rows found so far stay in the list.
    agent->FindHighlightedDocsByUrlPrefix(session, QStringLiteral("http://host.example/"), recs,
        [&](IOxCvRepository*, qint32, bool& cancel) { cancel = ++calls == 2; });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(recs.size(), 200);

    recs.clear();
    // The progress function may be empty. As a pattern this prefix would also match the 250 pages
    // of Host.example, since "_" stands for any one character there.
    agent->FindHighlightedDocsByUrlPrefix(session, QStringLiteral("http://host_"), recs, {});
    ASSERT_EQ(recs.size(), 1) << "\"_\" in a prefix is no wildcard";
    EXPECT_EQ(recs[0].URL, QStringLiteral("http://host_example/"));
}

// ---- Listings ----

QStringList IdsOf(const QList<TOxHighlightRec>& recs)
{
    QStringList ids;
    for (const TOxHighlightRec& rec : recs)
        ids << rec.HltId;
    return ids;
}

class AgentHighlightListings : public AgentHighlights {
protected:
    void SetUp() override
    {
        AgentHighlights::SetUp();
        ASSERT_TRUE(agent->StartTransaction(session));
        // Rows 1 to 30: created a day apart, styles 0 to 2 in turn, on two
        // pages; row n is ids[n - 1].
        for (int n = 1; n <= 30; ++n) {
            // Odd rows go to page A and even rows to page B, which makes 15 each. The number in
            // the text has two digits so that a search for "Text 2" finds rows 20 to 29 and not
            // row 2, whose text is "Text 02".
            const QString url = n % 2 ? PageA : PageB;
            ids << AddHighlight(url, n % 3, QStringLiteral("Text %1").arg(n, 2, 10, QLatin1Char('0')),
                TOxDateTime::FromDate(QDate(2024, 1, 1).addDays(n)));
        }
        // The thirty-first highlight, on an address with page A's hash. Its date puts it last by
        // creation, so in a descending list it would come first and shift the window if it were
        // mistaken for a row of page A.
        colliding = AddHighlight(CollidingB, 0, QStringLiteral("colliding"), TOxDateTime::FromDate(QDate(2030, 1, 1)));
        agent->CommitTransaction(session);
    }

    // Rows first..last of the fixture, in that order (either way round).
    QStringList Rows(int first, int last, int step = 1) const
    {
        // The direction follows from the two ends: Rows(25, 19, 2) gives rows 25, 23, 21 and 19.
        // The step itself has to be positive, or the loop would run away from its end.
        QStringList rows;
        for (int n = first; first <= last ? n <= last : n >= last; n += first <= last ? step : -step)
            rows << ids[n - 1];
        return rows;
    }

    const QString PageA = CollidingA;
    const QString PageB = QStringLiteral("http://example.org/b");
    QStringList ids;
    QString colliding;
};

TEST_F(AgentHighlightListings, AllHighlightsArePagedInTheChosenOrder)
{
    // The numbers name the ordering columns as the switch in ExpectedOrder lists them: 6 is the
    // creation date and 2 the style.
    const qint32 byCreation = 6;
    const qint32 byStyle = 2;
    QStringList ascending = ids;
    ascending << colliding;
    const QStringList descending(ascending.rbegin(), ascending.rend());

    // By style, ties in the order written; descending reverses the whole.
    QStringList byStyleAscending;
    // Builds the expected list by hand: rows 3, 6, 9 and so on have style 0, then come rows 1, 4,
    // 7, then rows 2, 5, 8. The colliding highlight also has style 0 and was written last, so it
    // closes the first group.
    for (const int style : { 0, 1, 2 }) {
        for (int n = 1; n <= 30; ++n) {
            if (n % 3 == style)
                byStyleAscending << ids[n - 1];
        }
        if (style == 0)
            byStyleAscending << colliding;
    }
    const QStringList byStyleDescending(byStyleAscending.rbegin(), byStyleAscending.rend());

    struct Case {
        const char* name;
        qint32 order;
        qint32 start;
        qint32 count;
        bool descending;
        QStringList expected;
    };
    // There are 31 rows. Offset 10 in descending creation order starts at row 21 and gives rows 21
    // to 17; offset 29 leaves two rows although five are asked for. A negative offset counts as 0,
    // and a count of zero or less gives nothing.
    const QList<Case> cases = {
        { "offset 10, count 5, descending", byCreation, 10, 5, true, descending.mid(10, 5) },
        { "offset 10, count 5, ascending", byCreation, 10, 5, false, ascending.mid(10, 5) },
        { "by style, descending", byStyle, 10, 5, true, byStyleDescending.mid(10, 5) },
        { "by style, ascending", byStyle, 0, 12, false, byStyleAscending.mid(0, 12) },
        { "past the end", byCreation, 29, 5, false, ascending.mid(29) },
        { "offset beyond the rows", byCreation, 40, 5, false, {} },
        { "negative offset", byCreation, -4, 2, false, ascending.mid(0, 2) },
        { "count 0", byCreation, 0, 0, false, {} },
        { "negative count", byCreation, 0, -3, true, {} },
        // How a whole listing asks, and what a peer may send: a bound, not a size.
        { "the largest count", byCreation, 0, std::numeric_limits<qint32>::max(), false, ascending },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with a blank record to show that the call adds to it. The result proper
        // therefore begins at position 1, hence the mid(1) below.
        QList<TOxHighlightRec> recs { TOxHighlightRec() };
        agent->ListHighlights(session, c.start, c.count, c.order, {}, c.descending, recs);
        ASSERT_FALSE(recs.isEmpty());
        EXPECT_TRUE(recs.first() == TOxHighlightRec()) << "the list is appended to";
        EXPECT_EQ(IdsOf(recs.mid(1)), c.expected);
    }
}

TEST_F(AgentHighlightListings, APageNextToARowIsTheWindowBesideIt)
{
    TOxRecordFilter styleOne;
    styleOne.Add(QStringLiteral("Style"), fopEqual, 1);
    const qint32 byCreation = 6;
    struct Case {
        const char* name;
        qint32 order;
        bool descending;
        bool backwards;
        TOxRecordFilter filter;
        int anchorAt;
        int count;
    };
    // The anchor is a position in the whole list for the same order and filter. With anchor 4 and
    // count 4 the window begins right at the top; with anchor 28 two of the 31 rows follow it, so
    // the window comes out short. A case that goes backwards needs a count no larger than its
    // anchor, or the start would be negative.
    const QList<Case> cases = {
        { "after, ascending", 0, false, false, {}, 10, 5 },
        { "before, ascending", 0, false, true, {}, 10, 5 },
        { "after, descending", 0, true, false, {}, 10, 5 },
        { "before, descending", 0, true, true, {}, 10, 5 },
        { "every row before", 0, false, true, {}, 4, 4 },
        { "past the end", 0, false, false, {}, 28, 5 },
        { "with a filter", 0, false, false, styleOne, 2, 3 },
        { "in another order", byCreation, true, true, {}, 12, 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<TOxHighlightRec> all;
        agent->ListHighlights(session, 0, 100, c.order, c.filter, c.descending, all);
        ASSERT_GT(all.size(), c.anchorAt);
        // With the anchor at 10 and a count of 5, the window before it is positions 5 to 9 and the
        // window after it is 11 to 15. The anchor itself is in neither. The start goes to the
        // agent as well, which may have to go by it.
        const int start = c.backwards ? c.anchorAt - c.count : c.anchorAt + 1;
        QList<TOxHighlightRec> recs { TOxHighlightRec() };
        agent->ListHighlightsNextTo(
            session, all[c.anchorAt].HltId, c.backwards, start, c.count, c.order, c.filter, c.descending, recs);
        ASSERT_FALSE(recs.isEmpty());
        EXPECT_TRUE(recs.first() == TOxHighlightRec()) << "the list is appended to";
        EXPECT_EQ(IdsOf(recs.mid(1)), IdsOf(all.mid(start, c.count)));
    }
}

TEST_F(AgentHighlightListings, FiltersAreBoundValuesOfTheAllowedFields)
{
    TOxRecordFilter styleOne;
    styleOne.Add(QStringLiteral("Style"), fopEqual, 1);
    QList<TOxHighlightRec> recs;
    // Offset and count apply to the filtered rows: 1, 4, 7, 10 and 13 have style 1, and skipping
    // two leaves 7, 10 and 13.
    agent->ListHighlights(session, 2, 3, 6, styleOne, false, recs);
    EXPECT_EQ(IdsOf(recs), Rows(7, 13, 3)) << "rows with style 1 are 1, 4, 7, ...";

    TOxRecordFilter text;
    text.Add(QStringLiteral("HighlightedText"), fopContains, QStringLiteral("TEXT 2"));
    text.Options = foCaseInsensitive;
    recs.clear();
    agent->ListHighlights(session, 0, 100, 0, text, false, recs);
    EXPECT_EQ(recs.size(), 10) << "Text 20 to Text 29";

    text.Options = 0;
    recs.clear();
    agent->ListHighlights(session, 0, 100, 0, text, false, recs);
    EXPECT_TRUE(recs.isEmpty()) << "without the option the case counts";

    TOxRecordFilter after;
    // Row n is dated n days after January 1, so row 28 falls on the 29th at midnight, before this
    // noon. Rows 29 and 30 and the colliding one are later, and the condition on page B leaves row
    // 30.
    after.Add(QStringLiteral("CreationDate"), fopGreater, QDateTime(QDate(2024, 1, 29), QTime(12, 0), Qt::UTC));
    after.Add(QStringLiteral("URL"), fopEqual, PageB);
    recs.clear();
    agent->ListHighlights(session, 0, 100, 6, after, false, recs);
    EXPECT_EQ(IdsOf(recs), Rows(30, 30));

    // Pasted into the SQL text, or read as a pattern, either value would match all the rows. Bound
    // as plain values they match none, since no stored text equals the first or begins with a
    // percent sign.
    const QList<TOxRecordFilter> injections = [] {
        QList<TOxRecordFilter> filters;
        TOxRecordFilter quote;
        quote.Add(QStringLiteral("HighlightedText"), fopEqual, QStringLiteral("x' OR '1'='1"));
        filters << quote;
        TOxRecordFilter wildcard;
        wildcard.Add(QStringLiteral("HighlightedText"), fopBeginsWith, QStringLiteral("%"));
        wildcard.Options = foCaseInsensitive;
        filters << wildcard;
        return filters;
    }();
    for (const TOxRecordFilter& filter : injections) {
        recs.clear();
        agent->ListHighlights(session, 0, 100, 0, filter, false, recs);
        EXPECT_TRUE(recs.isEmpty());
    }

    TOxRecordFilter unknown;
    // A field name cannot be bound like a value, so it has to be one of the known columns;
    // anything else is refused before it becomes part of a statement. Both listings are checked.
    unknown.Add(QStringLiteral("HashedURL) OR (1"), fopEqual, 1);
    EXPECT_EQ(
        RepositoryErrorOf([&] { agent->ListHighlights(session, 0, 5, 0, unknown, false, recs); }), reInvalidParameter);
    EXPECT_EQ(RepositoryErrorOf([&] { agent->ListHighlightsOfUrl(session, PageA, 0, 5, 0, unknown, false, recs); }),
        reInvalidParameter);
}

TEST_F(AgentHighlightListings, AHighlightListingOfAPageSkipsAndCountsOnlyThatPage)
{
    ASSERT_EQ(HashUrl(PageA), HashUrl(CollidingB));
    QList<TOxHighlightRec> recs;
    // Page A from the newest down is rows 29, 27, 25, 23, 21, 19 and so on; skipping two and
    // taking four gives 25 to 19. Had the colliding row of 2030 been skipped as one of the two,
    // the window would begin at 27.
    agent->ListHighlightsOfUrl(session, PageA, 2, 4, 6, {}, true, recs);
    EXPECT_EQ(IdsOf(recs), Rows(25, 19, 2)) << "page A holds the odd rows; the colliding page is never counted";

    recs.clear();
    agent->ListHighlightsOfUrl(session, PageA, 0, 100, 6, {}, false, recs);
    EXPECT_EQ(recs.size(), 15);

    TOxRecordFilter styleTwo;
    styleTwo.Add(QStringLiteral("Style"), fopEqual, 2);
    recs.clear();
    agent->ListHighlightsOfUrl(session, PageA, 1, 100, 6, styleTwo, false, recs);
    EXPECT_EQ(IdsOf(recs), (QStringList { ids[10], ids[16], ids[22], ids[28] })) << "rows 5, 11, 17, 23, 29 less one";
}

TEST_F(AgentHighlightListings, EveryListingGivesEveryFieldAsWritten)
{
    TOxHighlightRec full;
    full.URL = QStringLiteral("http://example.org/full");
    full.Instance = 3;
    full.Style = 2;
    full.HltFlags = 5;
    full.CreationDate = TOxDateTime::FromDate(QDate(2040, 6, 1));
    full.AnnotImageURL = QStringLiteral("007.gif");
    // Accented and Chinese characters and a line break show that the text passes through
    // unchanged.
    full.HighlightedText = QStringLiteral("Zürich\r\n\u6f22\u5b57");
    full.FirstPartText = QStringLiteral("first");
    full.FirstPartInstance = 1;
    full.LastPartText = QStringLiteral("last");
    full.LastPartInstance = 2;
    full.StartPoint = 11;
    full.EndPoint = 42;
    full.AnnotText = QStringLiteral("a note");
    // Written before the fixture's rows in every order: its id sorts first.
    full.HltId = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
    // Has an address and an id and leaves the rest unset, so that blank fields are compared as
    // well as filled ones: they must come back as the defaults of a new record.
    TOxHighlightRec bare;
    bare.URL = full.URL;
    bare.HltId = QStringLiteral("{00000000-0000-0000-0000-000000000002}");
    agent->WriteHighlightRec(session, full);
    agent->WriteHighlightRec(session, bare);
    const QList<TOxHighlightRec> written { full, bare };

    QList<TOxHighlightRec> listed;
    agent->ListHighlights(session, 0, 2, 0, {}, false, listed);
    EXPECT_EQ(listed, written) << "by position";
    listed.clear();
    agent->ListHighlightsOfUrl(session, full.URL, 0, 10, 0, {}, false, listed);
    EXPECT_EQ(listed, written) << "of the page";
    QList<TOxHighlightRec> after;
    // The third row by id is the first one of the fixture. It serves as the anchor from which the
    // listing goes back to the two rows written here.
    agent->ListHighlights(session, 2, 1, 0, {}, false, after);
    ASSERT_EQ(after.size(), 1);
    listed.clear();
    agent->ListHighlightsNextTo(session, after[0].HltId, true, 0, 2, 0, {}, false, listed);
    EXPECT_EQ(listed, written) << "next to a row";

    TOxHighlightedDocRec page;
    page.URL = full.URL;
    page.PageTitle = QStringLiteral("Full");
    page.PageContent = QStringLiteral("<p>content</p>");
    page.LastAccessed = TOxDateTime::FromDate(QDate(2041, 1, 2));
    page.LastModified = TOxDateTime::FromDate(QDate(2041, 1, 3));
    agent->WriteHighlightedDocRec(session, page);
    for (const bool withContent : { false, true }) {
        QList<TOxHighlightedDocRec> pages;
        agent->ListHighlightedDocs(session, 0, 10, withContent, 0, {}, false, pages);
        ASSERT_EQ(pages.size(), 1);
        // Leaving out the content may empty that one field and no other; title, address, number
        // and both dates still have to match.
        TOxHighlightedDocRec expected = page;
        if (!withContent)
            expected.PageContent.clear();
        EXPECT_EQ(pages[0], expected) << withContent;
    }
}

TEST_F(AgentHighlightListings, AListingThatStopsPartWayLeavesTheSessionSeeingLaterWrites)
{
    const qint32 other = agent->OpenSession();
    const qint32 before = agent->CountHighlights(session, {});
    // Each listing asks for fewer rows than there are and so ends with its query unfinished. In
    // SQLite a query that is not reset can keep the session on the state of the data it began
    // with, and the count after each listing would miss the other session's write.
    const QList<std::function<void()>> listings {
        [&] {
            QList<TOxHighlightRec> recs;
            agent->ListHighlights(session, 0, 2, 0, {}, false, recs);
        },
        [&] {
            QList<TOxHighlightRec> recs;
            agent->ListHighlightsNextTo(session, ids[0], false, 1, 2, 0, {}, false, recs);
        },
        [&] {
            QList<TOxHighlightRec> recs;
            agent->ListHighlightsOfUrl(session, PageB, 0, 2, 0, {}, false, recs);
        },
        [&] {
            QList<TOxHighlightedDocRec> recs;
            agent->ListHighlightedDocs(session, 0, 1, false, 0, {}, false, recs);
        },
    };
    // Two page rows are needed for the last listing, which asks for one, to stop part way as well.
    AddPage(QStringLiteral("http://example.org/one"));
    AddPage(QStringLiteral("http://example.org/two"));
    for (int i = 0; i < listings.size(); ++i) {
        SCOPED_TRACE(i);
        listings[i]();
        // Another session's write once the listing is over.
        TOxHighlightRec rec;
        rec.URL = PageB;
        agent->WriteHighlightRec(other, rec);
        // Each pass adds one highlight through the other session, so after pass i the total has
        // grown by i + 1.
        EXPECT_EQ(agent->CountHighlights(session, {}), before + i + 1);
    }
    agent->CloseSession(other);
}

TEST_F(AgentHighlightListings, PageRowsArePagedByTitleWithoutRegardToCase)
{
    QList<qint32> docIds;
    const QStringList titles { QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("delta"),
        QStringLiteral("Gamma"), QStringLiteral("epsilon") };
    for (const QString& title : titles)
        docIds << AddPage(QStringLiteral("http://example.org/") + title, title, QStringLiteral("content of ") + title);

    QList<TOxHighlightedDocRec> recs;
    // Without regard to case the titles descend as Gamma, epsilon, delta, beta, Alpha, and
    // skipping one gives the three below. Compared by character code the capitals would sort
    // apart, and the window would hold delta, beta and Gamma.
    agent->ListHighlightedDocs(session, 1, 3, false, 5, {}, true, recs);
    ASSERT_EQ(recs.size(), 3);
    EXPECT_EQ(recs[0].PageTitle, QStringLiteral("epsilon"));
    EXPECT_EQ(recs[1].PageTitle, QStringLiteral("delta"));
    EXPECT_EQ(recs[2].PageTitle, QStringLiteral("beta"));
    EXPECT_TRUE(recs[0].PageContent.isEmpty());

    recs.clear();
    agent->ListHighlightedDocs(session, 0, 1, true, 0, {}, false, recs);
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].DocId, docIds.first()) << "any other order is the key's";
    EXPECT_EQ(recs[0].PageContent, QStringLiteral("content of beta"));

    TOxRecordFilter titled;
    titled.Add(QStringLiteral("PageTitle"), fopBeginsWith, QStringLiteral("GA"));
    titled.Options = foCaseInsensitive;
    recs.clear();
    agent->ListHighlightedDocs(session, 0, 10, false, 4, titled, false, recs);
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].PageTitle, QStringLiteral("Gamma"));
}

// ---- Pages next to a row in every order ----

// Rows whose ordering columns tie across window edges of three: styles and
// dates in turn, pages and texts that differ only in case, and mostly no
// annotation image.
class AgentHighlightPages : public AgentHighlights {
protected:
    static constexpr int PageSize = 3;

    void SetUp() override
    {
        AgentHighlights::SetUp();
        ASSERT_TRUE(agent->StartTransaction(session));
        for (int n = 0; n < 14; ++n)
            written << Add(n);
        agent->CommitTransaction(session);
    }

    // The short cycles make the ties: addresses A and a differ only in case, styles repeat after
    // three rows, texts after five and dates after four. The record is returned as written, with
    // its id, for ExpectedOrder to sort.
    TOxHighlightRec Add(int n)
    {
        static const QStringList urls { QStringLiteral("http://example.org/A"), QStringLiteral("http://example.org/b"),
            QStringLiteral("http://example.org/a") };
        static const QStringList texts { QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("ALPHA"),
            QStringLiteral("beta"), QStringLiteral("gamma") };
        TOxHighlightRec rec;
        rec.URL = urls[n % urls.size()];
        rec.Style = n % 3;
        rec.HighlightedText = texts[n % texts.size()];
        // Of the 14 rows only numbers 4 and 9 get an image, "001.gif" and "000.gif". The other
        // twelve are equal in this column, so a run of ties spans several windows of three.
        rec.AnnotImageURL = n % 5 == 4 ? QStringLiteral("00%1.gif").arg(n % 3) : QString();
        rec.CreationDate = TOxDateTime::FromDate(QDate(2024, 1, 1).addDays(n % 4));
        agent->WriteHighlightRec(session, rec);
        return rec;
    }

    QList<TOxHighlightRec> All(qint32 order, bool descending)
    {
        QList<TOxHighlightRec> recs;
        agent->ListHighlights(session, 0, 1000, order, {}, descending, recs);
        return recs;
    }

    // The whole list paged from its first window on, or from its last back,
    // each window found next to the one before.
    QStringList Paged(qint32 order, bool descending, bool backwards)
    {
        const QList<TOxHighlightRec> all = All(order, descending);
        const int count = int(all.size());
        // Going back, the last window of 14 rows starts at 11.
        int first = backwards ? std::max(0, count - PageSize) : 0;
        QList<TOxHighlightRec> page;
        agent->ListHighlights(session, first, PageSize, order, {}, descending, page);
        QList<TOxHighlightRec> paged = page;
        // Going on, the windows start at 0, 3, 6, 9 and 12, and the last has two rows, which ends
        // the loop. Going back, they start at 11, 8, 5, 2 and 0, and the loop ends once the top is
        // reached.
        while (backwards ? first > 0 : page.size() == PageSize) {
            const QString anchor = backwards ? page.first().HltId : page.last().HltId;
            // The last step back may have fewer rows left than a window holds. From 2 it must ask
            // for two rows; asking for three would give a negative start.
            const int rows = backwards ? std::min(PageSize, first) : PageSize;
            first = backwards ? first - rows : first + PageSize;
            page.clear();
            agent->ListHighlightsNextTo(session, anchor, backwards, first, rows, order, {}, descending, page);
            // A window comes in list order whichever way it was found, so one found going back is
            // put in front as it is, without being turned round.
            paged = backwards ? page + paged : paged + page;
            // A window shorter than asked for ends the paging. Without this, an empty window going
            // back would leave no first row to take as the next anchor.
            if (page.size() != rows)
                break;
        }
        return IdsOf(paged);
    }

    QList<TOxHighlightRec> written;
};

// Each order's rows as the caller should see them: by the column (without
// regard to case where its index has none), ties in the order written.
QStringList ExpectedOrder(QList<TOxHighlightRec> recs, qint32 order, bool descending)
{
    const auto less = [order](const TOxHighlightRec& x, const TOxHighlightRec& y) {
        switch (order) {
        case 1:
            // This order follows the hash of the address, not its spelling.
            return HashUrl(x.URL) < HashUrl(y.URL);
        case 2:
            return x.Style < y.Style;
        case 3:
            return x.URL.compare(y.URL, Qt::CaseInsensitive) < 0;
        case 4:
            return x.AnnotImageURL < y.AnnotImageURL;
        case 5:
            return x.HighlightedText.compare(y.HighlightedText, Qt::CaseInsensitive) < 0;
        case 6:
            return x.CreationDate.Value() < y.CreationDate.Value();
        default:
            return x.HltId < y.HltId;
        }
    };
    // The sort must be stable, as it is what keeps equal rows in the order written. Descending is
    // made by reversing the finished list and not by a reversed comparison, because the ties have
    // to be turned round too.
    std::stable_sort(recs.begin(), recs.end(), less);
    if (descending)
        std::reverse(recs.begin(), recs.end());
    return IdsOf(recs);
}

TEST_F(AgentHighlightPages, EveryOrderPagedEitherWayGivesEachRowOnce)
{
    for (qint32 order = 0; order <= 6; ++order) {
        for (const bool descending : { false, true }) {
            SCOPED_TRACE(
                QStringLiteral("order %1, %2").arg(order).arg(descending ? "descending" : "ascending").toStdString());
            // Worked out from the records as written, without the agent, so that a listing and a
            // paging that are wrong in the same way do not confirm each other.
            const QStringList expected = ExpectedOrder(written, order, descending);
            EXPECT_EQ(IdsOf(All(order, descending)), expected) << "by position";
            EXPECT_EQ(Paged(order, descending, false), expected) << "paging on";
            EXPECT_EQ(Paged(order, descending, true), expected) << "paging back";
        }
    }
}

// A NULL sorts first: seeking past one, or down to the NULLs, must neither
// lose nor repeat them. The program writes none; older files hold them.
TEST_F(AgentHighlightPages, NullValuesArePagedWhereTheySort)
{
    if (!agent.Local())
        GTEST_SKIP() << "the rows are changed through the local agent's own connection";
    TOxSqliteDatabase& connection = agent.Local()->GetSessionDatabase(session, 0).Connection();
    // Six rows out of 14, twice the window size, so that one window edge falls between two NULLs
    // and another near where the values begin. In the image column six more rows hold an empty
    // text, which sorts after NULL and must not be mixed up with it.
    for (const int n : { 1, 2, 3, 7, 8, 12 }) {
        // The three columns cleared here are those behind orders 4, 5 and 6, the ones the loop
        // below goes through.
        TOxSqliteStatement clear(connection,
            QStringLiteral("UPDATE \"Highlights\" SET \"AnnotImageURL\" = NULL, \"HltTextForSorting\" = NULL, "
                           "\"CreationDate\" = NULL WHERE \"HltId\" = ?1"));
        clear.BindText(1, written[n].HltId);
        clear.Step();
    }
    for (const qint32 order : { 4, 5, 6 }) {
        for (const bool descending : { false, true }) {
            SCOPED_TRACE(
                QStringLiteral("order %1, %2").arg(order).arg(descending ? "descending" : "ascending").toStdString());
            const QStringList all = IdsOf(All(order, descending));
            ASSERT_EQ(all.size(), written.size());
            const QStringList nulls
                = IdsOf({ written[1], written[2], written[3], written[7], written[8], written[12] });
            // NULLs count as ties among themselves: ascending they lead the list in the order
            // written, descending they end it in reverse.
            EXPECT_EQ(descending ? all.mid(all.size() - nulls.size()) : all.mid(0, nulls.size()),
                descending ? QStringList(nulls.rbegin(), nulls.rend()) : nulls);
            EXPECT_EQ(Paged(order, descending, false), all) << "paging on";
            EXPECT_EQ(Paged(order, descending, true), all) << "paging back";
        }
    }
}

// Rows written or deleted by another session between two windows: the next
// window follows the row it is next to as the rows now stand, where the
// position the view noted would skip or repeat one.
TEST_F(AgentHighlightPages, AWindowAfterRowsChangedFollowsItsRow)
{
    if (!agent.Local())
        GTEST_SKIP() << "the server agent lists a window by its position";
    const qint32 other = agent->OpenSession();
    struct Case {
        const char* name;
        qint32 order;
        bool descending;
        bool backwards;
        // Changes made between the windows, given the anchor's row.
        std::function<void(const TOxHighlightRec& anchor, const QList<TOxHighlightRec>& all)> change;
    };
    const auto writeLike = [&](const TOxHighlightRec& like, int styleShift) {
        TOxHighlightRec rec = like;
        // Without an id the record is stored as a new row. With a shift of 0 it ties with its
        // model in style, address, text, image and date, leaving the order of writing to decide.
        rec.HltId.clear();
        rec.Style = like.Style + styleShift;
        agent->WriteHighlightRec(other, rec);
    };
    // Finds the row a number of places from the anchor in the list read before the change:
    // negative goes towards the top, positive towards the end. The position is clamped to the
    // list.
    const auto before = [](const QList<TOxHighlightRec>& all, const TOxHighlightRec& anchor, int by) {
        for (int i = 0; i < all.size(); ++i) {
            if (all[i].HltId == anchor.HltId)
                return all[std::clamp(i + by, 0, int(all.size()) - 1)];
        }
        return anchor;
    };
    // Together the cases put a new or a deleted row on either side of the anchor. A tie written
    // later sorts after the anchor when ascending and before it when descending. The rows are not
    // restored between cases, so each one starts from what the last left.
    const QList<Case> cases = {
        { "a tie written after the anchor", 2, false, false,
            [&](const TOxHighlightRec& anchor, const QList<TOxHighlightRec>&) { writeLike(anchor, 0); } },
        { "rows written before the anchor", 2, false, false,
            [&](const TOxHighlightRec& anchor, const QList<TOxHighlightRec>&) {
                // A lower style sorts earlier, so the two new rows push the anchor from position 8
                // to 10. The noted start of 9 would then show the anchor a second time.
                writeLike(anchor, -1);
                writeLike(anchor, -1);
            } },
        { "rows written before, paging back", 3, true, true,
            [&](const TOxHighlightRec& anchor, const QList<TOxHighlightRec>&) { writeLike(anchor, 0); } },
        { "the row after the anchor deleted", 5, false, false,
            [&](const TOxHighlightRec& anchor, const QList<TOxHighlightRec>& all) {
                agent->DeleteHighlightRec(other, before(all, anchor, 1).HltId);
            } },
        { "a row before the anchor deleted, descending", 6, true, false,
            [&](const TOxHighlightRec& anchor, const QList<TOxHighlightRec>& all) {
                agent->DeleteHighlightRec(other, before(all, anchor, -2).HltId);
            } },
        { "a row before the anchor deleted, paging back", 4, false, true,
            [&](const TOxHighlightRec& anchor, const QList<TOxHighlightRec>& all) {
                agent->DeleteHighlightRec(other, before(all, anchor, -1).HltId);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TOxHighlightRec> all = All(c.order, c.descending);
        // The window the view holds: rows 6 to 8.
        const int first = 6;
        // Going on, the anchor is row 8 and the noted start is 9; going back, the anchor is row 6
        // and the start is 3. The start is worked out before the change and is deliberately out of
        // date when it is passed.
        const TOxHighlightRec anchor = c.backwards ? all[first] : all[first + PageSize - 1];
        const int start = c.backwards ? first - PageSize : first + PageSize;
        c.change(anchor, all);
        // The whole list read again after the change is the measure: the window has to lie beside
        // the anchor's present position, not beside the one it had.
        const QStringList now = IdsOf(All(c.order, c.descending));
        const int at = int(now.indexOf(anchor.HltId));
        // A full window must fit before the anchor, or the expected slice going back would start
        // at a negative position.
        ASSERT_GE(at, PageSize);
        QList<TOxHighlightRec> page;
        agent->ListHighlightsNextTo(
            session, anchor.HltId, c.backwards, start, PageSize, c.order, {}, c.descending, page);
        EXPECT_EQ(IdsOf(page), c.backwards ? now.mid(at - PageSize, PageSize) : now.mid(at + 1, PageSize));
    }

    // An anchor deleted meanwhile leaves its position to go by.
    const QList<TOxHighlightRec> all = All(2, false);
    agent->DeleteHighlightRec(other, all[5].HltId);
    QList<TOxHighlightRec> page;
    // The anchor no longer exists, so the start of 6 is used as it stands on the rows as they are
    // now. What was row 7 has moved up to 6 and begins the window.
    agent->ListHighlightsNextTo(session, all[5].HltId, false, 6, PageSize, 2, {}, false, page);
    EXPECT_EQ(IdsOf(page), IdsOf(All(2, false).mid(6, PageSize)));
    agent->CloseSession(other);
}

} // namespace
