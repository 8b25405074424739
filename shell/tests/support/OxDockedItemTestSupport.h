#pragma once

#include "OxUAppServices.h"
#include "OxUObserverChangeCtlr.h"
#include "support/OxAgentItemTestSupport.h"

#include <memory>

// The command layer's look-ups answered from the real services of the test,
// as the main context answers them in the program; CommitUpdates and
// DiscardUpdates act on the context's session.
class TestLookupCmdServices : public TestCmdServices {
public:
    TOxInfoSvcs* InfoSvcs = nullptr;
    TOxAllRepositoriesContext* Context = nullptr;
    // Answered by CheckItemAccess for right 2.
    bool CanChange = true;

    std::shared_ptr<IOxCvItem> FindItem(const TOxRQId& id, bool bypassCache) override;
    std::shared_ptr<IOxCvRelationship> FindRelship(const TOxRQId& id, bool bypassCache) override;
    bool CheckItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights) override;
    void CommitUpdates() override;
    void DiscardUpdates() override;
};

// Items over the local agent with what the shell's panes need around them:
// running application services, a repositories controller that knows the
// repository, the command layer's look-ups, and delivery of the committed
// changes to the observers as the repositories controller hands them on.
class DockedItemTest : public AgentItemTest {
protected:
    DockedItemTest();
    ~DockedItemTest() override;
    void SetUp() override;
    void TearDown() override;

    // The changes committed since the last call, in one batch bracket.
    void Deliver(bool bracket = true);
    void Focus(const TOxRQId& relshipRQId);
    // A folder under the root, committed; its holding relationship in relship.
    IOxCvItemPtr CommittedFolder(const QString& caption, std::shared_ptr<IOxCvRelationship>* relship = nullptr);

    // The repository refuses every write from now on: each table gets
    // triggers that abort, so the engine itself fails the next commit.
    void RefuseWrites();
    void AllowWrites();

    std::unique_ptr<TOxAppServices> appServices;
    TestLookupCmdServices lookups;

private:
    class TReposCtlr;
    std::unique_ptr<TReposCtlr> FController;
    QStringList FTriggers;
};
