/*
 * Supplies the fixtures that open an agent on temporary folders, and the helpers their tests use
 * to record index requests, read error codes and make predictable ids. Opening goes through the
 * same steps in both fixtures: drop the old agent, get a new one, apply the chosen features, then
 * open a session and note the repository id. One fixture uses the local agent directly, the other
 * asks an installed host first and falls back to the local agent.
 */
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
    // Hands over the list and leaves an empty one under the same lock, so a request posted
    // meanwhile lands in this result or the next, not in both.
    return std::exchange(Requests, {});
}

// Other exception types pass through to the caller, and message keeps its old value when nothing
// is thrown.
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
    // The number is padded to twelve decimal digits, so Guid(7) ends in 000000000007 and sorts
    // before Guid(10), which ends in 000000000010.
    return QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0'));
}

QStringList Guids(std::initializer_list<int> numbers)
{
    QStringList ids;
    for (int n : numbers)
        ids << Guid(n);
    ids.sort();
    return ids;
}

void AgentFoldersTest::MakeFolders()
{
    ASSERT_TRUE(tempDir.isValid());
    dbDir = tempDir.filePath(QStringLiteral("db"));
    privateDir = tempDir.filePath(QStringLiteral("private"));
    ASSERT_TRUE(QDir().mkpath(dbDir));
    ASSERT_TRUE(QDir().mkpath(privateDir));
}

namespace {

// Not owned: whoever installs the host keeps it alive while tests run. Null selects the local
// agent.
IOxAgentSuiteHost* AgentSuiteHost = nullptr;

// Hands the agent's change notices to the fixture, records what it queues
// for the index service and keeps the quick-file rows, as the features say.
void ApplyFeatures(IOxCvRepository& agent, TOxCvRepositoryAgentLocal* local, int features,
    const std::function<void(const TOxCvReposChangeDescriptor&)>& report,
    std::shared_ptr<RecordingIndexService>& indexService)
{
    if (features & WatchChanges) {
        // The callback is captured by value because the agent keeps the lambda after this function
        // returns. The descriptor is freed when the lambda ends, so a handler copies what it wants
        // to keep.
        agent.SetOnChange([report](IOxCvRepository*, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, qint32) {
            report(*descriptor);
        });
    }
    if (features & RecordIndexRequests) {
        indexService = std::make_shared<RecordingIndexService>();
        SetIndexRequestReceiver(indexService);
    }
    // Features are bits that can be combined: 5 watches changes and keeps quick-file rows. This
    // one needs the local agent and is skipped when local is null.
    if ((features & KeepQuickFileRows) && local) {
        struct TIgnoredModifications : IOxKIQFModificationReceiver {
            void AddModification(const TOxKIQFModification&) override { }
        };
        local->SetQuickFileCtlr(std::make_unique<TIgnoredModifications>());
    }
}

std::shared_ptr<TOxCvRepositoryAgentLocal> NewLocalAgent(const QString& dbDir, const QString& privateDir)
{
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(dbDir);
    agent->SetPrivateDir(privateDir);
    return agent;
}

void ForgetIndexService(std::shared_ptr<RecordingIndexService>& indexService)
{
    // The receiver is process-wide; a later test must not post into this one's.
    if (indexService)
        SetIndexRequestReceiver(nullptr);
}

} // namespace

void OxSetAgentSuiteHost(IOxAgentSuiteHost* host)
{
    AgentSuiteHost = host;
}

IOxAgentSuiteHost* OxAgentSuiteHost()
{
    return AgentSuiteHost;
}

void LocalAgentTest::OpenAgent(int features)
{
    agent.reset();
    agent = NewLocalAgent(dbDir, privateDir);
    // Applied before OpenSession, so changes and index requests caused by opening the session are
    // already caught.
    ApplyFeatures(
        *agent, agent.get(), features, [this](const auto& descriptor) { OnChangeReported(descriptor); }, indexService);
    session = agent->OpenSession();
    reposId = agent->GetReposId();
}

void LocalAgentTest::TearDown()
{
    ForgetIndexService(indexService);
    agent.reset();
}

void LocalAgentTest::OnChangeReported(const TOxCvReposChangeDescriptor& descriptor)
{
    for (int i = 0; i < descriptor.Items.GetCount(); ++i)
        OnChangeItem(*descriptor.Items.GetItem(i));
}

void AgentSuiteTest::OpenAgent(int features)
{
    agent.reset();
    if (IOxAgentSuiteHost* host = OxAgentSuiteHost()) {
        // The host fills in dbDir and privateDir itself. The null second argument makes Local()
        // answer null.
        agent.Set(host->OpenAgent(tempDir.path(), dbDir, privateDir), nullptr);
    } else {
        const std::shared_ptr<TOxCvRepositoryAgentLocal> local = NewLocalAgent(dbDir, privateDir);
        agent.Set(local, local);
    }
    ApplyFeatures(
        *agent, agent.Local(), features, [this](const auto& descriptor) { OnChangeReported(descriptor); },
        indexService);
    session = agent->OpenSession();
    reposId = agent->GetReposId();
}

void AgentSuiteTest::TearDown()
{
    // The fixture lets go of its agent before the host is told to end what it started for the
    // test.
    ForgetIndexService(indexService);
    agent.reset();
    if (IOxAgentSuiteHost* host = OxAgentSuiteHost())
        host->EndTest();
}

void AgentSuiteTest::OnChangeReported(const TOxCvReposChangeDescriptor& descriptor)
{
    for (int i = 0; i < descriptor.Items.GetCount(); ++i)
        OnChangeItem(*descriptor.Items.GetItem(i));
}
