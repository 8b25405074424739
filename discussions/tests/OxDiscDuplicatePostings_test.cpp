// Two programs downloading one group into one repository at once: each makes
// postings the other cannot see until it commits. The commit keeps one
// posting per message id, the replies under it, and the group's figures.
#include "OxUCvAccessControlExtn.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUDiscPostingStore.h"
#include "OxUKeywordIndexNode.h"
#include "OxUCommands.h"
#include "OxUNewsPost.h"
#include "OxDiscussionsLib.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUQuilmarAPClientBroker.h"
#include "OxUSSPI.h"
#include "OxUDiscDownload.h"
#include "support/OxAgentItemTestSupport.h"
#include "support/OxChildProcessTestSupport.h"
#include "support/OxDiscRepositoryTestSupport.h"
#include "support/OxNntpPythonPeer.h"
#include "support/OxQuilmarAPTestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class DiscDuplicatePostingsTest : public AgentItemTest {
protected:
    void SetUp() override
    {
        AgentItemTest::SetUp();
        RegisterCvDiscServerItemClass();
        RegisterCvDiscGroupItemClass();
        RegisterCvDiscPostingItemClass();
        RegisterCvKeywordExtnClass();
        NewGroup();
    }

    // A fresh group, the one the programs open from now on; its message ids
    // get a prefix of their own (a message id is found in any group).
    void NewGroup()
    {
        prefix = QStringLiteral("g%1.").arg(++groups);
        const IOxCvItemPtr server = NewChild(Root(), OxItemTypeDiscServer);
        groupId = NewChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"))->GetId();
        Commit();
    }

    std::unique_ptr<TOxDiscTestProgram> Program(TOxAllRepositoriesContext& programContext)
    {
        return std::make_unique<TOxDiscTestProgram>(*infoSvcs, programContext, groupId, prefix);
    }

    // The group as a fresh session reads it from the file.
    TOxDiscStoredGroup Stored()
    {
        const qint32 readerSession = readers->GetSessionHandle(infoSvcs.get());
        infoSvcs->ClearSessionCache(readerSession);
        return OxReadStoredGroup(infoSvcs->GetItem(readerSession, groupId));
    }

    // The case's message id.
    QString Id(const QString& msgId) const { return prefix + msgId; }

    QString groupId;
    QString prefix;
    int groups = 0;
};

// Root <r>, its replies <a> and <b>, and <c> answering <a>.
const OxDiscTestHeader R { 1, "r@x", {}, "Topic" };
const OxDiscTestHeader A { 2, "a@x", { "r@x" }, "Re: Topic" };
const OxDiscTestHeader B { 3, "b@x", { "r@x" }, "Re: Topic" };
const OxDiscTestHeader C { 4, "c@x", { "r@x", "a@x" }, "Re: Topic" };

