#include "OxSqlite.h"
#include "OxUCvLocalSchema.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <QString>

#include <thread>

#include <gtest/gtest.h>

namespace {

// A write the engine itself refuses on a local repository is an error of
// that commit only: the repository stays open, and a thread that asks for a
// session afterwards gets one that reads and writes.
TEST_F(InfoSvcsTest, ARefusedCommitOnALocalRepositoryLeavesItOpenForNewSessions)
{
    {
        TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName));
        database.Exec(QStringLiteral("CREATE TRIGGER \"RefuseTestItem\" BEFORE INSERT ON \"Items\" "
                                     "WHEN NEW.\"Descrip\" = 'refuse' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    QList<quint8> states;
    infoSvcs->OnStateChange = [&states](TOxInfoSvcs*, quint8 state) { states << state; };

    const IOxCvItemPtr refused = NewFolder(Root(), QStringLiteral("Refused"));
    refused->SetDescrip(QStringLiteral("refuse"));
    QString message;
    EXPECT_EQ(RepositoryErrorOf([&] { Commit(); }, &message), reSystemError);
    EXPECT_TRUE(message.contains(QStringLiteral("refused"))) << message.toStdString();
    EXPECT_FALSE(IsStored(refused->GetId()));
    EXPECT_EQ(infoSvcs->GetState(), TOxReposInfoSvcs::StateOpen);
    EXPECT_TRUE(states.isEmpty());

    // Another thread, another context: a new session that reads and commits.
    qint32 handle = 0;
    QString storedId;
    QString error;
    std::thread other([&] {
        TOxAllRepositoriesContext threadContext;
        try {
            handle = threadContext.GetSessionHandle(infoSvcs.get());
            if (handle == 0)
                return;
            const IOxCvItemPtr root = infoSvcs->GetItem(handle, OxRootItemId);
            IOxCvItemPtr item = threadContext.CreateItem(infoSvcs.get(), 0);
            item->SetLoaded(true);
            item->SetId(NewGUIDString());
            item->NotifyChanged(OxChangeKindNew, true);
            root->GetChildRelationships().AddItem(item, OxNatureHolding, QStringLiteral("From another thread"));
            infoSvcs->CommitPendingUpdates(handle);
            storedId = item->GetId();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        threadContext.CloseAllSessions();
    });
    other.join();
    EXPECT_NE(handle, 0) << "a new session was refused after a refused write";
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_FALSE(storedId.isEmpty());
    EXPECT_TRUE(IsStored(storedId));

    // The refused update stays queued; corrected, the same session commits it.
    refused->SetDescrip(QStringLiteral("accepted"));
    Commit();
    EXPECT_TRUE(IsStored(refused->GetId()));
    EXPECT_EQ(infoSvcs->GetState(), TOxReposInfoSvcs::StateOpen);
}

} // namespace
