/*
 * Checks a hash table from string keys to data pointers: adding, finding, removing, growth, sweeps
 * of idle entries and use by several threads. The data is mainly small numbers cast to pointers,
 * which can be compared but own nothing, and the key iterator shows what a step has left in the
 * table. Tests of idle time hand the table a clock they move themselves, so none of them has to
 * sleep. Removal passes entries to a callback, which may keep them, use the table again or throw,
 * and the tests follow each of these paths.
 */
#include "OxUHashTable.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The pointer is only compared, never followed. Negative numbers wrap to high addresses and so
// differ from the small positive ones. Tests number their data from 1 upwards or from -1
// downwards, which leaves null free to mean that nothing was found.
void* DataOf(int value)
{
    return reinterpret_cast<void*>(quintptr(value));
}

// Lists the keys in the iterator's order, which is not the sorted one. Callers that expect several
// keys sort the list before comparing.
QStringList KeysOf(TOxHashTable& table)
{
    QStringList keys;
    auto iterator = table.GetKeyIterator();
    for (iterator->First(); !iterator->Eof(); iterator->Next())
        keys << iterator->GetKey();
    return keys;
}

// A clock the test moves by hand.
struct TFakeClock {
    quint32 Now = 1000;
    // The function holds a pointer to this clock and reads Now at each call, so the clock must
    // outlive the table that uses it. The tests declare the clock before the table for that
    // reason.
    TOxTickSource Source()
    {
        return [this] { return Now; };
    }
};

} // namespace

TEST(OxUHashTable, AddFindAndRemove)
{
    TOxHashTable table(20, 4);
    table.Add(QStringLiteral("alpha"), DataOf(1));
    table.Add(QStringLiteral("beta"), DataOf(2));
    EXPECT_EQ(table.Count(), 2);

    void* data = nullptr;
    ASSERT_TRUE(table.Find(QStringLiteral("alpha"), data));
    EXPECT_EQ(data, DataOf(1));
    EXPECT_FALSE(table.Find(QStringLiteral("Alpha"), data)) << "keys are case-sensitive";
    // An empty key is an ordinary miss in a look-up. Only adding one is an error.
    EXPECT_FALSE(table.Find(QString(), data));

    table.Remove(QStringLiteral("alpha"));
    // Removing a key that is absent does nothing, so the count drops from 2 to 1 and no further.
    table.Remove(QStringLiteral("absent"));
    EXPECT_FALSE(table.Find(QStringLiteral("alpha"), data));
    EXPECT_EQ(table.Count(), 1);
}

// The hash of ASCII ids is taken from the UTF-16 units directly; every key
// must still hash as its UTF-8 bytes, and keys told apart only beyond ASCII
// must still be found each under its own data.
TEST(OxUHashTable, KeysHashAsTheirUtf8Bytes)
{
    // The third and fourth keys look alike but differ in their characters, so they must stay two
    // entries. The emoji takes two UTF-16 units and four UTF-8 bytes. The last key puts 0x7F, the
    // highest ASCII value, beside 0x80, the first beyond it.
    const QStringList keys = { QStringLiteral("a"), QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
        QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301"), QStringLiteral("\u00E9t\u00E9"),
        QString::fromUtf16(u"x\U0001F600y"), QString::fromUtf16(u"ab\x7F\x80") };
    for (const QString& key : keys) {
        const QByteArray bytes = key.toUtf8();
        // This is 32-bit FNV-1, which multiplies before it mixes in the byte; the other order
        // gives different values. The cast to quint8 matters where char is signed, since a byte
        // above 0x7F would otherwise be sign-extended and change the upper bits.
        quint32 expected = 2166136261u;
        for (const char byte : bytes)
            expected = (expected * 16777619u) ^ quint8(byte);
        EXPECT_EQ(TOxHashTable::HashKey(key), expected) << key.toStdString();
    }
    // A fixed value, so that the table and the loop above cannot drift together. The start value
    // times the factor gives 0x050C5D1F in 32 bits, and mixing in 0x61 for "a" gives 0x050C5D7E.
    EXPECT_EQ(TOxHashTable::HashKey(QStringLiteral("a")), 0x050C5D7Eu);

    TOxHashTable table(7, 2);
    for (int i = 0; i < keys.size(); ++i)
        table.Add(keys[i], DataOf(i + 1));
    for (int i = 0; i < keys.size(); ++i) {
        void* data = nullptr;
        ASSERT_TRUE(table.Find(keys[i], data)) << keys[i].toStdString();
        EXPECT_EQ(data, DataOf(i + 1));
    }
}

