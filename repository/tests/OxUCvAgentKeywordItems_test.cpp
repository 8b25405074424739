// Keyword trees and items' keyword extensions stored through the local agent
// and read back from the file by another context.
#include "OxStringList.h"
#include "OxUCvKeywordExtn.h"
#include "OxUKeywordIndexNode.h"
#include "support/OxAgentItemTestSupport.h"

#include <gtest/gtest.h>

namespace {

class AgentKeywordItems : public AgentItemTest {
protected:
    void SetUp() override
    {
        // The keyword extension class is registered before the base fixture sets up, so it is
        // already known to whatever that set-up creates.
        RegisterCvKeywordExtnClass();
        AgentItemTest::SetUp();
    }

    QString Lines(const TOxKeywordIndexNode& root)
    {
        TOxStringList lines;
        root.AssignToStringList(lines);
        return lines.GetText();
    }

    // Descends one level for each path element, using the index that FindChild fills in. A missing
    // keyword ends the walk with null, and an empty path yields the root itself. The result points
    // into the given tree, so that tree must outlive it.
    TOxKeywordIndexNode* Find(TOxKeywordIndexNode& root, const QStringList& path)
    {
        TOxKeywordIndexNode* node = &root;
        for (const QString& keyword : path) {
            int index = -1;
            if (!node->FindChild(keyword, index))
                return nullptr;
            node = node->GetChild(index);
        }
        return node;
    }
};

TEST_F(AgentKeywordItems, AStoredTreeAndAnItemsKeywordsReadBackFromTheFile)
{
    auto root = TOxKeywordIndexNode::CreateRoot(context.get(), infoSvcs.get());
    // The tab separates levels: "Fruit\tApples" puts Apples below Fruit, and the next path adds
    // Pears below Fruit. Pears is never attached to the folder, so it must be absent from what is
    // read back later.
    root->AddKeywordPath(QStringLiteral("Fruit\tApples"), QStringLiteral("\t"));
    root->AddKeywordPath(QStringLiteral("Fruit\tPears"), QStringLiteral("\t"));
    root->AddKeywordPath(QStringLiteral("Travel"), QStringLiteral("\t"));
    root->StoreSubtree();
    TOxKeywordIndexNode* apples = Find(*root, { QStringLiteral("Fruit"), QStringLiteral("Apples") });
    ASSERT_NE(apples, nullptr);
    EXPECT_GT(apples->KwdId, 0);

    const IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Orchard notes"));
    apples->StoreTextKeywordCnxns(folder->GetId(), OxItemTypeFolder);
    Find(*root, { QStringLiteral("Travel") })->StoreTextKeywordCnxns(folder->GetId(), OxItemTypeFolder);
    // The commit has to come before the reload, because the other context sees only what has
    // reached the file.
    Commit();

    // Another context reads the item and its extensions from the file.
    const IOxCvItemPtr reloaded = Reload(folder->GetId());
    ASSERT_TRUE(reloaded);
    auto fromFile = TOxKeywordIndexNode::CreateRoot(readers.get(), infoSvcs.get());
    fromFile->AddItemKeywords(*reloaded);
    auto expected = TOxKeywordIndexNode::CreateRoot(context.get(), infoSvcs.get());
    expected->AddKeywordPath(QStringLiteral("Fruit\tApples"), QStringLiteral("\t"));
    expected->AddKeywordPath(QStringLiteral("Travel"), QStringLiteral("\t"));
    EXPECT_EQ(Lines(*fromFile), Lines(*expected));

    // The stored keyword keeps its id when a new tree looks it up again.
    auto again = TOxKeywordIndexNode::CreateRoot(readers.get(), infoSvcs.get());
    again->AddKeywordPath(QStringLiteral("Fruit\tApples"), QStringLiteral("\t"));
    TOxKeywordIndexNode* applesAgain = Find(*again, { QStringLiteral("Fruit"), QStringLiteral("Apples") });
    ASSERT_NE(applesAgain, nullptr);
    // Loading goes from the top down, Fruit before Apples, since a stored keyword is identified by
    // its parent as well as its text.
    applesAgain->GetParent()->Load();
    applesAgain->Load();
    EXPECT_EQ(applesAgain->KwdId, apples->KwdId);
}

} // namespace
