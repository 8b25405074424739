/*
 * Sends document rows, content streams, file item rows, categories and association captions
 * through a repository agent and checks what can be read back. The fixture also watches two side
 * effects: change notices, which OnChangeItem gathers in a list, and index requests, which the
 * index service keeps until Take() empties it. Content goes into a write stream and is stored only
 * when that stream is handed back to the agent in the session that opened it. Tests that open the
 * SQLite connection or rely on local behaviour begin with OX_LOCAL_AGENT_ONLY; the others state
 * what holds for a server agent too.
 */
#include "OxStreams.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsPath.h"
#include "support/OxAgentTestSupport.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The parts of a change notice that the tests compare, copied out so they outlive the callback.
struct Notice {
    quint8 EntityKind = 0;
    QString EntityId;
    qint32 TypeCode = 0;
    quint8 ChangeKind = 0;
};

// Bytes that no simple pattern reproduces, so a shifted or cut copy shows.
QByteArray SampleContent(int size)
{
    // Left uninitialized because the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // An xorshift generator needs a start other than zero, since zero would yield only zeros. The
    // fixed start makes each run produce the same bytes, and a shorter sample is the beginning of
    // a longer one.
    quint32 state = 2463534242u;
    for (int i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = char(state & 0xff);
    }
    return bytes;
}

// Opens a fresh agent for each test and offers short forms for writing and reading whole contents.
// The helpers all work in the fixture's main session.
class AgentDocRecords : public AgentSuiteTest {
protected:
    void SetUp() override
    {
        // The folders have to exist before OpenAgent, and a fatal failure while making them must
        // end the set-up here.
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(WatchChanges | RecordIndexRequests);
    }

    void OnChangeItem(const TOxChangeItem& item) override
    {
        // Only the inner id is kept, without its repository part, so tests can compare it with a
        // record's Id directly.
        notices << Notice { item.EntityKind, item.EntityId.EntityId, item.TypeCode, item.ChangeKind };
    }

    // The SQLite connection behind the main session. It goes through agent.Local(), so each test
    // that calls it is limited to the local agent first.
    TOxSqliteDatabase& Connection() { return agent.Local()->GetSessionDatabase(session, 0).Connection(); }

    // Opens, fills and closes one write stream. Empty content runs no write at all but still
    // closes the stream, which is how an empty content gets stored.
    void WriteContent(const QString& id, const QByteArray& content, qint64 piece = 65536)
    {
        std::unique_ptr<TOxStream> stream = agent->OpenContentWriteStream(session, id);
        // The last piece is cut to what remains. For 3150049 bytes in pieces of 65543 that is 48
        // full writes and one of 3985 bytes.
        for (qint64 at = 0; at < content.size(); at += piece)
            stream->WriteBuffer(content.constData() + at, std::min<qint64>(piece, content.size() - at));
        agent->CloseContentWriteStream(session, std::move(stream));
    }

    QByteArray ReadContent(const QString& id)
    {
        std::unique_ptr<TOxStream> stream = agent->OpenContentReadStream(session, id);
        EXPECT_TRUE(stream);
        // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
        // value, so a null stream is caught by hand.
        if (!stream)
            return {};
        const QByteArray bytes = stream->ReadBytes(stream->GetSize());
        // The stream goes back to the agent in the session that opened it; the bytes have been
        // copied out by then.
        agent->ReleaseContentStream(session, std::move(stream));
        return bytes;
    }

    // The record starts with an empty Id, which the agent fills in during the write; that new id
    // is the result.
    QString AddFileItem(const QString& url, const QString& resolvedUrl = {})
    {
        TOxCvFileItemRec rec;
        rec.Url = url;
        rec.ResolvedUrl = resolvedUrl;
        agent->WriteFileItemRec(session, rec);
        return rec.Id;
    }

    // Forgets what the preparation of a test caused, so later checks count only the step under
    // test.
    void ClearObserved()
    {
        notices.clear();
        indexService->Take();
    }

    QList<Notice> notices;
};

// A braced GUID of 38 characters, the full length that an item key may have.
const QString ItemA = QStringLiteral("{0A000000-0000-0000-0000-000000000001}");
const QString ItemB = QStringLiteral("{0B000000-0000-0000-0000-000000000002}");

// Takes the list by value, so the caller's own order is left alone.
QStringList Sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

// ---- Document rows and content ----

