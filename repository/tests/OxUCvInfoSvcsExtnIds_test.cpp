// The extension ids of a folder's children, read at once for the pictures of
// their nodes: answered from the session's lists afterwards, and still right
// when a change comes from another session or while the batch is read.
#include "OxUCvCacheIdLists.h"
#include "OxUCvInfoSvcs.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Counts the agent's extension-id reads; can act between a batch's read and its answer.
class CountingAgent : public TOxMemRepositoryAgent {
public:
    explicit CountingAgent(bool server)
        : FServer(server)
    {
    }
    bool IsServerRepository() override { return FServer; }
    void GetExtensionIds(qint32 session, const QString& itemId, quint32 extnTypes, QStringList& ids) override
    {
        ++SingleReads;
        TOxMemRepositoryAgent::GetExtensionIds(session, itemId, extnTypes, ids);
    }
    void GetItemsExtensionIds(
        qint32 session, const QStringList& itemIds, quint32 extnTypes, QList<QStringList>& ids) override
    {
        ++BatchReads;
        // The default reads item by item: those reads are the batch's.
        const int single = SingleReads;
        TOxMemRepositoryAgent::GetItemsExtensionIds(session, itemIds, extnTypes, ids);
        SingleReads = single;
        if (AfterBatchRead)
            AfterBatchRead();
    }

    int SingleReads = 0;
    int BatchReads = 0;
    std::function<void()> AfterBatchRead;

private:
    const bool FServer;
};

// Public: the cases of a table reach the fixture through a reference.
class InfoSvcsExtnIds : public ::testing::Test {
public:
    void SetUp() override
    {
        RegisterMemTestItemClass(0);
        RegisterMemTestExtnClass(OxExtnTypeLock);
    }
    void TearDown() override
    {
        if (context)
            context->CloseAllSessions();
        if (agent && writer != 0)
            agent->CloseSession(writer);
        writer = 0;
        context.reset();
        infoSvcs.reset();
        agent.reset();
    }

    // Items a (one lock), b (two) and c (none), written by another session.
    void Open(bool server = false)
    {
        agent = std::make_shared<CountingAgent>(server);
        TOxInfoSvcsTiming timing;
        timing.StartCleaner = false;
        infoSvcs = std::make_unique<TOxReposInfoSvcs>(agent, timing);
        infoSvcs->SetEnabled(true);
        context = std::make_unique<TOxAllRepositoriesContext>();
        session = context->GetSessionHandle(infoSvcs.get());
        ASSERT_NE(session, 0);
        writer = agent->OpenSession();
        for (QString* item : { &a, &b, &c }) {
            TOxCvItemRec rec;
            rec.ItemType = 0;
            agent->WriteItemRec(writer, rec);
            *item = rec.Id;
        }
        lockOfA = AddLock(a);
        locksOfB = QStringList { AddLock(b), AddLock(b) };
        std::sort(locksOfB.begin(), locksOfB.end());
        agent->SingleReads = 0;
    }

    QString AddLock(const QString& itemId)
    {
        TOxCvExtensionRec rec;
        rec.ItemId = itemId;
        rec.ExtnType = OxExtnTypeLock;
        agent->WriteExtensionRec(writer, rec);
        return rec.Id;
    }

    QStringList ExtnIds(const QString& itemId)
    {
        QStringList ids;
        infoSvcs->GetItemExtnIds(session, itemId, ids);
        return ids;
    }

    std::shared_ptr<CountingAgent> agent;
    std::unique_ptr<TOxReposInfoSvcs> infoSvcs;
    std::unique_ptr<TOxAllRepositoriesContext> context;
    qint32 session = 0;
    qint32 writer = 0;
    QString a, b, c;
    QString lockOfA;
    QStringList locksOfB;
    QString added;
};

} // namespace

