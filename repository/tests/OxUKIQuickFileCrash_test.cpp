#include "OxTestSupport.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUKIQuickFileCtlr.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/OxAgentTestSupport.h"
#include "support/OxChildProcessTestSupport.h"

#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

// The keyword quick files against crashes and a second process: a merge
// killed at any moment, then a restart, loses no keyword; two processes
// merging into the same file leave it whole.

namespace {

// A keyword row in use: an item carries it through a keyword extension.
qint32 AddUsedKeyword(TOxCvRepositoryAgentLocal& agent, qint32 session, const QString& text)
{
    TOxKeywordIndexRec keyword;
    keyword.Keyword = text;
    agent.WriteKeywordIndexRec(session, keyword);
    TOxCvItemRec item;
    item.Id = NewGUIDString();
    agent.WriteItemRec(session, item);
    TOxCvExtensionRec extension;
    extension.ItemId = item.Id;
    extension.ExtnType = 5;
    agent.WriteExtensionRec(session, extension);
    TOxKeywordExtnRec carried;
    carried.ExtnId = extension.Id;
    carried.KwdId = keyword.Id;
    agent.WriteKeywordExtnRec(session, carried);
    return keyword.Id;
}

QString KeywordText(const QString& prefix, int n)
{
    return QStringLiteral("%1%2").arg(prefix).arg(n, 4, 10, QLatin1Char('0'));
}

// 300 keywords in use, committed at once.
void CommitUsedKeywords(TOxCvRepositoryAgentLocal& agent, qint32 session, const QString& prefix)
{
    ASSERT_TRUE(agent.StartTransaction(session));
    for (int n = 0; n < 300; ++n)
        AddUsedKeyword(agent, session, KeywordText(prefix, n));
    agent.CommitTransaction(session);
}

TOxKIQuickFileCtlr& QuickFiles(TOxCvRepositoryAgentLocal& agent)
{
    auto* ctlr = dynamic_cast<TOxKIQuickFileCtlr*>(agent.GetQuickFileCtlr());
    if (!ctlr)
        throw EOxKIQFException(QStringLiteral("no quick files"));
    return *ctlr;
}

// Waits until nothing is stored for the merge and its thread is idle.
bool MergeDone(TOxKIQuickFileCtlr& ctlr, qint32 session)
{
    return OxWaitUntil([&] { return !ctlr.HasPendingWork(session); }, 60000);
}

class KIQuickFileCrash : public AgentFoldersTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(MakeFolders()); }

    std::unique_ptr<QProcess> StartChild(const QString& role, const QString& prefix)
    {
        return OxStartTestChild(QStringLiteral("KIQuickFileChild.Run"), role,
            { { QStringLiteral("dbdir"), dbDir }, { QStringLiteral("privatedir"), privateDir },
                { QStringLiteral("prefix"), prefix } });
    }

    // After a restart every keyword row in use is in the files, each once,
    // and the file's count says how many records it holds.
    void ExpectEveryKeywordFound(const QStringList& prefixes, int perPrefix)
    {
        TOxCvRepositoryAgentLocal agent;
        agent.SetDBDirectory(dbDir);
        agent.SetPrivateDir(privateDir);
        const qint32 session = agent.OpenSession();
        TOxKIQuickFileCtlr& ctlr = QuickFiles(agent);
        ASSERT_TRUE(MergeDone(ctlr, session));
        int missing = 0;
        for (const QString& prefix : prefixes) {
            for (int n = 0; n < perPrefix; ++n) {
                qint32 kwdId = 0;
                if (!ctlr.FindKeywordId(KeywordText(prefix, n), kwdId))
                    ++missing;
            }
        }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(ctlr.GetTotalKeywordCount(), prefixes.size() * perPrefix);
        TOxKIQuickFile file(ctlr.GetQuickFileSet(), QStringLiteral("A"), 2);
        ASSERT_TRUE(file.Open(TOxKIQuickFile::omRead));
        qint32 records = 0;
        TOxKIQFKwdRec rec;
        while (file.ReadRecord(rec))
            ++records;
        EXPECT_EQ(records, file.GetKeywordCount()) << "the header tells the records that follow";
        file.Close();
        EXPECT_EQ(agent.GetKIQFModificationCount(session), 0);
        agent.CloseSession(session);
    }
};