TEST_F(AgentDocRecords, ADocumentRowIsWrittenReadAndDeletedWithItsNotices)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    TOxCvDocBaseItemRec rec;
    // More than 32 bits can hold, so a size cut to an int would not survive the round trip.
    rec.FileSize = 5000000000LL;
    // The 789 milliseconds show whether the stored time keeps fractions of a second.
    rec.FileCreatedDate = TOxDateTime::FromDate(QDate(2021, 2, 3), QTime(4, 5, 6, 789));
    rec.FileLastModified = TOxDateTime::FromDate(QDate(2022, 1, 1));
    rec.Author = QStringLiteral("Ana Lima");
    rec.AuthorEmail = QStringLiteral("ana@example.org");
    rec.SelfRating = 4;
    rec.CumViewDurn = 120;
    rec.NativeAppItemId = QStringLiteral("native");
    rec.ContentFileExtn = QStringLiteral(".pdf");
    rec.ContentSize = 42;
    agent->WriteDocBaseItemRec(session, rec);
    ASSERT_EQ(rec.Id.size(), 38) << "an empty id gets a new GUID";

    TOxCvDocBaseItemRec back;
    ASSERT_TRUE(agent->ReadDocBaseItemRec(session, rec.Id, back));
    EXPECT_TRUE(back == rec);
    // Writes the same values again. The row exists now, so this is reported as a modification
    // although no column differs.
    agent->WriteDocBaseItemRec(session, rec);

    agent->DeleteDocBaseItemRec(session, rec.Id);
    EXPECT_FALSE(agent->ReadDocBaseItemRec(session, rec.Id, back));
    EXPECT_TRUE(back == TOxCvDocBaseItemRec()) << "a missing row leaves the record empty";
    agent->DeleteDocBaseItemRec(session, rec.Id);

    ASSERT_EQ(notices.size(), 3) << "deleting a missing row reports nothing";
    const quint8 kinds[] = { OxReposChangeAdded, OxReposChangeModified, OxReposChangeDeleted };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notices[i].EntityKind, 0);
        EXPECT_EQ(notices[i].EntityId, rec.Id);
        // A plain document row has no type of its own and reports -1, whereas a file item row
        // reports 1.
        EXPECT_EQ(notices[i].TypeCode, -1);
        EXPECT_EQ(notices[i].ChangeKind, kinds[i]);
    }
    // Only content asks to be indexed; writing or deleting the record alone does not.
    EXPECT_TRUE(indexService->Take().isEmpty());
}

TEST_F(AgentDocRecords, SeveralMegabytesOfContentComeBackExactly)
{
    const QByteArray content = SampleContent(3 * 1024 * 1024 + 4321);
    // The odd piece size keeps the writes from falling on 64 KB borders, where a fault in joining
    // the pieces could stay hidden.
    WriteContent(ItemA, content, 65536 + 7);

    EXPECT_EQ(ReadContent(ItemA), content);
    EXPECT_TRUE(notices.isEmpty()) << "a content write makes no change notice";
    const QList<TOxIndexServiceReq> requests = indexService->Take();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].ReqType, 2);
    EXPECT_EQ(requests[0].Entity, MakeRQId(reposId, ItemA));
    EXPECT_EQ(requests[0].EntityType, 0);
    EXPECT_EQ(requests[0].EntitySubtype, -1);
    // The request names the item but carries none of its text.
    EXPECT_TRUE(requests[0].TextContent.isEmpty());

    TOxCvDocBaseItemRec rec;
    ASSERT_TRUE(agent->ReadDocBaseItemRec(session, ItemA, rec)) << "the content write made the row";
    TOxCvDocBaseItemRec onlyId;
    onlyId.Id = ItemA;
    // Compares the whole record, so the row made by the content write must hold nothing besides
    // its id.
    EXPECT_TRUE(rec == onlyId) << "its other columns stay empty";

    rec.Author = QStringLiteral("someone");
    agent->WriteDocBaseItemRec(session, rec);
    EXPECT_EQ(ReadContent(ItemA), content) << "writing the record leaves the content alone";

    // Five bytes over some three megabytes: if the old content were overwritten in place, its tail
    // would still be there.
    WriteContent(ItemA, QByteArrayLiteral("short"));
    EXPECT_EQ(ReadContent(ItemA), QByteArrayLiteral("short")) << "a new content replaces the old one whole";
    ASSERT_TRUE(agent->ReadDocBaseItemRec(session, ItemA, rec));
    EXPECT_EQ(rec.Author, QStringLiteral("someone"));

    WriteContent(ItemA, QByteArray());
    // Empty content is not the same as missing content: the read stream opens and has size 0,
    // where an absent row would raise an error.
    EXPECT_EQ(ReadContent(ItemA), QByteArray());
}

