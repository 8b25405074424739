// Item and relationship objects come from the pool: those dropped leave
// their blocks to the next ones made.
#include "OxUCvFolderItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUObjectPool.h"
#include "support/MemRepositoryFixture.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(OxUCvPooledObjects, ItemsAndRelationshipsMadeAndDroppedAgainTakeNoNewRegions)
{
    if (!OxPoolInUse())
        GTEST_SKIP() << "objects come from operator new in this build";
    RegisterCvFolderItemClass();
    TOxMemRepositoryFixture repo;
    // Both lists end with the call, which frees all 10000 objects before the next round asks for
    // as many.
    const auto makeAndDrop = [&] {
        std::vector<std::shared_ptr<IOxCvItem>> items;
        std::vector<std::shared_ptr<TOxCvRelationship>> links;
        for (int i = 0; i < 5000; ++i) {
            items.push_back(repo.Context->CreateItem(repo.InfoSvcs.get(), 0));
            links.push_back(TOxCvRelationship::Create(repo.Context.get(), repo.InfoSvcs.get()));
        }
        ASSERT_TRUE(std::dynamic_pointer_cast<IOxCvFolderItem>(items.back()));
    };
    // The first round may make the pool grow. Its size afterwards is the mark that the later
    // rounds, with the same number and kinds of objects, must not pass. If freed blocks were not
    // handed out again, each round would add regions.
    makeAndDrop();
    const std::size_t regions = OxPoolRegionBytes();
    EXPECT_GT(regions, 0u);
    for (int round = 0; round < 3; ++round)
        makeAndDrop();
    EXPECT_EQ(OxPoolRegionBytes(), regions) << "the freed objects' blocks were not used again";
}

} // namespace