TEST_F(DiscDuplicatePostingsTest, APostingStoredByAnotherProgramMeanwhileIsDroppedAtTheCommitAndItsRepliesMove)
{
    struct Case {
        const char* Name;
        QList<OxDiscTestHeader> First;  // committed first, by the other program
        QList<OxDiscTestHeader> Second; // pending meanwhile here
    };
    const Case cases[] = {
        { "the root stored first, a reply made under the dropped one", { R, B }, { R, A } },
        { "a reply dropped too: its own reply goes under the stored reply", { R, A }, { R, A, C } },
        { "the same postings on both sides", { R, A, B, C }, { R, A, B, C } },
        { "nothing in common", { R }, { OxDiscTestHeader { 9, "z@x", {}, "Other" } } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        NewGroup();
        TOxAllRepositoriesContext& first = NewContext();
        TOxAllRepositoriesContext& second = NewContext();
        const auto other = Program(first);
        const auto here = Program(second);
        // Both look up before either commits: neither sees the other's.
        here->Download(test.Second);
        other->Download(test.First);
        QStringList made;
        for (int row = 0; row < here->Model.rowCount(); ++row)
            made << here->Model.Record(here->Model.index(row, 0))->Id;
        other->Commit();
        here->Commit();

        QSet<QString> expected;
        for (const auto* list : { &test.First, &test.Second })
            for (const OxDiscTestHeader& header : *list)
                expected.insert(Id(header.MsgId));
        const TOxDiscStoredGroup stored = Stored();
        EXPECT_EQ(stored.MsgIds.size(), expected.size()) << stored.MsgIds.join(u' ').toStdString();
        EXPECT_EQ(QSet<QString>(stored.MsgIds.begin(), stored.MsgIds.end()), expected);
        EXPECT_TRUE(stored.MisplacedReplies.isEmpty()) << stored.MisplacedReplies.join(u' ').toStdString();
        EXPECT_EQ(stored.NumDownloaded, expected.size());
        EXPECT_EQ(stored.NumUnread, expected.size());
        // This program's figures and rows follow what was stored.
        EXPECT_EQ(here->Counters.NumDownloaded, expected.size());
        EXPECT_EQ(here->Counters.NumUnread, expected.size());
        for (int row = 0; row < here->Model.rowCount(); ++row)
            EXPECT_TRUE(stored.Ids.contains(here->Model.Record(here->Model.index(row, 0))->Id)) << row;
        // A dropped posting leaves no row behind, held or not.
        for (const QString& id : std::as_const(made))
            EXPECT_EQ(IsStored(id), stored.Ids.contains(id)) << id.toStdString();
    }
}

TEST_F(DiscDuplicatePostingsTest, TheStoredPostingKeepsItsReadStateAndKeywords)
{
    TOxAllRepositoriesContext& first = NewContext();
    TOxAllRepositoriesContext& second = NewContext();
    const auto other = Program(first);
    const auto here = Program(second);
    here->Download({ R, A });
    other->Download({ R });
    other->Commit();
    // The other program's user reads the root and files it under a keyword.
    const QString rootId = other->Row(QStringLiteral("r@x")).Id;
    other->Store.SetPostingsUnread({ rootId }, false);
    OxDiscAddUnread(other->Counters, -1);
    other->Commit();
    const qint32 otherSession = first.GetSessionHandle(infoSvcs.get());
    auto keywords = TOxKeywordIndexNode::CreateRoot(&first, infoSvcs.get());
    keywords->AddKeywordPath(QStringLiteral("Orchard"), QStringLiteral("\t"));
    keywords->StoreSubtree();
    keywords->GetChild(0)->StoreTextKeywordCnxns(rootId, OxItemTypeDiscPosting);
    infoSvcs->CommitPendingUpdates(otherSession);

    here->Commit();

    const TOxDiscStoredGroup stored = Stored();
    EXPECT_EQ(stored.MsgIds, (QStringList { Id(QStringLiteral("r@x")), Id(QStringLiteral("a@x")) }));
    EXPECT_TRUE(stored.MisplacedReplies.isEmpty());
    const IOxCvItemPtr root = Reload(rootId);
    ASSERT_TRUE(root);
    EXPECT_FALSE(dynamic_cast<IOxCvDiscPostingItem&>(*root).GetIsUnread());
    EXPECT_TRUE(dynamic_cast<IOxCvDiscPostingItem&>(*root).GetHasUnreadReplies()) << "the moved reply is unread";
    const auto extensions = root->GetExtensionsIterator(1u << OxExtnTypeKeyword);
    extensions->First();
    EXPECT_FALSE(extensions->IsDone()) << "the keyword went with the dropped posting";
    EXPECT_EQ(stored.NumDownloaded, 2);
    EXPECT_EQ(stored.NumUnread, 1);
    EXPECT_EQ(here->Counters.NumUnread, 1);
    const TOxQTDiscPostingRec row = here->Row(QStringLiteral("r@x"));
    EXPECT_EQ(row.Id, rootId);
    EXPECT_FALSE(row.Flags & OxDiscRowUnread);
}

TEST_F(DiscDuplicatePostingsTest, TheGroupsFiguresJoinWhatTheOtherProgramStored)
{
    // The other program saw the server's range at once and downloaded half
    // of it; this one connected before that commit and downloaded the rest.
    TOxAllRepositoriesContext& first = NewContext();
    TOxAllRepositoriesContext& second = NewContext();
    const auto other = Program(first);
    const auto here = Program(second);
    for (TOxDiscTestProgram* program : { other.get(), here.get() }) {
        OxDiscApplyGroupRange(program->Importer.Gaps, program->Importer.MsgIndexHigh, 1, 4);
        program->Counters.SvrMsgCount = 4;
    }
    other->Download({ R, A });
    other->Commit();
    here->Download({ B, C });
    here->Commit();

    const TOxDiscStoredGroup stored = Stored();
    EXPECT_EQ(stored.MsgIds.size(), 4);
    EXPECT_EQ(stored.NumDownloaded, 4);
    EXPECT_EQ(stored.NumUnread, 4);
    EXPECT_EQ(stored.MsgGaps, QString()) << "an article either program has is downloaded";
    EXPECT_EQ(stored.MsgIndexLow, 1);
    EXPECT_EQ(stored.MsgIndexHigh, 4);
}

TEST(DiscGroupStateJoin, ChangesOfThisProgramApplyToWhatIsStoredNow)
{
    using State = TOxDiscRepositoryPostingStore::TGroupState;
    struct Case {
        const char* Name;
        State Base, Mine, Stored, Joined;
    };
    const Case cases[] = {
        { "both downloaded all from nothing (this one's postings dropped)", { 0, 0, 4, 0, 0, "1-4" },
            { 1, 4, 4, 0, 0, "" }, { 1, 4, 4, 4, 4, "" }, { 1, 4, 4, 4, 4, "" } },
        { "this one read two while the other downloaded two more", { 1, 4, 4, 4, 4, "" }, { 1, 4, 4, 2, 4, "" },
            { 1, 6, 6, 6, 6, "" }, { 1, 6, 6, 4, 6, "" } },
        { "this one asked the server last: its new gaps above what the other knew stand", { 1, 4, 4, 4, 4, "" },
            { 1, 4, 7, 4, 4, "5-7" }, { 1, 4, 5, 3, 4, "5-5" }, { 1, 4, 7, 3, 4, "5-7" } },
        { "the other asked last", { 1, 4, 4, 4, 4, "" }, { 1, 4, 4, 4, 4, "" }, { 1, 4, 9, 4, 4, "5-9" },
            { 1, 4, 9, 4, 4, "5-9" } },
        { "gaps: a number stays missing only where both miss it", { 0, 0, 10, 0, 0, "1-10" },
            { 1, 5, 10, 5, 5, "6-10" }, { 3, 8, 10, 4, 4, "1-2,9-10" }, { 1, 8, 10, 9, 9, "9-10" } },
        { "counts never below zero", { 0, 0, 0, 5, 5, "" }, { 0, 0, 0, 0, 0, "" }, { 0, 0, 0, 2, 2, "" },
            { 0, 0, 0, 0, 0, "" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        const State joined = TOxDiscRepositoryPostingStore::JoinGroupState(test.Base, test.Mine, test.Stored);
        EXPECT_EQ(joined.NumDownloaded, test.Joined.NumDownloaded);
        EXPECT_EQ(joined.NumUnread, test.Joined.NumUnread);
        EXPECT_EQ(joined.MsgIndexLow, test.Joined.MsgIndexLow);
        EXPECT_EQ(joined.MsgIndexHigh, test.Joined.MsgIndexHigh);
        EXPECT_EQ(joined.SvrMsgCount, test.Joined.SvrMsgCount);
        EXPECT_EQ(joined.MsgGaps, test.Joined.MsgGaps);
    }
}

// Two programs downloading the group from the news server at once, each in
// its own process on the repository's files, as two users of one
// repository would.
class DiscTwoProgramsTest : public DiscDuplicatePostingsTest {
protected:
    static constexpr int Articles = 300;

    static QJsonObject Table(int round) { return OxDiscThreadedArticles(round, Articles); }
};

TEST_F(DiscTwoProgramsTest, ChildDownloadsTheGroup)
{
    if (OxTestChildRole().isEmpty())
        GTEST_SKIP() << "runs only in a child process of the two-programs test";
    OxEnsureCoreApplication();
    // A local repository's files, or a user of a repository server.
    std::shared_ptr<TOxSSPILib> logon;
    std::unique_ptr<TOxDiscServerProgram> user;
    IOxCvItemPtr group;
    const QString wanted = OxTestChildArg(QStringLiteral("group"));
    if (const QString server = OxTestChildArg(QStringLiteral("server")); !server.isEmpty()) {
        // The log-on package's settings, which the fixture's own registry hid.
        qputenv("CORVELLE_REGISTRY_ROOT", OxTestChildArg(QStringLiteral("registry")).toUtf8());
        logon = OxLoadQuilmarAP();
        TOxAuthSchemeRegistry::Register(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName),
            [] { return std::make_unique<TOxSSPQuilmarAuthentication>(); });
        // The program's command layer makes postings with their owner and
        // the group's access list, where a user's rights come from; it asks
        // the authentication server whose the rights are, as the program does.
        if (OxTestChildArg(QStringLiteral("services")) == QLatin1String("program")) {
            InstallQuilmarAPClientBrokerFactory();
            InstallCommandServices();
            RegisterCvAccessControlExtnClass();
        }
        user = std::make_unique<TOxDiscServerProgram>(quint16(server.toUInt()), OxTestChildArg(QStringLiteral("user")));
        group = user->InfoSvcs->GetItem(user->Session(), wanted);
    } else {
        dbDir = OxTestChildArg(QStringLiteral("db"));
        privateDir = OxTestChildArg(QStringLiteral("private"));
        ASSERT_NO_FATAL_FAILURE(Reopen());
        group = infoSvcs->GetItem(Session(), wanted);
    }
    ASSERT_TRUE(group);
    TOxDiscLoopbackDownload download(group, quint16(OxTestChildArg(QStringLiteral("port")).toUInt()));
    OxTellParent("ready");
    const QString go = OxTestChildArg(QStringLiteral("go"));
    const QDeadlineTimer patience(30000);
    while (!QFile::exists(go) && !patience.hasExpired())
        QThread::usleep(200);
    // As the group's pane goes: connect and commit the range, download and
    // commit the postings with the figures.
    ASSERT_TRUE(download.Download.Open());
    download.Commit();
    // A posting that cannot be made stops the download with its own error,
    // and the child fails with it rather than saying "done".
    download.Download.GetNewHeaders();
    ASSERT_EQ(download.Reader.LastError, 0);
    download.Commit();
    OxTellParent("done");
}

TEST_F(DiscTwoProgramsTest, EachMessageIsStoredOnceWithItsRepliesUnderItAndTheGroupCountsThem)
{
    OxEnsureCoreApplication();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        TOxNntpPythonPeer peer(Table(round));
        ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
        NewGroup();
        const QString go = tempDir.filePath(QStringLiteral("go%1").arg(round));
        std::unique_ptr<QProcess> children[2];
        for (auto& child : children) {
            child = OxStartTestChild(QStringLiteral("DiscTwoProgramsTest.ChildDownloadsTheGroup"),
                QStringLiteral("download"),
                { { QStringLiteral("db"), dbDir }, { QStringLiteral("private"), privateDir },
                    { QStringLiteral("group"), groupId }, { QStringLiteral("port"), QString::number(peer.Port()) },
                    { QStringLiteral("go"), go } });
            ASSERT_TRUE(OxWaitForChildLine(*child, "ready", 60000)) << child->readAllStandardError().toStdString();
        }
        QFile(go).open(QIODevice::WriteOnly);
        for (auto& child : children) {
            const bool done = OxWaitForChildLine(*child, "done", 120000);
            child->waitForFinished(30000);
            ASSERT_TRUE(done) << child->readAllStandardOutput().toStdString()
                              << child->readAllStandardError().toStdString();
        }

        // What a user sees after the next start.
        ASSERT_NO_FATAL_FAILURE(Reopen());
        const TOxDiscStoredGroup stored = Stored();
        EXPECT_EQ(stored.MsgIds.size(), Articles);
        EXPECT_EQ(QSet<QString>(stored.MsgIds.begin(), stored.MsgIds.end()).size(), Articles) << "a message twice";
        EXPECT_TRUE(stored.MisplacedReplies.isEmpty()) << stored.MisplacedReplies.join(u' ').toStdString();
        EXPECT_EQ(OxDiscGroupStatusText(stored.NumDownloaded, stored.NumUnread, stored.MsgGaps.isEmpty() ? 0 : 1),
            QStringLiteral("300 messages, 300 unread."));
        EXPECT_EQ(stored.MsgIndexHigh, Articles);
    }
}

} // namespace