// A child's part: adds its keywords, says so, and then lets its merge run
// (to be killed in it) or waits for the merge to end.
TEST(KIQuickFileChild, Run)
{
    const QString role = OxTestChildRole();
    if (role.isEmpty())
        GTEST_SKIP() << "runs only in a child process of the quick-file crash tests";
    TOxCvRepositoryAgentLocal agent;
    agent.SetDBDirectory(OxTestChildArg(QStringLiteral("dbdir")));
    agent.SetPrivateDir(OxTestChildArg(QStringLiteral("privatedir")));
    const qint32 session = agent.OpenSession();
    const QString prefix = OxTestChildArg(QStringLiteral("prefix"));
    if (role == QLatin1String("one-commit")) {
        ASSERT_NO_FATAL_FAILURE(CommitUsedKeywords(agent, session, prefix));
        OxTellParent("committed");
        QThread::sleep(600);
    } else {
        // Merges what waits, beside the other child, and stays until both
        // are done: a process that closes the repository while the other
        // still reads it is not what this test is about.
        ASSERT_TRUE(MergeDone(QuickFiles(agent), session));
        OxTellParent("merged");
        QThread::sleep(600);
    }
    agent.CloseSession(session);
}

// One kill a case, so that the moments run side by side: half a second, a
// second and a half, and somewhere in the three seconds the merge of 300
// keywords takes. From the second on, the files already hold keywords of an
// earlier merge, which the killed one must not lose either.
class KIQuickFileKill : public KIQuickFileCrash, public ::testing::WithParamInterface<int> {
protected:
    // Keywords merged into the files as an earlier run that ended well left them.
    void MergeEarlierKeywords(const QString& prefix)
    {
        TOxCvRepositoryAgentLocal agent;
        agent.SetDBDirectory(dbDir);
        agent.SetPrivateDir(privateDir);
        const qint32 session = agent.OpenSession();
        ASSERT_NO_FATAL_FAILURE(CommitUsedKeywords(agent, session, prefix));
        ASSERT_TRUE(MergeDone(QuickFiles(agent), session));
        agent.CloseSession(session);
    }
};

TEST_P(KIQuickFileKill, AMergeKilledAtAnyMomentLosesNoKeywordAfterARestart)
{
    const int delays[] = { 500, 1500, int(QRandomGenerator::global()->bounded(3000)) };
    const int delay = delays[GetParam()];
    SCOPED_TRACE(delay);
    QStringList prefixes;
    if (GetParam() > 0) {
        prefixes << QStringLiteral("Apricot-");
        ASSERT_NO_FATAL_FAILURE(MergeEarlierKeywords(prefixes.last()));
    }
    prefixes << QStringLiteral("Apple-");
    const std::unique_ptr<QProcess> child = StartChild(QStringLiteral("one-commit"), prefixes.last());
    ASSERT_TRUE(OxWaitForChildLine(*child, "committed", 120000)) << child->readAllStandardError().toStdString();
    QThread::msleep(delay);
    child->kill();
    ASSERT_TRUE(child->waitForFinished(30000));
    ExpectEveryKeywordFound(prefixes, 300);
}

INSTANTIATE_TEST_SUITE_P(Moments, KIQuickFileKill, ::testing::Range(0, 3));