TEST(OxUHashTable, SameKeyWithSameDataIsAcceptedOnce)
{
    TOxHashTable table(20, 4);
    table.Add(QStringLiteral("topic"), DataOf(7));
    // The same pair again is no error, unlike the same key with other data.
    table.Add(QStringLiteral("topic"), DataOf(7));
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(KeysOf(table), QStringList { QStringLiteral("topic") });
}

TEST(OxUHashTable, RefusedAddsLeaveTheTableUnchanged)
{
    TOxHashTable table(20, 4);
    table.Add(QStringLiteral("topic"), DataOf(7));
    // FAIL leaves the test when no exception comes. An exception of another type is not caught
    // here and fails the test as well.
    try {
        table.Add(QStringLiteral("topic"), DataOf(8));
        FAIL() << "a key with other data was accepted";
    } catch (const EOxHashTableDuplicateKey& error) {
        EXPECT_EQ(error.Message(),
            QStringLiteral("HashTable.Add: Entry with key \"topic\" already exists with different Data"));
    }
    try {
        table.Add(QString(), DataOf(1));
        FAIL() << "an empty key was accepted";
    } catch (const EOxHashTableEmptyKey& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("HashTable.Add: Attempting to add empty key to hash table"));
    }
    // The entry must still hold 7 and not the refused 8, so the check for a clash comes before any
    // change.
    void* data = nullptr;
    ASSERT_TRUE(table.Find(QStringLiteral("topic"), data));
    EXPECT_EQ(data, DataOf(7));
    EXPECT_EQ(table.Count(), 1);
}

// Whatever the data offered, a present key keeps its own and counts as used.
TEST(OxUHashTable, AddIfAbsentAddsOnceAndKeepsWhatIsPresent)
{
    TFakeClock clock;
    TOxHashTable table(4, 4, clock.Source());
    EXPECT_TRUE(table.AddIfAbsent(QStringLiteral("topic"), DataOf(7)));
    // The refused adds at 2000 and the look-up below renew the stamp of "topic", which was added
    // at 1000.
    clock.Now = 2000;
    EXPECT_FALSE(table.AddIfAbsent(QStringLiteral("topic"), DataOf(8)));
    EXPECT_FALSE(table.AddIfAbsent(QStringLiteral("topic"), DataOf(7)));
    void* data = nullptr;
    ASSERT_TRUE(table.Find(QStringLiteral("topic"), data));
    EXPECT_EQ(data, DataOf(7));
    EXPECT_EQ(table.Count(), 1);
    EXPECT_THROW(table.AddIfAbsent(QString(), DataOf(1)), EOxHashTableEmptyKey);

    table.AddIfAbsent(QStringLiteral("other"), DataOf(9));
    clock.Now = 2400;
    EXPECT_FALSE(table.AddIfAbsent(QStringLiteral("other"), DataOf(10)));
    clock.Now = 2900;
    // "topic" was last used at 2000 and has been idle for 900, so it goes. "other" was added at
    // 2000 too, but the refused add at 2400 renewed it. It has been idle for only 500 and stays.
    table.RemoveIdle(700);
    EXPECT_EQ(KeysOf(table), QStringList { QStringLiteral("other") });
}

// A key handed over is taken only by the entry it makes: a caller whose key
// found an entry still has it, to use or let go.
TEST(OxUHashTable, AKeyHandedOverIsTakenOnlyWhenAdded)
{
    TOxHashTable table(4, 4);
    QString first = QStringLiteral("topic-") + QString::number(1);
    // The hash is taken first, because the key may be empty once it has been moved into the table.
    const quint32 hash = TOxHashTable::SlotHash(first);
    EXPECT_TRUE(table.AddIfAbsent(std::move(first), hash, DataOf(1)));
    QString again = QStringLiteral("topic-") + QString::number(1);
    EXPECT_FALSE(table.AddIfAbsent(std::move(again), hash, DataOf(2)));
    // Reading the string after std::move is deliberate: the refused add must not have moved
    // anything out of it.
    EXPECT_EQ(again, QStringLiteral("topic-1"));
    void* data = nullptr;
    ASSERT_TRUE(table.Find(QStringLiteral("topic-1"), data));
    EXPECT_EQ(data, DataOf(1));
    EXPECT_EQ(KeysOf(table), QStringList { QStringLiteral("topic-1") });
    QString empty;
    // The empty key is refused although a hash comes with it, so the check looks at the key
    // itself.
    EXPECT_THROW(table.AddIfAbsent(std::move(empty), 0, DataOf(3)), EOxHashTableEmptyKey);
    EXPECT_EQ(table.Count(), 1);
}

