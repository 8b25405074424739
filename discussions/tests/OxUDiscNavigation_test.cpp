/*
 * Checks which posting a move leads to in a small tree of threads, and how the answers to "is this
 * move possible" are cached. Each navigation case builds a fresh model with a child source behind
 * it, walks down a path of ids to the start row, and asks for the target of one move. Replies are
 * fetched level by level, so a move may have to load rows itself before it can answer. The cache
 * test needs no tree: it counts how often the supplied function is called.
 */
#include "OxUDiscNavigation.h"
#include "OxUDiscTreeModel.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

// Three threads; replies load only when asked for.
//   A ─ A1 ─ A1a
//     └ A2 ─ A2a
//   B
//   C ─ C1
const QMap<QString, QStringList>& Tree()
{
    // The empty key holds the top-level ids. Qt compares null and empty strings as equal, so
    // value(QString()) finds it too.
    static const QMap<QString, QStringList> tree {
        { "", { "A", "B", "C" } },
        { "A", { "A1", "A2" } },
        { "A1", { "A1a" } },
        { "A2", { "A2a" } },
        { "C", { "C1" } },
    };
    return tree;
}

std::unique_ptr<TOxQTDiscPostingRec> Rec(const QString& id, int n)
{
    auto rec = std::make_unique<TOxQTDiscPostingRec>();
    rec->Id = id;
    rec->Subject = id;
    rec->MsgIndex = n;
    rec->PostDate = TOxDateTime(45000.0 + n);
    // Only ids that are keys in the tree get the flag, so A1 is marked as having replies and the
    // leaf A1a is not.
    rec->Flags = Tree().contains(id) ? OxDiscRowHasReplies : 0;
    return rec;
}

class TChildren : public IOxDiscPostingChildren {
public:
    bool LoadPostingChildren(const QString& postingId, TOxQTDiscPostingRecList& list) override
    {
        ++Loads;
        int n = 0;
        for (const QString& id : Tree().value(postingId))
            list.push_back(Rec(id, ++n));
        return true;
    }
    int Loads = 0;
};

struct TCase {
    const char* from; // the path down to the node, "/" between ids
    TOxDiscNav move;
    const char* to; // "" for none
};

class DiscNavigationTest : public ::testing::TestWithParam<TCase> { };

TEST_P(DiscNavigationTest, LeadsWhereTheReaderGoes)
{
    TChildren children;
    TOxDiscTreeModel model;
    model.SetChildSource(&children);
    TOxQTDiscPostingRecList top;
    // Counting down gives A, B and C the numbers -1, -2 and -3 and so falling dates, which makes A
    // the newest.
    int n = 0;
    // The newest thread stands first: A is the newest.
    for (const QString& id : Tree().value(QString()))
        top.push_back(Rec(id, --n));
    model.SetTopRecords(std::move(top));

    // Only the rows on the way to the node are loaded.
    QModelIndex node;
    // A parent is fetched just before its child is looked for. For "A/A1" the replies of A are
    // loaded but those of A1 are not, so NextArticle has to load A1a itself.
    for (const QString& id : QString::fromLatin1(GetParam().from).split(u'/')) {
        if (node.isValid() && model.canFetchMore(node))
            model.fetchMore(node);
        QModelIndex found;
        for (int row = 0; row < model.rowCount(node); ++row)
            if (model.index(row, 0, node).data(TOxDiscTreeModel::EntityIdRole).toString() == id)
                found = model.index(row, 0, node);
        ASSERT_TRUE(found.isValid()) << id.toStdString();
        node = found;
    }
    // An invalid index yields an empty string, which matches the "" of the cases without a target.
    const QModelIndex target = OxDiscNavTarget(model, node, GetParam().move);
    EXPECT_EQ(target.data(TOxDiscTreeModel::EntityIdRole).toString(), QString::fromLatin1(GetParam().to));
}

INSTANTIATE_TEST_SUITE_P(ThreeThreads, DiscNavigationTest,
    ::testing::Values(TCase { "A", TOxDiscNav::PrevArticle, "" }, TCase { "A", TOxDiscNav::PrevConversation, "" },
        TCase { "A", TOxDiscNav::NextArticle, "A1" }, TCase { "A/A1", TOxDiscNav::NextArticle, "A1a" },
        TCase { "A/A1/A1a", TOxDiscNav::NextArticle, "A2" }, TCase { "A/A2/A2a", TOxDiscNav::NextArticle, "B" },
        TCase { "A/A1", TOxDiscNav::PrevArticle, "A" }, TCase { "A/A2", TOxDiscNav::PrevArticle, "A1a" },
        // From a root: the deepest last reply of the thread before, loaded on the way.
        TCase { "B", TOxDiscNav::PrevArticle, "A2a" }, TCase { "C", TOxDiscNav::NextArticle, "C1" },
        TCase { "C/C1", TOxDiscNav::NextArticle, "" }, TCase { "A/A1/A1a", TOxDiscNav::NextConversation, "B" },
        TCase { "C/C1", TOxDiscNav::PrevConversation, "B" }, TCase { "C", TOxDiscNav::NextConversation, "" }));

TEST(DiscNavStates, AreComputedOncePerPostingAndForgottenForTheNext)
{
    TOxDiscNavStates states;
    int computed = 0;
    const auto yes = [&] {
        ++computed;
        return true;
    };
    // The value 2 stands for a move not yet computed.
    EXPECT_EQ(states.State(TOxDiscNav::NextArticle), 2);
    EXPECT_TRUE(states.Enabled(TOxDiscNav::NextArticle, yes));
    // The function given here would answer false, so true can only come from the stored answer.
    EXPECT_TRUE(states.Enabled(TOxDiscNav::NextArticle, [] { return false; }));
    EXPECT_FALSE(states.Enabled(TOxDiscNav::PrevArticle, [] { return false; }));
    EXPECT_EQ(computed, 1);
    states.Reset();
    EXPECT_EQ(states.State(TOxDiscNav::PrevArticle), 2);
    // Before the reset this move was stored as false; now it is computed again and becomes true.
    EXPECT_TRUE(states.Enabled(TOxDiscNav::PrevArticle, yes));
    EXPECT_EQ(computed, 2);
}

} // namespace
