/*
 * Checks the in-memory parts of the repository interface without a repository agent: the queue
 * that merges change notices, the error codes, the sorted result lists, the fixed system ids, the
 * filter checks and the search criteria. The queue tests take up most of it. They feed notices in
 * as descriptor objects, as plain values or as both, drain the queue and compare the kinds and
 * entities left, in order. A global count of live descriptors, reset before each queue test and
 * checked after it, shows whether the queue freed or handed over what it was given. The later
 * tests build small lists, filters or trees and check results, messages and codes directly.
 */
#include "OxUCvRepository.h"

#include <QDateTime>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Counts live descriptors so that a test sees every merged-away one freed.
std::atomic<int> gLiveDescriptors { 0 };

// Raises the count when built and lowers it when destroyed. The destructor is an override, so a
// descriptor deleted through a base class pointer, as the queue's are, is counted too.
class TCountedDescriptor : public TOxCvReposChangeDescriptor {
public:
    explicit TCountedDescriptor(quint8 changeKind)
        : TOxCvReposChangeDescriptor(changeKind)
    {
        ++gLiveDescriptors;
    }
    ~TCountedDescriptor() override { --gLiveDescriptors; }
};

// The repository shared by nearly all entities here, so that two notices usually differ by entity
// name alone.
const QString kRepos = QStringLiteral("{5D0C5C0B-0000-4000-8000-000000000001}");

TOxRQId Entity(const QString& name)
{
    return MakeRQId(kRepos, name);
}

// A notice as the agents make it: an item or extension deletion has an empty to-item.
std::unique_ptr<TOxCvReposChangeDescriptor> Notice(
    quint8 kind, const QString& entity = QStringLiteral("A"), const QString& toItem = {})
{
    // The kind is written twice, on the descriptor and on its one item, so both tell the same
    // story whichever of them the merge reads.
    auto descriptor = std::make_unique<TCountedDescriptor>(kind);
    descriptor->AddItem(0, Entity(entity), 1, kind, {}, toItem.isEmpty() ? TOxRQId {} : Entity(toItem));
    return descriptor;
}

struct TQueued {
    quint8 Kind;
    QString Entity;
    // EXPECT_EQ on whole vectors of notices needs this comparison.
    friend bool operator==(const TQueued&, const TQueued&) = default;
};

// Lets gtest print a notice when a comparison fails. The kind is cast to int because a quint8
// would be streamed as a raw character.
std::ostream& operator<<(std::ostream& out, const TQueued& q)
{
    return out << int(q.Kind) << ":" << q.Entity.toStdString();
}

// Empties the queue from the front until extraction returns null, freeing each descriptor at the
// end of its turn. A descriptor with no item or with several is recorded with an empty entity
// name, so it still takes a place in the result and its position can be checked.
std::vector<TQueued> Drain(TOxCvReposChangeEventQueue& queue)
{
    std::vector<TQueued> result;
    while (auto descriptor = queue.ExtractFirst())
        result.push_back({ descriptor->ChangeKind,
            descriptor->Items.GetCount() == 1 ? descriptor->Items.GetItem(0)->EntityId.EntityId : QString() });
    return result;
}

// TearDown runs after the test body has returned, so queues local to the body are already
// destroyed and a count above zero means a descriptor nobody freed. A count below zero would mean
// one destroyed without being counted.
class ChangeEventQueueTest : public ::testing::Test {
protected:
    void SetUp() override { gLiveDescriptors = 0; }
    void TearDown() override { EXPECT_EQ(gLiveDescriptors, 0) << "a descriptor leaked"; }
};

// One row: a notice of kind Queued is already in the queue when one of kind New arrives for the
// same entity. Name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
struct TMergeCase {
    const char* Name;
    quint8 Queued;
    quint8 New;
    bool NewHasToItem;
    // The kinds left in the queue, oldest first; 0xFF marks "nothing".
    std::vector<quint8> Expected;
};

// Deriving from the fixture as well gives every row of the table the leak check.
class ChangeEventQueueMergeTest : public ChangeEventQueueTest, public ::testing::WithParamInterface<TMergeCase> { };

TEST_P(ChangeEventQueueMergeTest, MergesOneEntityByKinds)
{
    const TMergeCase& c = GetParam();
    // Given as a descriptor or as the values of one, a notice merges alike.
    for (const bool asValues : { false, true }) {
        TOxCvReposChangeEventQueue queue;
        // The first notice is a descriptor in both passes, so the second pass also covers a notice
        // given as values meeting one given as an object.
        queue.Add(Notice(c.Queued));
        const QString toItem = c.NewHasToItem ? QStringLiteral("B") : QString();
        if (asValues)
            queue.AddChange(0, Entity(QStringLiteral("A")), 1, c.New, {}, toItem.isEmpty() ? TOxRQId {} : Entity(toItem));
        else
            queue.Add(Notice(c.New, QStringLiteral("A"), toItem));
        std::vector<quint8> kinds;
        for (const TQueued& q : Drain(queue))
            kinds.push_back(q.Kind);
        EXPECT_EQ(kinds, c.Expected) << (asValues ? "as values" : "as a descriptor");
    }
}