// The engine's value limit is lowered here so that the test stays small; the
// refusal must come at the write that passes it, before the row is touched.
TEST_F(AgentDocRecords, ContentBeyondTheEngineLimitIsRefusedBeforeAnythingIsWritten)
{
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    WriteContent(ItemA, QByteArrayLiteral("old"));
    ClearObserved();
    constexpr qint64 limit = 100000;
    // The agent keeps 64 KB of the engine's limit back for the rest of the row. With the engine at
    // 165536 bytes, content may therefore reach 100000, the number expected in the message.
    Connection().SetMaxValueLength(64 * 1024 + limit);

    const QByteArray exact = SampleContent(limit);
    WriteContent(ItemB, exact);
    EXPECT_EQ(ReadContent(ItemB), exact) << "content up to the limit is stored";

    std::unique_ptr<TOxStream> stream = agent->OpenContentWriteStream(session, ItemA);
    // Each half is 50001 bytes. The first fits, and the second would bring the total to 100002,
    // just past the limit.
    const QByteArray half = SampleContent(limit / 2 + 1);
    stream->WriteBuffer(half.constData(), half.size());
    QString message;
    // The error comes from WriteBuffer itself, not from the close, so the caller learns of it
    // before sending more.
    EXPECT_EQ(RepositoryErrorOf([&] { stream->WriteBuffer(half.constData(), half.size()); }, &message), 5);
    EXPECT_TRUE(message.contains(ItemA)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("larger than %1 bytes").arg(limit))) << message.toStdString();
    // Dropped instead of closed, so the old content of ItemA has to stay.
    stream.reset();
    EXPECT_EQ(ReadContent(ItemA), QByteArrayLiteral("old"));
    QList<TOxIndexServiceReq> requests = indexService->Take();
    // The one request belongs to ItemB, since ClearObserved removed the one for the old content of
    // ItemA.
    EXPECT_EQ(requests.size(), 1) << "only the stored content asks to be indexed";
}

// A reader that takes its time must not pin the session to an old snapshot.
TEST_F(AgentDocRecords, AContentReadStreamReadsInPiecesAndLeavesTheSessionFree)
{
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    const QByteArray content = SampleContent(1024 * 1024 + 3);
    WriteContent(ItemA, content);
    const qint32 other = agent->OpenSession();
    // Should the open reader block the write below, the test fails after 200 ms instead of waiting
    // long.
    Connection().SetBusyTimeout(200);

    std::unique_ptr<TOxStream> stream = agent->OpenContentReadStream(session, ItemA);
    ASSERT_EQ(stream->GetSize(), content.size());
    // Leaves most of the content unread, so the stream is still in use while the two sessions
    // write.
    QByteArray read = stream->ReadBytes(1000);

    TOxCvItemRec committed;
    agent->WriteItemRec(other, committed);
    // A read transaction held open by the stream would keep showing the state before the commit,
    // and the count would be 0.
    EXPECT_EQ(agent->GetItemCount(session, false), 1) << "the other session's commit is seen";
    TOxCvDocBaseItemRec own;
    own.Id = ItemB;
    // In WAL mode SQLite refuses to turn a read transaction into a write once another connection
    // has committed. This write succeeds only if the stream holds no such transaction.
    EXPECT_NO_THROW(agent->WriteDocBaseItemRec(session, own));

    stream->SetPosition(content.size() - 5);
    // Asking for 100 bytes with 5 left gives those 5, without an error.
    EXPECT_EQ(stream->ReadBytes(100), content.right(5));
    // Back to where the first read ended, since the look at the end has moved the position.
    stream->SetPosition(1000);
    while (read.size() < content.size()) {
        const QByteArray piece = stream->ReadBytes(7777);
        // Ends the test if the stream runs dry early; the loop would otherwise never finish.
        ASSERT_FALSE(piece.isEmpty());
        read += piece;
    }
    EXPECT_EQ(read, content);
    agent->ReleaseContentStream(session, std::move(stream));
    agent->CloseSession(other);
}

// Handing the stream back is what stores it. Destroying it counts as giving up, both where content
// exists already and where there is no row yet.
TEST_F(AgentDocRecords, AWriteStreamDroppedWithoutClosingStoresNothing)
{
    WriteContent(ItemA, QByteArrayLiteral("kept"));
    // Discards the request of the first write, so the empty list at the end speaks for the dropped
    // streams alone.
    indexService->Take();

    std::unique_ptr<TOxStream> stream = agent->OpenContentWriteStream(session, ItemA);
    stream->WriteBuffer(QByteArrayLiteral("half-written replacement"));
    stream.reset();
    EXPECT_EQ(ReadContent(ItemA), QByteArrayLiteral("kept"));

    stream = agent->OpenContentWriteStream(session, ItemB);
    stream->WriteBuffer(QByteArrayLiteral("never closed"));
    stream.reset();
    TOxCvDocBaseItemRec rec;
    EXPECT_FALSE(agent->ReadDocBaseItemRec(session, ItemB, rec)) << "no row is made for a dropped stream";
    EXPECT_TRUE(indexService->Take().isEmpty());
}

