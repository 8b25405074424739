// Item scenarios of the item model run over the local agent and the
// information services the program uses.
#include "OxTestSupport.h"
#include "OxUCvFolderItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QDir>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using TItemPtr = std::shared_ptr<IOxCvItem>;

// Two contexts share one information service and one agent. Each context brings its own session,
// so a test can change items in the first and look from the second, or read the stored rows
// beneath the item model through the agent.
class ItemModelOverLocalAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tempDir.isValid());
        const QString dbDir = tempDir.filePath(QStringLiteral("db"));
        const QString privateDir = tempDir.filePath(QStringLiteral("private"));
        ASSERT_TRUE(QDir().mkpath(dbDir));
        ASSERT_TRUE(QDir().mkpath(privateDir));
        RegisterCvFolderItemClass();
        agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(dbDir);
        agent->SetPrivateDir(privateDir);
        infoSvcs = std::make_unique<TOxReposInfoSvcs>(agent);
        infoSvcs->SetEnabled(true);
        context = std::make_unique<TOxAllRepositoriesContext>();
        other = std::make_unique<TOxAllRepositoriesContext>();
        // Opening this first session is enough to store the system items; no test has to commit
        // them.
        session = context->GetSessionHandle(infoSvcs.get());
        ASSERT_NE(session, 0);
    }

    void TearDown() override
    {
        // Sessions are closed here while the service and the agent behind them still exist.
        other->CloseAllSessions();
        context->CloseAllSessions();
    }

    qint32 OtherSession() { return other->GetSessionHandle(infoSvcs.get()); }
    TItemPtr Root() { return infoSvcs->GetItem(session, OxRootItemId); }

    // Builds a folder in memory that reaches the database with the next Commit. The caption is
    // given to the holding relationship and not to the item, so an item held in two places can
    // have two captions. Pass relationship to get that link for renaming or erasing.
    TItemPtr NewFolder(
        const TItemPtr& parent, const QString& caption, std::shared_ptr<IOxCvRelationship>* relationship = nullptr)
    {
        TItemPtr item = context->CreateItem(infoSvcs.get(), 0);
        item->SetLoaded(true);
        // The id is set here and not left to the write, because the caller and the names map need
        // it before anything is stored.
        item->SetId(NewGUIDString());
        item->NotifyChanged(OxChangeKindNew, true);
        item->SetCreatedTimestamp(NowUtc());
        std::shared_ptr<IOxCvRelationship> link
            = parent->GetChildRelationships().AddItem(item, OxNatureHolding, caption);
        if (relationship)
            *relationship = link;
        names[item->GetId()] = caption;
        return item;
    }

    // Commits the pending updates of the first session; the second one makes none in these tests.
    void Commit() { infoSvcs->CommitPendingUpdates(session); }

    QStringList PathTexts(IOxCvItemPathList& paths)
    {
        QStringList texts;
        for (int i = 0; i < paths.GetCount(); ++i) {
            QStringList parts;
            TOxCvItemPath& path = *paths.GetPath(i);
            // An item that NewFolder did not make appears under its id, so an unexpected path can
            // still be read in the failure message.
            for (int j = 0; j < path.GetCount(); ++j)
                parts << names.value(path.GetItem(j)->GetId(), path.GetItem(j)->GetId());
            texts << parts.join(QLatin1Char('/'));
        }
        texts.sort();
        return texts;
    }

    // Members are destroyed in reverse order, so the folder is removed after the contexts, the
    // service and the agent that work in it. Keep it declared first.
    QTemporaryDir tempDir;
    std::shared_ptr<TOxCvRepositoryAgentLocal> agent;
    std::unique_ptr<TOxReposInfoSvcs> infoSvcs;
    std::unique_ptr<TOxAllRepositoriesContext> context;
    std::unique_ptr<TOxAllRepositoriesContext> other;
    qint32 session = 0;
    // The root is not made by NewFolder, so its name is entered here.
    QMap<QString, QString> names { { QLatin1String(OxRootItemId), QStringLiteral("Root") } };
};

TEST_F(ItemModelOverLocalAgent, TheFirstSessionStoresTheSystemItems)
{
    QStringList folders;
    agent->GetItemIdsByType(session, 0, folders);
    for (const QLatin1String id : { OxRootItemId, OxAdministrationFolderId, OxAttributesFolderId,
             OxAttributeSetsFolderId, OxTemplatesFolderId, OxLockedItemsFolderId, OxSearchesFolderId,
             OxDeletedItemsFolderId, OxReferenceFormatsFolderId, OxFolderWatchesFolderId })
        EXPECT_TRUE(folders.contains(QString(id))) << id.data();
    EXPECT_TRUE(agent->HasPathOutsideDeletedItems(session, OxSearchesFolderId));
}