// Room made ahead keeps what the table holds, and a reservation smaller than
// what it holds takes nothing away.
TEST(OxUHashTable, ReservedRoomKeepsTheEntriesHeld)
{
    TOxHashTable table(4, 4);
    const auto keyOf = [](int i) { return QStringLiteral("key-%1").arg(i); };
    // An ASSERT in here leaves only the lambda. The failure is still recorded, but the test goes
    // on with its next step.
    const auto expectAll = [&](int count) {
        EXPECT_EQ(table.Count(), count);
        for (int i = 0; i < count; ++i) {
            void* data = nullptr;
            ASSERT_TRUE(table.Find(keyOf(i), data)) << i;
            EXPECT_EQ(data, DataOf(i + 1));
        }
    };
    for (int i = 0; i < 100; ++i)
        table.Add(keyOf(i), DataOf(i + 1));
    // The table holds 100 entries by now, so this asks for less room than is in use.
    table.Reserve(1);
    expectAll(100);
    table.Reserve(5000);
    expectAll(100);
    for (int i = 100; i < 5000; ++i)
        table.Add(keyOf(i), DataOf(i + 1));
    expectAll(5000);

    TOxHashTable none(0, 4);
    // Reserving room does not give buckets to a table made without them, so the add below is still
    // refused.
    none.Reserve(10);
    EXPECT_THROW(none.Add(keyOf(1), DataOf(1)), EOxHashTableException);
}

TEST(OxUHashTable, ConstructionRefusesSizesThatCannotHoldEntries)
{
    // A negative bucket count is refused, while zero is allowed, as the next test shows. The
    // second size must be at least 1.
    EXPECT_THROW(TOxHashTable(-1, 4), EOxHashTableException);
    EXPECT_THROW(TOxHashTable(20, 0), EOxHashTableException);
}

TEST(OxUHashTable, TableWithoutBucketsHoldsNothing)
{
    TOxHashTable table(0, 4);
    void* data = nullptr;
    // Finding, removing and listing behave as on an empty table. Only adding throws, since there
    // is no place for the entry.
    EXPECT_FALSE(table.Find(QStringLiteral("a"), data));
    table.Remove(QStringLiteral("a"));
    EXPECT_THROW(table.Add(QStringLiteral("a"), DataOf(1)), EOxHashTableException);
    EXPECT_TRUE(KeysOf(table).isEmpty());
}

// The table grows from the bucket count it was made with; across the sizes
// every key keeps its data, removed keys go, freed entries take new keys, and
// an emptied table starts again.
TEST(OxUHashTable, GrowsAndShrinksAcrossManySizes)
{
    struct TCase {
        int Buckets;
        int Keys;
    };
    // The last grows its slots past a region of the pool.
    const TCase cases[] = { { 1, 1 }, { 1, 5 }, { 2, 3 }, { 3, 100 }, { 20, 1000 }, { 4096, 20000 }, { 16, 300000 } };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.Buckets << " buckets, " << testCase.Keys << " keys");
        TOxHashTable table(testCase.Buckets, 4);
        const auto keyOf = [](int index) { return QStringLiteral("{key-%1}").arg(index); };
        // The second round fills the table that RemoveAll emptied in the first, so it starts with
        // whatever that left behind.
        for (int round = 0; round < 2; ++round) {
            for (int index = 0; index < testCase.Keys; ++index)
                ASSERT_TRUE(table.AddIfAbsent(keyOf(index), DataOf(index + 1)));
            ASSERT_EQ(table.Count(), testCase.Keys);
            // With 5 keys this removes 0, 2 and 4, and the next loop adds 0 and 4 again with the
            // data -1 and -5. Keys 1 and 3 keep their 2 and 4 and key 2 stays away, so four
            // entries are left.
            for (int index = 0; index < testCase.Keys; index += 2)
                table.Remove(keyOf(index));
            // The freed entries take these.
            for (int index = 0; index < testCase.Keys; index += 4)
                table.Add(keyOf(index), DataOf(-index - 1));

            QStringList expected;
            for (int index = 0; index < testCase.Keys; ++index) {
                void* data = nullptr;
                const bool kept = index % 2 == 1;
                const bool readded = index % 4 == 0;
                ASSERT_EQ(table.Find(keyOf(index), data), kept || readded) << index;
                if (kept || readded) {
                    // The data added again is negative, so an entry that still had its old data
                    // would be noticed.
                    EXPECT_EQ(data, DataOf(kept ? index + 1 : -index - 1)) << index;
                    expected << keyOf(index);
                }
            }
            EXPECT_EQ(table.Count(), expected.size());
            QStringList seen = KeysOf(table);
            seen.sort();
            expected.sort();
            EXPECT_EQ(seen, expected);

            table.RemoveAll();
            EXPECT_EQ(table.Count(), 0);
            EXPECT_TRUE(KeysOf(table).isEmpty());
        }
        // The count given at construction is still reported, however far the table has grown.
        EXPECT_EQ(table.BucketCount(), testCase.Buckets);
    }
}

