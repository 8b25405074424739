#pragma once

#include "OxTestSupport.h"
#include "OxUCvRepositoryAgent.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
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

// db/ and private/ inside a temporary folder that lives as long as the test.
class AgentFoldersTest : public ::testing::Test {
protected:
    void MakeFolders();

    QTemporaryDir tempDir;
    QString dbDir;
    QString privateDir;
};

// A local agent on fresh folders with one session open.
class LocalAgentTest : public AgentFoldersTest {
protected:
    // KeepQuickFileRows: no keyword quick-file controller, whose merge thread
    // would otherwise take the stored modifications as soon as a session opens.
    enum Feature { WatchChanges = 1, RecordIndexRequests = 2, KeepQuickFileRows = 4 };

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