// Both streams are open at once and written in turn, so each must remember its own item; a single
// target per session would mix them up.
TEST_F(AgentDocRecords, TwoWriteStreamsOfOneSessionStoreIntoTheirOwnItems)
{
    std::unique_ptr<TOxStream> first = agent->OpenContentWriteStream(session, ItemA);
    std::unique_ptr<TOxStream> second = agent->OpenContentWriteStream(session, ItemB);
    first->WriteBuffer(QByteArrayLiteral("content of A"));
    second->WriteBuffer(QByteArrayLiteral("content of B"));
    agent->CloseContentWriteStream(session, std::move(first));
    agent->CloseContentWriteStream(session, std::move(second));
    EXPECT_EQ(ReadContent(ItemA), QByteArrayLiteral("content of A"));
    EXPECT_EQ(ReadContent(ItemB), QByteArrayLiteral("content of B"));
}

TEST_F(AgentDocRecords, AContentWriteRolledBackLeavesNoRowAndNoRequest)
{
    ASSERT_TRUE(agent->StartTransaction(session));
    // The stream is closed inside the transaction, so the content has been handed to the database
    // before it is rolled back.
    WriteContent(ItemA, QByteArrayLiteral("rolled back"));
    agent->RollbackTransaction(session);
    // An index request for content that was rolled back would send the indexer after an item that
    // does not exist.
    EXPECT_TRUE(indexService->Take().isEmpty());
    QString message;
    EXPECT_EQ(RepositoryErrorOf([&] { agent->OpenContentReadStream(session, ItemA); }, &message), reNotFound);
}

// Opening the stream already raises; the caller is not given an empty stream that looks like empty
// content.
TEST_F(AgentDocRecords, ReadingContentThatIsNotThereRaises)
{
    OX_LOCAL_AGENT_ONLY("a server agent raises the protocol's own failure text");
    QString message;
    EXPECT_EQ(RepositoryErrorOf([&] { agent->OpenContentReadStream(session, ItemA); }, &message), reNotFound);
    EXPECT_EQ(
        message, QStringLiteral("Local Repository Error on reading DocBaseContent: Record not found. Id = ") + ItemA);
}

TEST_F(AgentDocRecords, AContentReadBlockedByALockThatPersistsRaises)
{
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    WriteContent(ItemA, QByteArrayLiteral("locked away"));
    agent->RefreshDatasets(session);

    // Stands in for another process that is rebuilding the database's WAL
    // index: it holds the index's write and recovery locks and leaves its
    // header inconsistent, so every reader has to wait for it.
    const QString shmFile = JoinPath(dbDir, OxRepositoryDatabaseFileName) + QStringLiteral("-shm");
    // SQLite keeps this shared-memory file beside a database in WAL mode while it is open. Without
    // it the holder would have nothing to lock.
    ASSERT_TRUE(QFileInfo::exists(shmFile));
    QProcess holder;
    // The locks must come from another process, because POSIX locks do not conflict within the
    // process that owns them. The -u switch sends the "locked" line at once instead of leaving it
    // in a buffer.
    holder.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-u"), QStringLiteral("-c"),
            QStringLiteral("import fcntl, os, sys\n"
                           "fd = os.open(sys.argv[1], os.O_RDWR)\n"
                           "fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 120)\n"
                           "fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 122)\n"
                           "os.pwrite(fd, b'\\xff' * 4, 16)\n"
                           "print('locked')\n"
                           "sys.stdin.read()\n"),
            shmFile });
    ASSERT_TRUE(holder.waitForStarted(10000));
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << holder.readAllStandardError().toStdString();
    // Going on before this line has arrived would race with the holder, and the read might succeed
    // before the locks are taken.
    ASSERT_EQ(holder.readLine().trimmed(), QByteArrayLiteral("locked"));
    // The lock will not go away by itself, so a short wait is enough to reach the error.
    Connection().SetBusyTimeout(100);

    QString message;
    // A busy database must be told apart from a missing row: the code is reSystemError, not
    // reNotFound.
    EXPECT_EQ(RepositoryErrorOf([&] { agent->OpenContentReadStream(session, ItemA); }, &message), reSystemError)
        << "no stream without an error";
    EXPECT_TRUE(message.startsWith(QStringLiteral("Local Repository Error on reading DocBaseContent: ")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(". Id = ") + ItemA));

    // Closing its input ends the holder's read, the process exits, and the system releases its
    // locks.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(ReadContent(ItemA), QByteArrayLiteral("locked away")) << "once the lock is gone the content reads";
}