// Tables growing in turn, as a session's tables do through a big folder's
// read, take the arrays the other let go: each keeps its own keys, and
// emptied and filled again they take no new memory from the pool.
TEST(OxUHashTable, TablesGrowingInTurnShareFreedArraysAndKeepTheirKeys)
{
    constexpr int Keys = 100000;
    TOxHashTable objects(16, 4);
    TOxHashTable lists(16, 4);
    // The number is written as eight hex digits, so 255 becomes "{000000ff-4F2A}". All keys have
    // the same length and differ only in that part.
    const auto keyOf = [](int index) { return QStringLiteral("{%1-4F2A}").arg(index, 8, 16, QLatin1Char('0')); };
    const auto fill = [&] {
        for (int index = 0; index < Keys; ++index) {
            // Adding to both tables in turn makes them grow side by side. Their data has opposite
            // signs, so an entry that ended up in the other table's array would show.
            ASSERT_TRUE(objects.AddIfAbsent(keyOf(index), DataOf(index + 1)));
            ASSERT_TRUE(lists.AddIfAbsent(keyOf(index), DataOf(-index - 1)));
        }
        for (int index = 0; index < Keys; ++index) {
            void* data = nullptr;
            ASSERT_TRUE(objects.Find(keyOf(index), data)) << index;
            ASSERT_EQ(data, DataOf(index + 1)) << index;
            ASSERT_TRUE(lists.Find(keyOf(index), data)) << index;
            ASSERT_EQ(data, DataOf(-index - 1)) << index;
        }
    };
    fill();
    objects.RemoveAll();
    lists.RemoveAll();
    // Measured after both tables have been emptied and before they are filled again, so a
    // difference below can only come from the second fill.
    const std::size_t regions = OxPoolRegionBytes();
    fill();
    EXPECT_EQ(objects.Count(), Keys);
    EXPECT_EQ(lists.Count(), Keys);
    // The number of region bytes says something about reuse only while the pool is in use.
    if (OxPoolInUse())
        EXPECT_EQ(OxPoolRegionBytes(), regions) << "the emptied tables' arrays were not used again";
}

// A removal callback may add and remove keys: the array of entries and the
// buckets grow under the walk, which must go on and offer each entry once.
TEST(OxUHashTable, RemovalWalkSurvivesACallbackThatGrowsTheTable)
{
    // Made with a single bucket, so that the 1000 keys added in the callback force growth in the
    // middle of the walk.
    TOxHashTable table(1, 4);
    for (int index = 0; index < 10; ++index)
        table.Add(QStringLiteral("old %1").arg(index), DataOf(index + 1));
    std::map<QString, int> offered;
    table.RemoveAll([&offered](TOxHashTable& self, const QString& key, void* data, bool& keep) {
        ++offered[key];
        // Keys added during the walk may be offered too, and are kept. The old ones are let go, so
        // exactly the 1000 new keys are left.
        keep = key.startsWith(QLatin1String("new"));
        if (key == QLatin1String("old 0")) {
            EXPECT_EQ(data, DataOf(1));
            for (int index = 0; index < 1000; ++index)
                self.Add(QStringLiteral("new %1").arg(index), DataOf(index + 100));
            self.Remove(QStringLiteral("old 9"));
        }
    });
    for (int index = 0; index < 9; ++index)
        EXPECT_EQ(offered[QStringLiteral("old %1").arg(index)], 1) << index;
    // Uses count, because the index operator would create the entry it looks for. The check needs
    // "old 0" to be offered before "old 9", as it is the callback for "old 0" that removes the
    // other.
    EXPECT_EQ(offered.count(QStringLiteral("old 9")), 0u) << "offered after the callback removed it";
    EXPECT_EQ(table.Count(), 1000);
    void* data = nullptr;
    ASSERT_TRUE(table.Find(QStringLiteral("new 999"), data));
    // The key with number 999 was added with 999 + 100.
    EXPECT_EQ(data, DataOf(1099));
    EXPECT_FALSE(table.Find(QStringLiteral("old 5"), data));
}

