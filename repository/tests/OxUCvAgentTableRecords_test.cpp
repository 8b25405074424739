/*
 * Checks the typed record operations of a repository agent: what is written must read back equal,
 * a delete must remove it, and change notices and index requests must match what was done. The
 * fixture opens an agent with change watching and index requests on, and gathers incoming notices
 * in one list that the tests clear before a step and compare after it. Read, write and delete
 * triples that differ only in record type go through one template, which wraps them as entries of
 * a table that a single test walks. The remaining tests cover what the table cannot: transactions,
 * index requests, lists and their order, numbered keys, cascading deletes and lookups by message
 * id. Tests that go past the agent to its database or files are limited to the local agent.
 */
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsPath.h"
#include "support/OxAgentTestSupport.h"

#include <QFile>
#include <QMap>

#include <functional>

#include <gtest/gtest.h>

namespace {

using TAgent = TOxCvRepositoryAgentLocal;
// The family's operations, as every agent answers them.
using TRepo = IOxCvRepository;

// The four fields of a change item that the tests compare. TypeCode starts at -1, so a notice that
// was never filled in does not equal one for type 0.
struct Notice {
    quint8 EntityKind = 0;
    TOxRQId Entity;
    qint32 TypeCode = -1;
    quint8 ChangeKind = 0;

