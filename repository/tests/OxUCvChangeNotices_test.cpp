/*
 * Runs a local repository agent on a temporary folder and checks when its side effects reach their
 * receivers: change notices, index requests and quick-file modifications. Outside a transaction an
 * effect goes out at once; inside one it waits in a queue of its session, which a commit delivers
 * and a rollback drops. The fixture's receivers write to one shared log, so a test compares a
 * single list of strings to prove both content and order. The last two tests use an index service
 * that has its requests stored in the database instead, and read them back through the agent.
 */
#include "OxUCvChangeNotices.h"
#include "OxUCvRepositoryAgent.h"
#include "support/OxAgentTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Lifts these members to public access, so a test can put a single side effect with chosen
// arguments into a session without writing the rows that would normally cause it.
class TestAgent : public TOxCvRepositoryAgentLocal {
public:
    using TOxCvRepositoryAgentLocal::FindSession;
    using TOxCvRepositoryAgentLocal::QueueIndexRequest;
    using TOxCvRepositoryAgentLocal::QueueKIQFModification;
    using TOxCvRepositoryAgentLocal::ReportChange;
};

// Every receiver writes to one log, so the order across the three lists shows.
struct DeliveryLog {
    // Texts in order of arrival. Tests clear it between rounds, since it otherwise grows for the
    // life of the fixture.
    QStringList Entries;
    // Entries whose text starts with this make the receiver raise after logging.
    QString FailOn;

    // Logs before raising, so a failed delivery still shows in Entries and can be told from one
    // that was never tried. With FailOn "change 0" the entry "change 0 {A} 3" raises, while
    // "change 1 {B} 4" passes.
    void Add(const QString& entry)
    {
        Entries << entry;
        // The check for empty is needed because every string starts with the empty one; without it
        // each receiver would raise by default.
        if (!FailOn.isEmpty() && entry.startsWith(FailOn))
            throw EOxRepositoryException(QStringLiteral("receiver failed on ") + entry, 1);
    }
};

// Holds the log by reference, so it must be unregistered before the fixture that owns the log is
// destroyed.
class LoggingIndexService : public IOxIndexRequestReceiver {
public:
    explicit LoggingIndexService(DeliveryLog& log)
        : FLog(log)
    {
    }
    void PostRequest(const TOxIndexServiceReq& request) override
    {
        // An empty TextContent leaves a trailing blank, which is why expected entries such as
        // "index 1 {B} " end in one.
        FLog.Add(
            QStringLiteral("index %1 %2 %3").arg(request.ReqType).arg(request.Entity.EntityId, request.TextContent));
    }
    // An arbitrary marker: a test that gets 42 back from the agent knows the number came from this
    // receiver.
    qint32 GetNumPendingRequests() override { return 42; }

private:
    DeliveryLog& FLog;
};

class LoggingQuickFiles : public IOxKIQFModificationReceiver {
public:
    explicit LoggingQuickFiles(DeliveryLog& log)
        : FLog(log)
    {
    }
    void AddModification(const TOxKIQFModification& modification) override
    {
        FLog.Add(QStringLiteral("kiqf %1 %2 %3")
                     .arg(modification.ModType)
                     .arg(modification.KwdId)
                     .arg(modification.FullKeyword));
    }

private:
    DeliveryLog& FLog;
};

class ChangeNotices : public ::testing::Test {
protected:
    // The folders are set before the session is opened, and the receivers are in place before a
    // test produces anything, because without a receiver the agent queues nothing.
    void SetUp() override
    {
        ASSERT_TRUE(tempDir.isValid());
        ASSERT_TRUE(QDir(tempDir.path()).mkpath(QStringLiteral("private")));
        agent = std::make_shared<TestAgent>();
        agent->SetDBDirectory(tempDir.path());
        agent->SetPrivateDir(tempDir.filePath(QStringLiteral("private")));
        handle = agent->OpenSession();
        SetIndexRequestReceiver(std::make_shared<LoggingIndexService>(log));
        agent->SetQuickFileCtlr(std::make_unique<LoggingQuickFiles>(log));
        ListenToChanges();
    }

    // The index receiver is registered through a free function and not on the agent, so it would
    // outlive the fixture and keep a reference to a destroyed log.
    void TearDown() override { SetIndexRequestReceiver(nullptr); }