TEST(OxUHashTable, RemovalCallbacks)
{
    TOxHashTable table(3, 2);
    std::map<QString, void*> removed;
    // The table's own callback is asked for a single Remove as well as for RemoveAll. Setting keep
    // to true vetoes the removal.
    table.SetOnRemoveEntry([&removed](TOxHashTable&, const QString& key, void* data, bool& keep) {
        removed[key] = data;
        keep = key == QLatin1String("kept");
    });
    table.Add(QStringLiteral("gone"), DataOf(1));
    table.Add(QStringLiteral("kept"), DataOf(2));

    table.Remove(QStringLiteral("kept"));
    // "kept" is still counted, because the callback refused its removal.
    EXPECT_EQ(table.Count(), 2);
    table.RemoveAll();
    EXPECT_EQ(removed[QStringLiteral("gone")], DataOf(1));
    EXPECT_EQ(KeysOf(table), QStringList { QStringLiteral("kept") });

    // A callback of the call replaces the table's own.
    int offered = 0;
    table.RemoveAll([&offered](TOxHashTable&, const QString&, void*, bool& keep) {
        ++offered;
        keep = true;
    });
    // Only "kept" is left to be offered. It survives because this callback keeps it too; the
    // table's own one is not asked.
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(table.Count(), 1);

    // An empty function takes the callback away, so now nothing can hold "kept" back.
    table.SetOnRemoveEntry({});
    table.RemoveAll();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_TRUE(KeysOf(table).isEmpty());
}

TEST(OxUHashTable, DestructionOffersEveryEntryToTheTablesCallback)
{
    std::vector<int*> owned { new int(1), new int(2), new int(3) };
    int freed = 0;
    {
        TOxHashTable table(2, 1);
        table.SetOnRemoveEntry([&freed](TOxHashTable&, const QString&, void* data, bool&) {
            delete static_cast<int*>(data);
            ++freed;
        });
        for (int* value : owned)
            table.Add(QString::number(*value), value);
    }
    EXPECT_EQ(freed, 3);
}

TEST(OxUHashTable, RemoveIdleUsesTheLastAccess)
{
    TFakeClock clock;
    TOxHashTable table(4, 4, clock.Source());
    table.Add(QStringLiteral("old"), DataOf(1));
    clock.Now = 2000;
    table.Add(QStringLiteral("new"), DataOf(2));
    clock.Now = 2500;
    void* data = nullptr;
    table.Find(QStringLiteral("old"), data); // a look-up keeps an entry alive
    clock.Now = 2900;

    // "old" was found at 2500 and has been idle for 400, under the limit of 500. "new" has not
    // been used since 2000, so its 900 are too many, although it was added later.
    table.RemoveIdle(500);
    EXPECT_EQ(KeysOf(table), QStringList { QStringLiteral("old") });
    // With a limit of zero even the entry used most recently goes.
    table.RemoveIdle(0);
    EXPECT_EQ(table.Count(), 0);
}

// The batch look-up answers each key in its place, as Find would, and keeps
// alive only the entries it found.
TEST(OxUHashTable, FindAllAnswersEveryKeyInPlaceAndStampsTheFound)
{
    TFakeClock clock;
    TOxHashTable table(4, 4, clock.Source());
    for (int i = 1; i <= 40; ++i)
        table.Add(QStringLiteral("key %1").arg(i), DataOf(i));
    clock.Now = 3000;

    const QStringList keys { QStringLiteral("key 7"), QString(), QStringLiteral("absent"), QStringLiteral("key 40"),
        QStringLiteral("key 7"), QStringLiteral("KEY 1") };
    std::vector<void*> data { DataOf(99) }; // what was there goes
    // "key 7" is asked for twice and counts twice, which together with "key 40" makes 3. The empty
    // key, the absent one and "KEY 1" with its other case leave null in their places.
    EXPECT_EQ(table.FindAll(keys, data), 3);
    const std::vector<void*> expected { DataOf(7), nullptr, nullptr, DataOf(40), DataOf(7), nullptr };
    EXPECT_EQ(data, expected);

    clock.Now = 3300;
    // The two keys found were stamped at 3000 and have been idle for 300. The other 38 still have
    // their stamp of 1000, and "key 1" is among them, since the miss on "KEY 1" did not renew it.
    table.RemoveIdle(400);
    QStringList kept = KeysOf(table);
    kept.sort();
    EXPECT_EQ(kept, (QStringList { QStringLiteral("key 40"), QStringLiteral("key 7") }));

    // An empty batch also clears the vector, so no answers of an earlier call remain.
    EXPECT_EQ(table.FindAll({}, data), 0);
    EXPECT_TRUE(data.empty());
    TOxHashTable none(0, 4);
    // A table without buckets finds nothing but still gives one null for each key.
    EXPECT_EQ(none.FindAll(keys, data), 0);
    EXPECT_EQ(data, std::vector<void*>(size_t(keys.size()), nullptr));
}

