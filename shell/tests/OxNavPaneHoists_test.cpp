/*
 * Builds folders and associations in the test's own context, commits them, and compares what the
 * hoisted trees and the list of associated items then show. The fixture puts a repository
 * controller and a data module over the same services, and the hoists work on that data module's
 * tree list and source. New items therefore have to be committed before a hoist, a rebuild or a
 * load can show them.
 */
#include "OxDataModule.h"
#include "OxNavPaneAssnList.h"
#include "OxNavPaneHoists.h"
#include "OxUCvAssociation.h"
#include "OxUCvServices.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace {

// The data module reads through its own main context, so what the pane shows
// comes from the services, not from the objects the test made.
class NavPaneServicesTest : public InfoSvcsTest {
protected:
    void SetUp() override
    {
        RegisterCvAssociationClass();
        InfoSvcsTest::SetUp();
        controller = std::make_unique<TOxOneRepositoryCtlr>(infoSvcs.get());
        SetRepositoriesCtlr(controller.get());
        dm = std::make_unique<TDM1>();
        hoists = std::make_unique<TOxHoists>(dm->NavTreeList(), dm->NavTreeSource());
    }
    void TearDown() override
    {
        // The hoists were built on the data module's tree list and source, so they go before it.
        // The controller object itself lives until the fixture is destroyed, so the registered
        // pointer is cleared while it is still valid.
        hoists.reset();
        dm.reset();
        SetRepositoriesCtlr(nullptr);
        FreeObsChangeCtlr();
        InfoSvcsTest::TearDown();
    }

    // Reads column 0 of the top level rows only; children below them are not listed.
    static QStringList Captions(const QAbstractItemModel& model)
    {
        QStringList captions;
        for (int row = 0; row < model.rowCount(); ++row)
            captions.append(model.index(row, 0).data().toString());
        return captions;
    }

    // The association is stored with its from end and names the other end by id alone. It reaches
    // the services with the caller's next Commit, and the returned pointer lets a test erase it
    // later.
    std::shared_ptr<IOxCvRelationship> Associate(
        const IOxCvItemPtr& from, const IOxCvItemPtr& to, const QString& caption, qint32 strength)
    {
        auto association = TOxCvAssociation::Create(context.get(), infoSvcs.get());
        association->SetLoaded(true);
        association->SetId(NewGUIDString());
        association->SetCaption(caption);
        association->SetToItemRQId(to->GetRQId());
        association->SetCreatedTimestamp(NowUtc());
        association->SetStrength(strength);
        from->GetChildRelationships().AddRelationship(association);
        return association;
    }

    std::unique_ptr<TOxOneRepositoryCtlr> controller;
    std::unique_ptr<TDM1> dm;
    std::unique_ptr<TOxHoists> hoists;
};

