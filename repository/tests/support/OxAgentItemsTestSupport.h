#pragma once

#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "support/MemInfoSvcs.h"
#include "support/OxAgentTestSupport.h"

#include <memory>

// Item objects over a local agent: the item model's test information services
// on the agent of LocalAgentTest and a repositories context holding a session
// on them. The folder class is registered (the first session stores the
// system folders); derived tests register the classes they use.
class AgentItemsTest : public LocalAgentTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new agent on the same folders, as after a restart, with new services
    // and a new context: nothing cached survives.
    void Reopen();
    qint32 Session();
    void Commit();
    // Loaded, stamped and queued as new.
    IOxCvItemPtr NewItem(quint8 itemType);
    IOxCvExtensionPtr NewExtension(quint8 extnType);

    template <class T> std::shared_ptr<T> Get(const QString& id)
    {
        return std::dynamic_pointer_cast<T>(infoSvcs->GetItem(Session(), id));
    }

    std::unique_ptr<TOxMemInfoSvcs> infoSvcs;
    std::unique_ptr<TOxAllRepositoriesContext> context;

private:
    void CloseServices();

    QString FOldTempDirectory;
};