// A freed entry's place holds its free-list link where a used one holds its
// stamp: the entries added there, and after them, are as new as their adding.
TEST(OxUHashTable, EntriesAddedInFreedPlacesAreAsNewAsTheirAdding)
{
    TFakeClock clock;
    TOxHashTable table(4, 4, clock.Source());
    table.Add(QStringLiteral("first"), DataOf(1));
    table.Add(QStringLiteral("second"), DataOf(2));
    // Two places are freed, so the first two adds below can take them, while the third needs a new
    // one.
    table.Remove(QStringLiteral("first"));
    table.Remove(QStringLiteral("second"));
    clock.Now = 10000;
    table.Add(QStringLiteral("again"), DataOf(3));
    table.Add(QStringLiteral("other"), DataOf(4));
    table.Add(QStringLiteral("beyond"), DataOf(5));
    clock.Now = 10100;

    // All three were added at 10000 and have been idle for 100. A leftover link read as a stamp
    // could make one of them look old enough to go.
    table.RemoveIdle(500);
    EXPECT_EQ(table.Count(), 3);
    table.Remove(QStringLiteral("other"));
    clock.Now = 10400;
    table.Add(QStringLiteral("last"), DataOf(6));
    clock.Now = 10700;
    // "last" was added at 10400 after "other" had left, so it has been idle for 300. "again" and
    // "beyond" have reached 700 and go.
    table.RemoveIdle(500);
    EXPECT_EQ(KeysOf(table), QStringList { QStringLiteral("last") });
}

TEST(OxUHashTable, RemoveIdleSurvivesTheCounterWrappingAround)
{
    TFakeClock clock;
    clock.Now = 0xFFFFFF00u;
    TOxHashTable table(4, 4, clock.Source());
    table.Add(QStringLiteral("key"), DataOf(1));
    // In unsigned 32-bit arithmetic 0x100 minus 0xFFFFFF00 is 0x200, which is 512. Comparing the
    // two stamps directly would put the entry in the future.
    clock.Now = 0x100; // 512 ms later
    table.RemoveIdle(1000);
    EXPECT_EQ(table.Count(), 1);
    // An entry idle for exactly the limit is removed.
    table.RemoveIdle(512);
    EXPECT_EQ(table.Count(), 0);
}

// An entry a removal callback uses during the sweep is as new as its use.
TEST(OxUHashTable, RemoveIdleSparesWhatItsCallbackUses)
{
    TFakeClock clock;
    TOxHashTable table(1, 4, clock.Source());
    table.Add(QStringLiteral("a"), DataOf(1));
    table.Add(QStringLiteral("b"), DataOf(2));
    clock.Now = 5000;
    // While "a" is being removed the clock moves to 5010 and the look-up stamps "b" with that
    // time. Against the sweep's start at 5000 the unsigned difference would wrap to nearly 2^32,
    // and this must not pass for a long idle time.
    table.RemoveIdle(1000, [&clock](TOxHashTable& self, const QString& key, void*, bool&) {
        if (key != QLatin1String("a"))
            return;
        clock.Now += 10;
        void* data = nullptr;
        self.Find(QStringLiteral("b"), data);
    });
    EXPECT_EQ(KeysOf(table), QStringList { QStringLiteral("b") });
}

TEST(OxUHashTable, IteratorVisitsEveryKeyOnce)
{
    TOxHashTable table(7, 2);
    EXPECT_TRUE(KeysOf(table).isEmpty());
    // First on an empty table goes straight to the end, so GetKey must not be called after it.
    auto empty = table.GetKeyIterator();
    empty->First();
    EXPECT_TRUE(empty->Eof());

    QStringList added;
    for (int index = 0; index < 100; ++index) {
        added << QStringLiteral("key %1").arg(index);
        table.Add(added.last(), DataOf(index + 1));
    }
    QStringList seen = KeysOf(table);
    seen.sort();
    added.sort();
    EXPECT_EQ(seen, added);
}

TEST(OxUHashTable, IteratorToleratesRemovalsBetweenCalls)
{
    TOxHashTable table(1, 2);
    for (int index = 1; index <= 6; ++index)
        table.Add(QStringLiteral("k%1").arg(index), DataOf(index));
    auto iterator = table.GetKeyIterator();
    iterator->First();
    iterator->Next();
    iterator->Next();
    // The check counts on the keys of this table being visited in the order they were added.
    EXPECT_EQ(iterator->GetKey(), QStringLiteral("k3"));
    // Removes the two keys already passed, the current one and the one after it, so the iterator's
    // place is gone when it moves on.
    for (int index = 1; index <= 4; ++index)
        table.Remove(QStringLiteral("k%1").arg(index));
    int steps = 0;
    // The bound of 10 steps turns an iterator that never ends into a failed check instead of a
    // hanging test. Which keys it still visits is left open.
    while (!iterator->Eof() && steps < 10) {
        iterator->Next();
        ++steps;
    }
    EXPECT_TRUE(iterator->Eof());
}

