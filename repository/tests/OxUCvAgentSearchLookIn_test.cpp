#include "OxSqlite.h"
#include "OxUCvLocalSchema.h"
#include "OxUToolsPath.h"
#include "support/OxAgentTestSupport.h"

#include <gtest/gtest.h>

// The statement of the walk down from a look-in folder, its limit written in.
extern const char* const OxLookInWalkSql;

namespace {

enum : int {
    A = 1,
    B,
    C,
    E,
    S,
    X,
    O,
    R,
    P,
    Q,
    D,
    D2,
    D3,
    L,
    U,
    V,
    ForeignFolder = 20,
    // A lattice: each of its Levels steps from M(i) to M(i+1) through Width
    // items K(i, j), so more paths lead to its foot than a walk reads for so
    // few hits, though it holds few items.
    M0 = 30,
    K0 = 100,
    Levels = 2,
    Width = 20,
};

// Root > A > B > C, C embeds E; S is held by B, by C and by X (outside A); A refers
// to R (no path); A > P, P > Q > P (a holding cycle); Deleted Items holds D,
// D3 and D2, which A holds too; a folder of another repository holds L; U and
// V hold each other and nothing reaches them, nor the lattice.
class AgentSearchLookInTest : public LocalAgentTest {
protected:
    void SetUp() override
    {
        MakeFolders();
        OpenAgent(0);
        AddItem(OxRootItemId);
        AddItem(OxDeletedItemsFolderId);
        for (int n = A; n <= V; ++n)
            AddItem(Guid(n));
        Relate(OxRootItemId, OxDeletedItemsFolderId);
        Relate(OxRootItemId, Guid(A));
        Relate(Guid(A), Guid(B));
        Relate(Guid(B), Guid(C));
        Relate(Guid(C), Guid(E), 1);
        Relate(Guid(B), Guid(S));
        Relate(Guid(C), Guid(S));
        Relate(OxRootItemId, Guid(X));
        Relate(Guid(X), Guid(S));
        Relate(OxRootItemId, Guid(O));
        Relate(Guid(A), Guid(R), 2);
        Relate(Guid(A), Guid(P));
        Relate(Guid(P), Guid(Q));
        Relate(Guid(Q), Guid(P));
        Relate(OxDeletedItemsFolderId, Guid(D));
        Relate(OxDeletedItemsFolderId, Guid(D2));
        Relate(OxDeletedItemsFolderId, Guid(D3));
        Relate(Guid(A), Guid(D2));
        Relate(Guid(ForeignFolder), Guid(L), 0, QStringLiteral("{0F0F0F0F-0000-4000-8000-000000000000}"));
        Relate(Guid(U), Guid(V));
        Relate(Guid(V), Guid(U));
        AddItem(Guid(M0));
        for (int i = 0; i < Levels; ++i) {
            AddItem(Guid(M0 + i + 1));
            for (int j = 0; j < Width; ++j) {
                AddItem(Guid(K0 + i * Width + j));
                Relate(Guid(M0 + i), Guid(K0 + i * Width + j));
                Relate(Guid(K0 + i * Width + j), Guid(M0 + i + 1));
            }
        }
    }

    void AddItem(const QString& id)
    {
        TOxCvItemRec rec;
        rec.Id = id;
        rec.ItemType = 2;
        agent->WriteItemRec(session, rec);
    }

    void Relate(const QString& from, const QString& to, quint8 nature = 0, const QString& fromRepos = {})
    {
        TOxCvRelshipRec rec;
        rec.RelationshipNature = nature;
        rec.FromItem = MakeRQId(fromRepos.isEmpty() ? reposId : fromRepos, from);
        rec.ToItem = MakeRQId(reposId, to);
        agent->WriteRelshipRec(session, rec);
    }

    // Every item (no criteria) inside lookIn, sorted.
    QStringList Found(const QString& lookIn, bool excludeDeleted)
    {
        TOxCvReposSearchExpression none;
        TOxWordIndexList results;
        qint32 hits = -1;
        EXPECT_EQ(agent->SearchItems(session, true, 0, lookIn, none, results, 0, excludeDeleted, 1000, {}, hits), 0);
        QStringList ids;
        for (const TOxWordIndexRec* rec : results)
            ids << rec->TextId;
        EXPECT_EQ(hits, ids.size());
        ids.sort();
        return ids;
    }

