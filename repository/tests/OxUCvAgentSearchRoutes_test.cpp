#include "OxSqlite.h"
#include "OxUCvLocalSchema.h"
#include "OxUToolsIndexWords.h"
#include "OxUToolsPath.h"
#include "OxUWordIndexSearch.h"
#include "support/OxAgentTestSupport.h"

#include <gtest/gtest.h>

// The statements of the walks from a look-in folder (its limit written in) and from the hits.
extern const char* const OxLookInWalkSql;
extern const char* const OxLookInClimbSql;

namespace {

enum : int {
    A = 1,
    B,
    C,
    E,
    S,
    X,
    P,
    Q,
    D,
    D2,
    Ballast = 1000,
};

// The words of each item; every one holds "alpha".
const char* WordsOf(int n)
{
    switch (n) {
    case A:
        return "alpha folder";
    case B:
        return "alpha beta inner";
    case C:
        return "alpha beta gamma";
    case E:
        return "alpha embedded gamma";
    case S:
        return "alpha shared beta";
    case X:
        return "alpha outside";
    case P:
        return "alpha cycle";
    case Q:
        return "alpha cycle beta";
    case D:
        return "alpha deleted";
    default:
        return "alpha deleted beta";
    }
}

// Root > A > B > C, C embeds E; S is held by B and by X (outside A); A > P,
// P > Q > P (a holding cycle); Deleted Items holds D and D2, which A holds
// too. The rows are written in the reverse order of their ids, so the word
// index answers them out of order. Ballast items hold no words: added below
// a folder, they make its walk longer than the hits and the search reaches
// the folder from the hits' side instead.
class AgentSearchRoutesTest : public LocalAgentTest {
protected:
    void SetUp() override
    {
        MakeFolders();
        OpenAgent(0);
        AddItem(OxRootItemId, 0);
        AddItem(OxDeletedItemsFolderId, 0);
        for (int n = D2; n >= A; --n)
            AddItem(Guid(n), n == C || n == Q ? 3 : 2, QString::fromLatin1(WordsOf(n)));
        Relate(OxRootItemId, OxDeletedItemsFolderId);
        Relate(OxRootItemId, Guid(A));
        Relate(Guid(A), Guid(B));
        Relate(Guid(B), Guid(C));
        Relate(Guid(C), Guid(E), 1);
        Relate(Guid(B), Guid(S));
        Relate(OxRootItemId, Guid(X));
        Relate(Guid(X), Guid(S));
        Relate(Guid(A), Guid(P));
        Relate(Guid(P), Guid(Q));
        Relate(Guid(Q), Guid(P));
        Relate(OxDeletedItemsFolderId, Guid(D));
        Relate(OxDeletedItemsFolderId, Guid(D2));
        Relate(Guid(A), Guid(D2));
    }

    void AddItem(const QString& id, quint8 type, const QString& words = {})
    {
        TOxCvItemRec rec;
        rec.Id = id;
        rec.ItemType = type;
        agent->WriteItemRec(session, rec);
        if (words.isEmpty())
            return;
        QString indexWords;
        QString pairs;
        GetIndexWordsAndPairs(words, indexWords, pairs);
        agent->WriteWordIndexRow(session, tnWordIndexContent, id, type, indexWords, pairs);
    }

    void Relate(const QString& from, const QString& to, quint8 nature = 0, const QString& caption = {})
    {
        TOxCvRelshipRec rec;
        rec.RelationshipNature = nature;
        rec.FromItem = MakeRQId(reposId, from);
        rec.ToItem = MakeRQId(reposId, to);
        rec.Caption = caption;
        agent->WriteRelshipRec(session, rec);
    }

    // count items without words below the folder, in one transaction.
    void AddBallast(const QString& folder, int first, int count)
    {
        agent->StartTransaction(session);
        for (int n = first; n < first + count; ++n) {
            AddItem(Guid(n), 2);
            Relate(folder, Guid(n));
        }
        agent->CommitTransaction(session);
    }

    struct TFound {
        qint32 Code = -1;
        QStringList Ids;
        QList<qint32> Counts;
        qint32 Total = -1;
    };

    TFound Search(const TOxCvReposSearchExpression& expression, const QString& lookIn = {}, bool excludeDeleted = false,
        int type = -1, qint32 maxResults = 1000, TOxWordIndexList* into = nullptr)
    {
        TOxWordIndexList own;
        TOxWordIndexList& results = into ? *into : own;
        TFound found;
        found.Code = agent->SearchItems(session, type < 0, quint8(std::max(type, 0)), lookIn, expression, results, 0,
            excludeDeleted, maxResults, {}, found.Total);
        for (const TOxWordIndexRec* rec : results) {
            found.Ids << rec->TextId;
            found.Counts << rec->HitCount;
        }
        return found;
    }