// Read a row as "New after Queued". With 3 queued, a 6 is dropped and { 3 } stays; with 2 queued,
// a 6 is appended and both stay; with 5 queued, a 6 takes over and only { 6 } is left. A deletion
// with a to-item must give the same result as one without, which is why those rows come in both
// forms.
INSTANTIATE_TEST_SUITE_P(Table, ChangeEventQueueMergeTest,
    ::testing::Values(TMergeCase { "ModifyAfterModify", 2, 2, false, { 2 } },
        TMergeCase { "ModifyAfterAdded", 3, 2, false, { 3, 2 } },
        TMergeCase { "AddedAfterDeleted", 4, 3, false, { 3 } },
        TMergeCase { "AddedAfterAttribChanged", 5, 3, false, { 3 } },
        TMergeCase { "AddedAfterChanged", 6, 3, false, { 3 } }, TMergeCase { "AddedAfterAdded", 3, 3, false, { 3 } },
        TMergeCase { "AddedAfterModify", 2, 3, false, { 2 } },
        // A deletion is never dropped: it replaces the earlier notice...
        TMergeCase { "ItemDeletedAfterChanged", 6, 4, false, { 4 } },
        TMergeCase { "ItemDeletedAfterModify", 2, 4, false, { 4 } },
        TMergeCase { "ItemDeletedAfterDeleted", 4, 4, false, { 4 } },
        TMergeCase { "ItemDeletedAfterAttribChanged", 5, 4, false, { 4 } },
        TMergeCase { "RelshipDeletedAfterChanged", 6, 4, true, { 4 } },
        // ...except that an entity added in the same transaction vanishes unseen.
        TMergeCase { "ItemDeletedAfterAdded", 3, 4, false, {} },
        TMergeCase { "RelshipDeletedAfterAdded", 3, 4, true, {} },
        TMergeCase { "AttribAfterAttrib", 5, 5, false, { 5 } },
        TMergeCase { "AttribAfterModify", 2, 5, false, { 2, 5 } },
        TMergeCase { "AttribAfterAdded", 3, 5, false, { 3 } }, TMergeCase { "AttribAfterChanged", 6, 5, false, { 6 } },
        TMergeCase { "ChangedAfterModify", 2, 6, false, { 2, 6 } },
        TMergeCase { "ChangedAfterAttrib", 5, 6, false, { 6 } },
        TMergeCase { "ChangedAfterChanged", 6, 6, false, { 6 } },
        TMergeCase { "ChangedAfterAdded", 3, 6, false, { 3 } },
        TMergeCase { "ChangedAfterDeleted", 4, 6, false, { 4 } },
        TMergeCase { "KindZeroTakesPlace", 6, 0, false, { 0 } }, TMergeCase { "KindOneTakesPlace", 3, 1, false, { 1 } },
        TMergeCase { "UnknownKindDropped", 6, 7, false, { 6 } }),
    [](const ::testing::TestParamInfo<TMergeCase>& info) { return std::string(info.param.Name); });

// Here A's 3 takes over the slot of A's 6 and so stays ahead of B, although B was queued earlier
// than that 3. The second 2 for C leaves one notice at the end.
TEST_F(ChangeEventQueueTest, ReplacementKeepsThePlaceAndAppendingMovesToTheEnd)
{
    TOxCvReposChangeEventQueue queue;
    queue.Add(Notice(6, QStringLiteral("A")));
    queue.Add(Notice(3, QStringLiteral("B")));
    queue.Add(Notice(3, QStringLiteral("A")));
    queue.Add(Notice(2, QStringLiteral("C")));
    queue.Add(Notice(2, QStringLiteral("C")));
    EXPECT_EQ(Drain(queue),
        (std::vector<TQueued> { { 3, QStringLiteral("A") }, { 3, QStringLiteral("B") }, { 2, QStringLiteral("C") } }));
}

TEST_F(ChangeEventQueueTest, DescriptorsWithOtherThanOneItemAreAppendedUnchanged)
{
    TOxCvReposChangeEventQueue queue;
    queue.Add(Notice(6));
    // One descriptor with two items and one with none: neither stands for a single entity, so
    // neither may be merged, even though the pair names A, which already has a notice queued.
    auto pair = std::make_unique<TCountedDescriptor>(OxReposChangeModified);
    pair->AddItem(0, Entity(QStringLiteral("A")), 1, 6);
    pair->AddItem(0, Entity(QStringLiteral("B")), 1, 6);
    queue.Add(std::move(pair));
    queue.Add(std::make_unique<TCountedDescriptor>(OxReposChangeModified));
    // Three entries: the one-item notice, the pair and the empty descriptor.
    ASSERT_EQ(queue.GetCount(), 3);
    // A later one-item notice merges only with a one-item descriptor.
    queue.Add(Notice(6));
    // The new 6 for A takes the old one out and goes to the end, so the order is now the pair, the
    // empty descriptor, then A. Had the old one kept its place, A would be at index 0 and index 2
    // would show an empty entity name.
    const auto drained = Drain(queue);
    ASSERT_EQ(drained.size(), 3u);
    EXPECT_EQ(drained[2], (TQueued { 6, QStringLiteral("A") }));
}

// All three notices are of kind 6, so any two taken for the same entity would merge and the count
// would fall below 3. The ids "a" and "A" differ only in case, and the third differs from the
// second only in its repository.
TEST_F(ChangeEventQueueTest, EntitiesAreMatchedByRepositoryAndIdExactly)
{
    TOxCvReposChangeEventQueue queue;
    queue.Add(Notice(6, QStringLiteral("a")));
    queue.Add(Notice(6, QStringLiteral("A")));
    auto otherRepos = std::make_unique<TCountedDescriptor>(OxReposChangeModified);
    otherRepos->AddItem(0, MakeRQId(QStringLiteral("{OTHER}"), QStringLiteral("A")), 1, 6);
    queue.Add(std::move(otherRepos));
    EXPECT_EQ(queue.GetCount(), 3);
    queue.Clear();
}

