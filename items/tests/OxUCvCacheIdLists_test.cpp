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
        { "one id added", { QStringLiteral("b"), QStringLiteral("d") }, { QStringLiteral("c") } },
        { "one id added that is stored", { QStringLiteral("b") }, { QStringLiteral("b") } },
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

// Most lists never take an id: their waiting ids are kept apart and made on
// the first. Each list's waiting ids stay its own, come back after a read
// emptied them, and go with a list let go before they were read.
TEST_F(CacheIdListsTest, WaitingIdsStayWithTheirListAcrossReadsAndGoWithIt)
{
    const QString other = QStringLiteral("{OTHER}");
    const QString quiet = QStringLiteral("{QUIET}");
    ASSERT_TRUE(OxAddIdList(table, folder, { QStringLiteral("m") }));
    ASSERT_TRUE(OxAddIdList(table, other, { QStringLiteral("m") }));
    ASSERT_TRUE(OxAddIdList(table, quiet, { QStringLiteral("m") }));

    const struct {
        const char* Name;
        QStringList AddedToFolder;
        QStringList AddedToOther;
        QStringList FolderRead;
    } steps[] = {
        { "one id each", { QStringLiteral("a") }, { QStringLiteral("z") },
            { QStringLiteral("a"), QStringLiteral("m") } },
        { "after a read, the first id again", { QStringLiteral("b") }, {},
            { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("m") } },
        { "after a read, several", { QStringLiteral("y"), QStringLiteral("c"), QStringLiteral("a") },
            { QStringLiteral("n") },
            { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("m"),
                QStringLiteral("y") } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        for (const QString& id : step.AddedToFolder)
            OxAddCachedId(table, folder, id);
        for (const QString& id : step.AddedToOther)
            OxAddCachedId(table, other, id);
        EXPECT_EQ(*OxFindIdList(table, folder), step.FolderRead);
        EXPECT_EQ(*OxFindIdList(table, quiet), QStringList { QStringLiteral("m") });
    }
    EXPECT_EQ(
        *OxFindIdList(table, other), QStringList({ QStringLiteral("m"), QStringLiteral("n"), QStringLiteral("z") }));

    // Let go with ids waiting, through the table's remove event.
    OxAddCachedId(table, folder, QStringLiteral("d"));
    OxAddCachedId(table, folder, QStringLiteral("e"));
    table.Remove(folder);
    EXPECT_EQ(OxFindIdList(table, folder), nullptr);
    ASSERT_TRUE(OxAddIdList(table, folder, {}));
    EXPECT_EQ(*OxFindIdList(table, folder), QStringList()) << "a new list starts with none waiting";
}

// Ids are compared without regard to case, so a change told under one
// spelling must spoil what was derived under another; ids that differ in a
// single unit, wherever it is, seldom share a slot.
TEST(RelationshipsStampTest, AChangeReachesEverySpellingOfTheIdAndSeldomAnotherId)
{
    const struct {
        const char* Name;
        QString Told;
        QString Read;
    } cases[] = {
        { "a GUID in the other case", QStringLiteral("{9f3c2a10-7b4e-4d21-a0c5-0e8f1b2c3d4e}"),
            QStringLiteral("{9F3C2A10-7B4E-4D21-A0C5-0E8F1B2C3D4E}") },
        { "a length that leaves a tail", QStringLiteral("abcdefg"), QStringLiteral("ABCDEFG") },
        { "letters outside ASCII", QStringLiteral(u"ordner-ÄÖÜ-ß"), QStringLiteral(u"ORDNER-äöü-ß") },
        // The Kelvin sign folds to an ASCII k: its block takes the slow
        // path in one spelling and the fast one in the other.
        { "a sign that folds into ASCII", QStringLiteral(u"abc\u212Adef"), QStringLiteral("abckdef") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TOxRelationshipsStamp before = OxRelationshipsStampOf(c.Read);
        OxRelationshipsChangedAt(c.Told);
        EXPECT_NE(OxRelationshipsStampOf(c.Read), before);
    }

    const QString base = QStringLiteral("{00000000-1111-2222-3333-444444444444}");
    QList<QString> neighbours;
    for (qsizetype i = 0; i < base.size(); ++i) {
        QString other = base;
        other[i] = QLatin1Char(base[i] == QLatin1Char('5') ? '6' : '5');
        neighbours << other;
    }
    QList<TOxRelationshipsStamp> before;
    for (const QString& id : std::as_const(neighbours))
        before << OxRelationshipsStampOf(id);
    OxRelationshipsChangedAt(base);
    int spoiled = 0;
    for (qsizetype i = 0; i < neighbours.size(); ++i)
        spoiled += OxRelationshipsStampOf(neighbours[i]) != before[i] ? 1 : 0;
    EXPECT_LE(spoiled, 2) << "of " << neighbours.size();
}

// A change told under a text that was changed in place since an earlier
// look reaches the id the text now holds, owned or borrowed.
TEST(RelationshipsStampTest, AChangeReachesTheIdATextHoldsNowAfterItChanged)
{
    const QString base = QStringLiteral("{00000000-1111-2222-3333-444444444444}");
    const QString changed = QStringLiteral("{00000000-1111-2222-3333-444444444445}");
    const TOxRelationshipsStamp changedBefore = OxRelationshipsStampOf(changed);
    OxRelationshipsChangedAt(base);
    ASSERT_EQ(OxRelationshipsStampOf(changed), changedBefore) << "the two ids share a slot";

    QString owned = base;
    owned.detach();
    OxRelationshipsStampOf(owned);
    owned[owned.size() - 2] = QLatin1Char('5');
    ASSERT_EQ(owned, changed);
    OxRelationshipsChangedAt(owned);
    EXPECT_NE(OxRelationshipsStampOf(changed), changedBefore) << "an owned text";

    const TOxRelationshipsStamp again = OxRelationshipsStampOf(changed);
    QList<QChar> units(base.cbegin(), base.cend());
    OxRelationshipsStampOf(QString::fromRawData(units.constData(), units.size()));
    units[units.size() - 2] = QLatin1Char('5');
    OxRelationshipsChangedAt(QString::fromRawData(units.constData(), units.size()));
    EXPECT_NE(OxRelationshipsStampOf(changed), again) << "a borrowed text";
}

} // namespace
