#pragma once

#include "OxUCvInfoSvcs.h"
#include "support/OxAgentTestSupport.h"

#include "OxUCvItem.h"
#include "OxUCvRelationship.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>

// A clock the test moves by hand, for cache ages.
// A repositories controller that knows one open repository.
class TOxOneRepositoryCtlr : public TOxCvRepositoriesCtlr {
public:
    explicit TOxOneRepositoryCtlr(TOxInfoSvcs* infoSvcs)
        : FInfoSvcs(infoSvcs)
    {
    }
    TOxInfoSvcs* FindInfoSvcs(const QString& repositoryId) override
    {
        return repositoryId == FInfoSvcs->GetRepositoryId() ? FInfoSvcs : nullptr;
    }
    QString GetDefaultRepositoryId() override { return FInfoSvcs->GetRepositoryId(); }

private:
    TOxInfoSvcs* FInfoSvcs;
};

struct TestClock {
    std::shared_ptr<std::atomic<quint32>> Now = std::make_shared<std::atomic<quint32>>(1000);
    TOxTickSource Source() const
    {
        auto now = Now;
        return [now] { return now->load(); };
    }
    void Advance(quint32 milliseconds) { *Now += milliseconds; }
};

// The real information services over a local agent on fresh folders, enabled,
// with a repositories context holding one session (which made the system
// items). The cleaner thread is off unless a test starts services of its own.
class InfoSvcsTest : public AgentFoldersTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // New services on the same folders (the old ones go first).
    void OpenServices(const TOxInfoSvcsTiming& timing);
    void CloseServices();
    TOxInfoSvcsTiming ManualTiming() const;
    // The agent the services are opened over.
    virtual std::shared_ptr<TOxCvRepositoryAgentLocal> MakeAgent();

    qint32 Session() { return context->GetSessionHandle(infoSvcs.get()); }
    // Another context on the same services; closed at tear-down.
    TOxAllRepositoriesContext& NewContext();
    qint32 OtherSession(TOxAllRepositoriesContext& other) { return other.GetSessionHandle(infoSvcs.get()); }

    IOxCvItemPtr Root() { return infoSvcs->GetItem(Session(), OxRootItemId); }
    // A new item of the type (a registered class), queued as new in the
    // context's session and, with a parent, held by it under the caption.
    IOxCvItemPtr NewItem(quint8 itemType, const IOxCvItemPtr& parent = {}, const QString& caption = {},
        std::shared_ptr<IOxCvRelationship>* relationship = nullptr, quint8 nature = OxNatureHolding);
    IOxCvItemPtr NewFolder(const IOxCvItemPtr& parent, const QString& caption,
        std::shared_ptr<IOxCvRelationship>* relationship = nullptr)
    {
        return NewItem(0, parent, caption, relationship);
    }
    void Commit() { infoSvcs->CommitPendingUpdates(Session()); }
    // Writes, straight through the agent, an item of a type no class is
    // registered for, held by the parent; gives its id.
    QString WriteUnknownChild(const IOxCvItemPtr& parent);
    // Whether the agent has a stored row of the item (read in a session of its own).
    bool IsStored(const QString& itemId);

    TestClock clock;
    std::shared_ptr<TOxCvRepositoryAgentLocal> agent;
    std::unique_ptr<TOxReposInfoSvcs> infoSvcs;
    std::unique_ptr<TOxAllRepositoriesContext> context;
    QList<std::shared_ptr<TOxAllRepositoriesContext>> otherContexts;
    // Copies of the change items delivered through OnChange, in order.
    QList<TOxChangeItem> delivered;
    // Changes arrive on the thread that committed them.
    std::mutex deliveredLock;
};

// Services with note items, their pending content in a folder of the test's own.
class NoteInfoSvcsTest : public InfoSvcsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir pendingDir;
    QString oldTempDirectory;
};