TEST(OxUHashTable, CallbackMayUseTheTableFromItsOwnThread)
{
    TOxHashTable table(1, 4);
    table.Add(QStringLiteral("a"), DataOf(1));
    table.Add(QStringLiteral("b"), DataOf(2));
    bool sawOther = false;
    // "b" must still be found while "a" is being offered, so entries leave one at a time. The
    // look-up runs inside the removal, on the same thread, and must not wait for a lock that this
    // thread holds.
    table.RemoveAll([&sawOther](TOxHashTable& self, const QString& key, void*, bool&) {
        void* data = nullptr;
        if (key == QLatin1String("a"))
            sawOther = self.Find(QStringLiteral("b"), data);
    });
    EXPECT_TRUE(sawOther);
    EXPECT_EQ(table.Count(), 0);
}

TEST(OxUHashTable, ExceptionOfACallbackPassesOnAndReleasesTheBucket)
{
    TOxHashTable table(1, 4);
    table.Add(QStringLiteral("a"), DataOf(1));
    EXPECT_THROW(table.RemoveAll(
                     [](TOxHashTable&, const QString&, void*, bool&) { throw Exception(QStringLiteral("refused")); }),
        Exception);
    // The exception came before the entry was taken out, so "a" is still there.
    EXPECT_EQ(table.Count(), 1);

    // The add runs on another thread because this one may enter the table again even while it
    // holds the lock, which would hide a lock left behind.
    auto other = std::async(std::launch::async, [&table] {
        table.Add(QStringLiteral("b"), DataOf(2));
        return table.Count();
    });
    // The wait is limited, so a lock that was not released shows as a failed check here.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the bucket stayed locked";
    EXPECT_EQ(other.get(), 2);
}

// Every thread adds the same keys, each with data of its own: exactly one add
// per key may succeed, the others must see the key and refuse.
TEST(OxUHashTable, ConcurrentAddsOfTheSameKeysCreateOneEntryEach)
{
    constexpr int threadCount = 8;
    constexpr int keyCount = 500;
    // With one bucket all threads meet in the same place; with 13 they spread out and may work
    // side by side.
    for (const int bucketCount : { 1, 13 }) {
        SCOPED_TRACE(bucketCount);
        TOxHashTable table(bucketCount, 4);
        std::vector<std::atomic<int>> successes(keyCount);
        std::atomic<int> refusals = 0;
        // Holds the threads back until all eight have started, so that their adds really overlap.
        std::latch start(threadCount);
        std::vector<std::thread> threads;
        for (int thread = 0; thread < threadCount; ++thread) {
            // The number is copied, since the loop changes its own variable while the threads run.
            // The rest is shared by reference and stays valid until the joins below.
            threads.emplace_back([&, thread] {
                start.arrive_and_wait();
                for (int key = 0; key < keyCount; ++key) {
                    try {
                        // Each thread offers data of its own, so every add after the first for a
                        // key is a clash and not a harmless repeat.
                        table.Add(QStringLiteral("key %1").arg(key), DataOf(thread + 1));
                        ++successes[key];
                    } catch (const EOxHashTableDuplicateKey&) {
                        ++refusals;
                    }
                }
            });
        }
        for (auto& thread : threads)
            thread.join();

        EXPECT_EQ(table.Count(), keyCount);
        EXPECT_EQ(KeysOf(table).size(), keyCount);
        // Of the eight adds for each key seven are refused, which makes 500 * 7 = 3500.
        EXPECT_EQ(refusals.load(), keyCount * (threadCount - 1));
        for (int key = 0; key < keyCount; ++key)
            ASSERT_EQ(successes[key].load(), 1) << "key " << key;
    }
}

TEST(OxUHashTable, ConcurrentAddsWithTheSameDataKeepOneEntry)
{
    constexpr int threadCount = 8;
    TOxHashTable table(3, 4);
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            // The data depends on the key alone, so all threads offer the same pairs and none may
            // be refused. An exception leaving a thread would end the whole process. The 2400 adds
            // leave 300 entries.
            for (int key = 0; key < 300; ++key)
                table.Add(QStringLiteral("key %1").arg(key), DataOf(key + 1));
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(table.Count(), 300);
    EXPECT_EQ(KeysOf(table).size(), 300);
}