    // The handlers go through Add, so FailOn can make the begin, change or end handler raise just
    // like the other receivers.
    void ListenToChanges()
    {
        agent->SetOnChangesBegin([this](IOxCvRepository*) { log.Add(QStringLiteral("begin")); });
        agent->SetOnChangesEnd([this](IOxCvRepository*) { log.Add(QStringLiteral("end")); });
        agent->SetOnChange(
            [this](IOxCvRepository* from, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, qint32 session) {
                EXPECT_EQ(from, agent.get());
                lastSession = session;
                // ASSERT_EQ returns from this lambda only, not from the test. It keeps GetItem(0)
                // from being reached with an empty descriptor, and pins one item to each notice.
                ASSERT_EQ(descriptor->Items.GetCount(), 1);
                const TOxChangeItem* item = descriptor->Items.GetItem(0);
                EXPECT_EQ(item->ChangeKind, descriptor->ChangeKind);
                log.Add(QStringLiteral("change %1 %2 %3")
                            .arg(item->EntityKind)
                            .arg(item->EntityId.EntityId)
                            .arg(item->ChangeKind));
            });
    }

    // Looks the session up by its handle on each call, so tests read the queues as they are at
    // that moment.
    TOxCvRepDBBaseSessionInfo& Session() { return agent->FindSession(handle); }
    TOxRQId Entity(const char* id) { return MakeRQId(agent->GetReposId(), QLatin1String(id)); }

    // One of each side effect, in this order: two changes, two index
    // requests, two quick-file modifications.
    void ProduceSideEffects(const char* first, const char* second)
    {
        // The calls alternate between the three kinds, so the log tells immediate delivery
        // (change, index, kiqf, change, index, kiqf) from delivery list by list at a commit (both
        // changes, then both index requests, then both modifications).
        agent->ReportChange(Session(), 0, Entity(first), 0, 3);
        agent->QueueIndexRequest(Session(), 3, Entity(first), 0, -1, QStringLiteral("text"));
        agent->QueueKIQFModification(Session(), 1, 7, QStringLiteral("a\tb"));
        agent->ReportChange(Session(), 1, Entity(second), 0, 4, Entity(first), Entity(first), 0);
        agent->QueueIndexRequest(Session(), 1, Entity(second), 1, 0, QString());
        agent->QueueKIQFModification(Session(), 2, 8, QStringLiteral("c"));
    }

    // Members are destroyed in reverse order: the agent goes before the log its quick-file
    // receiver refers to, and before the folder its database lies in. Keep this order when adding
    // members.
    QTemporaryDir tempDir;
    DeliveryLog log;
    std::shared_ptr<TestAgent> agent;
    qint32 handle = 0;
    qint32 lastSession = 0;
};

TEST_F(ChangeNotices, OutsideATransactionEverythingGoesOutAtOnce)
{
    ProduceSideEffects("{A}", "{B}");
    // The expected order is the order of the calls, without "begin" or "end": those frame only the
    // notices a commit delivers.
    EXPECT_EQ(log.Entries,
        QStringList(
            { QStringLiteral("change 0 {A} 3"), QStringLiteral("index 3 {A} text"), QStringLiteral("kiqf 1 7 a\tb"),
                QStringLiteral("change 1 {B} 4"), QStringLiteral("index 1 {B} "), QStringLiteral("kiqf 2 8 c") }));
}

TEST_F(ChangeNotices, ACommitDeliversNoticesThenIndexRequestsThenQuickFileChanges)
{
    ASSERT_TRUE(agent->StartTransaction(handle));
    ProduceSideEffects("{A}", "{B}");
    // Takes the session handle and a plain entity id instead of the session and a full id, yet
    // must join the same queue: its request comes out third, after those of {A} and {B}.
    agent->PostIndexServiceReq(handle, 0, QStringLiteral("{C}"), 1, 0, QStringLiteral("caption"));
    EXPECT_TRUE(log.Entries.isEmpty());
    // Shows that the notices are held in the session and not merely lost; the empty log alone
    // could not tell the two apart.
    EXPECT_EQ(Session().ChangeQueue.GetCount(), 2);

    agent->CommitTransaction(handle);
    EXPECT_EQ(log.Entries,
        QStringList({ QStringLiteral("begin"), QStringLiteral("change 0 {A} 3"), QStringLiteral("change 1 {B} 4"),
            QStringLiteral("end"), QStringLiteral("index 3 {A} text"), QStringLiteral("index 1 {B} "),
            QStringLiteral("index 0 {C} caption"), QStringLiteral("kiqf 1 7 a\tb"), QStringLiteral("kiqf 2 8 c") }));
    EXPECT_EQ(lastSession, handle);
    EXPECT_EQ(agent->GetNumPendingIndexServiceReqs(handle), 42);
}