TEST_F(NavPaneServicesTest, AHoistIsARegisteredTreeOfTheItemsChildren)
{
    std::shared_ptr<IOxCvRelationship> projectsLink;
    IOxCvItemPtr projects = NewFolder(Root(), QStringLiteral("Projects"), &projectsLink);
    NewFolder(projects, QStringLiteral("Beta"));
    NewFolder(projects, QStringLiteral("Alpha"));
    Commit();

    TOxNavTreeRec* rec = hoists->Hoist(projectsLink->GetRQId());
    QAbstractItemModelTester tester(rec->TreeModel.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(dm->NavTreeList().IndexOfRelshipRQId(projectsLink->GetRQId()), 0);
    EXPECT_EQ(rec->RootItemId, projects->GetRQId());
    // Beta was created first, so this order comes from the captions and not from the creation.
    EXPECT_EQ(Captions(*rec->TreeModel), QStringList({ "Alpha", "Beta" }));
    // Hoisting the same relationship again hands back the existing record instead of adding a
    // second tree.
    EXPECT_EQ(hoists->Hoist(projectsLink->GetRQId()), rec);
    EXPECT_EQ(hoists->Records().size(), 1);

    // A tab with its sheet: the record owns it and finds the tree by it.
    QPointer<QObject> sheet = new QObject;
    rec->HoistTabSheet = sheet;
    EXPECT_EQ(hoists->RecordOfTab(sheet), rec);
    hoists->Close(rec);
    EXPECT_TRUE(hoists->Records().isEmpty());
    // A QPointer turns null when its object is deleted, which shows that Close freed the sheet
    // too.
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(NavPaneServicesTest, ARebuiltHoistFollowsItsRootOrEmptiesWhenItIsGone)
{
    std::shared_ptr<IOxCvRelationship> link;
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"), &link);
    NewFolder(folder, QStringLiteral("One"));
    Commit();
    TOxNavTreeRec* rec = hoists->Hoist(link->GetRQId());
    ASSERT_EQ(Captions(*rec->TreeModel), QStringList({ "One" }));

    NewFolder(folder, QStringLiteral("Two"));
    Commit();
    // The flag only marks the tree as stale; activating its tab does the rebuild and clears the
    // flag.
    rec->NeedsRebuild = true;
    hoists->TabActivated(rec);
    EXPECT_EQ(Captions(*rec->TreeModel), QStringList({ "One", "Two" }));
    EXPECT_FALSE(rec->NeedsRebuild);

    // Another program removed the root's row.
    const qint32 other = agent->OpenSession();
    agent->DeleteItemRec(other, folder->GetRQId().EntityId);
    agent->CloseSession(other);
    // The row was deleted in a separate session, so both contexts may still hold the folder.
    // Without clearing their caches the rebuild could find the old root.
    context->ClearSessionCaches();
    dm->MainContext()->ClearSessionCaches();
    rec->NeedsRebuild = true;
    hoists->TabActivated(rec);
    // A missing root empties the tree without raising, and the flag is cleared all the same.
    EXPECT_EQ(rec->TreeModel->rowCount(), 0);
    EXPECT_FALSE(rec->NeedsRebuild);
}

TEST_F(NavPaneServicesTest, HoistingAMissingRelationshipRaises)
{
    // The repository is real and only the entity id is new, so the error comes from the
    // relationship that cannot be found.
    const TOxRQId missing = MakeRQId(infoSvcs->GetRepositoryId(), NewGUIDString());
    try {
        hoists->Hoist(missing);
        FAIL() << "no error";
    } catch (const EOxCmdHException& error) {
        EXPECT_EQ(error.ErrorCode(), 104);
    }
    // The failed hoist must leave no half made record in the list.
    EXPECT_EQ(dm->NavTreeList().Count(), 0);
}

TEST_F(NavPaneServicesTest, AssociatedItemsComeStrongestFirstWithTheirHints)
{
    std::shared_ptr<IOxCvRelationship> focusLink;
    IOxCvItemPtr focus = NewFolder(Root(), QStringLiteral("Focus"), &focusLink);
    IOxCvItemPtr weak = NewFolder(Root(), QStringLiteral("Weak"));
    IOxCvItemPtr strong = NewFolder(Root(), QStringLiteral("Strong"));
    IOxCvItemPtr incoming = NewFolder(Root(), QStringLiteral("Incoming"));
    Associate(focus, weak, QStringLiteral("mentions"), 1);
    const auto cites = Associate(focus, strong, QStringLiteral("cites"), OxAssnStrengthVeryStrong);
    Associate(incoming, focus, QStringLiteral("refers to"), 3);
    Commit();

    TOxAssnListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Load(dm->NavTreeSource(), focusLink->GetRQId());
    // Strong has the highest strength, Incoming has 3 and Weak has 1. Incoming is listed although
    // its association was made on the other item: the focus may be at either end.
    EXPECT_EQ(Captions(model), QStringList({ "Strong", "Incoming", "Weak" }));
    EXPECT_TRUE(model.Entries().at(0).IsFromEnd);
    EXPECT_FALSE(model.Entries().at(1).IsFromEnd);
    EXPECT_EQ(model.Entries().at(1).ItemRQId, incoming->GetRQId());
    EXPECT_EQ(model.HintAt(dm->NavTreeSource(), 0), QStringLiteral("cites"));

    // Once the association is gone its row has no hint.
    cites->Erase();
    Commit();
    // The hint is read from the source on each request, not kept in the row. With the cache
    // cleared, row 0 still exists but finds no association.
    dm->MainContext()->ClearSessionCaches();
    EXPECT_EQ(model.HintAt(dm->NavTreeSource(), 0), QString());
    // Row 7 lies beyond the three rows and gives an empty hint, not an error.
    EXPECT_EQ(model.HintAt(dm->NavTreeSource(), 7), QString());

    model.Load(dm->NavTreeSource(), NullRQId);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