TEST_F(ChangeEventQueueTest, DeletionOfAnEntityThatExistedBeforeIsAlwaysAnnounced)
{
    // A deletion or change queued first shows the entity existed before the
    // transaction; an "added" that took its place must not swallow a later
    // deletion. Only an entity first added in the transaction vanishes unseen.
    const struct {
        std::vector<quint8> Kinds;
        std::vector<quint8> Expected;
    } cases[] = {
        { { 4, 3, 4 }, { 4 } },
        { { 6, 3, 4 }, { 4 } },
        { { 5, 3, 4 }, { 4 } },
        { { 6, 3, 3, 4 }, { 4 } },
        { { 6, 3, 6, 4 }, { 4 } },
        { { 3, 6, 6, 4 }, {} },
        { { 3, 5, 4 }, {} },
    };
    for (const auto& c : cases) {
        TOxCvReposChangeEventQueue queue;
        for (quint8 kind : c.Kinds)
            queue.Add(Notice(kind));
        std::vector<quint8> kinds;
        for (const TQueued& q : Drain(queue))
            kinds.push_back(q.Kind);
        EXPECT_EQ(kinds, c.Expected) << ::testing::PrintToString(c.Kinds);
    }
}

// Several notices of one entity can be queued at once (a kind-2 notice and a
// later change); merging must always meet the latest one still queued, after
// removals from the middle and extractions from the front alike.
TEST_F(ChangeEventQueueTest, MergesWithTheLatestNoticeStillQueued)
{
    // Adds the notices one after another, so the order in the braces is the order of arrival.
    const auto add = [](TOxCvReposChangeEventQueue& queue, std::initializer_list<TQueued> notices) {
        for (const TQueued& n : notices)
            queue.Add(Notice(n.Kind, n.Entity));
    };
    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
    {
        // A changed entity announced as added and then deleted existed: its
        // deletion stays, and the later notice merges with that.
        TOxCvReposChangeEventQueue queue;
        // Step by step: the first 6 for A is appended because a 2 is queued; the 3 replaces that
        // 6; the 4 replaces the 3, as A existed before; the last 2 is appended after the 4. A's
        // first 2 is untouched throughout.
        add(queue, { { 2, a }, { 6, b }, { 6, a }, { 3, a }, { 4, a }, { 2, a } });
        EXPECT_EQ(Drain(queue), (std::vector<TQueued> { { 2, a }, { 6, b }, { 4, a }, { 2, a } }));
    }
    {
        // Extracting A's older notice leaves its newer one in place.
        TOxCvReposChangeEventQueue queue;
        // After the extraction A's 6 is still queued. The new 6 must find it, take it out and go
        // behind B. If extracting the older notice had made the queue forget A, two notices of
        // kind 6 for A would be left.
        add(queue, { { 2, a }, { 6, a }, { 6, b } });
        EXPECT_EQ(queue.ExtractFirst()->ChangeKind, 2);
        add(queue, { { 6, a } });
        EXPECT_EQ(Drain(queue), (std::vector<TQueued> { { 6, b }, { 6, a } }));
    }
    {
        // B leaves the middle and comes back; the others keep their order.
        TOxCvReposChangeEventQueue queue;
        // B's 4 cancels its 3, leaving A, C. B's 6 is appended, and A's second 6 moves A behind
        // it: C, B, A. C's 3 takes the place of its 6, then B's last 4 removes B's 6 and goes to
        // the end: C, A, B.
        add(queue, { { 6, a }, { 3, b }, { 6, c }, { 4, b }, { 6, b }, { 6, a }, { 3, c }, { 4, b } });
        EXPECT_EQ(Drain(queue), (std::vector<TQueued> { { 3, c }, { 6, a }, { 4, b } }));
    }
    {
        // Nothing of a cleared or fully extracted queue is merged with.
        TOxCvReposChangeEventQueue queue;
        // A's 3 is cleared, so the next 4 for A must not cancel against it. That 4 is then
        // extracted, so the one after it is queued as new behind B's 3, which B's 4 cancels. Only
        // A's deletion is left.
        add(queue, { { 3, a } });
        queue.Clear();
        add(queue, { { 4, a }, { 3, b } });
        queue.ExtractFirst();
        add(queue, { { 4, a }, { 4, b } });
        EXPECT_EQ(Drain(queue), (std::vector<TQueued> { { 4, a } }));
    }
}

TEST_F(ChangeEventQueueTest, ExtractFirstHandsOverOwnershipAndClearFreesTheRest)
{
    TOxCvReposChangeEventQueue queue;
    // An empty queue answers with null; the draining loops in these tests end on that.
    EXPECT_EQ(queue.ExtractFirst(), nullptr);
    queue.Add(Notice(3, QStringLiteral("A")));
    queue.Add(Notice(3, QStringLiteral("B")));
    queue.Add(Notice(3, QStringLiteral("C")));
    {
        auto first = queue.ExtractFirst();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->Items.GetItem(0)->EntityId.EntityId, QStringLiteral("A"));
        // Still three: the extracted descriptor left the queue but lives on in the caller's
        // pointer. It is freed when that pointer goes out of scope, which brings the count to 2.
        EXPECT_EQ(gLiveDescriptors, 3);
    }
    EXPECT_EQ(gLiveDescriptors, 2);
    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0);
}

// Each notice has its own entity name, by producer and number, so none can merge and all 4000 must
// be accounted for. The live count is atomic because descriptors are created in the producer
// threads and freed in the consumer.
TEST_F(ChangeEventQueueTest, AddAndDrainFromTwoThreadsLoseNothing)
{
    constexpr int perThread = 2000;
    TOxCvReposChangeEventQueue queue;
    std::atomic<int> drained { 0 };
    std::atomic<bool> producersDone { false };
    std::thread producer1([&] {
        for (int i = 0; i < perThread; ++i)
            queue.Add(Notice(3, QStringLiteral("P1-%1").arg(i)));
    });
    std::thread producer2([&] {
        for (int i = 0; i < perThread; ++i)
            queue.Add(Notice(3, QStringLiteral("P2-%1").arg(i)));
    });
    std::thread consumer([&] {
        for (;;) {
            // The flag is read before draining, not after. If it is already true, both producers
            // have finished, so the drain that follows sees everything they added. Read after the
            // drain, it could turn true just behind a last addition, and the consumer would leave
            // that notice in the queue.
            const bool done = producersDone.load();
            while (queue.ExtractFirst())
                ++drained;
            if (done)
                break;
            std::this_thread::yield();
        }
    });
    producer1.join();
    producer2.join();
    // Set only after both joins, since it promises the consumer that nothing more will be added.
    producersDone = true;
    consumer.join();
    // Adds what is left in the queue to what was drained, so the sum shows losses and doubles
    // wherever a notice ended up.
    EXPECT_EQ(drained + queue.GetCount(), 2 * perThread);
    queue.Clear();
}