TEST_F(ItemModelOverLocalAgent, AFolderCommittedInOneSessionLoadsInAnother)
{
    TItemPtr projects = NewFolder(Root(), QStringLiteral("Projects"));
    projects->SetDescrip(QStringLiteral("Work in progress"));
    TItemPtr plans = NewFolder(projects, QStringLiteral("Plans"));
    Commit();

    // The session is opened after the commit, so what it finds comes from what was stored and not
    // from the objects built above.
    const qint32 second = OtherSession();
    ASSERT_NE(second, session);
    TItemPtr loaded = infoSvcs->GetItem(second, plans->GetId());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetItemType(), 0);
    ASSERT_EQ(loaded->GetParentCount(), 1);
    EXPECT_EQ(loaded->GetParentItem(0)->GetId(), projects->GetId());
    EXPECT_EQ(loaded->GetParentItem(0)->GetDescrip(), QStringLiteral("Work in progress"));
    // The iterator is set on its first element before it is asked whether it is done or what it
    // stands on. The caption is read from the link, which is where NewFolder put it.
    auto parents = loaded->GetParentRelationships().GetIterator(0);
    parents->First();
    ASSERT_FALSE(parents->IsDone());
    EXPECT_EQ(parents->GetCurrent()->GetCaption(), QStringLiteral("Plans"));
    EXPECT_TRUE(loaded->GetParentItem(0)->GetHasChildren());

    TOxCvItemPathList paths;
    loaded->GetItemPaths(paths);
    EXPECT_EQ(PathTexts(paths), QStringList { QStringLiteral("Root/Projects/Plans") });
}

TEST_F(ItemModelOverLocalAgent, AChangeCommittedInOneSessionReachesAnotherSessionsCache)
{
    std::shared_ptr<IOxCvRelationship> link;
    TItemPtr folder = NewFolder(Root(), QStringLiteral("Draft"), &link);
    Commit();
    const qint32 second = OtherSession();
    // This read also brings the link into the second session. Without it the read after the rename
    // could come fresh from the database and would say nothing about a stale copy.
    ASSERT_EQ(infoSvcs->GetRelationship(second, link->GetId())->GetCaption(), QStringLiteral("Draft"));

    link->SetCaption(QStringLiteral("Final"));
    Commit();
    EXPECT_EQ(infoSvcs->GetRelationship(second, link->GetId())->GetCaption(), QStringLiteral("Final"));
    // Reads the row itself, so that a change reaching just the cached objects would not pass.
    TOxCvRelshipRec rec;
    ASSERT_TRUE(agent->ReadRelshipRec(session, link->GetId(), rec));
    EXPECT_EQ(rec.Caption, QStringLiteral("Final"));
}

TEST_F(ItemModelOverLocalAgent, ErasingAHoldingLinkDeletesTheSubtreeButKeepsASharedChild)
{
    std::shared_ptr<IOxCvRelationship> link;
    TItemPtr a = NewFolder(Root(), QStringLiteral("A"), &link);
    TItemPtr b = NewFolder(a, QStringLiteral("B"));
    TItemPtr c = NewFolder(a, QStringLiteral("C"));
    TItemPtr d = NewFolder(Root(), QStringLiteral("D"));
    // C now has two places, below A and below D. Paths are named after items, so the second one
    // reads Root/D/C although its link is captioned "C too".
    d->GetChildRelationships().AddItem(c, OxNatureHolding, QStringLiteral("C too"));
    Commit();

    TOxCvItemPathList paths;
    c->GetItemPaths(paths);
    EXPECT_EQ(PathTexts(paths), (QStringList { QStringLiteral("Root/A/C"), QStringLiteral("Root/D/C") }));

    // A loses its sole place and goes, and B goes with it. C is still held by D and stays with
    // that one parent, since the link from A disappears together with A.
    link->Erase();
    Commit();

    const qint32 second = OtherSession();
    EXPECT_FALSE(infoSvcs->GetItem(second, a->GetId()));
    EXPECT_FALSE(infoSvcs->GetItem(second, b->GetId()));
    TItemPtr kept = infoSvcs->GetItem(second, c->GetId());
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->GetParentCount(), 1);
    EXPECT_EQ(kept->GetParentItem(0)->GetId(), d->GetId());
    TOxCvItemRec rec;
    EXPECT_FALSE(agent->ReadItemRec(session, b->GetId(), rec));
}

TEST_F(ItemModelOverLocalAgent, DiscardedUpdatesWriteNothing)
{
    TItemPtr folder = NewFolder(Root(), QStringLiteral("Never stored"));
    // The folder object is still at hand, which gives the id to look for; its row must not exist.
    infoSvcs->DiscardPendingUpdates(session);
    TOxCvItemRec rec;
    EXPECT_FALSE(agent->ReadItemRec(session, folder->GetId(), rec));
}

} // namespace
