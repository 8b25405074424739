#pragma once

#include "OxTestSupport.h"
#include "OxUCvRepositoryAgent.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <ostream>

#include <gtest/gtest.h>

// Keeps what the agent queues for the index service, for the test to take.
class RecordingIndexService : public IOxIndexRequestReceiver {
public:
    void PostRequest(const TOxIndexServiceReq& request) override;
    qint32 GetNumPendingRequests() override { return 0; }

    QList<TOxIndexServiceReq> Take();

    std::mutex Lock;
    QList<TOxIndexServiceReq> Requests;
};

// The error code of the repository exception the action throws, -1 when none.
int RepositoryErrorOf(const std::function<void()>& action, QString* message = nullptr);

// A GUID-shaped id that sorts by n.
QString Guid(int n);
// The ids of those numbers, sorted.
QStringList Guids(std::initializer_list<int> numbers);

// db/ and private/ inside a temporary folder that lives as long as the test.
class AgentFoldersTest : public ::testing::Test {
protected:
    void MakeFolders();

    QTemporaryDir tempDir;
    QString dbDir;
    QString privateDir;
};

// Another agent for the agent suites (AgentSuiteTest): a test program that
// runs them over it installs one for its whole run.
class IOxAgentSuiteHost {
public:
    virtual ~IOxAgentSuiteHost() = default;
    // An agent on a fresh repository of the test's own, kept in the folder
    // (called again for a new agent on the same repository, as after a
    // restart); dbDir and privateDir are set to the repository's folders.
    virtual std::shared_ptr<IOxCvRepository> OpenAgent(const QString& folder, QString& dbDir, QString& privateDir) = 0;
    // The test is over: what OpenAgent started for it ends.
    virtual void EndTest() = 0;
};
void OxSetAgentSuiteHost(IOxAgentSuiteHost* host);
IOxAgentSuiteHost* OxAgentSuiteHost();

// Skips a test of an agent suite when the suite runs over another agent:
// the test looks past the agent's interface (the local repository's files,
// its own controllers), or the other agent differs by design (the reason).
#define OX_LOCAL_AGENT_ONLY(reason)                                                                                    \
    if (OxAgentSuiteHost())                                                                                            \
    GTEST_SKIP() << reason

// The agent a suite tests: the local agent, or the installed host's.
class TOxTestedAgent {
public:
    IOxCvRepository* operator->() const { return FAgent.get(); }
    IOxCvRepository& operator*() const { return *FAgent; }
    IOxCvRepository* get() const { return FAgent.get(); }
    explicit operator bool() const { return bool(FAgent); }
    const std::shared_ptr<IOxCvRepository>& Shared() const { return FAgent; }
    // The local agent itself, for what only it answers; null over another
    // agent (such a test starts with OX_LOCAL_AGENT_ONLY).
    TOxCvRepositoryAgentLocal* Local() const { return FLocal.get(); }
    void reset()
    {
        FAgent.reset();
        FLocal.reset();
    }
    void Set(std::shared_ptr<IOxCvRepository> agent, std::shared_ptr<TOxCvRepositoryAgentLocal> local)
    {
        FAgent = std::move(agent);
        FLocal = std::move(local);
    }

private:
    std::shared_ptr<IOxCvRepository> FAgent;
    std::shared_ptr<TOxCvRepositoryAgentLocal> FLocal;
};

// What the agent fixtures switch on.
// KeepQuickFileRows: no keyword quick-file controller, whose merge thread
// would otherwise take the stored modifications as soon as a session opens.
enum TOxAgentTestFeature { WatchChanges = 1, RecordIndexRequests = 2, KeepQuickFileRows = 4 };

// A local agent on fresh folders with one session open.
class LocalAgentTest : public AgentFoldersTest {
protected:
    // Call again to get a new agent on the same folders, as after a restart.
    void OpenAgent(int features);
    void TearDown() override;

    // Called on whichever thread reports the change.
    virtual void OnChangeReported(const TOxCvReposChangeDescriptor& descriptor);
    virtual void OnChangeItem(const TOxChangeItem&) { }

    std::shared_ptr<TOxCvRepositoryAgentLocal> agent;
    std::shared_ptr<RecordingIndexService> indexService;
    qint32 session = 0;
    QString reposId;
};

// The agent suites: LocalAgentTest's shape over the agent's interface, so a
// test program can run the same tests over another agent (IOxAgentSuiteHost)
// and see both answer alike.
class AgentSuiteTest : public AgentFoldersTest {
protected:
    void OpenAgent(int features);
    void TearDown() override;

    virtual void OnChangeReported(const TOxCvReposChangeDescriptor& descriptor);
    virtual void OnChangeItem(const TOxChangeItem&) { }

    TOxTestedAgent agent;
    std::shared_ptr<RecordingIndexService> indexService;
    qint32 session = 0;
    QString reposId;
};