// A notice given as values is kept apart from its repository ids until it is
// extracted: every field must come back as given, also when the merge that
// takes it in first empties the queue.
TEST_F(ChangeEventQueueTest, NoticesGivenAsValuesComeBackWhole)
{
    // A second repository, so that ids from two repositories meet in one notice and have to be put
    // back with the right one.
    const QString other = QStringLiteral("{5D0C5C0B-0000-4000-8000-000000000002}");
    const TOxRQId from = MakeRQId(other, QStringLiteral("F"));
    const TOxRQId to = Entity(QStringLiteral("T"));
    TOxCvReposChangeEventQueue queue;
    // The two notices for A differ in every field but the entity and its kind, and the from and to
    // ids are swapped. A field left over from the replaced notice would therefore show up in the
    // checks below.
    queue.AddChange(1, Entity(QStringLiteral("A")), 7, OxReposChangeModified, from, to, 2, 1);
    // Replaces A's notice, emptying the queue on the way.
    queue.AddChange(1, Entity(QStringLiteral("A")), 8, OxReposChangeDeleted, to, from, 1, 0);
    // Leaves out the trailing arguments, to check that the from and to ids come back as null ids.
    // The type code of -1 checks that a negative value survives being stored.
    queue.AddChange(0, MakeRQId(other, QStringLiteral("B")), -1, OxReposChangeAdded);

    const auto a = queue.ExtractFirst();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ChangeKind, OxReposChangeDeleted);
    ASSERT_EQ(a->Items.GetCount(), 1);
    const TOxChangeItem& itemA = *a->Items.GetItem(0);
    EXPECT_EQ(itemA.EntityKind, 1);
    EXPECT_EQ(itemA.EntityId, Entity(QStringLiteral("A")));
    EXPECT_EQ(itemA.TypeCode, 8);
    EXPECT_EQ(itemA.ChangeKind, OxReposChangeDeleted);
    EXPECT_EQ(itemA.FromId, to);
    EXPECT_EQ(itemA.ToId, from);
    EXPECT_EQ(itemA.Nature, 1);
    EXPECT_EQ(itemA.Flag, 0);

    const auto b = queue.ExtractFirst();
    ASSERT_NE(b, nullptr);
    const TOxChangeItem& itemB = *b->Items.GetItem(0);
    EXPECT_EQ(itemB.EntityId, MakeRQId(other, QStringLiteral("B")));
    EXPECT_EQ(itemB.TypeCode, -1);
    EXPECT_EQ(itemB.FromId, NullRQId);
    EXPECT_EQ(itemB.ToId, NullRQId);
    EXPECT_EQ(queue.ExtractFirst(), nullptr);
}

// Enough entities to grow the index and the slot store several times, with
// entities leaving the index from the middle of their probe runs (cancelled
// additions) and from the front (extraction) before all are changed again.
TEST_F(ChangeEventQueueTest, ManyEntitiesKeepTheirOrderAndMergeWithTheirOwnNotices)
{
    // Every third addition is cancelled, 1667 of the 5000, so 3333 stay queued. The first 100 of
    // those are extracted, names 1, 2, 4, 5 and so on up to 149, and 3233 additions remain.
    constexpr int count = 5000;
    constexpr int extracted = 100;
    const auto name = [](int i) { return QStringLiteral("{E-%1}").arg(i); };
    for (const bool asValues : { false, true }) {
        TOxCvReposChangeEventQueue queue;
        const auto add = [&](int i, quint8 kind) {
            if (asValues)
                queue.AddChange(0, Entity(name(i)), 1, kind);
            else
                queue.Add(Notice(kind, name(i)));
        };
        for (int i = 0; i < count; ++i)
            add(i, OxReposChangeAdded);
        for (int i = 0; i < count; i += 3)
            add(i, OxReposChangeDeleted);
        std::vector<TQueued> expected;
        // Marks the entities with nothing queued any more, either because the addition was
        // cancelled or because it was extracted. Only for these does the last round of changes
        // produce a new notice.
        std::vector<bool> changedLater(count, false);
        for (int i = 0; i < count; ++i) {
            if (i % 3 == 0)
                changedLater[i] = true;
            else if (expected.size() < std::size_t(extracted)) {
                expected.push_back({ OxReposChangeAdded, name(i) });
                changedLater[i] = true;
            }
        }
        // Extracts a fixed number instead of draining, so the queue still holds most of its
        // notices when the changes arrive.
        std::vector<TQueued> first;
        for (int i = 0; i < extracted; ++i) {
            const auto descriptor = queue.ExtractFirst();
            ASSERT_NE(descriptor, nullptr);
            first.push_back({ descriptor->ChangeKind, descriptor->Items.GetItem(0)->EntityId.EntityId });
        }
        EXPECT_EQ(first, expected) << (asValues ? "as values" : "as descriptors");

        // A change after a queued addition is merged away; any other is queued.
        for (int i = 0; i < count; ++i)
            add(i, OxReposChangeModified);
        // The remaining additions come first, in their old order, because changes dropped against
        // them must not move them. The 1767 new changes follow in order of arrival.
        expected.clear();
        for (int i = 0; i < count; ++i)
            if (!changedLater[i])
                expected.push_back({ OxReposChangeAdded, name(i) });
        for (int i = 0; i < count; ++i)
            if (changedLater[i])
                expected.push_back({ OxReposChangeModified, name(i) });
        EXPECT_EQ(Drain(queue), expected) << (asValues ? "as values" : "as descriptors");
    }
}

