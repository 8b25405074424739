#pragma once

#include "MemRepositoryAgent.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"

#include <QList>
#include <QString>

#include <memory>

// An item class with no row of its own, answering the type code it was made
// with. The tests use it for item types whose own class is not at hand
// (type 0 stands in for folders).
class TOxMemTestItem : public TOxCvItem {
public:
    TOxMemTestItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, quint8 itemType);

    quint8 GetItemType() const override { return FItemType; }

private:
    quint8 FItemType;
};

// An extension class with no row of its own, answering its type code.
class TOxMemTestExtension : public TOxCvExtension {
public:
    TOxMemTestExtension(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, quint8 extnType);

    quint8 GetExtnType() const override { return FExtnType; }

private:
    quint8 FExtnType;
};

// Registers TOxMemTestItem (or TOxMemTestExtension) for the code, unless a
// class is registered for it already.
void RegisterMemTestItemClass(quint8 itemType);
void RegisterMemTestExtnClass(quint8 extnType);

struct TOxMemRepositoryOptions {
    // Empty: a new GUID text.
    QString RepositoryId;
    // Whether the first session also makes the system folders only the
    // default repository has.
    bool IsDefaultRepository = true;
};

// One in-memory repository (the program's information services, enabled,
// over an agent that keeps its rows in memory) and a repositories context
// holding one session on it, which made the system items. Registers TOxMemTestItem
// for item type 0 when no folder class is registered. The change notices the
// services deliver are collected in DeliveredChanges.
//
//   TOxMemRepositoryFixture repo;
//   auto folder = repo.NewFolder(repo.Root(), "Notes");
//   repo.Commit();
class TOxMemRepositoryFixture {
public:
    explicit TOxMemRepositoryFixture(const TOxMemRepositoryOptions& options = {});
    // Closes every context's sessions.
    ~TOxMemRepositoryFixture();

    TOxMemRepositoryFixture(const TOxMemRepositoryFixture&) = delete;
    TOxMemRepositoryFixture& operator=(const TOxMemRepositoryFixture&) = delete;

    // The session of the fixture's context (opened on first use).
    qint32 Session();
    QString RepositoryId() const;

    // The root item, read through the context's session; null when the
    // repository has none (system items switched off and no CreateRoot).
    std::shared_ptr<IOxCvItem> Root();
    // Makes, queues and commits a root folder when the repository has none;
    // answers the root.
    std::shared_ptr<IOxCvItem> CreateRoot();
    // A new item of a registered class, with a new id, loaded, stamped and
    // queued as new (not committed).
    std::shared_ptr<IOxCvItem> NewItem(quint8 itemType);
    // A new item held by parent under the caption (queued, not committed);
    // relationship, when given, receives the holding relationship.
    std::shared_ptr<IOxCvItem> NewChild(const std::shared_ptr<IOxCvItem>& parent, quint8 itemType,
        const QString& caption, std::shared_ptr<IOxCvRelationship>* relationship = nullptr);
    std::shared_ptr<IOxCvItem> NewFolder(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvRelationship>* relationship = nullptr);

    // Through the information services in the fixture's session.
    std::shared_ptr<IOxCvItem> GetItem(const QString& entityId, bool reload = false);
    std::shared_ptr<IOxCvRelationship> GetRelationship(const QString& entityId, bool reload = false);
    std::shared_ptr<IOxCvExtension> GetExtension(const QString& entityId, bool reload = false);
    void Commit();
    void Discard();

    // Another context (another session) on the same repository; the fixture
    // closes its sessions when it ends.
    TOxAllRepositoriesContext& NewContext();

    std::shared_ptr<TOxMemRepositoryAgent> Agent;
    std::unique_ptr<TOxReposInfoSvcs> InfoSvcs;
    std::unique_ptr<TOxAllRepositoriesContext> Context;
    // Copies of the change items of every descriptor delivered, in order.
    QList<TOxChangeItem> DeliveredChanges;

private:
    // Answers whether this is the default repository, as the program's
    // controller does.
    std::unique_ptr<TOxCvRepositoriesCtlr> FController;
    TOxCvRepositoriesCtlr* FPreviousController = nullptr;
    QList<std::shared_ptr<TOxAllRepositoriesContext>> FOtherContexts;
};