TEST_F(ChangeNotices, ARollbackDiscardsEverythingHeld)
{
    ASSERT_TRUE(agent->StartTransaction(handle));
    ProduceSideEffects("{A}", "{B}");
    agent->RollbackTransaction(handle);
    EXPECT_TRUE(log.Entries.isEmpty());

    // The next transaction delivers only its own.
    ASSERT_TRUE(agent->StartTransaction(handle));
    // Had the rollback left anything behind, entries for {A} or {B} would appear in this commit's
    // log beside the one for {C}.
    agent->ReportChange(Session(), 0, Entity("{C}"), 0, 6);
    agent->CommitTransaction(handle);
    EXPECT_EQ(
        log.Entries, QStringList({ QStringLiteral("begin"), QStringLiteral("change 0 {C} 6"), QStringLiteral("end") }));
}

TEST_F(ChangeNotices, WithoutReceiversNothingIsHeld)
{
    // The receivers are removed before the transaction starts, so the decision not to hold
    // anything is made when an effect is queued, which the three counts below check ahead of the
    // commit.
    agent->SetOnChange(nullptr);
    SetIndexRequestReceiver(nullptr);
    agent->SetQuickFileCtlr(nullptr);
    ASSERT_TRUE(agent->StartTransaction(handle));
    ProduceSideEffects("{A}", "{B}");
    EXPECT_EQ(Session().ChangeQueue.GetCount(), 0);
    EXPECT_EQ(Session().IndexRequests.GetCount(), 0);
    EXPECT_EQ(Session().KIQFModifications.GetCount(), 0);
    agent->CommitTransaction(handle);
    EXPECT_TRUE(log.Entries.isEmpty()) << "neither begin nor end without notices";
    EXPECT_EQ(agent->GetNumPendingIndexServiceReqs(handle), 0);
}

TEST_F(ChangeNotices, ATransactionThatWritesAnEntityTwiceDeliversTheQueuesMerge)
{
    ASSERT_TRUE(agent->StartTransaction(handle));
    agent->ReportChange(Session(), 0, Entity("{A}"), 0, 3);
    agent->ReportChange(Session(), 0, Entity("{A}"), 0, 6);
    agent->CommitTransaction(handle);
    // Three entries are begin, one merged notice and end; two unmerged notices would make four.
    // The merged kind is left open, so only the start of the text is compared.
    ASSERT_EQ(log.Entries.size(), 3);
    EXPECT_EQ(log.Entries.first(), QStringLiteral("begin"));
    EXPECT_TRUE(log.Entries[1].startsWith(QStringLiteral("change 0 {A}")));
    EXPECT_EQ(log.Entries.last(), QStringLiteral("end"));
}

// Each row of a new item reports it added: observers hear of it once, and
// its changes later in the transaction add nothing.
TEST_F(ChangeNotices, ANewItemWrittenRowByRowIsAnnouncedOnce)
{
    const QString id = QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}");
    ASSERT_TRUE(agent->StartTransaction(handle));
    TOxCvItemRec item;
    item.Id = id;
    item.ItemType = 2;
    // The three records share one id, so they are rows of a single item. The last write has the
    // same id again and is therefore a change to an item added in this same transaction.
    agent->WriteItemRec(handle, item);
    TOxCvDocBaseItemRec doc;
    doc.Id = id;
    agent->WriteDocBaseItemRec(handle, doc);
    TOxCvNoteItemRec note;
    note.Id = id;
    agent->WriteNoteRec(handle, note);
    item.Descrip = QStringLiteral("changed");
    agent->WriteItemRec(handle, item);
    EXPECT_EQ(Session().ChangeQueue.GetCount(), 1);
    agent->CommitTransaction(handle);
    // The writes may also log index requests after "end", so only the part up to it is compared.
    // indexOf gives -1 when there is no "end", which the ASSERT_GE catches before mid is used.
    const qsizetype end = log.Entries.indexOf(QStringLiteral("end"));
    ASSERT_GE(end, 0);
    EXPECT_EQ(log.Entries.mid(0, end + 1),
        QStringList({ QStringLiteral("begin"), QStringLiteral("change 0 ") + id + QStringLiteral(" 3"),
            QStringLiteral("end") }));
}