// Each entity runs the same sequence of kinds, one step for every entity
// before the next step: the notices that leave the index move other
// entities' entries up the probe runs, and each later notice must still meet
// its own entity's latest one.
TEST_F(ChangeEventQueueTest, ManyEntitiesMergeAfterNoticesLeaveTheIndex)
{
    constexpr int count = 3000;
    const auto name = [](int i) { return QStringLiteral("{S-%1}").arg(i); };
    // In the row starting with 2, the 2 stays and the 6 is appended; the 4, the 3 and the last 4
    // then replace one another behind it, giving { 2, 4 }. In the last row the second 5 merges
    // with the first, the 6 replaces it and the final 5 is dropped.
    const struct {
        std::vector<quint8> Kinds;
        std::vector<quint8> Expected;
    } cases[] = {
        // Existed before: the deletion replaces, the addition after it replaces, the last deletion stays.
        { { 6, 4, 3, 4 }, { 4 } },
        // Added in the transaction: gone unseen, then added again and changed.
        { { 3, 4, 3, 6 }, { 3 } },
        // A kind-2 notice stays while the later ones of its entity replace each other.
        { { 2, 6, 4, 3, 4 }, { 2, 4 } },
        { { 5, 5, 6, 5 }, { 6 } },
    };
    for (const bool asValues : { false, true })
        for (const auto& c : cases) {
            TOxCvReposChangeEventQueue queue;
            // The kinds are the outer loop: all 3000 entities get the first kind before any gets
            // the second, so the queue is full of other entities' notices whenever a merge takes
            // place.
            for (quint8 kind : c.Kinds)
                for (int i = 0; i < count; ++i)
                    if (asValues)
                        queue.AddChange(0, Entity(name(i)), 1, kind);
                    else
                        queue.Add(Notice(kind, name(i)));
            std::vector<std::vector<quint8>> kinds(count);
            // Sorts the drained kinds by entity, reading the number back out of the name: for
            // "{S-12}", mid(3) gives "12}" and chopped(1) gives "12". The code depends on the
            // exact shape that the name lambda makes.
            for (const TQueued& q : Drain(queue))
                kinds[std::size_t(q.Entity.mid(3).chopped(1).toInt())].push_back(q.Kind);
            // Counts the entities with a wrong result instead of checking each one, so a broken
            // merge gives one message per case, with entity 0 as a sample, and not thousands.
            int wrong = 0;
            for (int i = 0; i < count; ++i)
                wrong += kinds[std::size_t(i)] != c.Expected;
            EXPECT_EQ(wrong, 0) << ::testing::PrintToString(c.Kinds) << (asValues ? " as values" : " as descriptors")
                                << ", entity 0: " << ::testing::PrintToString(kinds[0]);
        }
}

// The queue names a few hundred repositories by position; notices of any
// further ones are still kept and merged.
TEST_F(ChangeEventQueueTest, NoticesOfManyRepositoriesMergeByRepository)
{
    // Every entity id is "X", so only the repository tells the notices apart. The even ones are
    // added and then deleted, which cancels out; the 150 odd ones must come out as additions in
    // their original order.
    constexpr int repositories = 300;
    const auto repos = [](int r) { return QStringLiteral("{R-%1}").arg(r); };
    TOxCvReposChangeEventQueue queue;
    for (int r = 0; r < repositories; ++r)
        queue.AddChange(0, MakeRQId(repos(r), QStringLiteral("X")), 1, OxReposChangeAdded);
    for (int r = 0; r < repositories; r += 2)
        queue.AddChange(0, MakeRQId(repos(r), QStringLiteral("X")), 1, OxReposChangeDeleted);
    for (int r = 1; r < repositories; r += 2) {
        const auto descriptor = queue.ExtractFirst();
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->ChangeKind, OxReposChangeAdded);
        EXPECT_EQ(descriptor->Items.GetItem(0)->EntityId, MakeRQId(repos(r), QStringLiteral("X")));
    }
    // Nothing may be left of the even repositories, including those with the highest numbers.
    EXPECT_EQ(queue.ExtractFirst(), nullptr);
}

// ---- Error codes ----

TEST(RepositoryErrorTest, SummaryTextsByCode)
{
    // Codes 0 to 14 have texts of their own; 15, 127 and -1 get the general one. Code 133, which
    // is 128 + 5, gives the text of 5, so a code with 128 added must still be looked up by the
    // rest.
    const struct {
        int Code;
        const char* Text;
    } cases[] = {
        { 0, "Ok." },
        { 1, "Unspecified Error." },
        { 2, "System Error." },
        { 3, "No repository agent configured." },
        { 4, "Invalid session handle." },
        { 5, "Invalid parameter." },
        { 6, "Not found." },
        { 7, "Invalid handle." },
        { 8, "Unable to connect." },
        { 9, "Communications failure." },
        { 10, "Invalid response." },
        { 11, "Access denied." },
        { 12, "Invalid operation." },
        { 13, "Invalid configuration." },
        { 14, "Insufficient buffer." },
        { 15, "Unexpected error" },
        { 127, "Unexpected error" },
        { 128 + 5, "Invalid parameter." },
        { -1, "Unexpected error" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RepositoryErrorText(c.Code), QString::fromLatin1(c.Text)) << c.Code;
}

TEST(RepositoryErrorTest, GetRepositoryErrorAcceptsOnlyTheKnownRange)
{
    EXPECT_EQ(EOxRepositoryException(QStringLiteral("x"), 14).GetRepositoryError(), reInsufficientBuffer);
    // An exception made without a code reports reOk, so its code defaults to 0.
    EXPECT_EQ(EOxRepositoryException(QStringLiteral("x")).GetRepositoryError(), reOk);
    // 15 is the first value past the known range; -1 and 300 lie further outside it on either
    // side. The handler for the repository exception has to come first: it derives from
    // EOxCvException, so the base handler would otherwise catch it and hide the wrong type.
    for (const int code : { 15, -1, 300 }) {
        try {
            (void)EOxRepositoryException(QStringLiteral("x"), code).GetRepositoryError();
            FAIL() << code;
        } catch (const EOxRepositoryException&) {
            FAIL() << "must not raise the repository exception itself";
        } catch (const EOxCvException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("ErrorCode is not a valid Repository Error value (%1)").arg(code));
        }
    }
}

