#pragma once

#include "support/OxAgentTestSupport.h"
#include "support/MemInfoSvcs.h"
#include "OxTestSupport.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUExpImpInclude.h"

#include <QDomDocument>

#include <memory>

// The command layer's item creation as the item model needs it in tests:
// the new item under its parent, queued in the parent's session.
class TestCmdServices : public IOxCmdServices {
public:
    std::shared_ptr<IOxCvItem> FindItem(const TOxRQId&, bool) override { return nullptr; }
    std::shared_ptr<IOxCvRelationship> FindRelship(const TOxRQId&, bool) override { return nullptr; }
    std::shared_ptr<IOxCvItem> FindItemInContext(TOxAllRepositoriesContext*, const TOxRQId&, bool) override
    {
        return nullptr;
    }
    bool CheckItemAccess(const std::shared_ptr<IOxCvItem>&, quint32) override { return true; }
    void CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship,
        const QString& entityId) override;
    void CommitUpdates() override { }
    void DiscardUpdates() override { }
};

// Items over the local agent: the item model's information services on a
// fresh SQLite repository with its system items, a context holding a session,
// the item classes of the test registered by the test itself, and XML export
// and import of single items.
class AgentItemTest : public LocalAgentTest {
protected:
    void SetUp() override;
    void TearDown() override;

    qint32 Session();
    std::shared_ptr<IOxCvItem> Root();
    std::shared_ptr<IOxCvItem> Get(const QString& id);
    // A new, loaded item of a registered class queued as new.
    std::shared_ptr<IOxCvItem> NewItem(quint8 itemType);
    std::shared_ptr<IOxCvItem> NewChild(const std::shared_ptr<IOxCvItem>& parent, quint8 itemType,
        const QString& caption = QString());
    void Commit();
    void Discard();
    // The item as a fresh session of another context reads it from the file.
    std::shared_ptr<IOxCvItem> Reload(const QString& id);

    // The item's "CvItem" element.
    QDomElement Export(IOxCvItem& item);
    // A new item of the type read from the element (with a new id); the
    // answer of ReadXML goes to readResult.
    std::shared_ptr<IOxCvItem> Import(QDomElement& element, quint8 itemType, bool* readResult = nullptr);

    TOxScopedEnvironment registryRoot { "CORVELLE_REGISTRY_ROOT", QByteArray() };
    std::unique_ptr<TOxMemInfoSvcs> infoSvcs;
    std::unique_ptr<TOxAllRepositoriesContext> context;
    std::unique_ptr<TOxAllRepositoriesContext> readers;
    TestCmdServices cmdServices;
    QDomDocument document;
    TOxExportControlObject exportCtl;
    TOxImportControlObject importCtl;
    // The kinds OnError received during import or export.
    QList<qint32> errorKinds;
};