// Notices held for a commit are kept in a compact form until delivered: the
// rows a transaction writes must be announced with every field, as the same
// writes outside a transaction announce them at once.
TEST_F(ChangeNotices, HeldNoticesCarryEveryFieldOfThoseSentAtOnce)
{
    const QString reposId = agent->GetReposId();
    const QString rootId = agent->GetRootItemId(handle);
    // Flattens a descriptor into one string with every field of each item, so a field lost while
    // the notice was held shows up as a plain text difference.
    const auto describe = [](const TOxCvReposChangeDescriptor& descriptor) {
        QStringList items;
        for (int i = 0; i < descriptor.Items.GetCount(); ++i) {
            const TOxChangeItem& item = *descriptor.Items.GetItem(i);
            items << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                         .arg(item.EntityKind)
                         .arg(RQIdToStr(item.EntityId))
                         .arg(item.TypeCode)
                         .arg(item.ChangeKind)
                         .arg(RQIdToStr(item.FromId), RQIdToStr(item.ToId))
                         .arg(item.Nature)
                         .arg(item.Flag);
        }
        return QStringLiteral("%1: %2").arg(descriptor.ChangeKind).arg(items.join(QLatin1Char('|')));
    };
    QStringList notices;
    // Replaces the fixture's change handler, so notices are collected here in full while begin and
    // end still go to the log.
    agent->SetOnChange([&](IOxCvRepository*, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, qint32) {
        notices << describe(*descriptor);
    });
    // Each case writes its rows at once, then the same rows under the held
    // ids in one transaction.
    const auto writeRows = [&](const QString& itemId, const QString& relshipId, quint8 nature) {
        // Makes three writes: the item is added, a relationship from the root item to it is added,
        // and the item is written again with a new description.
        TOxCvItemRec item;
        item.Id = itemId;
        item.ItemType = 2;
        agent->WriteItemRec(handle, item);
        TOxCvRelshipRec relship;
        relship.Id = relshipId;
        relship.RelationshipNature = nature;
        relship.FromItem = MakeRQId(reposId, rootId);
        relship.ToItem = MakeRQId(reposId, itemId);
        agent->WriteRelshipRec(handle, relship);
        item.Descrip = QStringLiteral("changed");
        agent->WriteItemRec(handle, item);
    };
    // Each case has two pairs of ids because the second round must add rows too; under the first
    // pair's ids its writes would be updates and give other notices.
    const struct {
        const char* Item;
        const char* Relship;
        const char* HeldItem;
        const char* HeldRelship;
        quint8 Nature;
    } writes[] = {
        { "{00000000-0000-4000-8000-00000000000A}", "{00000000-0000-4000-8000-00000000001A}",
            "{00000000-0000-4000-8000-00000000002A}", "{00000000-0000-4000-8000-00000000003A}", 0 },
        { "{00000000-0000-4000-8000-00000000000B}", "{00000000-0000-4000-8000-00000000001B}",
            "{00000000-0000-4000-8000-00000000002B}", "{00000000-0000-4000-8000-00000000003B}", 2 },
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.Item);
        notices.clear();
        writeRows(QLatin1String(w.Item), QLatin1String(w.Relship), w.Nature);
        // Sent at once: the item's change follows its addition.
        ASSERT_EQ(notices.size(), 3);
        // Of the three notices (item added, relationship added, item changed) the first two are
        // what a commit must deliver, since the third is absorbed by the first.
        const QStringList atOnce = notices.mid(0, 2);

        // In one transaction the item's change merges into its addition.
        const QString item = QLatin1String(w.HeldItem);
        const QString relship = QLatin1String(w.HeldRelship);
        notices.clear();
        ASSERT_TRUE(agent->StartTransaction(handle));
        writeRows(item, relship, w.Nature);
        EXPECT_TRUE(notices.isEmpty());
        agent->CommitTransaction(handle);
        // The notices sent at once serve as the expected value after their ids are swapped for the
        // held ones. The ids also occur in the relationship's ends, so the replacement runs over
        // the whole text.
        QStringList expected = atOnce;
        for (QString& notice : expected)
            notice.replace(QLatin1String(w.Item), item).replace(QLatin1String(w.Relship), relship);
        EXPECT_EQ(notices, expected);
    }
}