    // Field by field equality lets whole notice lists be compared, so a notice too many, a missing
    // one or a wrong order fails along with a wrong field.
    friend bool operator==(const Notice&, const Notice&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Notice. The quint8 fields are cast to int because a stream would print them as characters.
void PrintTo(const Notice& notice, std::ostream* os)
{
    *os << "{kind " << int(notice.EntityKind) << ", " << notice.Entity.EntityId.toStdString() << ", type "
        << notice.TypeCode << ", change " << int(notice.ChangeKind) << '}';
}

// Gives a moment in February 2024 with milliseconds: At(3, 1001) is 3 February, 00:00:01.001. Odd
// milliseconds show up a store that rounds to whole seconds.
TOxDateTime At(int day, int msecs)
{
    return TOxDateTime::FromDate(QDate(2024, 2, day), QTime::fromMSecsSinceStartOfDay(msecs));
}

class AgentTableRecords : public AgentSuiteTest {
protected:
    void SetUp() override
    {
        // The macro returns from SetUp when the folders could not be made, so no agent is opened
        // without them.
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(WatchChanges | RecordIndexRequests);
    }

    // Keeps a reduced copy of the item in arrival order. The tests depend on that order and on the
    // number of entries.
    void OnChangeItem(const TOxChangeItem& item) override
    {
        notices << Notice { item.EntityKind, item.EntityId, item.TypeCode, item.ChangeKind };
    }

    // Runs one statement on the session's own connection, with the values bound in the order of
    // the question marks. A single Step carries out an INSERT; result rows are not handed back. It
    // goes through agent.Local(), so tests using it belong to the local agent.
    void Exec(const QString& sql, const QList<QVariant>& values = {})
    {
        TOxSqliteStatement statement(agent.Local()->GetSessionDatabase(session, 0).Connection(), sql);
        TAgent::BindConditionValues(statement, values);
        statement.Step();
    }

    // Puts in the row that ties an extension to its item and type. Writing the extension's own
    // record is a separate step, which lets a test have either row without the other.
    void AddExtension(const QString& extnId, const QString& itemId, int extnType)
    {
        Exec(QStringLiteral("INSERT INTO Extensions (Id, ItemId, ExtnType) VALUES (?, ?, ?)"),
            { extnId, itemId, qint64(extnType) });
    }

    // Grows for the whole test unless cleared, so a test that never clears it checks everything
    // reported since SetUp.
    QList<Notice> notices;
};

// One member of the family: its three operations over a record filled in
// every field, a change to make, and the notice it makes (none when Made is
// false).
struct MemberCase {
    const char* Name;
    // Hides the record type, so that members with different records fit in one list. The notices
    // argument must be the list that the agent's callback fills, or the comparisons see nothing.
    std::function<void(TRepo& agent, qint32 session, QList<Notice>& notices)> Run;
};

// A default value means that the member reports nothing; the other two fields are then not looked
// at.
struct ExpectedNotice {
    bool Made = false;
    quint8 EntityKind = 0;
    qint32 TypeCode = 0;
};

// Builds the case from pointers to the three agent methods and to the field holding the key, which
// is Id in some records and ExtnId in others. TRec is deduced from every argument that names it,
// so change has to arrive as a std::function of the right type; a bare lambda would not match and
// the call would not compile.
template <class TRec>
MemberCase Member(const char* name, ExpectedNotice expected, bool (TRepo::*read)(qint32, const QString&, TRec&),
    void (TRepo::*write)(qint32, TRec&), void (TRepo::*remove)(qint32, const QString&), QString TRec::*key, TRec filled,
    std::function<void(TRec&)> change)
{
    // Captured by value, since the case is run after this function and its arguments are gone. A
    // failed ASSERT leaves only this lambda, so the members after it still run.
    return { name, [=](TRepo& agent, qint32 session, QList<Notice>& notices) {
                // Gives the complete list expected after one step: one notice, or none for a
                // silent member. Comparing with it also catches a second notice for the same
                // write.
                const auto noticeOf = [&](const QString& id, quint8 changeKind) {
                    QList<Notice> list;
                    if (expected.Made)
                        list << Notice { expected.EntityKind, MakeRQId(agent.GetReposId(), id), expected.TypeCode,
                            changeKind };
                    return list;
                };
                // The record starts out filled, so a read of a missing row has to clear it.
                // Starting from an empty record, the later comparison with TRec() would pass even
                // if the read did nothing.
                const auto readBack = [&](const QString& id, TRec& back) {
                    back = filled;
                    return (agent.*read)(session, id, back);
                };

                // An empty key gets a new GUID, handed back in the record.
                notices.clear();
                TRec rec = filled;
                (rec.*key).clear();
                (agent.*write)(session, rec);
                // The generated key is kept here because the update, the delete and the reads
                // below all address this row by it.
                const QString id = rec.*key;
                // A GUID in braces has 32 hex digits, 4 hyphens and 2 braces, 38 characters in
                // all. The steps below need a real key, so a wrong length ends the case.
                ASSERT_EQ(id.length(), 38);
                EXPECT_EQ(notices, noticeOf(id, OxReposChangeAdded));
                TRec back;
                ASSERT_TRUE(readBack(id, back));
                EXPECT_TRUE(back == rec) << "every field comes back";

                // Written again: changed.
                notices.clear();
                // Alters the record that already has its key, which makes the next write an
                // update. The new value must differ from the one in filled, because readBack
                // starts from filled: the server port goes from 7070 to 7071, so a read that
                // skipped the column would leave 7070.
                change(rec);
                (agent.*write)(session, rec);
                EXPECT_EQ(rec.*key, id);
                EXPECT_EQ(notices, noticeOf(id, OxReposChangeModified));
                ASSERT_TRUE(readBack(id, back));
                EXPECT_TRUE(back == rec) << "the change was stored";

                // A key that no row has yet is kept and reported as added.
                notices.clear();
                // A filled-in key does not mean an update: whether the row exists decides between
                // added and modified.
                TRec chosen = filled;
                chosen.*key = Guid(77);
                (agent.*write)(session, chosen);
                EXPECT_EQ(chosen.*key, Guid(77));
                EXPECT_EQ(notices, noticeOf(Guid(77), OxReposChangeAdded));
                ASSERT_TRUE(readBack(Guid(77), back));
                EXPECT_TRUE(back == chosen);

                // Deleted: reported once; a missing row reads as false with a
                // cleared record, and deleting it again is quiet.
                notices.clear();
                (agent.*remove)(session, id);
                EXPECT_EQ(notices, noticeOf(id, OxReposChangeDeleted));
                // The return value tells a missing row from a found one; a missing row is no
                // error.
                EXPECT_FALSE(readBack(id, back));
                EXPECT_TRUE(back == TRec()) << "the record is cleared";
                notices.clear();
                (agent.*remove)(session, id);
                EXPECT_TRUE(notices.isEmpty());
                // The row under Guid(77) shows that the delete went by key. It is removed next, so
                // the case leaves none of its rows behind; the notice of that removal is dropped
                // when the next case clears the list.
                ASSERT_TRUE(readBack(Guid(77), back)) << "other rows stay";
                (agent.*remove)(session, Guid(77));

                // A session number that is not in use is an error with code 4, unlike a missing
                // row, which just reads as false.
                EXPECT_EQ(RepositoryErrorOf([&] { (agent.*read)(session + 100, id, back); }), 4);
            } };
}

// Builds the records and the table. Fields of the same type within a record get different values,
// so two swapped columns cannot go unnoticed. Values are given by position after an empty key, so
// a change in a record's field order has to be followed here.
QList<MemberCase> MemberCases()
{
    constexpr quint8 item = 0;
    constexpr quint8 extension = 2;

    TOxCvLocalRepositoryItemRec localRepository { {}, QStringLiteral("/data/db"), QStringLiteral("/tmp/cv"),
        QStringLiteral("/data/work"), true };
    TOxCvServerRepositoryItemRec serverRepository { {}, QStringLiteral("cv.example.org"), 7070, QStringLiteral("ana"),
        QStringLiteral("c2VjcmV0"), QStringLiteral("Negotiate"), QStringLiteral("Main"), 5, 3000, 6000,
        QStringLiteral("/data/server"), true };
    // The two times differ in both day and milliseconds, so neither can stand in for the other.
    TOxCvEmailItemRec email { {}, QStringLiteral("<m1@example.org>"), QStringLiteral("Ana <ana@example.org>"),
        QStringLiteral("bo@example.org"), QStringLiteral("cy@example.org"), QStringLiteral("di@example.org"),
        At(3, 1001), At(4, 2002), 2, QStringLiteral("Quarterly figures") };
    TOxCvNoteItemRec note { {}, 9, 2 };
    TOxAccessControlExtnRec accessControl { {}, 1, 2, Guid(5), 0x1F, 4 };
    // The table later clears Comment, so a text already in the row has to give way to an empty
    // one.
    TOxLockExtnRec lock { {}, Guid(6), QStringLiteral("/tmp/cv/locked.html"), Guid(7), QStringLiteral("ana"),
        QStringLiteral("Editing the summary") };
    // The one record in the table whose writes and deletes are expected to make no notice.
    TOxDynSiteParamRec siteParam { {}, QStringLiteral("https://example.org/app"), QStringLiteral("session") };
    // The parent is an id in two parts. The change replaces only EntityId, with Guid(13), and the
    // other part must come back as it was.
    TOxCvDirWatcherItemRec dirWatcher { {}, QStringLiteral("/home/ana/inbox"), TOxRQId { Guid(8), Guid(9) }, 3,
        QStringLiteral("pdf;odt") };
    // The change sets AlarmSnoozeUntil to an empty time, which must replace the stored one and
    // read back as equal to a default TOxDateTime.
    TOxCvAlarmRec alarm { {}, At(5, 3003), At(6, 4004), 1, 2, QStringLiteral("bell.wav"), QStringLiteral("Call Bo") };
    // Four times on four successive days, 7 to 10 February, so each date column can be told from
    // its neighbours.
    TOxCvTaskRec task { {}, At(7, 5005), At(8, 6006), At(9, 7007), At(10, 8008), 1, 2, 50, 6, QStringLiteral("Ana"),
        Guid(10) };
    TOxCvRecurrenceExtnRec recurrence { {}, 0x0102, At(11, 9009), At(12, 10010), 12 };
    // The port is text here, changed from 119 to 563, while a server repository keeps its port as
    // a number.
    TOxCvDiscServerRec discServer { {}, QStringLiteral("news.example.org"), QStringLiteral("119"), 3, 30,
        QStringLiteral("dXNlcg=="), QStringLiteral("cGFzcw=="), QStringLiteral("Ana Lima"), QStringLiteral("Lima Ltd"),
        QStringLiteral("ana@example.org"), QStringLiteral("reply@example.org"), At(13, 11011) };
    TOxCvDiscGroupRec discGroup { {}, 10, 20, 3, 11, 1, 99, 98, 4, At(14, 12012), QStringLiteral("12-14,17") };
    TOxCvDiscPostingRec discPosting { {}, QStringLiteral("<p1@news.example.org>"), 42, QStringLiteral("Bo"),
        QStringLiteral("bo@example.org"), QStringLiteral("Re: figures"), At(15, 13013),
        QStringLiteral("<p0@news.example.org>"), 2048, 40, 1 };
    // The search terms are XML text and must come back character for character, markup included.
    TOxCvSearchItemRec search { {}, 3, 2, QStringLiteral("{R1},{R2}"), TOxRQId { Guid(11), Guid(12) },
        QStringLiteral("<terms/>") };

    // Each row gives the entity kind and type code its notices must carry, the three methods, the
    // key field and one change. Several changes go to an empty text, a zero or a null time, values
    // that a write could wrongly take for nothing to store. A new member of the family needs a
    // record above and a row here.
    return {
        Member("local repositories", { true, item, 13 }, &TRepo::ReadLocalRepositoryRec,
            &TRepo::WriteLocalRepositoryRec, &TRepo::DeleteLocalRepositoryRec, &TOxCvLocalRepositoryItemRec::Id,
            localRepository, std::function<void(TOxCvLocalRepositoryItemRec&)>([](auto& rec) { rec.Enabled = false; })),
        Member("server repositories", { true, item, 14 }, &TRepo::ReadServerRepositoryRec,
            &TRepo::WriteServerRepositoryRec, &TRepo::DeleteServerRepositoryRec, &TOxCvServerRepositoryItemRec::Id,
            serverRepository, std::function<void(TOxCvServerRepositoryItemRec&)>([](auto& rec) { rec.Port = 7071; })),
        Member("e-mails", { true, item, 10 }, &TRepo::ReadEmailRec, &TRepo::WriteEmailRec, &TRepo::DeleteEmailRec,
            &TOxCvEmailItemRec::Id, email,
            std::function<void(TOxCvEmailItemRec&)>([](auto& rec) { rec.Subject = QStringLiteral("Figures"); })),
        Member("notes", { true, item, 2 }, &TRepo::ReadNoteRec, &TRepo::WriteNoteRec, &TRepo::DeleteNoteRec,
            &TOxCvNoteItemRec::Id, note, std::function<void(TOxCvNoteItemRec&)>([](auto& rec) { rec.NoteFormat = 1; })),
        Member("access control", { true, extension, 2 }, &TRepo::ReadAccessControlExtnRec,
            &TRepo::WriteAccessControlExtnRec, &TRepo::DeleteAccessControlExtnRec, &TOxAccessControlExtnRec::ExtnId,
            accessControl, std::function<void(TOxAccessControlExtnRec&)>([](auto& rec) { rec.Permissions = 1; })),
        Member("locks", { true, extension, 3 }, &TRepo::ReadLockExtnRec, &TRepo::WriteLockExtnRec,
            &TRepo::DeleteLockExtnRec, &TOxLockExtnRec::ExtnId, lock,
            std::function<void(TOxLockExtnRec&)>([](auto& rec) { rec.Comment.clear(); })),
        Member("site parameters", {}, &TRepo::ReadDynSiteParamRec, &TRepo::WriteDynSiteParamRec,
            &TRepo::DeleteDynSiteParamRec, &TOxDynSiteParamRec::Id, siteParam,
            std::function<void(TOxDynSiteParamRec&)>([](auto& rec) { rec.ParamName = QStringLiteral("sid"); })),
        Member("folder watches", { true, item, 15 }, &TRepo::ReadDirWatcherRec, &TRepo::WriteDirWatcherRec,
            &TRepo::DeleteDirWatcherRec, &TOxCvDirWatcherItemRec::Id, dirWatcher,
            std::function<void(TOxCvDirWatcherItemRec&)>([](auto& rec) { rec.ContentParentItem.EntityId = Guid(13); })),
        Member("alarms", { true, item, 7 }, &TRepo::ReadAlarmRec, &TRepo::WriteAlarmRec, &TRepo::DeleteAlarmRec,
            &TOxCvAlarmRec::Id, alarm,
            std::function<void(TOxCvAlarmRec&)>([](auto& rec) { rec.AlarmSnoozeUntil = TOxDateTime(); })),
        Member("tasks", { true, item, 3 }, &TRepo::ReadTaskRec, &TRepo::WriteTaskRec, &TRepo::DeleteTaskRec,
            &TOxCvTaskRec::Id, task, std::function<void(TOxCvTaskRec&)>([](auto& rec) { rec.PercentCmpl = 100; })),
        Member("recurrences", { true, extension, 4 }, &TRepo::ReadRecurrenceExtnRec, &TRepo::WriteRecurrenceExtnRec,
            &TRepo::DeleteRecurrenceExtnRec, &TOxCvRecurrenceExtnRec::ExtnId, recurrence,
            std::function<void(TOxCvRecurrenceExtnRec&)>([](auto& rec) { rec.NumOccurrences = 0; })),
        Member("discussion servers", { true, item, 4 }, &TRepo::ReadDiscServerRec, &TRepo::WriteDiscServerRec,
            &TRepo::DeleteDiscServerRec, &TOxCvDiscServerRec::Id, discServer,
            std::function<void(TOxCvDiscServerRec&)>([](auto& rec) { rec.Port = QStringLiteral("563"); })),
        Member("discussion groups", { true, item, 5 }, &TRepo::ReadDiscGroupRec, &TRepo::WriteDiscGroupRec,
            &TRepo::DeleteDiscGroupRec, &TOxCvDiscGroupRec::Id, discGroup,
            std::function<void(TOxCvDiscGroupRec&)>([](auto& rec) { rec.NumUnread = 0; })),
        Member("discussion postings", { true, item, 6 }, &TRepo::ReadDiscPostingRec, &TRepo::WriteDiscPostingRec,
            &TRepo::DeleteDiscPostingRec, &TOxCvDiscPostingRec::Id, discPosting,
            std::function<void(TOxCvDiscPostingRec&)>([](auto& rec) { rec.DiscPostFlags = 0; })),
        Member("searches", { true, item, 16 }, &TRepo::ReadSearchItemRec, &TRepo::WriteSearchItemRec,
            &TRepo::DeleteSearchItemRec, &TOxCvSearchItemRec::Id, search,
            std::function<void(TOxCvSearchItemRec&)>(
                [](auto& rec) { rec.SearchTermsXmlString = QStringLiteral("<terms><t/></terms>"); })),
    };
}

TEST_F(AgentTableRecords, EveryMemberWritesReadsBackDeletesAndReports)
{
    // The notice lists are compared directly after each call, so the notices must have arrived by
    // the time the call returns.
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    for (const MemberCase& member : MemberCases()) {
        // Adds the member's name to failure messages; the checks are shared by all members, so
        // their position alone does not tell which one failed.
        SCOPED_TRACE(member.Name);
        member.Run(*agent, session, notices);
    }
}

TEST_F(AgentTableRecords, InsideATransactionNoticesWaitForTheCommitAndARollbackUndoesTheRows)
{
    // The key is left empty: the first write fills it in, and the second half of the test uses it
    // to find the committed row.
    TOxCvNoteItemRec note { {}, 1, 1 };
    ASSERT_TRUE(agent->StartTransaction(session));
    agent->WriteNoteRec(session, note);
    EXPECT_TRUE(notices.isEmpty());
    agent->CommitTransaction(session);
    // Must be fatal, since the next line indexes the list.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].ChangeKind, OxReposChangeAdded);

    notices.clear();
    // The second transaction removes a committed row and adds a new one, so the rollback has to
    // work in both directions.
    ASSERT_TRUE(agent->StartTransaction(session));
    agent->DeleteNoteRec(session, note.Id);
    TOxCvNoteItemRec other { {}, 2, 2 };
    agent->WriteNoteRec(session, other);
    agent->RollbackTransaction(session);
    // Notices of a transaction rolled back are dropped, not handed over late.
    EXPECT_TRUE(notices.isEmpty());
    TOxCvNoteItemRec back;
    EXPECT_TRUE(agent->ReadNoteRec(session, note.Id, back));
    // The record still has the key it got from the write, although the rollback took its row away.
    EXPECT_FALSE(agent->ReadNoteRec(session, other.Id, back));
}

TEST_F(AgentTableRecords, ANewTaskQueuesItsContentForIndexingAndAChangedOneDoesNot)
{
    TOxCvTaskRec task;
    task.TaskOwnerName = QStringLiteral("Ana");
    agent->WriteTaskRec(session, task);
    // Take must also empty the queue, as the check after the second write would otherwise find
    // this first request again.
    QList<TOxIndexServiceReq> requests = indexService->Take();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].ReqType, 2);
    EXPECT_EQ(requests[0].Entity, MakeRQId(reposId, task.Id));
    // Kind 0 and type 3 are the same pair that the change notices of tasks carry.
    EXPECT_EQ(requests[0].EntityType, 0);
    EXPECT_EQ(requests[0].EntitySubtype, 3);