TEST_F(InfoSvcsExtnIds, ListsReadTogetherAreAnsweredWithoutReadingAgain)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    infoSvcs->PrefetchItemExtnIds(session, { a, b, c, a });
    EXPECT_EQ(agent->BatchReads, 1);
    EXPECT_EQ(ExtnIds(a), QStringList { lockOfA });
    EXPECT_EQ(ExtnIds(b), locksOfB);
    EXPECT_EQ(ExtnIds(c), QStringList());
    EXPECT_EQ(agent->SingleReads, 0);

    // Lists the session holds are not asked for again.
    infoSvcs->PrefetchItemExtnIds(session, { a, b, c });
    EXPECT_EQ(agent->BatchReads, 1);
}

// A change another session makes reaches the lists: an added extension
// drops its item's list, read again at the next look; a removed one is taken
// out of it; the other lists stay.
TEST_F(InfoSvcsExtnIds, AChangeAnotherSessionMadeIsSeenAtTheNextLook)
{
    struct Case {
        const char* Name;
        std::function<QString(InfoSvcsExtnIds&)> Change; // answers the item changed
        std::function<QStringList(InfoSvcsExtnIds&)> Expected;
        int Reads;
    };
    const Case cases[] = {
        { "a lock added",
            [](InfoSvcsExtnIds& t) {
                t.added = t.AddLock(t.c);
                return t.c;
            },
            [](InfoSvcsExtnIds& t) { return QStringList { t.added }; }, 1 },
        { "a lock removed",
            [](InfoSvcsExtnIds& t) {
                t.agent->DeleteExtensionRec(t.writer, t.locksOfB.first());
                return t.b;
            },
            [](InfoSvcsExtnIds& t) { return QStringList { t.locksOfB.last() }; }, 0 },
        { "the item removed",
            [](InfoSvcsExtnIds& t) {
                t.agent->DeleteItemRec(t.writer, t.a);
                return t.a;
            },
            [](InfoSvcsExtnIds&) { return QStringList(); }, 1 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        TearDown();
        ASSERT_NO_FATAL_FAILURE(Open());
        infoSvcs->PrefetchItemExtnIds(session, { a, b, c });
        const QString changed = test.Change(*this);
        for (const QString& other : { a, b, c })
            if (other != changed)
                EXPECT_TRUE(infoSvcs->IsExtnIdListCached(session, other));
        EXPECT_EQ(ExtnIds(changed), test.Expected(*this));
        EXPECT_EQ(agent->SingleReads, test.Reads);
    }
}

TEST_F(InfoSvcsExtnIds, ListsReadWhileAChangeCameInAreNotKept)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    QString added;
    agent->AfterBatchRead = [&] { added = AddLock(c); };
    infoSvcs->PrefetchItemExtnIds(session, { a, c });
    agent->AfterBatchRead = nullptr;
    EXPECT_EQ(ExtnIds(c), QStringList { added });
}

TEST_F(InfoSvcsExtnIds, WhatTheSessionQueuedIsInTheListsReadTogether)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const IOxCvExtensionPtr queued = context->CreateExtension(infoSvcs.get(), OxExtnTypeLock);
    queued->SetLoaded(true);
    queued->SetId(NewGUIDString());
    queued->SetItemId(c);
    infoSvcs->AddPendingUpdate(session, queued, OxPendingKindNew, true);
    const IOxCvExtensionPtr erased = infoSvcs->GetExtension(session, lockOfA);
    ASSERT_TRUE(erased);
    infoSvcs->AddPendingUpdate(session, erased, OxPendingKindErase, false);

    infoSvcs->PrefetchItemExtnIds(session, { a, c });
    EXPECT_EQ(ExtnIds(c), QStringList { queued->GetId() });
    EXPECT_EQ(ExtnIds(a), QStringList());
    EXPECT_EQ(agent->SingleReads, 0);
}

// A server answers each item in a round trip of its own: the folder's
// nodes read their lists as their pictures are made, spread out.
TEST_F(InfoSvcsExtnIds, AServerIsNotAskedForAllTheListsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Open(true));
    infoSvcs->PrefetchItemExtnIds(session, { a, b, c });
    EXPECT_EQ(agent->BatchReads, 0);
    EXPECT_FALSE(infoSvcs->IsExtnIdListCached(session, a));
    EXPECT_EQ(ExtnIds(a), QStringList { lockOfA });
}