// The agent accepts a stream only if it made the stream itself and for the session named in the
// call. A foreign stream, a null one and one from another session are all refused with the same
// code.
TEST_F(AgentDocRecords, OnlyTheAgentsOwnWriteStreamCanBeClosed)
{
    EXPECT_EQ(RepositoryErrorOf([&] { agent->CloseContentWriteStream(session, std::make_unique<TOxMemoryStream>()); }),
        reInvalidParameter);
    EXPECT_EQ(RepositoryErrorOf([&] { agent->CloseContentWriteStream(session, nullptr); }), reInvalidParameter);

    const qint32 otherSession = agent->OpenSession();
    // The inner call opens the stream in the main session, and the outer one tries to close it in
    // the other.
    EXPECT_EQ(RepositoryErrorOf(
                  [&] { agent->CloseContentWriteStream(otherSession, agent->OpenContentWriteStream(session, ItemA)); }),
        reInvalidParameter);
    agent->CloseSession(otherSession);
}

TEST_F(AgentDocRecords, AWriteStreamForAnIdLongerThanAKeyIsRefusedAtOnce)
{
    OX_LOCAL_AGENT_ONLY("a server agent leaves the id to the server, which refuses it at the close");
    // One character more than the 38 of a braced GUID. The refusal comes at the open, before any
    // content has been collected.
    EXPECT_EQ(RepositoryErrorOf([&] { agent->OpenContentWriteStream(session, ItemA + QStringLiteral("x")); }),
        reInvalidParameter);
}

// ---- File item rows ----

TEST_F(AgentDocRecords, AFileItemQueuesItsContentWhenNewOrItsUrlChanged)
{
    // The index service has to fetch a page again only when its address changes, while every write
    // of the row is still reported as a change.
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    TOxCvFileItemRec rec;
    rec.Url = QStringLiteral("http://example.org/Page");
    rec.ResolvedUrl = QStringLiteral("http://www.example.org/Page");
    rec.SourceUrl = QStringLiteral("http://example.org/");
    rec.FileItemFlags = 3;
    rec.EncryptedPassword = QStringLiteral("c2VjcmV0");
    // A value past 32 bits, so a column or a binding of int width would lose it.
    rec.OfflineWebCacheId = 1LL << 40;
    agent->WriteFileItemRec(session, rec);
    TOxCvFileItemRec back;
    ASSERT_TRUE(agent->ReadFileItemRec(session, rec.Id, back));
    EXPECT_TRUE(back == rec);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].TypeCode, 1);
    EXPECT_EQ(notices[0].ChangeKind, OxReposChangeAdded);
    QList<TOxIndexServiceReq> requests = indexService->Take();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].ReqType, 2);
    EXPECT_EQ(requests[0].EntityType, 0);
    // The subtype equals the type code in the notice, 1 for a file item; the plain content write
    // reported -1.
    EXPECT_EQ(requests[0].EntitySubtype, 1);

    struct Step {
        const char* name;
        QString url;
        qint32 flags;
        // Whether this write should ask for the content to be indexed again.
        bool queued;
    };
    // Each step is compared with the row that the step before it left, so their order matters:
    // "unchanged" expects no request only because the previous step already stored the lower-case
    // address.
    const QList<Step> steps = {
        { "another field", QStringLiteral("http://example.org/Page"), 7, false },
        { "the letter case of the URL", QStringLiteral("http://example.org/page"), 7, true },
        { "unchanged", QStringLiteral("http://example.org/page"), 7, false },
        { "another URL", QStringLiteral("http://example.org/other"), 7, true },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        notices.clear();
        rec.Url = step.url;
        rec.FileItemFlags = step.flags;
        agent->WriteFileItemRec(session, rec);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].ChangeKind, OxReposChangeModified);
        // Take() also empties the list, so each step counts its own request alone.
        EXPECT_EQ(indexService->Take().size(), step.queued ? 1 : 0);
    }

    // Reads the hash columns directly, as the record does not carry them. They have to follow the
    // last address written, or a later look-up by URL would miss the item.
    TOxSqliteStatement hashes(Connection(),
        QStringLiteral("SELECT \"HashedUrl\", \"HashedResolvedUrl\" FROM \"FileItems\" WHERE \"Id\" = ?1"));
    hashes.BindText(1, rec.Id);
    ASSERT_TRUE(hashes.Step());
    EXPECT_EQ(hashes.ColumnInt64(0), HashUrl(rec.Url));
    EXPECT_EQ(hashes.ColumnInt64(1), HashUrl(rec.ResolvedUrl));
    // Ends the query before the deletes, so that no open read statement stays on the connection.
    hashes.Reset();

    notices.clear();
    agent->DeleteFileItemRec(session, rec.Id);
    // The second delete finds no row and must not add a notice.
    agent->DeleteFileItemRec(session, rec.Id);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].TypeCode, 1);
    EXPECT_EQ(notices[0].ChangeKind, OxReposChangeDeleted);
    EXPECT_FALSE(agent->ReadFileItemRec(session, rec.Id, back));
}