    task.Priority = 2;
    agent->WriteTaskRec(session, task);
    EXPECT_TRUE(indexService->Take().isEmpty());

    // A key chosen by the caller still counts as new, because no row has it yet, so its content is
    // queued as well.
    TOxCvTaskRec chosen;
    chosen.Id = Guid(1);
    ASSERT_TRUE(agent->StartTransaction(session));
    agent->WriteTaskRec(session, chosen);
    EXPECT_TRUE(indexService->Take().isEmpty()) << "held until the commit";
    agent->CommitTransaction(session);
    requests = indexService->Take();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].Entity, MakeRQId(reposId, Guid(1)));
    // One row for the first task and one for Guid(1); writing the first again added none.
    EXPECT_EQ(agent->GetTaskCount(session), 2);
}

TEST_F(AgentTableRecords, AccessControlEntriesOfAnItemSkipExtensionsWithoutARow)
{
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    const QString item = Guid(100);
    // Written out of order, so the sorted result below cannot come from the order of insertion.
    for (int n : { 3, 1, 2 }) {
        AddExtension(Guid(n), item, 2);
        // Extension 2 is announced for the item but gets no access control row. The list must pass
        // over it and not return a blank entry.
        if (n != 2) {
            TOxAccessControlExtnRec rec { Guid(n), 1, 1, Guid(50), n, n };
            agent->WriteAccessControlExtnRec(session, rec);
        }
    }
    // A lock of the same item, and an entry of another item, are not its entries.
    AddExtension(Guid(4), item, 3);
    // Has an access control row, but its extension is of type 3, so the type must keep it out of
    // the list.
    TOxAccessControlExtnRec stray { Guid(4), 1, 1, Guid(50), 4, 4 };
    agent->WriteAccessControlExtnRec(session, stray);
    // Right type and with a row, but tied to Guid(101), so the item must keep it out.
    AddExtension(Guid(5), Guid(101), 2);
    TOxAccessControlExtnRec otherItem { Guid(5), 1, 1, Guid(50), 5, 5 };
    agent->WriteAccessControlExtnRec(session, otherItem);

    // Starts with one blank entry, which has to be gone afterwards: this call replaces the
    // contents of the array.
    TOxAccessControlExtnRecArray recs { TOxAccessControlExtnRec() };
    agent->ReadItemAccessControlRecs(session, item, recs);
    ASSERT_EQ(recs.size(), 2) << "the array holds only what was found";
    EXPECT_EQ(recs[0].ExtnId, Guid(1));
    EXPECT_EQ(recs[1].ExtnId, Guid(3));
    EXPECT_EQ(recs[1].Permissions, 3);

    // The array still holds the two entries found before, so an item without any must empty it.
    agent->ReadItemAccessControlRecs(session, Guid(102), recs);
    EXPECT_TRUE(recs.isEmpty());
}