    // One group of one criterium per entry of groups.
    static void AddGroup(TOxCvReposSearchExpression& expression, quint8 field, quint8 condition, const QString& value)
    {
        auto* criterium = new TOxCvReposSearchCriterium;
        criterium->Simple = { field, QString(), condition, value };
        auto* group = new TOxCvReposSearchTermGroup;
        group->Add(criterium);
        expression.Add(group);
    }

    TFound SearchWords(const QString& words, const QString& lookIn = {}, bool excludeDeleted = false, int type = -1,
        qint32 maxResults = 1000)
    {
        TOxCvReposSearchExpression expression;
        AddGroup(expression, 0, 2, words);
        return Search(expression, lookIn, excludeDeleted, type, maxResults);
    }
};

// The same answers whichever side the walk starts from: with the folders
// small the walk goes down from them, with ballast below A and Deleted Items
// it climbs from the hits; and again from a new agent on the stored rows.
TEST_F(AgentSearchRoutesTest, LookInAndDeletedItemsAnswerAlikeFromBothSides)
{
    const QString deleted = OxDeletedItemsFolderId;
    struct {
        const char* Name;
        const char* Words;
        QString LookIn;
        bool ExcludeDeleted;
        int Type;
        QStringList Expected;
    } const cases[] = {
        { "nested, embedded, shared, a cycle, an item also in Deleted Items", "alpha", Guid(A), false, -1,
            Guids({ A, B, C, E, S, P, Q, D2 }) },
        { "an item also held outside Deleted Items stays", "alpha", Guid(A), true, -1,
            Guids({ A, B, C, E, S, P, Q, D2 }) },
        { "inner folder", "alpha", Guid(B), false, -1, Guids({ B, C, E, S }) },
        { "the other holder of the shared item", "alpha", Guid(X), false, -1, Guids({ X, S }) },
        { "a cycle", "cycle", Guid(Q), false, -1, Guids({ P, Q }) },
        { "AND", "beta gamma", Guid(A), false, -1, Guids({ C }) },
        { "OR", "gamma OR cycle", Guid(B), false, -1, Guids({ C, E }) },
        { "NOT", "alpha NOT beta", Guid(A), true, -1, Guids({ A, E, P }) },
        { "prefix", "gam*", Guid(A), false, -1, Guids({ C, E }) },
        { "type filter", "beta", Guid(A), false, 3, Guids({ C, Q }) },
        { "Deleted Items", "alpha", deleted, false, -1, Guids({ D, D2 }) },
        { "Deleted Items, deleted excluded", "alpha", deleted, true, -1, Guids({ D2 }) },
        { "no folder, deleted excluded", "deleted", QString(), true, -1, Guids({ D2 }) },
        { "no folder, deleted excluded, NOT", "alpha NOT folder", QString(), true, -1,
            Guids({ B, C, E, S, X, P, Q, D2 }) },
        { "an unknown folder", "alpha", Guid(99), false, -1, {} },
        { "the root", "beta", OxRootItemId, false, -1, Guids({ B, C, S, Q, D2 }) },
    };
    auto check = [&](const char* route) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << route << ": " << c.Name);
            const TFound found = SearchWords(QString::fromLatin1(c.Words), c.LookIn, c.ExcludeDeleted, c.Type);
            EXPECT_EQ(found.Code, 0);
            EXPECT_EQ(found.Ids, c.Expected);
            EXPECT_EQ(found.Total, c.Expected.size());
        }
    };
    check("walked down");
    AddBallast(Guid(A), Ballast, 150);
    AddBallast(Guid(C), Ballast + 150, 150);
    AddBallast(OxDeletedItemsFolderId, Ballast + 300, 150);
    check("climbed from the hits");
    OpenAgent(0);
    check("climbed, after a restart");
}