TEST(RepositoryErrorTest, IsAnEOxCvExceptionWithItsCode)
{
    try {
        // Thrown as the derived type and caught as the base, which shows that code and message can
        // be read by callers that know only EOxCvException.
        throw EOxRepositoryException(QStringLiteral("Error: InfoSvcs is unassigned."), reSystemError);
    } catch (const EOxCvException& e) {
        EXPECT_EQ(e.ErrorCode(), 2);
        EXPECT_STREQ(e.what(), "Error: InfoSvcs is unassigned.");
    }
}

// ---- Result lists ----

QStringList TextIds(const TOxWordIndexList& list)
{
    QStringList ids;
    for (const TOxWordIndexRec* rec : list)
        ids.append(rec->TextId);
    return ids;
}

// Adds each id as a copy, since the record passed in is a temporary that is gone after the
// statement. The order of the ids given doesn't matter for a sorted list.
void Fill(TOxWordIndexList& list, const QStringList& ids, qint32 hits = 1)
{
    for (const QString& id : ids)
        list.AddCopy(TOxWordIndexRec { id, hits });
}

// A new list counts as sorted, so a search in an empty one simply fails and gives 0 as the place
// to insert. Once the flag is off, the search raises an error even though the list is still empty.
TEST(WordIndexListTest, FindTextIdNeedsASortedList)
{
    TOxWordIndexList list;
    int index = -1;
    EXPECT_FALSE(list.FindTextId(QStringLiteral("x"), index));
    EXPECT_EQ(index, 0);
    list.Sorted = false;
    try {
        list.FindTextId(QStringLiteral("x"), index);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TOxWordIndexList.FindTextId List must be sorted."));
    }
}