TEST_F(AgentTableRecords, ListsOfLocksAndSiteParametersComeInKeyOrder)
{
    for (int n : { 3, 1, 2 }) {
        TOxLockExtnRec lock;
        lock.ExtnId = Guid(n);
        agent->WriteLockExtnRec(session, lock);
        TOxDynSiteParamRec param { Guid(n), QStringLiteral("https://example.org/%1").arg(n), QStringLiteral("p") };
        agent->WriteDynSiteParamRec(session, param);
    }
    // The entry already there must survive: this call appends its ids, sorted among themselves,
    // after it.
    QStringList ids { QStringLiteral("kept") };
    agent->GetLockExtnIds(session, ids);
    EXPECT_EQ(ids, (QStringList { QStringLiteral("kept"), Guid(1), Guid(2), Guid(3) }));

    // Unlike the list of lock ids, this array is replaced: the blank entry is gone and three
    // records remain.
    TOxDynSiteParamRecArray params { TOxDynSiteParamRec() };
    agent->ReadDynSiteParamRecs(session, params);
    ASSERT_EQ(params.size(), 3);
    EXPECT_EQ(params[0].Id, Guid(1));
    EXPECT_EQ(params[2].BaseURL, QStringLiteral("https://example.org/3"));
}

TEST_F(AgentTableRecords, ReferenceFormatFieldsTakeNumbersFromTheCounterFileAndReportNothing)
{
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    const QString format = Guid(200);
    QList<qint32> ids;
    for (int index = 0; index < 3; ++index) {
        // FieldId is not set; the write assigns the number and hands it back in the record.
        TOxReferenceFormatFieldRec field;
        field.FormatId = format;
        field.Index = index;
        field.FieldName = QStringLiteral("Field %1").arg(index);
        field.FormatString = QStringLiteral("%s");
        field.DateFormat = QStringLiteral("yyyy-mm-dd");
        field.Color = 0xFF0000;
        field.FontSize = 10;
        field.FontName = QStringLiteral("Sans");
        field.FontStyle = 1;
        agent->WriteReferenceFormatFieldRec(session, field);
        ids << field.FieldId;
        TOxReferenceFormatFieldRec back;
        ASSERT_TRUE(agent->ReadReferenceFormatFieldRec(session, field.FieldId, back));
        EXPECT_TRUE(back == field);
    }
    EXPECT_EQ(ids, (QList<qint32> { 1, 2, 3 }));
    EXPECT_TRUE(QFile::exists(JoinPath(dbDir, TAgent::ReferenceFormatFieldSeqFileName)));

    // Numbers are shared by all formats, so this field takes 4 although it is the first of its
    // format.
    TOxReferenceFormatFieldRec otherFormat;
    otherFormat.FormatId = Guid(201);
    agent->WriteReferenceFormatFieldRec(session, otherFormat);

    // A counter file that was lost starts again at 1: the new field goes
    // past the numbers in use instead of taking their rows.
    ASSERT_TRUE(QFile::remove(JoinPath(dbDir, TAgent::ReferenceFormatFieldSeqFileName)));
    // A second agent over the same folders runs into the missing counter file. The first stays
    // open and reads the result below.
    auto reopened = std::make_shared<TAgent>();
    reopened->SetDBDirectory(dbDir);
    reopened->SetPrivateDir(agent.Local()->GetPrivateDir());
    // The number belongs to the second agent, so it must not be mixed with the fixture's session.
    const qint32 second = reopened->OpenSession();
    TOxReferenceFormatFieldRec late;
    late.FormatId = format;
    late.Index = 3;
    reopened->WriteReferenceFormatFieldRec(second, late);
    // Numbers 1 to 4 are in use, so the first free one is 5.
    EXPECT_EQ(late.FieldId, 5);
    reopened->CloseSession(second);

    QList<TOxReferenceFormatFieldRec> fields { TOxReferenceFormatFieldRec() };
    agent->GetReferenceFormatFields(session, format, fields);
    // One blank entry, fields 1 to 3 and the late field 5 make five. Field 4 belongs to the other
    // format and is left out.
    ASSERT_EQ(fields.size(), 5) << "appended to what the list held";
    EXPECT_EQ(fields[1].FieldId, 1);
    EXPECT_EQ(fields[4].FieldId, 5);
    EXPECT_EQ(fields[1].FieldName, QStringLiteral("Field 0"));

    agent->DeleteReferenceFormatFieldRec(session, 2);
    // Deleting a row that is already gone must pass without an error.
    agent->DeleteReferenceFormatFieldRec(session, 2);
    TOxReferenceFormatFieldRec back;
    EXPECT_FALSE(agent->ReadReferenceFormatFieldRec(session, 2, back));
    // The list was not cleared in this test, so this covers the writes as well as the deletes made
    // through the fixture's agent.
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(AgentTableRecords, DeletingAnItemTakesItsOwnRowWithIt)
{
    // One item type with its own table: write stores a row under the item's id, and exists tells
    // whether any such row is left.
    struct Case {
        const char* name;
        quint8 itemType;
        std::function<void(const QString& id)> write;
        std::function<bool(const QString& id)> exists;
    };
    const QList<Case> cases = {
        { "task", 3,
            [&](const QString& id) {
                TOxCvTaskRec rec;
                rec.Id = id;
                agent->WriteTaskRec(session, rec);
            },
            [&](const QString& id) {
                TOxCvTaskRec rec;
                return agent->ReadTaskRec(session, id, rec);
            } },
        { "folder watch", 15,
            [&](const QString& id) {
                TOxCvDirWatcherItemRec rec;
                rec.Id = id;
                agent->WriteDirWatcherRec(session, rec);
            },
            [&](const QString& id) {
                TOxCvDirWatcherItemRec rec;
                return agent->ReadDirWatcherRec(session, id, rec);
            } },
        { "reference format", 8,
            [&](const QString& id) {
                // Two fields for one format, since exists is true while even one is left: the
                // delete has to take them all.
                for (int i = 0; i < 2; ++i) {
                    TOxReferenceFormatFieldRec rec;
                    rec.FormatId = id;
                    agent->WriteReferenceFormatFieldRec(session, rec);
                }
            },
            [&](const QString& id) {
                QList<TOxReferenceFormatFieldRec> recs;
                agent->GetReferenceFormatFields(session, id, recs);
                return !recs.isEmpty();
            } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TOxCvItemRec item;
        // Only the type is given. It is what tells the agent which table holds the item's own row;
        // the write fills in the Id used below.
        item.ItemType = test.itemType;
        agent->WriteItemRec(session, item);
        test.write(item.Id);
        // Without this, a write that stored nothing would make the check after the delete pass.
        ASSERT_TRUE(test.exists(item.Id));
        notices.clear();
        agent->DeleteItemRec(session, item.Id);
        EXPECT_FALSE(test.exists(item.Id));
    }
}

TEST_F(AgentTableRecords, PostingsAreFoundByTheirMessageId)
{
    // Guid(2) is stored before Guid(1) under the same message id, so the order of insertion would
    // give the wrong one.
    for (int n : { 2, 1, 3 }) {
        TOxCvDiscPostingRec posting;
        posting.Id = Guid(n);
        posting.MsgId = n == 3 ? QStringLiteral("<other@news>") : QStringLiteral("<cross@news>");
        posting.MsgIndex = n;
        agent->WriteDiscPostingRec(session, posting);
    }
    TOxCvDiscPostingRec found;
    ASSERT_TRUE(agent->FindDiscPostingByMsgId(session, QStringLiteral("<cross@news>"), found));
    EXPECT_EQ(found.Id, Guid(1)) << "a cross-posted message: the first by Id";
    EXPECT_EQ(found.MsgIndex, 1);
    // Message ids are compared with case. The record still holds the posting found before and must
    // be cleared by the failed search.
    EXPECT_FALSE(agent->FindDiscPostingByMsgId(session, QStringLiteral("<CROSS@news>"), found));
    EXPECT_TRUE(found == TOxCvDiscPostingRec());
}

TEST_F(AgentTableRecords, PostingsOfManyMessageIdsAreFoundInOneCall)
{
    for (int n : { 2, 1, 3 }) {
        TOxCvDiscPostingRec posting;
        posting.Id = Guid(n);
        // Contains both kinds of quotation mark, so it is found only if the ids reach the query
        // without being broken by its quoting.
        posting.MsgId = n == 3 ? QStringLiteral("<o\"th'er@news>") : QStringLiteral("<cross@news>");
        posting.MsgIndex = n;
        agent->WriteDiscPostingRec(session, posting);
    }
    // Five ids asked for, two postings expected: one differs in case, one is unknown and one is
    // given twice.
    const QList<TOxCvDiscPostingRec> found = agent->FindDiscPostingsByMsgIds(session,
        { QStringLiteral("<CROSS@news>"), QStringLiteral("<cross@news>"), QStringLiteral("<o\"th'er@news>"),
            QStringLiteral("<none@news>"), QStringLiteral("<cross@news>") });
    // Keyed by message id, so the test does not depend on the order of the results.
    QMap<QString, QString> ids;
    for (const TOxCvDiscPostingRec& rec : found)
        ids.insert(rec.MsgId, rec.Id);
    // Counts the list and not the map, because the map would hide a posting returned twice.
    EXPECT_EQ(found.size(), 2);
    EXPECT_EQ(ids.value(QStringLiteral("<cross@news>")), Guid(1)) << "a cross-posted message: the first by Id";
    EXPECT_EQ(ids.value(QStringLiteral("<o\"th'er@news>")), Guid(3));
    EXPECT_TRUE(agent->FindDiscPostingsByMsgIds(session, {}).isEmpty());
}

} // namespace