// Readers find keys that stay while a writer adds and removes others, so that
// the table grows, reuses entries and sweeps under them.
TEST(OxUHashTable, ReadersSeeStableKeysWhileAWriterGrowsAndSweeps)
{
    constexpr int stableCount = 200;
    constexpr int readerCount = 4;
    TOxHashTable table(2, 4);
    for (int index = 0; index < stableCount; ++index)
        table.Add(QStringLiteral("stable %1").arg(index), DataOf(index + 1));
    std::atomic<bool> done = false;
    std::atomic<int> misses = 0;
    std::atomic<int> lookups = 0;
    std::vector<std::thread> readers;
    for (int reader = 0; reader < readerCount; ++reader) {
        readers.emplace_back([&, reader] {
            // Each reader starts at another key and goes on in steps of 7. Since 7 and 200 have no
            // common factor, it comes past all 200 keys before it repeats.
            for (int index = reader; !done.load(); index = (index + 7) % stableCount) {
                void* data = nullptr;
                // Wrong data counts as a miss too, so a reader that lands on an entry reused for
                // another key is noticed.
                if (!table.Find(QStringLiteral("stable %1").arg(index), data) || data != DataOf(index + 1))
                    ++misses;
                ++lookups;
            }
        });
    }
    // Each round adds 2000 keys and removes every second one by name. The sweep then takes the
    // other 1000, so later rounds can fill places that earlier ones freed.
    for (int round = 0; round < 20; ++round) {
        for (int index = 0; index < 2000; ++index)
            table.Add(QStringLiteral("passing %1 %2").arg(round).arg(index), DataOf(index + 1));
        for (int index = 0; index < 2000; index += 2)
            table.Remove(QStringLiteral("passing %1 %2").arg(round).arg(index));
        table.RemoveAll([](TOxHashTable&, const QString& key, void*, bool& keep) {
            keep = key.startsWith(QLatin1String("stable"));
        });
    }
    done = true;
    for (auto& reader : readers)
        reader.join();
    // Without this the test would also pass if no reader had made a single look-up.
    EXPECT_GT(lookups.load(), 0);
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(table.Count(), stableCount);
}

// Keys that start their probes at the same slots, around the end of the
// slots where a probe wraps to the start: whichever leaves, the rest are
// still found, under their own data, by their hash given or not.
TEST(OxUHashTable, KeysSharingTheirProbesStayFoundWhateverLeaves)
{
    constexpr int Slots = 16; // no growth below 9 keys
    // Tries numbered keys until enough of them start at the wanted slot. The slot is the low four
    // bits of the hash, which the mask gives because 16 is a power of two.
    const auto keysAt = [](quint32 slot, int count) {
        QStringList keys;
        for (int index = 0; keys.size() < count; ++index) {
            const QString key = QStringLiteral("key %1").arg(index);
            if ((TOxHashTable::SlotHash(key) & (Slots - 1)) == slot)
                keys << key;
        }
        return keys;
    };
    // Three keys start at the last slot, so they cannot all stay there and meet those that start
    // at 0 and 1. With the one from slot 14 there are seven keys, few enough for the table not to
    // grow and move them.
    const QStringList keys = keysAt(15, 3) + keysAt(0, 2) + keysAt(14, 1) + keysAt(1, 1);
    const auto fill = [&keys](TOxHashTable& table) {
        for (int index = 0; index < keys.size(); ++index)
            ASSERT_TRUE(table.AddIfAbsent(keys[index], TOxHashTable::SlotHash(keys[index]), DataOf(index + 1)));
    };
    // Looks up every key after each removal, so a gap that cuts off a later key shows at once. The
    // keys that have left must be missed as well.
    const auto expectHeld = [&keys](TOxHashTable& table, const std::vector<bool>& held) {
        for (int index = 0; index < keys.size(); ++index) {
            void* data = nullptr;
            ASSERT_EQ(table.Find(keys[index], data), held[size_t(index)]) << keys[index].toStdString();
            if (held[size_t(index)]) {
                EXPECT_EQ(data, DataOf(index + 1));
                void* byHash = nullptr;
                EXPECT_TRUE(table.Find(keys[index], TOxHashTable::SlotHash(keys[index]), byHash));
                EXPECT_EQ(byHash, data);
            }
        }
    };
    // Each key alone, then all of them one after the other from either end.
    for (int leaving = 0; leaving < keys.size(); ++leaving) {
        SCOPED_TRACE(keys[leaving].toStdString());
        TOxHashTable table(Slots, 4);
        fill(table);
        // This loop removes by key and hash and the one further down by key alone, so both forms
        // are covered.
        table.Remove(keys[leaving], TOxHashTable::SlotHash(keys[leaving]));
        std::vector<bool> held(size_t(keys.size()), true);
        held[size_t(leaving)] = false;
        expectHeld(table, held);
        EXPECT_EQ(table.Count(), keys.size() - 1);
    }
    for (const bool fromTheEnd : { false, true }) {
        TOxHashTable table(Slots, 4);
        fill(table);
        std::vector<bool> held(size_t(keys.size()), true);
        for (int step = 0; step < keys.size(); ++step) {
            // From the end, step 0 removes the key at index 6 and the last step the one at index
            // 0. The two directions leave different gaps for the remaining keys.
            const int leaving = fromTheEnd ? int(keys.size()) - 1 - step : step;
            table.Remove(keys[leaving]);
            held[size_t(leaving)] = false;
            expectHeld(table, held);
        }
        EXPECT_EQ(table.Count(), 0);
    }
}
