/*
 * Runs keyword searches against a local agent and checks both the return code and the exact set of
 * item ids found. The fixture writes keywords, items and the extensions that tie them together,
 * then waits until the quick files are idle, since the searches are answered from those. Each test
 * then searches by a tab-separated keyword path, some after deleting an extension, reopening the
 * agent or taking its quick file controller away. Any test that changes keyword data must wait
 * again before it searches.
 */
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUKIQuickFileCtlr.h"
#include "support/OxAgentTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Items carrying keywords through the agent's own quick files: "Tax" on a
// note (twice) and a task, "Tax/2025" on a second note, "Home" on nothing.
class AgentKeywordSearch : public LocalAgentTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(0);
        tax = Keyword(QStringLiteral("Tax"));
        // "Tax" must be written first, because its new id becomes the parent of "2025".
        year = Keyword(QStringLiteral("2025"), tax);
        Keyword(QStringLiteral("Home"));
        AddItem(Note1, 2);
        AddItem(Task1, 3);
        AddItem(Note2, 2);
        Carry(Note1, tax);
        // The second extension on the same note lets the "each item once" case prove that an item
        // carrying a keyword twice is still listed once.
        Carry(Note1, tax);
        Carry(Task1, tax);
        yearExtn = Carry(Note2, year);
        ASSERT_NO_FATAL_FAILURE(WaitForQuickFiles());
    }

    // A fatal assertion leaves only the function it is in, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void WaitForQuickFiles()
    {
        auto* ctlr = dynamic_cast<TOxKIQuickFileCtlr*>(agent->GetQuickFileCtlr());
        ASSERT_NE(ctlr, nullptr) << "the agent starts its own quick files";
        ASSERT_TRUE(ctlr->WaitIdle(10000));
    }

    // The id is read from the record after the write, which fills it in. Without a parent the
    // keyword goes to the top level.
    qint32 Keyword(const QString& text, qint32 parentId = OxTopKeywordParentId)
    {
        TOxKeywordIndexRec rec;
        rec.Keyword = text;
        rec.ParentId = parentId;
        agent->WriteKeywordIndexRec(session, rec);
        return rec.Id;
    }

    void AddItem(int n, quint8 type)
    {
        TOxCvItemRec rec;
        rec.Id = Guid(n);
        rec.ItemType = type;
        agent->WriteItemRec(session, rec);
    }

    // The extension record is written first, because the keyword record refers to it by its id.
    // That id is returned so a test can delete this one use of the keyword.
    QString Carry(int n, qint32 kwdId)
    {
        TOxCvExtensionRec extension;
        extension.ItemId = Guid(n);
        extension.ExtnType = 5;
        agent->WriteExtensionRec(session, extension);
        TOxKeywordExtnRec rec { extension.Id, kwdId };
        agent->WriteKeywordExtnRec(session, rec);
        return extension.Id;
    }

    // A negative type searches all item types, and the clamp to 0 only keeps -1 from turning into
    // 255 in the unsigned argument. The ids are cleared before they are filled, so nothing from an
    // earlier search remains, and sorted so that the order of the hits does not matter.
    qint32 Search(const QString& keyword, QStringList& ids, int type = -1, quint8 condition = 0)
    {
        TOxCvReposSearchExpression expression;
        auto* group = new TOxCvReposSearchTermGroup;
        auto* criterium = new TOxCvReposSearchCriterium;
        criterium->Simple = { 33, QString(), condition, keyword };
        group->Add(criterium);
        expression.Add(group);
        TOxWordIndexList results;
        qint32 hits = -1;
        const qint32 code = agent->SearchItems(
            session, type < 0, quint8(std::max(type, 0)), {}, expression, results, 0, false, 100, {}, hits);
        ids.clear();
        for (const TOxWordIndexRec* rec : results)
            ids << rec->TextId;
        ids.sort();
        return code;
    }

    static QStringList Sorted(QStringList ids)
    {
        ids.sort();
        return ids;
    }

    static constexpr int Note1 = 1, Task1 = 2, Note2 = 3;
    qint32 tax = 0;
    qint32 year = 0;
    QString yearExtn;
};

TEST_F(AgentKeywordSearch, AKeywordPathFindsExactlyTheItemsCarryingIt)
{
    // Type and Condition go straight to Search. With type 2, "Tax" finds only Note1: Task1 has
    // type 3, and Note2 has type 2 but carries "2025". An unknown keyword is a successful search
    // with no hits, code 0, while condition 2 is refused with code 13.
    const struct {
        const char* Name;
        QString Keyword;
        int Type;
        quint8 Condition;
        qint32 Code;
        QStringList Expected;
    } cases[] = {
        { "each item once", QStringLiteral("Tax"), -1, 0, 0, Sorted({ Guid(Note1), Guid(Task1) }) },
        { "quoted", QStringLiteral("\"Tax\""), -1, 0, 0, Sorted({ Guid(Note1), Guid(Task1) }) },
        { "of one type", QStringLiteral("Tax"), 2, 0, 0, { Guid(Note1) } },
        { "a child is not its parent", QStringLiteral("Tax\t2025"), -1, 0, 0, { Guid(Note2) } },
        { "a keyword nothing carries", QStringLiteral("Home"), -1, 0, 0, {} },
        { "unknown", QStringLiteral("Nowhere"), -1, 0, 0, {} },
        { "a child name alone", QStringLiteral("2025"), -1, 0, 0, {} },
        { "only equality", QStringLiteral("Tax"), -1, 2, 13, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList ids;
        EXPECT_EQ(Search(c.Keyword, ids, c.Type, c.Condition), c.Code);
        EXPECT_EQ(ids, c.Expected);
    }
}

TEST_F(AgentKeywordSearch, AKeywordThatWentOutOfUseFindsNothing)
{
    // This was the only extension carrying "2025", so the keyword still exists but no item uses
    // it. The search for "Tax" then shows that the other entries survived.
    agent->DeleteKeywordExtnRec(session, yearExtn);
    ASSERT_NO_FATAL_FAILURE(WaitForQuickFiles());
    QStringList ids;
    EXPECT_EQ(Search(QStringLiteral("Tax\t2025"), ids), 0);
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_EQ(Search(QStringLiteral("Tax"), ids), 0);
    EXPECT_EQ(ids, Sorted({ Guid(Note1), Guid(Task1) }));
}

TEST_F(AgentKeywordSearch, TheQuickFilesWrittenBeforeARestartServeTheNextAgent)
{
    // Opens the agent a second time without writing any items or keywords, so the hit must come
    // from what the set-up stored.
    OpenAgent(0);
    ASSERT_NO_FATAL_FAILURE(WaitForQuickFiles());
    QStringList ids;
    EXPECT_EQ(Search(QStringLiteral("Tax\t2025"), ids), 0);
    EXPECT_EQ(ids, QStringList { Guid(Note2) });
}

TEST_F(AgentKeywordSearch, WithoutQuickFilesTheSearchSaysSo)
{
    agent->SetQuickFileCtlr(nullptr);
    QStringList ids;
    // Code 12 sets a search that cannot run apart from one that finds nothing, which returns 0.
    EXPECT_EQ(Search(QStringLiteral("Tax"), ids), 12);
    EXPECT_TRUE(ids.isEmpty());
}

} // namespace