// Case and trailing slashes do not count, and an item is found by its own address or by the one it
// resolved to. The blank page is an exception, checked below.
TEST_F(AgentDocRecords, AFileItemIsFoundByItsUrlWhateverTheCaseAndTrailingSlash)
{
    const QString page = AddFileItem(QStringLiteral("http://Example.org/Docs/"));
    const QString redirected
        = AddFileItem(QStringLiteral("http://short.example/x"), QStringLiteral("http://example.org/docs"));
    // Any page that failed to load could resolve to the blank page. A search for that address must
    // therefore skip this item and return only the one whose own address it is.
    const QString blankResolved = AddFileItem(QStringLiteral("http://gone.example/"), QStringLiteral("about:blank"));
    const QString blankPage = AddFileItem(QStringLiteral("about:blank"));
    AddFileItem(QStringLiteral("http://example.org/other"));

    struct Case {
        QString url;
        QStringList expected;
    };
    const QList<Case> cases = {
        { QStringLiteral("http://example.org/docs"), { page, redirected } },
        { QStringLiteral("HTTP://EXAMPLE.ORG/DOCS///"), { page, redirected } },
        { QStringLiteral("http://short.example/x"), { redirected } },
        { QStringLiteral("About:Blank"), { blankPage } },
        { QStringLiteral("http://example.org/none"), {} },
        { QString(), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        QStringList ids { QStringLiteral("kept") };
        // The result says whether this search found something, not whether the list holds entries;
        // "kept" is in it even when the search fails.
        EXPECT_EQ(agent->FindFileItemsByUrl(session, c.url, ids), !c.expected.isEmpty());
        QStringList expected = c.expected;
        expected.sort();
        // Drops the entry put in beforehand, leaving what the search added.
        const QStringList found = ids.mid(1);
        QStringList sorted = found;
        sorted.sort();
        EXPECT_EQ(ids.first(), QStringLiteral("kept")) << "the list is appended to";
        EXPECT_EQ(sorted, expected);
    }
    QStringList ids;
    // The look-up by hash returns rows whose own or resolved address has that hash, so it also
    // gives the item that the search by address leaves out.
    EXPECT_TRUE(agent->FindFileItemsByUrlHash(session, HashUrl(QStringLiteral("about:blank")), ids));
    EXPECT_EQ(Sorted({ blankResolved, blankPage }), Sorted(ids)) << "the hash look-up itself skips nothing";
}

// Addresses with long query strings pass the column's nominal size.
TEST_F(AgentDocRecords, ALongAddressIsStoredWholeAndFoundAgain)
{
    // 28 characters and 700 more make 728; the resolved address below comes to 628.
    const QString url = QStringLiteral("http://example.org/search?q=") + QString(700, QLatin1Char('q'));
    const QString resolved = QStringLiteral("http://example.org/result?r=") + QString(600, QLatin1Char('r'));
    const QString id = AddFileItem(url, resolved);

    TOxCvFileItemRec back;
    ASSERT_TRUE(agent->ReadFileItemRec(session, id, back));
    EXPECT_EQ(back.Url, url);
    EXPECT_EQ(back.ResolvedUrl, resolved);
    // The third form differs in case and has a slash added, so the comparison of the full address
    // is tried at this length too.
    for (const QString& sought : { url, resolved, url.toUpper() + QStringLiteral("/") }) {
        QStringList ids;
        EXPECT_TRUE(agent->FindFileItemsByUrl(session, sought, ids));
        EXPECT_EQ(ids, QStringList { id });
    }

    // Rewritten unchanged, it is the same address: no new content to fetch.
    indexService->Take();
    // If the stored address had been cut, it would differ from the one written here and queue the
    // content again.
    agent->WriteFileItemRec(session, back);
    EXPECT_TRUE(indexService->Take().isEmpty());
}

TEST_F(AgentDocRecords, UrlsThatShareAHashAreToldApart)
{
    // Two addresses whose FNV-1 hashes collide (found by a search over
    // generated names).
    const QString first = QStringLiteral("http://example.org/p342b96b49b");
    const QString second = QStringLiteral("http://example.org/pdda49240d9");
    // The rest proves nothing unless the hashes are equal, so a change to HashUrl stops the test
    // here and calls for a new pair.
    ASSERT_EQ(HashUrl(first), HashUrl(second));

    const QString firstId = AddFileItem(first);
    const QString secondId = AddFileItem(second);
    QStringList both;
    EXPECT_TRUE(agent->FindFileItemsByUrlHash(session, HashUrl(first), both));
    both.sort();
    QStringList expected { firstId, secondId };
    expected.sort();
    EXPECT_EQ(both, expected);

    QStringList ids;
    // The hash leads to both rows, and the comparison of the full address, which ignores case,
    // then leaves one.
    EXPECT_TRUE(agent->FindFileItemsByUrl(session, second.toUpper(), ids));
    EXPECT_EQ(ids, QStringList { secondId });
    ids.clear();
    // Flipping the lowest bit gives a hash that neither row has: the result is false and the list
    // stays empty.
    EXPECT_FALSE(agent->FindFileItemsByUrlHash(session, HashUrl(first) ^ 1, ids));
    EXPECT_TRUE(ids.isEmpty());
}

TEST_F(AgentDocRecords, APrefixLookUpReportsEveryHundredRowsAndStopsOnCancel)
{
    OX_LOCAL_AGENT_ONLY("a server agent reports progress 0 before it asks");
    // One transaction around all the inserts saves a commit for each of the 251 rows.
    ASSERT_TRUE(agent->StartTransaction(session));
    QStringList expected;
    for (int n = 0; n < 250; ++n)
        expected << AddFileItem(QStringLiteral("http://Site.example/page%1").arg(n));
    // Holds the sought name in the middle, so a search for the text anywhere in the address would
    // wrongly return it.
    AddFileItem(QStringLiteral("http://other.example/site.example/"));
    agent->CommitTransaction(session);
    // The ids are new GUIDs, so the order of insertion says nothing about the key order in which
    // rows are returned.
    expected.sort();

    QList<qint32> reports;
    QStringList ids;
    EXPECT_TRUE(agent->FindFileItemsByUrlPrefix(
        session, QStringLiteral("HTTP://site.EXAMPLE/"), ids, [&](IOxCvRepository* sender, qint32 percent, bool&) {
            EXPECT_EQ(sender, agent.get());
            reports << percent;
        }));
    // With 250 matches a report comes after row 100 (100 / 250 = 40 percent) and after row 200 (80
    // percent). The last 50 rows bring no further one.
    EXPECT_EQ(reports, (QList<qint32> { 40, 80 }));
    EXPECT_EQ(ids, expected) << "rows come in key order";

    ids = QStringList { QStringLiteral("kept") };
    int calls = 0;
    // Cancels at the first report, which comes after 100 rows.
    EXPECT_TRUE(agent->FindFileItemsByUrlPrefix(session, QStringLiteral("http://site.example/"), ids,
        [&](IOxCvRepository*, qint32, bool& cancel) { cancel = ++calls == 1; }));
    EXPECT_EQ(calls, 1);
    // The entry put in beforehand and the 100 rows found up to the cancel.
    ASSERT_EQ(ids.size(), 101) << "the walk stops with the rows found so far";
    EXPECT_EQ(ids.mid(1), expected.mid(0, 100));

    ids.clear();
    // No match still gives true, unlike the search by full address, and an empty callback is
    // accepted.
    EXPECT_TRUE(agent->FindFileItemsByUrlPrefix(session, QStringLiteral("http://nowhere.example/"), ids, {}));
    EXPECT_TRUE(ids.isEmpty());
}

// A percent sign and an underscore are wildcards in SQL's LIKE, and a backslash often serves as
// its escape. All three may occur in an address and must stand for themselves.
TEST_F(AgentDocRecords, APrefixTakesWildcardCharactersLiterally)
{
    const QString percent = AddFileItem(QStringLiteral("http://a%b.example/one"));
    const QString underscore = AddFileItem(QStringLiteral("http://a_b.example/two"));
    const QString letter = AddFileItem(QStringLiteral("http://aXb.example/three"));
    // The C++ literal holds a single backslash.
    const QString backslash = AddFileItem(QStringLiteral("http://a\\b.example/four"));
    QStringList all { percent, underscore, letter, backslash };
    all.sort();

    struct Case {
        QString prefix;
        QStringList expected;
    };
    const QList<Case> cases = {
        { QStringLiteral("http://a%b"), { percent } },
        { QStringLiteral("http://a_b"), { underscore } },
        { QStringLiteral("http://a%"), { percent } },
        { QStringLiteral("http://a\\"), { backslash } },
        { QStringLiteral("http://a"), all },
        { QStringLiteral("%"), {} },
        { QStringLiteral("it's"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        QStringList ids;
        EXPECT_TRUE(agent->FindFileItemsByUrlPrefix(session, c.prefix, ids, {}));
        // Compared without sorting, since the rows are expected in key order; that is why the list
        // of all four was sorted above.
        EXPECT_EQ(ids, c.expected);
    }
}

// ---- Categories and association captions ----

TEST_F(AgentDocRecords, ItemCategoriesAreReplacedWhole)
{
    QStringList categories { QStringLiteral("kept") };
    agent->GetItemCategories(session, ItemA, categories);
    EXPECT_EQ(categories, QStringList { QStringLiteral("kept") }) << "an item without categories adds nothing";

    // "Work" is given twice and "work" once: the exact repeat is dropped, while a difference in
    // case makes a category of its own.
    agent->SetItemCategories(session, ItemA,
        { QStringLiteral("Work"), QStringLiteral("Ideas"), QStringLiteral("Work"), QStringLiteral("work") });
    agent->SetItemCategories(session, ItemB, { QStringLiteral("VIP") });
    categories.clear();
    agent->GetItemCategories(session, ItemA, categories);
    EXPECT_EQ(categories, (QStringList { QStringLiteral("Ideas"), QStringLiteral("Work"), QStringLiteral("work") }))
        << "in key order; a repeated category is stored once";

    // Replaces all three earlier categories with one; a call that only added would leave four.
    agent->SetItemCategories(session, ItemA, { QStringLiteral("it's") });
    categories.clear();
    agent->GetItemCategories(session, ItemA, categories);
    EXPECT_EQ(categories, QStringList { QStringLiteral("it's") });

    agent->SetItemCategories(session, ItemA, {});
    categories.clear();
    agent->GetItemCategories(session, ItemA, categories);
    EXPECT_TRUE(categories.isEmpty());
    // The list is still empty here, so what it holds afterwards comes from ItemB, which the
    // changes to ItemA must not touch.
    agent->GetItemCategories(session, ItemB, categories);
    EXPECT_EQ(categories, QStringList { QStringLiteral("VIP") });
    EXPECT_TRUE(notices.isEmpty()) << "categories make no change notices";
}

TEST_F(AgentDocRecords, DeletingAFileItemTakesItsDocumentRowsAndCategories)
{
    TOxCvItemRec item;
    item.ItemType = 1;
    agent->WriteItemRec(session, item);
    TOxCvFileItemRec file;
    // The item, file and document rows of one item share its id, and this is what lets a single
    // delete reach them all.
    file.Id = item.Id;
    file.Url = QStringLiteral("http://example.org/");
    agent->WriteFileItemRec(session, file);
    WriteContent(item.Id, QByteArrayLiteral("page"));
    agent->SetItemCategories(session, item.Id, { QStringLiteral("Work") });

    // Only the item row is named; the file row, the content and the categories have to go with it.
    agent->DeleteItemRec(session, item.Id);
    TOxCvDocBaseItemRec doc;
    EXPECT_FALSE(agent->ReadDocBaseItemRec(session, item.Id, doc));
    EXPECT_FALSE(agent->ReadFileItemRec(session, item.Id, file));
    QStringList categories;
    agent->GetItemCategories(session, item.Id, categories);
    EXPECT_TRUE(categories.isEmpty());
}

TEST_F(AgentDocRecords, AssociationCaptionsKeepTheirOrderAndIgnoreCase)
{
    QStringList captions;
    agent->GetAssnCaptions(session, captions);
    // A new repository comes with eleven captions of its own, in a fixed order that is not
    // alphabetical.
    ASSERT_EQ(captions.size(), 11);
    EXPECT_EQ(captions.first(), QStringLiteral("For discussions see"));
    EXPECT_EQ(captions.last(), QStringLiteral("Precedent set by"));

    // Replaces the whole list. "Zeta" stands before "alpha" so that sorted output would show.
    agent->SetAssnCaptions(session, { QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("Ärger") });
    agent->AddAssnCaption(session, QStringLiteral("ALPHA"));
    // SQLite's built-in case folding covers ASCII letters only, so this one checks that "ä" and
    // "Ä" count as equal too. The first spelling is the one kept.
    agent->AddAssnCaption(session, QStringLiteral("ärger"));
    // The only new caption of the three, and it goes to the end.
    agent->AddAssnCaption(session, QStringLiteral("Beta"));
    captions.clear();
    agent->GetAssnCaptions(session, captions);
    EXPECT_EQ(captions,
        (QStringList {
            QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("Ärger"), QStringLiteral("Beta") }));

    agent->DeleteAssnCaption(session, QStringLiteral("ZETA"));
    agent->DeleteAssnCaption(session, QStringLiteral("ÄRGER"));
    // Deleting a caption that is not in the list changes nothing and raises no error.
    agent->DeleteAssnCaption(session, QStringLiteral("not there"));
    captions.clear();
    agent->GetAssnCaptions(session, captions);
    EXPECT_EQ(captions, (QStringList { QStringLiteral("alpha"), QStringLiteral("Beta") }));

    // An empty list clears the captions; the initial eleven do not come back.
    agent->SetAssnCaptions(session, {});
    captions.clear();
    agent->GetAssnCaptions(session, captions);
    EXPECT_TRUE(captions.isEmpty());
    EXPECT_TRUE(notices.isEmpty());
}

} // namespace