// A receiver that raises must not leave anything of a committed transaction
// held, where a later rollback of the session would throw it away.
TEST_F(ChangeNotices, AFailingReceiverStillLetsEveryCommittedListOut)
{
    struct Case {
        const char* name;
        QString failOn;
    };
    // One case for each stage of the delivery. The failing text is a prefix, so "index 3" hits the
    // request for {A} and leaves the one for {B} alone.
    const QList<Case> cases = {
        { "change receiver", QStringLiteral("change 0") },
        { "changes-begin receiver", QStringLiteral("begin") },
        { "index service", QStringLiteral("index 3") },
        { "quick files", QStringLiteral("kiqf 1") },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        log.Entries.clear();
        log.FailOn = test.failOn;
        ASSERT_TRUE(agent->StartTransaction(handle));
        ProduceSideEffects("{A}", "{B}");
        // The error must reach the caller even though the data is committed; a normal return is
        // reported as a failure.
        try {
            agent->CommitTransaction(handle);
            ADD_FAILURE() << "the receiver's error passes out of the commit";
        } catch (const EOxRepositoryException& error) {
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("receiver failed on ") + test.failOn));
        }
        // Must be cleared before the next commits, or the same receiver would raise again.
        log.FailOn.clear();
        // The list is the same in all four cases: the failing entry was logged before the raise,
        // and the entries after it must still be delivered, both in its own list and in the later
        // ones.
        EXPECT_EQ(log.Entries,
            QStringList({ QStringLiteral("begin"), QStringLiteral("change 0 {A} 3"), QStringLiteral("change 1 {B} 4"),
                QStringLiteral("end"), QStringLiteral("index 3 {A} text"), QStringLiteral("index 1 {B} "),
                QStringLiteral("kiqf 1 7 a\tb"), QStringLiteral("kiqf 2 8 c") }));
        EXPECT_EQ(Session().ChangeQueue.GetCount(), 0);
        EXPECT_EQ(Session().IndexRequests.GetCount(), 0);
        EXPECT_EQ(Session().KIQFModifications.GetCount(), 0);

        // The following transaction's rollback has nothing of the committed one to discard.
        log.Entries.clear();
        // The rollback comes first to expose anything still held, and the empty commit then shows
        // that nothing is delivered late, not even begin and end.
        ASSERT_TRUE(agent->StartTransaction(handle));
        agent->RollbackTransaction(handle);
        ASSERT_TRUE(agent->StartTransaction(handle));
        agent->CommitTransaction(handle);
        EXPECT_TRUE(log.Entries.isEmpty());
    }
}

TEST_F(ChangeNotices, ReleasingTheQuickFilesDropsTheirModifications)
{
    agent->ReleaseQuickFiles();
    EXPECT_EQ(agent->GetQuickFileCtlr(), nullptr);
    // No transaction is open, so with a receiver this would be logged at once; the empty log
    // proves that it was dropped.
    agent->QueueKIQFModification(Session(), 1, 7, QStringLiteral("a"));
    EXPECT_TRUE(log.Entries.isEmpty());
}

