#pragma once

#include "OxDataModule.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvEmailItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvServices.h"
#include "OxUCvTaskItem.h"
#include "OxUCvTrashRelationship.h"
#include "OxUObserverChangeCtlr.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/OxAgentItemTestSupport.h"

#include <QCoreApplication>

#include <memory>
#include <utility>

// What deleting does: a trash relationship under "Deleted Items" takes the
// place of the holding one, which is erased.
inline std::shared_ptr<IOxCvRelationship> OxMoveToTrash(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs,
    qint32 session, const std::shared_ptr<IOxCvRelationship>& place)
{
    IOxCvItemPtr deletedItems = infoSvcs->GetItem(session, OxDeletedItemsFolderId);
    auto trash = TOxCvTrashRelationship::Create(context, infoSvcs);
    trash->SetLoaded(true);
    trash->SetId(NewGUIDString());
    trash->SetCreatedTimestamp(NowUtc());
    trash->SetOriginalParentRQId(place->GetFromItemRQId());
    trash->SetOriginalRelshipRQId(place->GetRQId());
    trash->SetOriginalContainingRelshipNature(place->GetRelationshipNature());
    trash->SetCaption(place->GetCaption());
    trash->SetToItemRQId(place->GetToItemRQId());
    deletedItems->GetChildRelationships().AddRelationship(trash);
    place->Erase();
    return trash;
}

template <class T> std::shared_ptr<T> As(const std::shared_ptr<IOxCvItem>& item)
{
    return std::dynamic_pointer_cast<T>(item);
}

// The item and trash lists over the real services and agent: a repositories
// controller with the one repository, the global data module whose main
// context the lists read through, and delivery of the stored changes as the
// controller hands them on.
class ListTestReposCtlr : public TOxCvRepositoriesCtlr {
public:
    explicit ListTestReposCtlr(TOxInfoSvcs* infoSvcs)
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

class ListTest : public AgentItemTest {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        AgentItemTest::SetUp();
        RegisterCvNoteItemClass();
        RegisterCvTaskItemClass();
        RegisterCvEmailItemClass();
        RegisterCvTrashRelationshipClass();
        controller = std::make_unique<ListTestReposCtlr>(infoSvcs.get());
        SetRepositoriesCtlr(controller.get());
        dm = std::make_unique<TDM1>();
    }
    void TearDown() override
    {
        FreeObsChangeCtlr();
        if (dm && dm->MainContext())
            dm->MainContext()->CloseAllSessions();
        dm.reset();
        SetRepositoriesCtlr(nullptr);
        AgentItemTest::TearDown();
    }

    // The changes committed since the last delivery, in one bracket, each
    // under its own change kind as the controller notifies them.
    void Deliver()
    {
        const QString topic = QStringLiteral("RepositoriesContent");
        GetObsChangeCtlr()->BeginUpdate(topic);
        struct TEnd {
            QString Topic;
            ~TEnd() { GetObsChangeCtlr()->EndUpdate(Topic); }
        } end { topic };
        for (TOxChangeItem change : std::exchange(delivered, {})) {
            TOxObsChangeRepositoryContent content;
            content.ChangeItem = &change;
            GetObsChangeCtlr()->Notify(topic, change.ChangeKind, &content);
        }
    }
    void CommitAndDeliver()
    {
        Commit();
        Deliver();
    }

    // What deleting does (OxMoveToTrash).
    std::shared_ptr<IOxCvRelationship> MoveToTrash(const std::shared_ptr<IOxCvRelationship>& place)
    {
        return OxMoveToTrash(context.get(), infoSvcs.get(), Session(), place);
    }

    TOxRQId DeletedItemsId() { return { infoSvcs->GetRepositoryId(), OxDeletedItemsFolderId }; }

    static void RunPosted() { QCoreApplication::processEvents(); }

    std::unique_ptr<ListTestReposCtlr> controller;
    std::unique_ptr<TDM1> dm;
};
