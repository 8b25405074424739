/*
 * Checks the walk over task records that the agent hands out in batches: its order in both
 * directions, its filters, and how it answers before a start, after the end, on a closed session
 * and when rows change under it. AddTasks derives its values from a task's number n, so a test can
 * work out from n alone which rows to expect and where. Walk calls Start and then NextBatch until
 * 0 comes back, collecting the batches in one list, and Ids cuts that list down to what an order
 * check compares. Two tests reach into the local repository itself.
 */
#include "OxUCvLocalSchema.h"
#include "OxUCvTaskIterator.h"
#include "support/OxAgentTestSupport.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

namespace {

class TaskIterator : public AgentSuiteTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(0);
    }

    // Tasks numbered 1..count: Id n, priority n % 3, percentage (n * 7) % 101,
    // status n % 4, written in a scrambled order.
    void AddTasks(int count)
    {
        ASSERT_TRUE(agent->StartTransaction(session));
        for (int i = 0; i < count; ++i) {
            // 97 is prime, so the step visits every number once unless count is a multiple of 97.
            // With count 10 the first three are 1, 8 and 5, which keeps insertion order from
            // passing for sorted order.
            const int n = 1 + (i * 97) % count;
            TOxCvTaskRec task;
            task.Id = Guid(n);
            task.Priority = qint16(n % 3);
            task.PercentCmpl = qint16((n * 7) % 101);
            task.Status = qint16(n % 4);
            task.TaskOwnerName = n % 2 ? QStringLiteral("Ana") : QStringLiteral("Bo o'Brien");
            // Task n finishes n days after 1 January 2024, so task 10 falls on 11 January, the
            // bound used by the date filter.
            task.FinishDate = TOxDateTime::FromDate(QDate(2024, 1, 1).addDays(n));
            // Every other column set, so that a record read back whole shows
            // each column's way from the row.
            task.StartDate = TOxDateTime::FromDate(QDate(2023, 12, 1).addDays(n));
            task.ActualStartDate = TOxDateTime::FromDate(QDate(2023, 12, 2).addDays(n), QTime(9, n % 60, 30));
            task.ActualFinishDate = TOxDateTime::FromDate(QDate(2024, 2, 1).addDays(n), QTime(17, 45));
            task.TaskFlags = n % 2;
            task.TaskOwnerId = QStringLiteral("{owner-%1}").arg(n % 5);
            agent->WriteTaskRec(session, task);
        }
        agent->CommitTransaction(session);
    }

    // Every batch of the walk until one answers 0, and the tasks it gave.
    QList<qint32> Walk(IOxTaskRecordIterator& iterator, int batchSize, QList<TOxCvTaskRec>& tasks)
    {
        QList<qint32> counts;
        iterator.Start();
        qint32 count = 0;
        do {
            count = iterator.NextBatch(batchSize, &tasks);
            // The closing 0 is recorded too: 250 tasks in hundreds give 100, 100, 50, 0. The limit
            // of 1000 batches ends the loop if an iterator never reports its end.
            counts << count;
        } while (count > 0 && counts.size() < 1000);
        return counts;
    }

    QStringList Ids(const QList<TOxCvTaskRec>& tasks)
    {
        QStringList ids;
        for (const TOxCvTaskRec& task : tasks)
            ids << task.Id;
        return ids;
    }
};

TEST_F(TaskIterator, AnEmptyTableGivesNothing)
{
    auto iterator = agent->CreateTaskIterator(session, 1, false, {});
    EXPECT_EQ(iterator->NextBatch(100, nullptr), 0) << "before Start";
    iterator->Start();
    QList<TOxCvTaskRec> tasks;
    EXPECT_EQ(iterator->NextBatch(100, &tasks), 0);
    EXPECT_TRUE(tasks.isEmpty());
}

TEST_F(TaskIterator, TwoHundredFiftyRowsComeInBatchesOfAHundred)
{
    AddTasks(250);
    auto iterator = agent->CreateTaskIterator(session, 0, false, {});
    QList<TOxCvTaskRec> tasks;
    EXPECT_EQ(Walk(*iterator, 100, tasks), (QList<qint32> { 100, 100, 50, 0 }));
    EXPECT_EQ(iterator->NextBatch(100, &tasks), 0) << "the end stays the end";
    ASSERT_EQ(tasks.size(), 250);
    // Order 0 goes by Id, and Guid(n) must sort as n does for position n - 1 to hold task n.
    for (int n = 1; n <= 250; ++n)
        EXPECT_EQ(tasks[n - 1].Id, Guid(n));
    TOxCvTaskRec stored;
    ASSERT_TRUE(agent->ReadTaskRec(session, Guid(17), stored));
    EXPECT_TRUE(tasks[16] == stored) << "records are filled whole";

    // Start begins again; a batch without a list counts and skips.
    iterator->Start();
    // Tasks 1 to 100 are passed over unseen, so the next call, though it asks for 1000, gets the
    // other 150, beginning with 101.
    EXPECT_EQ(iterator->NextBatch(100, nullptr), 100);
    QList<TOxCvTaskRec> rest;
    EXPECT_EQ(iterator->NextBatch(1000, &rest), 150);
    ASSERT_FALSE(rest.isEmpty());
    EXPECT_EQ(rest.first().Id, Guid(101));
}