TEST_F(ChangeNotices, TheSessionsOfOneAgentHoldTheirOwn)
{
    const qint32 other = agent->OpenSession();
    TOxCvRepDBBaseSessionInfo& otherSession = agent->FindSession(other);
    ASSERT_TRUE(agent->StartTransaction(handle));
    agent->ReportChange(Session(), 0, Entity("{A}"), 0, 3);
    // Outside a transaction of its own, the other session's notice goes out at once.
    agent->ReportChange(otherSession, 0, Entity("{B}"), 0, 3);
    // The one entry is the other session's. The notice for {A} stays held in the first session
    // until its rollback discards it.
    EXPECT_EQ(log.Entries.size(), 1);
    agent->RollbackTransaction(handle);
    EXPECT_EQ(log.Entries, QStringList { QStringLiteral("change 0 {B} 3") });
    EXPECT_EQ(lastSession, other);
    agent->CloseSession(other);
}

} // namespace

// A full disk makes SQLite roll the whole transaction back by itself; what
// the transaction held must go with it, and the caller must learn that its
// transaction is over rather than go on writing outside one.
TEST_F(ChangeNotices, ATransactionTheEngineRollsBackDropsWhatItHeld)
{
    TOxSqliteDatabase& connection = agent->GetSessionDatabase(handle, 0).Connection();
    // Sets the limit relative to the present size, so the database can grow by the given number of
    // pages however large it already is.
    const auto limitPages = [&](qint64 extra) {
        TOxSqliteStatement count(connection, QStringLiteral("PRAGMA page_count"));
        ASSERT_TRUE(count.Step());
        connection.Exec(QStringLiteral("PRAGMA max_page_count = %1").arg(count.ColumnInt64(0) + extra));
    };
    const auto fillDisk = [&] {
        limitPages(40);
        std::unique_ptr<TOxStream> stream = agent->OpenContentWriteStream(handle, QStringLiteral("{D}"));
        // 1 << 20 is 1,048,576 bytes. At a page size of 4096 bytes the 40 pages allowed above hold
        // only 163,840, so the write runs out of room.
        const QByteArray content(1 << 20, 'x');
        stream->WriteBuffer(content.constData(), content.size());
        agent->CloseContentWriteStream(handle, std::move(stream));
    };
    const auto countItems = [&] {
        TOxSqliteStatement count(connection, QStringLiteral("SELECT COUNT(*) FROM Items"));
        count.Step();
        return count.ColumnInt64(0);
    };

    // Once the engine has ended the transaction the caller still has to end it on the agent's
    // side, and both ways of doing so are tried on the same session.
    for (const bool endWithCommit : { false, true }) {
        SCOPED_TRACE(endWithCommit ? "ended by a commit" : "ended by a rollback");
        log.Entries.clear();
        ASSERT_TRUE(agent->StartTransaction(handle));
        TOxCvItemRec item;
        agent->WriteItemRec(handle, item);
        ProduceSideEffects("{A}", "{B}");

        QString message;
        EXPECT_EQ(RepositoryErrorOf(fillDisk, &message), 2);
        EXPECT_TRUE(message.contains(QStringLiteral("full"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("rolled the transaction back"))) << message.toStdString();
        // Confirms the premise: SQLite itself is back outside a transaction, so the empty queues
        // are not the result of a rollback asked for by the test.
        EXPECT_FALSE(connection.InTransaction()) << "the engine did roll back";
        EXPECT_EQ(Session().ChangeQueue.GetCount(), 0);
        EXPECT_EQ(Session().IndexRequests.GetCount(), 0);
        EXPECT_EQ(Session().KIQFModifications.GetCount(), 0);
        // Lifts the limit before the next write, so that a refusal there comes from the lost
        // transaction and not from a database that is still full.
        connection.Exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));

        // A later write of the caller would otherwise be stored on its own.
        TOxCvItemRec later;
        EXPECT_EQ(RepositoryErrorOf([&] { agent->WriteItemRec(handle, later); }), 2);
        EXPECT_EQ(countItems(), 0);
        // A commit must raise, because what the caller believes it is storing is gone. A rollback
        // asks for what has already happened and so ends quietly.
        if (endWithCommit)
            EXPECT_EQ(RepositoryErrorOf([&] { agent->CommitTransaction(handle); }), 2);
        else
            EXPECT_NO_THROW(agent->RollbackTransaction(handle));

        // The next transaction delivers only its own, also of an entity
        // whose notice went with the rollback.
        ASSERT_TRUE(agent->StartTransaction(handle));
        // {A} was reported with the same kind in the lost transaction. If the merging still
        // remembered it, this second report would be swallowed and missing below.
        agent->ReportChange(Session(), 0, Entity("{C}"), 0, 6);
        agent->ReportChange(Session(), 0, Entity("{A}"), 0, 3);
        agent->CommitTransaction(handle);
        EXPECT_EQ(log.Entries,
            QStringList({ QStringLiteral("begin"), QStringLiteral("change 0 {C} 6"), QStringLiteral("change 0 {A} 3"),
                QStringLiteral("end") }));
    }
}

