#pragma once

#include "support/OxInfoSvcsTestSupport.h"
#include "OxTestSupport.h"
#include "OxUCvExtension.h"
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

// Item objects over the real information services and the local agent of
// InfoSvcsTest, with what item tests add: a raw agent session for reading
// rows, a second context that reads items back from the file, a restart,
// a stand-in for the command layer's CreateChildItem, and XML export and
// import of single items. The folder class is registered; derived tests
// register the classes they use.
class AgentItemTest : public InfoSvcsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new agent, new services and a new context on the same folders, as
    // after a restart: nothing cached survives.
    void Reopen();

    template <class T = IOxCvItem> std::shared_ptr<T> Get(const QString& id)
    {
        return std::dynamic_pointer_cast<T>(infoSvcs->GetItem(Session(), id));
    }
    // A new item held by the parent under the caption (its id when empty).
    IOxCvItemPtr NewChild(const IOxCvItemPtr& parent, quint8 itemType, const QString& caption = QString());
    // Loaded, stamped, not yet attached to an item.
    IOxCvExtensionPtr NewExtension(quint8 extnType);
    void Discard() { infoSvcs->DiscardPendingUpdates(Session()); }
    int PendingCount() { return int(infoSvcs->GetPendingUpdates(Session()).size()); }
    // The item as a fresh session of another context reads it from the file.
    IOxCvItemPtr Reload(const QString& id);

    // The item's "CvItem" element.
    QDomElement Export(IOxCvItem& item);
    // A new item of the type read from the element (with a new id); the
    // answer of ReadXML goes to readResult.
    IOxCvItemPtr Import(QDomElement& element, quint8 itemType, bool* readResult = nullptr);

    TOxScopedEnvironment registryRoot { "CORVELLE_REGISTRY_ROOT", QByteArray() };
    // A session of the agent's own, for reading and writing rows directly.
    qint32 session = 0;
    QString reposId;
    std::unique_ptr<TOxAllRepositoriesContext> readers;
    TestCmdServices cmdServices;
    QDomDocument document;
    TOxExportControlObject exportCtl;
    TOxImportControlObject importCtl;
    // The kinds OnError received during import or export.
    QList<qint32> errorKinds;

private:
    void CloseItemServices();

    QString FOldTempDirectory;
};