TEST_F(TaskIterator, EachOrderWalksItsIndexBothWays)
{
    AddTasks(60);
    QList<TOxCvTaskRec> all;
    Walk(*agent->CreateTaskIterator(session, 0, false, {}), 1000, all);
    ASSERT_EQ(all.size(), 60);

    struct Case {
        const char* name;
        qint32 order;
        std::function<int(const TOxCvTaskRec&)> key;
    };
    const auto none = [](const TOxCvTaskRec&) { return 0; };
    const QList<Case> cases = {
        { "priority", 1, [](const TOxCvTaskRec& task) { return int(task.Priority); } },
        { "percentage completed", 2, [](const TOxCvTaskRec& task) { return int(task.PercentCmpl); } },
        { "status", 5, [](const TOxCvTaskRec& task) { return int(task.Status); } },
        { "order 3 walks by Id", 3, none },
        { "order 4 walks by Id", 4, none },
    };
    for (const Case& test : cases) {
        for (bool backwards : { false, true }) {
            // Batches of 7 end in the middle of runs of equal keys.
            SCOPED_TRACE(std::string(test.name) + (backwards ? ", backwards" : ", forwards"));
            QList<TOxCvTaskRec> expected = all;
            std::stable_sort(expected.begin(), expected.end(), [&](const TOxCvTaskRec& a, const TOxCvTaskRec& b) {
                // Id breaks ties and turns round with the key. For priority, forwards begins with
                // tasks 3, 6, 9 and backwards with 59, 56, 53. A constant key leaves the Id alone
                // to decide.
                return backwards ? std::make_tuple(test.key(a), a.Id) > std::make_tuple(test.key(b), b.Id)
                                 : std::make_tuple(test.key(a), a.Id) < std::make_tuple(test.key(b), b.Id);
            });
            QList<TOxCvTaskRec> tasks;
            const QList<qint32> counts = Walk(*agent->CreateTaskIterator(session, test.order, backwards, {}), 7, tasks);
            EXPECT_EQ(counts.size(), 10) << "eight full batches, four rows, then 0";
            EXPECT_EQ(Ids(tasks), Ids(expected));
            EXPECT_TRUE(tasks == expected) << "each order gives the records whole";
        }
    }
}

TEST_F(TaskIterator, RowsWithoutAnOrderValueAreWalkedOnceEachWay)
{
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    AddTasks(12);
    // Three rows without a priority and batches of 2 make the forward walk stop inside the unset
    // run, after tasks 2 and 5, and resume from a NULL. In SQL a comparison with NULL is never
    // true, so resuming by a plain greater-than would lose rows.
    TOxSqliteStatement clear(agent.Local()->GetSessionDatabase(session, 0).Connection(),
        QStringLiteral("UPDATE Tasks SET Priority = NULL WHERE Id IN (?1, ?2, ?3)"));
    clear.BindText(1, Guid(2));
    clear.BindText(2, Guid(5));
    clear.BindText(3, Guid(9));
    clear.Step();
    for (bool backwards : { false, true }) {
        SCOPED_TRACE(backwards ? "backwards" : "forwards");
        QList<TOxCvTaskRec> tasks;
        Walk(*agent->CreateTaskIterator(session, 1, backwards, {}), 2, tasks);
        QStringList ids = Ids(tasks);
        ASSERT_EQ(ids.size(), 12);
        // NULL sorts first going forwards, last going backwards.
        const QStringList unset
            = backwards ? QStringList { Guid(9), Guid(5), Guid(2) } : QStringList { Guid(2), Guid(5), Guid(9) };
        EXPECT_EQ(backwards ? ids.mid(9) : ids.mid(0, 3), unset);
        // Twelve rows came back; if twelve are left without duplicates, none was given twice and
        // so none was missed.
        ids.removeDuplicates();
        EXPECT_EQ(ids.size(), 12);
    }
}