namespace {

// Answers true to ServesStoredRequests, so the agent writes requests to the database; any call to
// PostRequest fails the test.
class StoringIndexService : public IOxIndexRequestReceiver {
public:
    void PostRequest(const TOxIndexServiceReq&) override { ADD_FAILURE() << "stored requests are never posted"; }
    qint32 GetNumPendingRequests() override { return 0; }
    bool ServesStoredRequests() const override { return true; }
    // Requests are stored with at most this many characters: "first text" is read back as "first"
    // and "second" as "secon".
    qint32 GetMaxRequestText() const override { return 5; }
};

// A request is stored under a drawn id that no stored request holds: with
// its counter lost, a new agent draws the stored one again and takes the next.
TEST(ChangeNoticesStored, ARequestSkipsTheIdOfAStoredOneAndIsStoredWhole)
{
    QTemporaryDir tempDir;
    ASSERT_TRUE(tempDir.isValid());
    ASSERT_TRUE(QDir(tempDir.path()).mkpath(QStringLiteral("private")));
    SetIndexRequestReceiver(std::make_shared<StoringIndexService>());
    // Creates a new agent for each request, so no counter kept in memory carries over from one
    // call to the next.
    const auto queue = [&](const QString& entityId, const QString& text) {
        auto agent = std::make_shared<TestAgent>();
        agent->SetDBDirectory(tempDir.path());
        agent->SetPrivateDir(tempDir.filePath(QStringLiteral("private")));
        const qint32 handle = agent->OpenSession();
        agent->QueueIndexRequest(
            agent->FindSession(handle), 3, MakeRQId(agent->GetReposId(), entityId), 2, 1, text);
        agent->CloseSession(handle);
    };
    queue(QStringLiteral("{A}"), QStringLiteral("first text"));
    // Deleting the counter file makes the second agent draw its ids from the start again. The
    // assertion also proves that the first agent had written the file.
    ASSERT_TRUE(QFile::remove(QDir(tempDir.path()).filePath(TOxCvRepositoryAgentLocal::IndexRequestSeqFileName)));
    queue(QStringLiteral("{B}"), QStringLiteral("second"));

    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(tempDir.path());
    agent->SetPrivateDir(tempDir.filePath(QStringLiteral("private")));
    const qint32 handle = agent->OpenSession();
    QList<TOxIndexServiceReq> reqs;
    agent->LoadIndexRequests(handle, 0, 10, reqs);
    // Reset before the assertions: there is no fixture to do it, and a failing ASSERT would leave
    // the receiver registered for later tests.
    SetIndexRequestReceiver(nullptr);
    ASSERT_EQ(reqs.size(), 2);
    EXPECT_NE(reqs[0].Id, reqs[1].Id);
    // Sorting by entity id makes the checks independent of the order in which the requests are
    // loaded.
    std::sort(reqs.begin(), reqs.end(),
        [](const TOxIndexServiceReq& a, const TOxIndexServiceReq& b) { return a.Entity.EntityId < b.Entity.EntityId; });
    const QStringList texts { QStringLiteral("first"), QStringLiteral("secon") };
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(reqs[i].Entity.EntityId, i == 0 ? QStringLiteral("{A}") : QStringLiteral("{B}"));
        EXPECT_EQ(reqs[i].ReqType, 3);
        EXPECT_EQ(reqs[i].EntityType, 2);
        EXPECT_EQ(reqs[i].EntitySubtype, 1);
        EXPECT_EQ(reqs[i].TextContent, texts[i]);
    }
    agent->CloseSession(handle);
}

