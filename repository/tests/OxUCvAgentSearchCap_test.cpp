#include "OxUCvLocalSchema.h"
#include "OxUToolsIndexWords.h"
#include "support/OxAgentTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Few results allowed, so a word search stops at ten times as many hits.
constexpr qint32 MaxResults = 3;
constexpr int Cut = 10 * MaxResults;

enum : int {
    Outside = 1, // a folder under the root
    Inside, // the look-in folder under the root
    Inner, // a folder in Inside
    OutsideHits = 100, // Cut + 10 items in Outside, stored first
    InsideHits = 200, // 3 items in Inside, 2 in Inner, stored last
    DeletedHits = 300, // Cut + 10 items in Deleted Items, stored first
    LiveHits = 400, // 2 items under the root, stored after them
};

// Each word's matches stored so the word index answers the ones outside the
// searched folder (or in Deleted Items) first, more of them than the cut.
class AgentSearchCapTest : public LocalAgentTest {
protected:
    void SetUp() override
    {
        MakeFolders();
        Open();
        AddItem(OxRootItemId);
        Relate(OxRootItemId, OxDeletedItemsFolderId);
        for (int folder : { Outside, Inside })
            Relate(OxRootItemId, Guid(folder));
        Relate(Guid(Inside), Guid(Inner));
        for (int n = OutsideHits; n < OutsideHits + Cut + 10; ++n)
            Hit(n, Guid(Outside), QStringLiteral("common word"));
        for (int n = InsideHits; n < InsideHits + 5; ++n)
            Hit(n, Guid(n < InsideHits + 3 ? Inside : Inner), QStringLiteral("common word"));
        for (int n = DeletedHits; n < DeletedHits + Cut + 10; ++n)
            Hit(n, OxDeletedItemsFolderId, QStringLiteral("gone"));
        for (int n = LiveHits; n < LiveHits + 2; ++n)
            Hit(n, OxRootItemId, QStringLiteral("gone"));
    }

    void Open()
    {
        OpenAgent(0);
        agent->SetMaxSearchResults(MaxResults);
    }

    void AddItem(const QString& id)
    {
        TOxCvItemRec rec;
        rec.Id = id;
        rec.ItemType = 2;
        agent->WriteItemRec(session, rec);
    }

    void Relate(const QString& from, const QString& to)
    {
        AddItem(to);
        TOxCvRelshipRec rec;
        rec.FromItem = MakeRQId(reposId, from);
        rec.ToItem = MakeRQId(reposId, to);
        agent->WriteRelshipRec(session, rec);
    }

    void Hit(int n, const QString& holder, const QString& text)
    {
        Relate(holder, Guid(n));
        QString words;
        QString pairs;
        GetIndexWordsAndPairs(text, words, pairs);
        agent->WriteWordIndexRow(session, tnWordIndexContent, Guid(n), 2, words, pairs);
    }

    qint32 Search(const QString& word, const QString& lookIn, bool excludeDeleted, QStringList& ids)
    {
        TOxCvReposSearchExpression expression;
        auto* group = new TOxCvReposSearchTermGroup;
        auto* criterium = new TOxCvReposSearchCriterium;
        criterium->Simple = { 0, QString(), 2, word };
        group->Add(criterium);
        expression.Add(group);
        TOxWordIndexList results;
        qint32 hits = -1;
        EXPECT_EQ(
            agent->SearchItems(session, true, 0, lookIn, expression, results, 0, excludeDeleted, 100, {}, hits), 0);
        ids.clear();
        for (const TOxWordIndexRec* rec : results)
            ids << rec->TextId;
        return hits;
    }
};

QStringList Range(int first, int count)
{
    QStringList ids;
    for (int n = first; n < first + count; ++n)
        ids << Guid(n);
    return ids;
}

TEST_F(AgentSearchCapTest, FiltersDecideBeforeTheCutAndTheTotalCountsWhatTheyKeep)
{
    struct {
        const char* Name;
        const char* Word;
        QString LookIn;
        bool ExcludeDeleted;
        // Every hit the search may answer; it answers MaxResults of them at most.
        QStringList Allowed;
        qint32 Total;
    } const cases[] = {
        { "a folder whose hits all lie past the cut", "common", Guid(Inside), false, Range(InsideHits, 5), 5 },
        { "the same, Deleted Items excluded", "common", Guid(Inside), true, Range(InsideHits, 5), 5 },
        { "a folder within it", "common", Guid(Inner), false, Range(InsideHits + 3, 2), 2 },
        { "Deleted Items took every hit before the cut", "gone", QString(), true, Range(LiveHits, 2), 2 },
        { "the same, looked for in the root", "gone", QString(OxRootItemId), true, Range(LiveHits, 2), 2 },
        // The whole repository keeps its bounded word search: the total
        // counts only the hits up to the cut.
        { "no folder", "common", QString(), false, Range(OutsideHits, Cut + 10) << Range(InsideHits, 5), Cut },
    };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            Open(); // as after a restart
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Name << (pass ? ", reopened" : ""));
            QStringList ids;
            EXPECT_EQ(Search(QLatin1String(c.Word), c.LookIn, c.ExcludeDeleted, ids), c.Total);
            EXPECT_EQ(ids.size(), std::min<qsizetype>(MaxResults, c.Total));
            for (const QString& id : ids)
                EXPECT_TRUE(c.Allowed.contains(id)) << id.toStdString();
            EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        }
    }
}

} // namespace