// Both processes find the same 600 keywords waiting for file "A" when they
// open the repository, and both merge threads set to work at once.
TEST_F(KIQuickFileCrash, TwoProcessesMergingIntoOneFileLeaveItWhole)
{
    {
        TOxCvRepositoryAgentLocal agent;
        agent.SetDBDirectory(dbDir);
        agent.SetPrivateDir(privateDir);
        const qint32 session = agent.OpenSession();
        // Stored as commits store them, and left for the children to merge.
        agent.SetQuickFileCtlr(nullptr);
        ASSERT_TRUE(agent.StartTransaction(session));
        for (const QString& prefix : { QStringLiteral("Alder"), QStringLiteral("Aspen") }) {
            for (int n = 0; n < 300; ++n) {
                const QString text = KeywordText(prefix, n);
                TOxKIQFModification modification { 0, kiqfAdd, AddUsedKeyword(agent, session, text), text };
                agent.WriteKIQFModification(session, modification, false);
            }
        }
        agent.CommitTransaction(session);
        agent.CloseSession(session);
    }
    const std::unique_ptr<QProcess> first = StartChild(QStringLiteral("merge"), QString());
    const std::unique_ptr<QProcess> second = StartChild(QStringLiteral("merge"), QString());
    for (QProcess* child : { first.get(), second.get() })
        ASSERT_TRUE(OxWaitForChildLine(*child, "merged", 300000)) << child->readAllStandardError().toStdString();
    for (QProcess* child : { first.get(), second.get() }) {
        child->kill();
        ASSERT_TRUE(child->waitForFinished(30000));
    }
    ExpectEveryKeywordFound({ QStringLiteral("Alder"), QStringLiteral("Aspen") }, 300);
}

// Files that disagree with the keyword rows (stale, cut short, without a
// count) are written anew from the rows once a look-up or a count finds it.
TEST_F(KIQuickFileCrash, DamagedOrStaleFilesAreWrittenAnewFromTheKeywordRows)
{
    TOxCvRepositoryAgentLocal agent;
    agent.SetDBDirectory(dbDir);
    agent.SetPrivateDir(privateDir);
    const qint32 session = agent.OpenSession();
    TOxKIQuickFileCtlr& ctlr = QuickFiles(agent);
    QMap<QString, qint32> ids;
    for (const QString& text : { QStringLiteral("Apple"), QStringLiteral("Apricot"), QStringLiteral("Avocado") })
        ids[text] = AddUsedKeyword(agent, session, text);
    ASSERT_TRUE(MergeDone(ctlr, session));
    const QString path = ctlr.GetQuickFileSet().GetQuickFile(2).GetPath();
    QFile whole(path);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    whole.close();

    const struct {
        const char* Name;
        QByteArray Damaged;
        // How the damage comes to light: a keyword search, or a look-up in the files.
        bool BySearch;
    } cases[] = {
        { "stale: the file misses its keywords", QByteArray(4, '\0'), true },
        { "cut short after its first record", bytes.left(4 + 8 + 5), false },
        { "no count", bytes.left(2), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.Damaged);
        file.close();
        qint32 kwdId = 0;
        if (c.BySearch) {
            EXPECT_TRUE(agent.FindQuickFileKeywordId(session, QStringLiteral("Apricot"), kwdId));
            EXPECT_EQ(kwdId, ids[QStringLiteral("Apricot")]) << "the rows answer meanwhile";
        } else {
            ctlr.FindKeywordId(QStringLiteral("Azalea"), kwdId);
        }
        ASSERT_TRUE(OxWaitUntil(
            [&] {
                qint32 found = 0;
                return !ctlr.HasPendingWork(session) && ctlr.FindKeywordId(QStringLiteral("Avocado"), found);
            },
            60000));
        for (auto id = ids.cbegin(); id != ids.cend(); ++id) {
            EXPECT_TRUE(ctlr.FindKeywordId(id.key(), kwdId)) << id.key().toStdString();
            EXPECT_EQ(kwdId, id.value());
        }
        EXPECT_EQ(ctlr.GetTotalKeywordCount(), 3);
    }
    agent.CloseSession(session);
    agent.ReleaseQuickFiles();

    // A file found damaged when the repository opens.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    TOxCvRepositoryAgentLocal reopened;
    reopened.SetDBDirectory(dbDir);
    reopened.SetPrivateDir(privateDir);
    const qint32 again = reopened.OpenSession();
    TOxKIQuickFileCtlr& started = QuickFiles(reopened);
    ASSERT_TRUE(MergeDone(started, again));
    qint32 kwdId = 0;
    EXPECT_TRUE(started.FindKeywordId(QStringLiteral("Apple"), kwdId));
    EXPECT_EQ(started.GetTotalKeywordCount(), 3);
    reopened.CloseSession(again);
}

} // namespace