TEST(WordIndexListTest, KeepsByteOrderOfTextIdsAndFindsInsertionPoints)
{
    TOxWordIndexList list;
    // Upper case sorts before lower case, so "B" comes ahead of "a", and the second "b" is kept. A
    // failed search gives the place where the id would go: "A" belongs before "B" at 0, and "c"
    // behind all four entries at 4.
    Fill(list, { QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b") });
    EXPECT_EQ(TextIds(list),
        (QStringList { QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b") }));
    int index = -1;
    EXPECT_TRUE(list.FindTextId(QStringLiteral("a"), index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.FindTextId(QStringLiteral("A"), index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(list.FindTextId(QStringLiteral("c"), index));
    EXPECT_EQ(index, 4);
}

TEST(WordIndexListTest, DescendingListFindsTheOtherWay)
{
    TOxWordIndexList list;
    // Set before filling, because the list places each record as it is added.
    list.Descending = true;
    Fill(list, { QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b") });
    EXPECT_EQ(TextIds(list), (QStringList { QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a") }));
    int index = -1;
    // The search has to follow the direction too. An ascending search of c, b, a would start at
    // "b", turn left for "a" and miss it at index 2.
    EXPECT_TRUE(list.FindTextId(QStringLiteral("a"), index));
    EXPECT_EQ(index, 2);
}

TEST(WordIndexListTest, AssignOperatorsCombineByTextId)
{
    // Each row starts from { a, b } and combines it with { b, c }. The value 9 is none of the
    // operators in the table, and the list must then stay as it was.
    const struct {
        int Op;
        QStringList Expected;
    } cases[] = {
        { laCopy, { QStringLiteral("b"), QStringLiteral("c") } },
        { laAnd, { QStringLiteral("b") } },
        { laOr, { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") } },
        { laXor, { QStringLiteral("a"), QStringLiteral("c") } },
        { laSrcUnique, { QStringLiteral("c") } },
        { laDestUnique, { QStringLiteral("a") } },
        { 9, { QStringLiteral("a"), QStringLiteral("b") } },
    };
    for (const auto& c : cases) {
        TOxWordIndexList list;
        TOxWordIndexList source;
        Fill(list, { QStringLiteral("a"), QStringLiteral("b") });
        Fill(source, { QStringLiteral("b"), QStringLiteral("c") });
        list.Assign(source, c.Op);
        EXPECT_EQ(TextIds(list), c.Expected) << "operator " << c.Op;
        // The source must come out unchanged whichever operator was used.
        EXPECT_EQ(TextIds(source), (QStringList { QStringLiteral("b"), QStringLiteral("c") }));
    }
}

TEST(WordIndexListTest, AssignWithSecondSourceStartsFromACopyOfTheFirst)
{
    TOxWordIndexList list;
    TOxWordIndexList first;
    TOxWordIndexList second;
    Fill(list, { QStringLiteral("z") });
    Fill(first, { QStringLiteral("a"), QStringLiteral("b") });
    Fill(second, { QStringLiteral("b"), QStringLiteral("c") });
    // With a second source the list's own content doesn't count: "z" goes, the list becomes a copy
    // of { a, b }, and laXor with { b, c } then leaves { a, c }.
    list.Assign(first, laXor, &second);
    EXPECT_EQ(TextIds(list), (QStringList { QStringLiteral("a"), QStringLiteral("c") }));
}

TEST(WordIndexListTest, AssignedRecordsAreCopiesThatOutliveTheSource)
{
    TOxWordIndexList list;
    {
        TOxWordIndexList source;
        // The hit count of 7 differs from Fill's default of 1, so the check below shows that the
        // whole record was copied and not just its id.
        Fill(source, { QStringLiteral("a"), QStringLiteral("b") }, 7);
        list.Assign(source, laOr);
        // A caller that detaches the source's entries, as callers of the
        // shared-record form did, must not take the copies with them.
        for (int i = 0; i < source.GetCount(); ++i)
            source.SetItem(i, nullptr);
    }
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(0)->HitCount, 7);
    // Writes to the record after the source is gone, which is only valid if the list has memory of
    // its own.
    list.GetItem(0)->HitCount = 1;
}

TEST(WordIndexListTest, AssignOntoItself)
{
    TOxWordIndexList list;
    Fill(list, { QStringLiteral("a"), QStringLiteral("b") });
    // A copy that emptied the list before reading the source would lose everything here, as both
    // are the same object. Copy, or and and each leave { a, b }.
    list.Assign(list, laCopy);
    list.Assign(list, laOr);
    list.Assign(list, laAnd);
    EXPECT_EQ(TextIds(list), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    // Every id is also in the source, so nothing is unique to the list and it ends up empty.
    list.Assign(list, laDestUnique);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(WordIndexListTest, MoveItemsFromEmptiesTheOtherList)
{
    TOxWordIndexList list;
    TOxWordIndexList other;
    Fill(list, { QStringLiteral("b") });
    Fill(other, { QStringLiteral("c"), QStringLiteral("a") }, 3);
    // "a" is first because the other list is sorted, although "c" was added before it.
    TOxWordIndexRec* moved = other.GetItem(0);
    list.MoveItemsFrom(other);
    EXPECT_EQ(other.GetCount(), 0);
    EXPECT_EQ(TextIds(list), (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    // The same pointer as before the move: records are handed over, not copied, yet they are
    // sorted in among those already there.
    EXPECT_EQ(list.GetItem(0), moved);
}

TEST(KeywordIndexRecListTest, FindsByIdIncludingNegativeAndExtremeIds)
{
    TOxKeywordIndexRecList list;
    // The smallest qint32 is written as a subtraction because 2147483648 doesn't fit in an int.
    // With both extremes in the list, comparing ids by subtracting them would overflow and could
    // spoil the order.
    for (const qint32 id : { 5, -1, 2147483647, -2147483647 - 1, 0 })
        list.Add(new TOxKeywordIndexRec { id, QStringLiteral("k"), OxTopKeywordParentId });
    ASSERT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.GetItem(0)->Id, -2147483647 - 1);
    EXPECT_EQ(list.GetItem(4)->Id, 2147483647);
    int index = -1;
    EXPECT_TRUE(list.FindKwdId(5, index));
    // The sorted ids are the minimum, -1, 0, 5 and the maximum, so 5 is at index 3. The missing 3
    // would go between 0 and 5, which is also index 3, so the return value alone tells a hit from
    // a miss.
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(list.FindKwdId(3, index));
    EXPECT_EQ(index, 3);
}

// Unlike the word index list, which raises EListError, this one raises the repository exception,
// and its code stays 0. Callers can't recognise this failure by the code.
TEST(KeywordIndexRecListTest, UnsortedListRaisesCodeZero)
{
    TOxKeywordIndexRecList list;
    list.Sorted = false;
    int index = 0;
    try {
        list.FindKwdId(1, index);
        FAIL();
    } catch (const EOxRepositoryException& e) {
        EXPECT_EQ(e.ErrorCode(), 0);
        EXPECT_EQ(e.Message(), QStringLiteral("TOxKeywordIndexRecList.FindKwdId: List must be sorted"));
    }
}

TEST(KeywordIndexRecTest, ANewRecordIsATopLevelKeywordNotYetStored)
{
    // Id 0 marks a keyword not stored yet, while the parent id of a top-level keyword is -1. Zero
    // as a parent id must therefore not pass for top level.
    const TOxKeywordIndexRec rec;
    EXPECT_EQ(rec.Id, 0);
    EXPECT_EQ(rec.ParentId, -1);
    EXPECT_TRUE(IsTopKeywordParentId(rec.ParentId));
    EXPECT_FALSE(IsTopKeywordParentId(0));
}

TEST(IndexServiceListTest, OldestFirstAndNewestLast)
{
    TOxIndexServiceList list;
    EXPECT_EQ(list.ExtractFirst(), nullptr);
    EXPECT_EQ(list.GetLast(), nullptr);
    for (qint32 id : { 1, 2, 3 }) {
        auto* req = new TOxIndexServiceReq;
        req->Id = id;
        list.Add(req);
    }
    EXPECT_EQ(list.GetLast()->Id, 3);
    // ExtractFirst returns a plain pointer and the caller becomes the owner, so the test puts it
    // in a unique_ptr at once. GetLast, by contrast, leaves its record in the list.
    std::unique_ptr<TOxIndexServiceReq> first(list.ExtractFirst());
    EXPECT_EQ(first->Id, 1);
    EXPECT_EQ(list.GetCount(), 2);
}

// ---- System items ----

TEST(SystemItemIdTest, PredicatesByFixedId)
{
    // The root is not a special folder, and four of the folders are neither root nor special. All
    // rows are system items.
    const struct {
        QLatin1String Id;
        bool Root;
        bool Special;
    } cases[] = {
        { OxRootItemId, true, false },
        { OxAdministrationFolderId, false, false },
        { OxAttributesFolderId, false, true },
        { OxAttributeSetsFolderId, false, true },
        { OxTemplatesFolderId, false, false },
        { OxLockedItemsFolderId, false, true },
        { OxSearchesFolderId, false, false },
        { OxDeletedItemsFolderId, false, true },
        { OxReferenceFormatsFolderId, false, true },
        { OxFolderWatchesFolderId, false, true },
        { OxUnfiledItemsFolderId, false, false },
    };
    for (const auto& c : cases) {
        const QString id = c.Id;
        EXPECT_TRUE(IsSystemItemId(id)) << id.toStdString();
        EXPECT_EQ(IsRepositoryRootId(id), c.Root) << id.toStdString();
        EXPECT_EQ(IsSpecialFolderId(id), c.Special) << id.toStdString();
        // Compared exactly: another letter case is another id.
        EXPECT_FALSE(IsSystemItemId(id.toLower())) << id.toStdString();
    }
    EXPECT_FALSE(IsSystemItemId(QString()));
    // Being written like an id is not enough; only the fixed ids count.
    EXPECT_FALSE(IsSystemItemId(QStringLiteral("{00702121-2C72-49A2-96F7-ADB9131AE998}")));
}

// ---- Filters ----

TEST(RecordFilterTest, ValidateRefusesWhatAnAgentCouldNotBind)
{
    // The columns the task listing allows. Names must match one of these exactly, as the rows with
    // another case and with added SQL show.
    const QStringList fields = TaskFilterFields();
    // A value may hold quotes or pattern characters, since only its type is checked against the
    // operator. An empty value goes with fopEqual but not with an ordering operator, and a pattern
    // operator needs text, so 4 is refused.
    const struct {
        const char* Name;
        TOxFilterCondition Condition;
        bool Valid;
    } cases[] = {
        { "open tasks", { QStringLiteral("Status"), fopLess, 4 }, true },
        { "date range end", { QStringLiteral("FinishDate"), fopLess, QDateTime(QDate(2007, 3, 6), QTime(0, 0)) },
            true },
        { "quotes are only a value", { QStringLiteral("TaskOwnerName"), fopEqual, QStringLiteral("O'Brien') OR (1=1") },
            true },
        { "pattern", { QStringLiteral("TaskOwnerName"), fopContains, QStringLiteral("%_") }, true },
        { "empty column", { QStringLiteral("TaskOwnerId"), fopEqual, QVariant() }, true },
        { "unknown column", { QStringLiteral("Descrip"), fopEqual, 1 }, false },
        { "column with SQL", { QStringLiteral("Status) OR (1=1"), fopEqual, 1 }, false },
        { "column in other case", { QStringLiteral("status"), fopEqual, 1 }, false },
        { "pattern on a number", { QStringLiteral("Status"), fopBeginsWith, 4 }, false },
        { "ordering without a value", { QStringLiteral("Status"), fopGreater, QVariant() }, false },
        { "list value", { QStringLiteral("Status"), fopEqual, QVariantList { 1, 2 } }, false },
        { "unknown operator", { QStringLiteral("Status"), TOxFilterOperator(42), 1 }, false },
    };
    for (const auto& c : cases) {
        TOxRecordFilter filter;
        filter.Conditions.append(c.Condition);
        if (c.Valid) {
            EXPECT_NO_THROW(filter.Validate(fields)) << c.Name;
            continue;
        }
        // ADD_FAILURE records the failure without leaving the test, so the remaining rows still
        // run.
        try {
            filter.Validate(fields);
            ADD_FAILURE() << c.Name;
        } catch (const EOxRepositoryException& e) {
            EXPECT_EQ(e.ErrorCode(), reInvalidParameter) << c.Name;
        }
    }
}

TEST(RecordFilterTest, ConditionsOfEachListingNameItsOwnColumns)
{
    TOxRecordFilter filter;
    // Add returns the filter itself, which allows the calls to be chained.
    filter.Add(QStringLiteral("CreationDate"), fopGreaterOrEqual, QDateTime(QDate(2020, 1, 1), QTime(0, 0)))
        .Add(QStringLiteral("AnnotText"), fopContains, QStringLiteral("note"));
    filter.Options = foCaseInsensitive;
    EXPECT_NO_THROW(filter.Validate(HighlightFilterFields()));
    // The same filter is refused here because the listing of highlighted documents doesn't have
    // all of its columns.
    EXPECT_THROW(filter.Validate(HighlightedDocFilterFields()), EOxRepositoryException);
    EXPECT_TRUE(TOxRecordFilter().IsEmpty());
    // Without conditions there is nothing to check, so even an empty list of columns is accepted.
    EXPECT_NO_THROW(TOxRecordFilter().Validate({}));
}

// ---- Search criteria ----

TEST(SearchCriteriumTest, NestedExpressionsAreOwned)
{
    // The only object here with automatic lifetime. Everything below is created with new, handed
    // to its parent through Add and never deleted by the test, so the expression's destructor has
    // to free the whole tree, including the groups inside the nested criterium.
    TOxCvReposSearchExpression expression;
    auto* group = new TOxCvReposSearchTermGroup;
    auto* nested = new TOxCvReposSearchCriterium;
    // This criterium carries an expression of its own in Nested; the inner one leaves the flag
    // alone and fills Simple instead.
    nested->IsNested = true;
    auto* innerGroup = new TOxCvReposSearchTermGroup;
    auto* simple = new TOxCvReposSearchCriterium;
    simple->Simple = TOxCvReposSearchSimpleCriterium { 1, QString(), 0, QStringLiteral("report") };
    innerGroup->Add(simple);
    nested->Nested.Add(innerGroup);
    group->Add(nested);
    expression.Add(group);
    EXPECT_TRUE(expression.GetItem(0)->GetItem(0)->IsNested);
    EXPECT_EQ(expression.GetItem(0)->GetItem(0)->Nested.GetItem(0)->GetItem(0)->Simple.Value, QStringLiteral("report"));
}

} // namespace
