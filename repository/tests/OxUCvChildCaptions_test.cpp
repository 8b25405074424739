#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUToolsText.h"
#include "support/OxAgentItemTestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr int ManyChildren = 2000;

class ChildCaptionsTest : public AgentItemTest {
protected:
    // Whether the folder takes a new held child under the caption (it then
    // holds it); duplicates are refused, as by default.
    bool Takes(const IOxCvItemPtr& folder, const QString& caption)
    {
        try {
            return folder->GetChildRelationships().AddItem(NewItem(0), OxNatureHolding, caption) != nullptr;
        } catch (const EOxRepositoryException& error) {
            EXPECT_EQ(error.ErrorCode(), reInvalidParameter) << error.what();
            return false;
        }
    }

    std::shared_ptr<IOxCvRelationship> Child(const IOxCvItemPtr& folder, const QString& caption)
    {
        const auto iterator = folder->GetChildRelationships().GetIterator(OxNaturesHolding);
        for (iterator->First(); !iterator->IsDone(); iterator->Next())
            if (iterator->GetCurrent()->GetCaption() == caption)
                return iterator->GetCurrent();
        return nullptr;
    }

    // The answers for the captions, in order: each one taken is held after.
    std::vector<bool> TakesEach(const IOxCvItemPtr& folder, const QStringList& captions)
    {
        std::vector<bool> answers;
        for (const QString& caption : captions)
            answers.push_back(Takes(folder, caption));
        return answers;
    }
};

// A folder of thousands of children refuses every duplicate caption, in any
// case, and takes a caption again once it is free, whatever freed or took it
// since the last add: a rename, an erasure, a discard, a commit of another
// session, a restart.
TEST_F(ChildCaptionsTest, AFolderOfThousandsRefusesEveryDuplicateWhateverChangedItsChildren)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Big"));
    for (int i = 0; i < ManyChildren; ++i)
        ASSERT_TRUE(Takes(folder, QStringLiteral("Child %1").arg(i)));
    using Answers = std::vector<bool>;
    EXPECT_EQ(TakesEach(folder,
                  { QStringLiteral("Child 0"), QStringLiteral("CHILD 1999"), QStringLiteral("child 777"),
                      QStringLiteral("Child 2000"), QStringLiteral("child 2000") }),
        (Answers { false, false, false, true, false }));

    // Renamed and erased in the pending updates, before any commit.
    Child(folder, QStringLiteral("Child 5"))->SetCaption(QStringLiteral("Renamed"));
    Child(folder, QStringLiteral("Child 6"))->Erase();
    EXPECT_EQ(TakesEach(folder,
                  { QStringLiteral("renamed"), QStringLiteral("Child 5"), QStringLiteral("Child 6"),
                      QStringLiteral("Child 6") }),
        (Answers { false, true, true, false }));
    Commit();
    EXPECT_EQ(TakesEach(folder, { QStringLiteral("Child 7"), QStringLiteral("Renamed") }), (Answers { false, false }));

    // A discarded add frees its caption again.
    EXPECT_TRUE(Takes(folder, QStringLiteral("Pending")));
    Discard();
    folder = Get(folder->GetId());
    EXPECT_EQ(TakesEach(folder, { QStringLiteral("Pending"), QStringLiteral("Pending") }), (Answers { true, false }));
    Commit();

    // Another session's commit reaches this session's children.
    TOxAllRepositoriesContext& other = NewContext();
    const IOxCvItemPtr otherFolder = infoSvcs->GetItem(OtherSession(other), folder->GetId());
    ASSERT_TRUE(otherFolder);
    const IOxCvItemPtr elsewhere = other.CreateItem(infoSvcs.get(), 0);
    elsewhere->SetLoaded(true);
    elsewhere->SetId(NewGUIDString());
    elsewhere->NotifyChanged(OxChangeKindNew, true);
    ASSERT_TRUE(otherFolder->GetChildRelationships().AddItem(elsewhere, OxNatureHolding, QStringLiteral("Elsewhere")));
    infoSvcs->CommitPendingUpdates(OtherSession(other));
    EXPECT_FALSE(Takes(folder, QStringLiteral("ELSEWHERE")));

    Reopen();
    folder = Get(folder->GetId());
    ASSERT_TRUE(folder);
    EXPECT_EQ(TakesEach(folder,
                  { QStringLiteral("Child 8"), QStringLiteral("renamed"), QStringLiteral("Elsewhere"),
                      QStringLiteral("Child 6"), QStringLiteral("After restart"), QStringLiteral("after RESTART") }),
        (Answers { false, false, false, false, true, false }));
}

} // namespace
