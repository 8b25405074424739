#include "support/OxAgentTestSupport.h"

#include <QDir>

#include <utility>

void RecordingIndexService::PostRequest(const TOxIndexServiceReq& request)
{
    std::lock_guard<std::mutex> guard(Lock);
    Requests << request;
}

QList<TOxIndexServiceReq> RecordingIndexService::Take()
{
    std::lock_guard<std::mutex> guard(Lock);
    return std::exchange(Requests, {});
}

int RepositoryErrorOf(const std::function<void()>& action, QString* message)
{
    try {
        action();
    } catch (const EOxRepositoryException& error) {
        if (message)
            *message = error.Message();
        return error.ErrorCode();
    }
    return -1;
}

QString Guid(int n)
{
    return QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0'));
}

void AgentFoldersTest::MakeFolders()
{
    ASSERT_TRUE(tempDir.isValid());
    dbDir = tempDir.filePath(QStringLiteral("db"));
    privateDir = tempDir.filePath(QStringLiteral("private"));
    ASSERT_TRUE(QDir().mkpath(dbDir));
    ASSERT_TRUE(QDir().mkpath(privateDir));
}

void LocalAgentTest::OpenAgent(int features)
{
    agent.reset();
    agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(dbDir);
    agent->SetPrivateDir(privateDir);
    if (features & WatchChanges) {
        agent->SetOnChange([this](IOxCvRepository*, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, qint32) {
            OnChangeReported(*descriptor);
        });
    }
    if (features & RecordIndexRequests) {
        indexService = std::make_shared<RecordingIndexService>();
        SetIndexRequestReceiver(indexService);
    }
    if (features & KeepQuickFileRows) {
        struct TIgnoredModifications : IOxKIQFModificationReceiver {
            void AddModification(const TOxKIQFModification&) override { }
        };
        agent->SetQuickFileCtlr(std::make_unique<TIgnoredModifications>());
    }
    session = agent->OpenSession();
    reposId = agent->GetReposId();
}

void LocalAgentTest::TearDown()
{
    // The receiver is process-wide; a later test must not post into this one's.
    if (indexService)
        SetIndexRequestReceiver(nullptr);
    agent.reset();
}

void LocalAgentTest::OnChangeReported(const TOxCvReposChangeDescriptor& descriptor)
{
    for (int i = 0; i < descriptor.Items.GetCount(); ++i)
        OnChangeItem(*descriptor.Items.GetItem(i));
}
