/*
 * Checks that a session reading one folder repeatedly within a single event loop turn sees what
 * was stored between its reads. The test runs its steps inside one timer callback and lists the
 * folder's children after writes by a second session, by a child process and by the reading
 * session itself. The child process runs the disabled test, which learns the database directory,
 * the parent and the new id from environment variables.
 */
#include "OxTestSupport.h"
#include "support/OxAgentTestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

const char* const ChildDbDirVariable = "CORVELLE_HELD_READ_DB";
const char* const ChildPrivateDirVariable = "CORVELLE_HELD_READ_PRIVATE";
const char* const ChildParentVariable = "CORVELLE_HELD_READ_PARENT";
const char* const ChildIdVariable = "CORVELLE_HELD_READ_ID";

// Stores a new item held by the parent, through an agent of its own.
void AddChild(TOxCvRepositoryAgentLocal& agent, qint32 session, const QString& parentId, const QString& id)
{
    const QString reposId = agent.GetReposId();
    TOxCvItemRec item;
    item.Id = id;
    // The item is stored before the link that names it, so a reader between the two writes finds
    // no link to a missing item.
    agent.WriteItemRec(session, item);
    TOxCvRelshipRec link;
    link.Id = NewGUIDString();
    link.FromItem = MakeRQId(reposId, parentId);
    link.ToItem = MakeRQId(reposId, id);
    link.Caption = id;
    agent.WriteRelshipRec(session, link);
}

// The DISABLED_ prefix keeps this out of an ordinary run. A run that includes disabled tests gets
// past the prefix, and there the missing variable makes it skip.
TEST(AgentHeldReadChild, DISABLED_AddsAChild)
{
    const QString dbDir = qEnvironmentVariable(ChildDbDirVariable);
    if (dbDir.isEmpty())
        GTEST_SKIP() << "runs only as a child of AgentHeldReadTest";
    OxEnsureCoreApplication();
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(dbDir);
    agent->SetPrivateDir(qEnvironmentVariable(ChildPrivateDirVariable));
    const qint32 session = agent->OpenSession();
    AddChild(*agent, session, qEnvironmentVariable(ChildParentVariable), qEnvironmentVariable(ChildIdVariable));
    agent->CloseSession(session);
}

class AgentHeldReadTest : public LocalAgentTest {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        MakeFolders();
        OpenAgent(0);
        TOxCvItemRec folder;
        folder.Id = Guid(1);
        agent->WriteItemRec(session, folder);
    }

    QStringList Children()
    {
        TOxCvRelshipRecArray links;
        agent->ReadRelshipRecs(session, Guid(1), 1, 2, links);
        QStringList ids;
        for (const TOxCvRelshipRec& link : std::as_const(links))
            ids << link.ToItem.EntityId;
        ids.sort();
        return ids;
    }
};

// A folder read item by item in one turn, as the tree reads it: what
// another session or process stores meanwhile is there at the next read,
// and the reading session's own write goes through.
TEST_F(AgentHeldReadTest, AnotherSessionsOrProcesssCommitIsReadAtTheNextCall)
{
    const qint32 other = agent->OpenSession();
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        // Quits the loop however the callback ends. A failed ASSERT returns early, and without
        // this guard loop.exec() would then not come back.
        const auto quit = qScopeGuard([&] { loop.quit(); });
        // Reading before the first foreign write matters: a session that held on to this read
        // would go on showing an empty folder below.
        EXPECT_EQ(Children(), QStringList());
        TOxCvItemRec folder;
        EXPECT_TRUE(agent->ReadItemRec(session, Guid(1), folder));

        AddChild(*agent, other, Guid(1), Guid(2));
        EXPECT_EQ(Children(), QStringList({ Guid(2) }));

        // The child shares the database directory but gets a private directory of its own.
        const QString childPrivateDir = privateDir + QStringLiteral("-child");
        ASSERT_TRUE(QDir().mkpath(childPrivateDir));
        const auto child = OxStartTestChild(QStringLiteral("AgentHeldReadChild.DISABLED_AddsAChild"),
            { { ChildDbDirVariable, dbDir }, { ChildPrivateDirVariable, childPrivateDir },
                { ChildParentVariable, Guid(1) }, { ChildIdVariable, Guid(3) } });
        EXPECT_TRUE(child->waitForFinished(60000));
        EXPECT_EQ(child->exitCode(), 0) << child->readAll().constData();
        EXPECT_EQ(Children(), QStringList({ Guid(2), Guid(3) }));

        AddChild(*agent, session, Guid(1), Guid(4));
        AddChild(*agent, other, Guid(1), Guid(5));
        EXPECT_EQ(Children(), QStringList({ Guid(2), Guid(3), Guid(4), Guid(5) }));
    });
    loop.exec();
    agent->CloseSession(other);
}

} // namespace