TEST_F(TaskIterator, FiltersAreBoundValuesOnTheTaskColumns)
{
    AddTasks(40);
    // matches states the filter again in terms of n, using the formulas of AddTasks, so the
    // expected Ids do not come from the code under test.
    struct Case {
        const char* name;
        TOxRecordFilter filter;
        std::function<bool(int n)> matches;
    };
    const auto filter = [](std::initializer_list<TOxFilterCondition> conditions, quint8 options = 0) {
        TOxRecordFilter result;
        result.Conditions = conditions;
        result.Options = options;
        return result;
    };
    const QList<Case> cases = {
        { "status", filter({ { QStringLiteral("Status"), fopEqual, 2 } }), [](int n) { return n % 4 == 2; } },
        { "status and priority",
            filter({ { QStringLiteral("Status"), fopEqual, 1 }, { QStringLiteral("Priority"), fopGreater, 0 } }),
            [](int n) { return n % 4 == 1 && n % 3 > 0; } },
        { "a quote is part of the value",
            filter({ { QStringLiteral("TaskOwnerName"), fopEqual, QStringLiteral("Bo o'Brien") } }),
            [](int n) { return n % 2 == 0; } },
        { "contains without case",
            filter({ { QStringLiteral("TaskOwnerName"), fopContains, QStringLiteral("O'B") } }, foCaseInsensitive),
            [](int n) { return n % 2 == 0; } },
        { "wildcards are literal",
            filter({ { QStringLiteral("TaskOwnerName"), fopContains, QStringLiteral("%") } }, foCaseInsensitive),
            [](int) { return false; } },
        { "finish date",
            filter({ { QStringLiteral("FinishDate"), fopLess, QDateTime(QDate(2024, 1, 11), QTime(0, 0)) } }),
            [](int n) { return n < 10; } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QStringList expected;
        for (int n = 1; n <= 40; ++n) {
            if (test.matches(n))
                expected << Guid(n);
        }
        QList<TOxCvTaskRec> tasks;
        // Batches of 3 make the filter hold across resumed batches: status 2 matches ten tasks,
        // which come as 3, 3, 3 and 1. Order 0 gives them by Id, the order in which expected was
        // built.
        Walk(*agent->CreateTaskIterator(session, 0, false, test.filter), 3, tasks);
        EXPECT_EQ(Ids(tasks), expected);
    }

    // The first two name no column of the task table, the last two give text for a number and for
    // a date. The refusal comes when the iterator is created, before a batch is asked for.
    const QList<TOxRecordFilter> refused = {
        filter({ { QStringLiteral("Id) OR (1=1"), fopEqual, QStringLiteral("x") } }),
        filter({ { QStringLiteral("Descrip"), fopEqual, QStringLiteral("x") } }),
        filter({ { QStringLiteral("Priority"), fopEqual, QStringLiteral("1") } }),
        filter({ { QStringLiteral("FinishDate"), fopLess, QStringLiteral("2024-01-11") } }),
    };
    for (const TOxRecordFilter& bad : refused) {
        SCOPED_TRACE(bad.Conditions.first().Field.toStdString());
        EXPECT_EQ(RepositoryErrorOf([&] { agent->CreateTaskIterator(session, 1, false, bad); }), 5);
    }
}

TEST_F(TaskIterator, RowsWrittenDuringTheWalkAreSeenOnlyAheadOfIt)
{
    AddTasks(10);
    auto iterator = agent->CreateTaskIterator(session, 0, false, {});
    iterator->Start();
    QList<TOxCvTaskRec> tasks;
    // The walk now stands at task 5. Task 0 sorts behind it and is not seen, task 99 lies ahead
    // and is, and task 8 goes before the walk gets there.
    ASSERT_EQ(iterator->NextBatch(5, &tasks), 5);
    for (int n : { 0, 99 }) {
        TOxCvTaskRec task;
        task.Id = Guid(n);
        agent->WriteTaskRec(session, task);
    }
    agent->DeleteTaskRec(session, Guid(8));
    while (iterator->NextBatch(5, &tasks) > 0) { }
    EXPECT_EQ(Ids(tasks).mid(5), (QStringList { Guid(6), Guid(7), Guid(9), Guid(10), Guid(99) }));
}

TEST_F(TaskIterator, TheIteratorNeedsItsSession)
{
    AddTasks(3);
    EXPECT_EQ(RepositoryErrorOf([&] { agent->CreateTaskIterator(session + 1, 1, false, {}); }), 4);
    auto iterator = agent->CreateTaskIterator(session, 1, false, {});
    iterator->Start();
    // The iterator outlives its session here and must answer with error 4, as creating one for a
    // session that is not open does.
    agent->CloseSession(session);
    EXPECT_EQ(RepositoryErrorOf([&] { iterator->NextBatch(10, nullptr); }), 4);
    // Puts an open session back in place of the closed one for whatever the fixture does next.
    session = agent->OpenSession();
}

TEST_F(TaskIterator, AnOrderIsNamedByItsIndex)
{
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    TOxCvRepositoryAgentLocal& local = *agent.Local();
    EXPECT_EQ(
        RepositoryErrorOf([&] { TOxDBTaskRecordIterator(local, session, QStringLiteral("IndexNope"), {}, false); }), 5);
    // The index name is matched without regard to case, and the column to order by is found from
    // the index.
    EXPECT_EQ(TOxDBTaskRecordIterator(local, session, QStringLiteral("indextaskspriority"), {}, false).OrderColumn(),
        QStringLiteral("Priority"));
}

} // namespace
