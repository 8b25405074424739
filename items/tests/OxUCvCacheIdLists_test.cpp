// A session cache's id list takes ids one at a time and merges them when it is
// next read: what a reader sees must be exactly the sorted list the ids would
// have made one by one, and the change must count when the id comes, not when
// it is read.
#include "OxUCvCacheIdLists.h"

#include <gtest/gtest.h>

namespace {

class CacheIdListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.SetOnRemoveEntry([](TOxHashTable&, const QString&, void* data, bool&) { OxDeleteIdList(data); });
    }

    TOxHashTable table { 64, 4, [] { return quint32(0); } };
    const QString folder = QStringLiteral("{FOLDER}");
};

TEST_F(CacheIdListsTest, IdsAddedOneAtATimeReadAsTheSortedListWithoutDuplicates)
{
    const struct {
        const char* Name;
        QStringList Stored;
        QStringList Added;
    } cases[] = {
        { "into an empty list", {}, { QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b") } },
        { "around and between stored ids", { QStringLiteral("b"), QStringLiteral("d") },
            { QStringLiteral("e"), QStringLiteral("a"), QStringLiteral("c") } },
        { "an id stored or added twice", { QStringLiteral("b"), QStringLiteral("d") },
            { QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("a") } },
        { "nothing added", { QStringLiteral("a"), QStringLiteral("b") }, {} },
        // Past a few, the added ids are sorted and merged in one pass.
        { "many at once, some stored or added twice", { QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("f") },
            QStringLiteral("k j d a i h c g a e l m f").split(QLatin1Char(' ')) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        table.Remove(folder);
        ASSERT_TRUE(OxAddIdList(table, folder, c.Stored));
        EXPECT_FALSE(OxAddIdList(table, folder, {})) << "a list there stays";
        QStringList oneByOne = c.Stored;
        for (const QString& id : c.Added) {
            OxAddCachedId(table, folder, id);
            OxAddSortedId(oneByOne, id);
        }
        const QStringList* read = OxFindIdList(table, folder);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(*read, oneByOne);
        EXPECT_EQ(*OxFindIdList(table, folder), oneByOne) << "read twice";
    }
}

TEST_F(CacheIdListsTest, AnIdAddedCountsAsAChangeAtOnceAndAnIdRemovedAfterwardsIsGone)
{
    ASSERT_TRUE(OxAddIdList(table, folder, { QStringLiteral("b") }));
    const TOxRelationshipsStamp before = OxRelationshipsStampOf(folder);
    OxAddCachedId(table, folder, QStringLiteral("a"));
    EXPECT_NE(OxRelationshipsStampOf(folder), before) << "before any read";

    OxRemoveSortedId(*OxFindIdList(table, folder), QStringLiteral("a"), folder);
    OxAddCachedId(table, folder, QStringLiteral("c"));
    EXPECT_EQ(*OxFindIdList(table, folder), QStringList({ QStringLiteral("b"), QStringLiteral("c") }));

    // An item whose list is not kept gets none.
    const QString other = QStringLiteral("{OTHER}");
    const TOxRelationshipsStamp otherBefore = OxRelationshipsStampOf(other);
    OxAddCachedId(table, other, QStringLiteral("x"));
    EXPECT_EQ(OxFindIdList(table, other), nullptr);
    EXPECT_EQ(OxRelationshipsStampOf(other), otherBefore);
}

} // namespace