// Ids answered out of order come back sorted; a union of groups counts the
// groups an item is found by, a criterium that finds an item twice counts
// both (in one place or in several); within a group the first criterium's
// counts stay; the limit keeps the first ids and the total counts them all;
// a list that already holds results gains the new ones in order. The same
// again from a new agent on the stored rows.
TEST_F(AgentSearchRoutesTest, HitListsAreSortedAndCounted)
{
    Relate(OxRootItemId, Guid(C), 2, QStringLiteral("twice"));
    Relate(Guid(X), Guid(C), 2, QStringLiteral("twice"));
    Relate(Guid(A), Guid(S), 2, QStringLiteral("once"));
    // The sender is searched in three columns of two tables.
    TOxCvDiscPostingRec posting;
    posting.Id = Guid(B);
    posting.FromName = QStringLiteral("Zed Zulu");
    posting.FromEmail = QStringLiteral("zed@example.org");
    agent->WriteDiscPostingRec(session, posting);
    TOxCvEmailItemRec email;
    email.Id = Guid(X);
    email.FromRaw = QStringLiteral("zed <z@example.org>");
    agent->WriteEmailRec(session, email);

    auto check = [&] {
        const TFound all = SearchWords(QStringLiteral("alpha"));
        EXPECT_EQ(all.Ids, Guids({ A, B, C, E, S, X, P, Q, D, D2 }));
        EXPECT_EQ(all.Counts, QList<qint32>(10, 1));

        TOxCvReposSearchExpression groups;
        AddGroup(groups, 0, 2, QStringLiteral("beta"));
        AddGroup(groups, 1, 0, QStringLiteral("twice"));
        AddGroup(groups, 1, 0, QStringLiteral("once"));
        AddGroup(groups, 0, 2, QStringLiteral("gamma"));
        const TFound united = Search(groups);
        EXPECT_EQ(united.Ids, Guids({ B, C, E, S, Q, D2 }));
        // C: "beta", "twice" (two relationships, one group) and "gamma"; S: "beta" and "once".
        EXPECT_EQ(united.Counts, (QList<qint32> { 1, 3, 1, 2, 1, 1 }));

        struct {
            const char* Name;
            std::vector<std::pair<quint8, const char*>> Criteria;
            QStringList Ids;
            QList<qint32> Counts;
        } const cases[] = {
            { "twice", { { 1, "twice" } }, Guids({ C }), { 2 } },
            { "twice, then a word", { { 1, "twice" }, { 0, "gamma" } }, Guids({ C }), { 2 } },
            { "a word, then twice", { { 0, "gamma" }, { 1, "twice" } }, Guids({ C }), { 1 } },
            { "three columns", { { 28, "zed" } }, Guids({ B, X }), { 2, 1 } },
            { "three columns, then a word", { { 28, "zed" }, { 0, "beta" } }, Guids({ B }), { 2 } },
            { "an empty intersection", { { 28, "zed" }, { 0, "gamma" } }, {}, {} },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            TOxCvReposSearchExpression expression;
            auto* group = new TOxCvReposSearchTermGroup;
            for (const auto& [field, value] : c.Criteria) {
                auto* criterium = new TOxCvReposSearchCriterium;
                criterium->Simple = { field, QString(), quint8(field == 1 ? 0 : 2), QString::fromLatin1(value) };
                group->Add(criterium);
            }
            expression.Add(group);
            const TFound found = Search(expression);
            EXPECT_EQ(found.Code, 0);
            EXPECT_EQ(found.Ids, c.Ids);
            EXPECT_EQ(found.Counts, c.Counts);
            EXPECT_EQ(found.Total, c.Ids.size());
        }

        const TFound limited = SearchWords(QStringLiteral("beta"), {}, false, -1, 2);
        EXPECT_EQ(limited.Ids, Guids({ B, C }));
        EXPECT_EQ(limited.Total, 5);

        TOxWordIndexList held;
        AddResultId(held, Guid(D));
        TOxCvReposSearchExpression beta;
        AddGroup(beta, 0, 2, QStringLiteral("beta"));
        const TFound added = Search(beta, {}, false, -1, 1000, &held);
        EXPECT_EQ(added.Ids, Guids({ B, C, S, Q, D, D2 }));
    };
    check();
    OpenAgent(0);
    check();
}

// Each step of the climb looks the holders up by "ToItemId": the index on
// "RelationshipNature" matches every holding row, and a climb using it scans
// the whole table once per item met.
TEST_F(AgentSearchRoutesTest, TheClimbLooksHoldersUpByTheirItem)
{
    TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName));
    for (bool analyzed : { false, true }) {
        SCOPED_TRACE(analyzed ? "analyzed" : "no statistics");
        if (analyzed)
            database.Exec(QStringLiteral("ANALYZE"));
        TOxSqliteStatement plan(database, QStringLiteral("EXPLAIN QUERY PLAN ") + QLatin1String(OxLookInClimbSql));
        QStringList steps;
        while (plan.Step())
            steps << plan.ColumnText(3);
        const QString text = steps.join(QLatin1Char('\n'));
        EXPECT_EQ(text.count(QLatin1String("SEARCH r USING INDEX Relationships_IndexRelshipToItemId (ToItemId=?)")), 2)
            << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("IndexRelationshipNature"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("SCAN r"))) << text.toStdString();
    }
}

} // namespace