// Requests queued in a transaction reach the table with its commit, in the
// order they came and each once; a rollback leaves none behind for the next
// commit, a write's own transaction stores its request too, and a commit
// tried again after a refused request stores only what was left.
TEST(ChangeNoticesStored, ATransactionsRequestsAreStoredWithItsCommitInTheirOrderOnce)
{
    QTemporaryDir tempDir;
    ASSERT_TRUE(tempDir.isValid());
    ASSERT_TRUE(QDir(tempDir.path()).mkpath(QStringLiteral("private")));
    SetIndexRequestReceiver(std::make_shared<StoringIndexService>());
    auto agent = std::make_shared<TestAgent>();
    agent->SetDBDirectory(tempDir.path());
    agent->SetPrivateDir(tempDir.filePath(QStringLiteral("private")));
    const qint32 handle = agent->OpenSession();
    // The entity id doubles as the text, which lets the trigger further down pick out one request
    // by its TextContent. The ids have to stay within five characters to be stored whole.
    const auto queue = [&](const QStringList& entityIds) {
        for (const QString& entityId : entityIds)
            agent->QueueIndexRequest(
                agent->FindSession(handle), 3, MakeRQId(agent->GetReposId(), entityId), 2, 1, entityId);
    };
    // Keeps the order in which the requests are loaded, because that order is part of what is
    // checked.
    const auto stored = [&] {
        QList<TOxIndexServiceReq> reqs;
        agent->LoadIndexRequests(handle, 0, 100, reqs);
        QStringList entityIds;
        for (const TOxIndexServiceReq& req : std::as_const(reqs))
            entityIds << req.Entity.EntityId;
        return entityIds;
    };

    agent->StartTransaction(handle);
    queue({ QStringLiteral("{R1}"), QStringLiteral("{R2}") });
    agent->RollbackTransaction(handle);
    EXPECT_EQ(stored(), QStringList());

    agent->StartTransaction(handle);
    // Deliberately not in alphabetical order, so storing by entity id instead of by arrival would
    // be noticed.
    queue({ QStringLiteral("{C}"), QStringLiteral("{A}"), QStringLiteral("{B}") });
    agent->CommitTransaction(handle);
    EXPECT_EQ(stored(), (QStringList { QStringLiteral("{C}"), QStringLiteral("{A}"), QStringLiteral("{B}") }));

    TOxCvItemRec item;
    item.ItemType = 1;
    item.Descrip = QStringLiteral("words");
    // Written with no transaction open by the caller; the request it causes must appear in the
    // table between {B} and {D}.
    agent->WriteItemRec(handle, item);
    agent->StartTransaction(handle);
    queue({ QStringLiteral("{D}") });
    agent->CommitTransaction(handle);
    EXPECT_EQ(stored(),
        (QStringList { QStringLiteral("{C}"), QStringLiteral("{A}"), QStringLiteral("{B}"), item.Id,
            QStringLiteral("{D}") }));

    // A request the engine refuses fails the commit and leaves the
    // transaction open: the commit tried again stores the rest, none twice.
    TOxSqliteDatabase& connection = agent->FindSession(handle).Database().Connection();
    // RAISE(ABORT) undoes only the refused statement and keeps the transaction open. The first
    // commit therefore stores {E}, fails on {F} and leaves {F} and {G} queued; once the trigger is
    // dropped, the second commit stores those two. Were {E} still queued, it would be listed
    // twice.
    connection.Exec(QStringLiteral("CREATE TRIGGER \"Refuse\" BEFORE INSERT ON \"IndexServiceReqs\" "
                                   "WHEN NEW.\"TextContent\" = '{F}' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    agent->StartTransaction(handle);
    queue({ QStringLiteral("{E}"), QStringLiteral("{F}"), QStringLiteral("{G}") });
    EXPECT_ANY_THROW(agent->CommitTransaction(handle));
    connection.Exec(QStringLiteral("DROP TRIGGER \"Refuse\""));
    agent->CommitTransaction(handle);
    EXPECT_EQ(stored(),
        (QStringList { QStringLiteral("{C}"), QStringLiteral("{A}"), QStringLiteral("{B}"), item.Id,
            QStringLiteral("{D}"), QStringLiteral("{E}"), QStringLiteral("{F}"), QStringLiteral("{G}") }));
    SetIndexRequestReceiver(nullptr);
    agent->CloseSession(handle);
}

} // namespace