    static QStringList Sorted(QStringList ids)
    {
        ids.sort();
        return ids;
    }
};

// The lattice from level first down, with the others given.
QStringList Lattice(int first, QStringList others = {})
{
    for (int i = first; i <= Levels; ++i)
        others << Guid(M0 + i);
    for (int i = first; i < Levels; ++i)
        for (int j = 0; j < Width; ++j)
            others << Guid(K0 + i * Width + j);
    others.sort();
    return others;
}

TEST_F(AgentSearchLookInTest, FindsExactlyTheItemsWithAPathThroughTheFolder)
{
    const QString root = OxRootItemId;
    const QString deleted = OxDeletedItemsFolderId;
    struct {
        const char* Name;
        QString LookIn;
        bool ExcludeDeleted;
        QStringList Expected;
    } const cases[] = {
        { "nested folders, embedding, a cycle, an item also held outside", Guid(A), false,
            Guids({ A, B, C, E, S, P, Q, D2 }) },
        { "an item also in Deleted Items stays when it has a path outside", Guid(A), true,
            Guids({ A, B, C, E, S, P, Q, D2 }) },
        { "inner folder", Guid(B), false, Guids({ B, C, E, S }) },
        { "the other holder of the shared item", Guid(X), false, Guids({ X, S }) },
        { "a cycle from one end", Guid(P), false, Guids({ P, Q }) },
        { "a cycle from the other end", Guid(Q), false, Guids({ P, Q }) },
        { "a reference is no path", Guid(R), false, Guids({ R }) },
        { "an unreached cycle", Guid(U), false, Guids({ U, V }) },
        { "a lattice of more paths than the walk reads", Guid(M0), false, Lattice(0) },
        { "its lower part", Guid(M0 + 1), false, Lattice(1) },
        { "another repository's folder", Guid(ForeignFolder), false, Guids({ L }) },
        { "Deleted Items", deleted, false, Sorted(Guids({ D, D2, D3 }) << deleted) },
        { "Deleted Items, deleted excluded", deleted, true, Guids({ D2 }) },
        { "an unknown folder", Guid(99), false, {} },
        { "the root", root, false,
            Lattice(0, Guids({ A, B, C, E, S, X, O, R, P, Q, D, D2, D3, L, U, V }) << root << deleted) },
        { "no folder, deleted excluded", QString(), true,
            Lattice(0, Guids({ A, B, C, E, S, X, O, R, P, Q, D2, L, U, V }) << root) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Found(c.LookIn, c.ExcludeDeleted), c.Expected);
    }
    // The same answers from a new agent on the stored rows.
    OpenAgent(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Found(c.LookIn, c.ExcludeDeleted), c.Expected);
    }
}

// Each step of the walk must look the children up by "FromItemId" in the
// index that holds the nature and the child: the index on
// "RelationshipNature" matches every holding row, and a walk using it scans
// the whole table once per item reached.
TEST_F(AgentSearchLookInTest, TheWalkLooksChildrenUpByTheirHolder)
{
    TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName));
    for (bool analyzed : { false, true }) {
        SCOPED_TRACE(analyzed ? "analyzed" : "no statistics");
        if (analyzed)
            database.Exec(QStringLiteral("ANALYZE"));
        TOxSqliteStatement plan(
            database, QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromLatin1(OxLookInWalkSql).arg(128));
        QStringList steps;
        while (plan.Step())
            steps << plan.ColumnText(3);
        const QString text = steps.join(QLatin1Char('\n'));
        EXPECT_TRUE(text.contains(
            QLatin1String("SEARCH r USING COVERING INDEX Relationships_IndexRelshipFromItemIdNatureTo (FromItemId=?)")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("IndexRelationshipNature"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("SCAN r"))) << text.toStdString();
    }
}

} // namespace
