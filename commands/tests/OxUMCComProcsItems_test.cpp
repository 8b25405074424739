/*
 * Runs the commands' item procedures against sessions on two repositories, the default one and the
 * one under otherId. CreationTest asks what a parent accepts, what a new item is given and how
 * captions, titles and the dated folder come about, while PathsTest follows items up to their root
 * and copies sets of them. The tests build their items through NewChild, and those that check the
 * stored state call Commit and then Reopen. After that they fetch the items again by id, so that
 * the assertions read what was stored and not what the old session still held.
 */
#include "OxUCvAccessControlExtn.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvRepositoryItems.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "support/OxAgentTestSupport.h"
#include "support/OxCmdTestSupport.h"

#include <QDate>
#include <QDir>

#include <thread>

#include <gtest/gtest.h>

namespace {

class CreationTest : public CmdTest { };

TEST_F(CreationTest, WhichParentsAcceptWhichKinds)
{
    auto root = Root(DefaultId());
    auto folder = NewChild(root, OxItemTypeFolder, QStringLiteral("Folder"));
    auto note = NewChild(folder, OxItemTypeNote, QStringLiteral("Note"));
    auto server = NewChild(folder, OxItemTypeDiscServer, QStringLiteral("News"));
    auto otherFolder = NewChild(Root(otherId), OxItemTypeFolder, QStringLiteral("Far"));
    // System folders are found by their fixed ids in the default repository and not by caption, so
    // a renamed folder would not disturb the table.
    auto system = [&](QLatin1String id) { return Item({ DefaultId(), id }); };
    // Kinds is a set of bits, so one row can ask for several kinds at once, as the Deleted Items
    // row does with notes and folders.
    struct TCase {
        const char* Name;
        IOxCvItemPtr Parent;
        quint32 Kinds;
        bool Accepts;
    };
    // The answer depends on where the parent lies as well as on its type. A local repository is
    // accepted by a folder of the default repository, yet refused under Templates and under a
    // folder of the other repository. Searches likewise takes a search but no note.
    const TCase cases[] = {
        { "folder under a note", note, OxItemSetFolder, false },
        { "folder under a folder", folder, OxItemSetFolder, true },
        { "folder under the root", root, OxItemSetFolder, true },
        { "folder under a repository item", Item({ DefaultId(), otherId }), OxItemSetFolder, true },
        { "note under a note", note, OxItemSetNote, true },
        { "repository under a folder of another repository", otherFolder, OxItemSetLocalRepository, false },
        { "repository under Templates", system(OxTemplatesFolderId), OxItemSetLocalRepository, false },
        { "repository under a folder", folder, OxItemSetLocalRepository, true },
        { "anything in Deleted Items", system(OxDeletedItemsFolderId), OxItemSetNote | OxItemSetFolder, true },
        { "search in Searches", system(OxSearchesFolderId), OxItemSetSearch, true },
        { "note in Searches", system(OxSearchesFolderId), OxItemSetNote, false },
        { "folder in Attributes", system(OxAttributesFolderId), OxItemSetFolder, false },
        { "group under a news server", server, OxItemSetDiscGroup, true },
        { "note under a news server", server, OxItemSetNote, false },
        { "format in Reference Formats", system(OxReferenceFormatsFolderId), OxItemSetReferenceFormat, true },
    };
    for (const TCase& row : cases) {
        // A system folder that cannot be found would give a null parent. Stopping here names the
        // row, where the check below would otherwise be judging a call on null.
        ASSERT_NE(row.Parent, nullptr) << row.Name;
        EXPECT_EQ(ItemAcceptsChildKind(row.Parent, row.Kinds), row.Accepts) << row.Name;
    }
}

TEST_F(CreationTest, ANewItemTakesOrderOwnerTimesAndTheParentsAccessList)
{
    auto root = Root(DefaultId());
    auto parent = NewChild(root, OxItemTypeFolder, QStringLiteral("Ordered"));
    parent->SetChildrenSortStyle(0);
    // Three notes come first, so the expected number of the fourth is 4, one past its siblings. A
    // default value could not pass for it.
    for (int i = 1; i <= 3; ++i)
        NewChild(parent, OxItemTypeNote, QStringLiteral("N%1").arg(i));
    // The sequence number belongs to the relationship that holds the item, not to the item, so
    // NewChild has to hand that relationship out as well.
    std::shared_ptr<IOxCvRelationship> fourth;
    auto item = NewChild(parent, OxItemTypeNote, QStringLiteral("N4"), &fourth);
    EXPECT_EQ(fourth->GetSeqNr(), 4);
    EXPECT_FALSE(item->GetCreatedTimestamp().IsNull());
    EXPECT_EQ(item->GetOwnerId(), QString()) << "a local repository has no users";
    Commit();
    const TOxRQId itemId = item->GetRQId();
    Reopen();
    auto read = Item(itemId);
    ASSERT_NE(read, nullptr);
    // The relationship from before the restart belongs to the old session. The number is therefore
    // read from the holding relationship found anew from the item's side.
    EXPECT_EQ(GetItemHoldingRelship(read, false)->GetSeqNr(), 4);
}

// A new item's access list is its parent's, as the session sees it at once
// and as it reads back after a restart; an empty list stays empty.
TEST_F(CreationTest, ANewItemsAccessListIsACopyOfItsParentsAtOnceAndAfterARestart)
{
    // Flattens an access list into texts of the form "grantee:permissions", in list order, so that
    // two lists compare with a single assertion. The list comes from the info services by session
    // and item id, which lets the same lambda serve before the commit and after the restart.
    const auto grantees = [](const IOxCvItemPtr& item) {
        QStringList entries;
        const TOxCvACL& acl
            = item->GetInfoSvcs()->GetSecurityDescriptor(item->GetSessionId(), item->GetId())->GetACL();
        for (int i = 0; i < acl.GetCount(); ++i)
            entries << QStringLiteral("%1:%2").arg(acl.GetEntry(i)->GetGranteeId()).arg(acl.GetEntry(i)->GetPermissions());
        return entries;
    };
    auto open = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Open"));
    auto guarded = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Guarded"));
    // The entry has to be on the folder before the note is made, because the note gets its list at
    // creation. The note under this folder must then show one entry, bob with OxAccessRead, and
    // the note under Open none.
    AddAccessEntry(guarded, QStringLiteral("bob"), OxAccessRead);
    struct TCase {
        const char* Name;
        IOxCvItemPtr Parent;
        QStringList Expected;
    };
    const TCase cases[] = {
        { "under a folder without entries", open, {} },
        { "under a folder with one", guarded, { QStringLiteral("bob:%1").arg(OxAccessRead) } },
    };
    // Filled in the order of the table, so that made[i] is the note of cases[i] when the ids are
    // looked up after the restart.
    QList<TOxRQId> made;
    for (const TCase& row : cases) {
        auto note = NewChild(row.Parent, OxItemTypeNote, QStringLiteral("Inside"));
        EXPECT_EQ(grantees(note), row.Expected) << row.Name;
        made << note->GetRQId();
    }
    Commit();
    Reopen();
    for (int i = 0; i < made.size(); ++i) {
        auto read = Item(made.at(i));
        ASSERT_NE(read, nullptr) << cases[i].Name;
        EXPECT_EQ(grantees(read), cases[i].Expected) << cases[i].Name << ", after a restart";
    }
}

TEST_F(CreationTest, CopyCaptionsCountOnFromTheFirstFreeNumber)
{
    auto parent = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Reports"));
    EXPECT_EQ(GetCopyCaption(parent, QStringLiteral("Report")), QStringLiteral("Copy of Report"));
    // Takes the plain caption and, in other letter case, number 2. The next answer is then "Copy
    // (3) of Report", which shows that the plain form counts as the first copy and that captions
    // are compared without regard to case.
    NewChild(parent, OxItemTypeNote, QStringLiteral("Copy of Report"));
    NewChild(parent, OxItemTypeNote, QStringLiteral("copy (2) of report"));
    EXPECT_EQ(GetCopyCaption(parent, QStringLiteral("Report")), QStringLiteral("Copy (3) of Report"));
}

TEST_F(CreationTest, UnfiledItemsIsMadeOnceWithItsFixedIdBesideAUserFolderOfThatName)
{
    // The user's folder takes the caption first. The system folder must then give way in its
    // caption, to "Unfiled Items (2)", but not in its id.
    NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Unfiled Items"));
    Commit();
    // One call provides both levels: the Unfiled Items folder, and in it a folder named for the
    // day in the form yyyy-MM-dd. The inner one is returned.
    auto dated = GetTodaysUnfiledFolder(Main());
    ASSERT_NE(dated, nullptr);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QString caption;
    ASSERT_TRUE(GetItemCaption(dated, caption));
    EXPECT_EQ(caption, today);
    // Found by the fixed id, since a search by caption would meet the user's folder.
    auto unfiled = Item({ DefaultId(), OxUnfiledItemsFolderId });
    ASSERT_NE(unfiled, nullptr);
    ASSERT_TRUE(GetItemCaption(unfiled, caption));
    EXPECT_EQ(caption, QStringLiteral("Unfiled Items (2)"));
    EXPECT_EQ(GetTodaysUnfiledFolder(Main())->GetId(), dated->GetId()) << "a second call finds the same folder";
}

TEST_F(CreationTest, TwoThreadsOnANewDayMakeOneDatedFolder)
{
    // Each worker writes its own slot and the slots are read after both joins, so the array needs
    // no lock.
    QString ids[2];
    std::thread workers[2];
    for (int i = 0; i < 2; ++i)
        workers[i] = std::thread([&, i] {
            // The context is fetched and released on the worker itself, which gives each thread
            // its own sessions. They are closed before the context is handed back, and both steps
            // come before the thread ends.
            TOxAllRepositoriesContext* context = controller->GetThreadContext();
            ids[i] = GetTodaysUnfiledFolder(context)->GetId();
            context->CloseAllSessions();
            controller->ReleaseThreadContext();
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(ids[0], ids[1]);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Equal ids show that both threads ended with the same folder, but not that no other was left
    // behind. Counting the day's caption among the children rules out a second one.
    EXPECT_EQ(ChildCaptions({ DefaultId(), OxUnfiledItemsFolderId }).count(today), 1);
}

TEST_F(CreationTest, CaptionsThatCannotNameAFileAreRefused)
{
    struct TCase {
        QString Caption;
        bool Valid;
    };
    // The longest valid caption has 250 characters: 250 letters pass and 251 fail. A dot is
    // refused at either end, which takes in "." and "..", and so are an empty text, a leading
    // blank, the separators ":" and "/" and control characters such as the tab. Letters outside
    // ASCII pass.
    const TCase cases[] = {
        { QStringLiteral("Plan"), true },
        { QString(250, QLatin1Char('a')), true },
        { QString(251, QLatin1Char('a')), false },
        { QString(), false },
        { QStringLiteral("a:b"), false },
        { QStringLiteral("a/b"), false },
        { QStringLiteral(".."), false },
        { QStringLiteral("."), false },
        { QStringLiteral(".hidden"), false },
        { QStringLiteral("trailing."), false },
        { QStringLiteral(" blank"), false },
        { QStringLiteral("tab\there"), false },
        { QStringLiteral("bell\x07"), false },
        { QStringLiteral("Résumé 2026"), true },
    };
    for (const TCase& row : cases)
        EXPECT_EQ(IsValidFileCaption(row.Caption), row.Valid) << row.Caption.toStdString();
}

TEST_F(CreationTest, NewTitlesAreAskedUntilUniqueAndANullParentFailsAtOnce)
{
    auto parent = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Titles"));
    NewChild(parent, OxItemTypeNote, QStringLiteral("Taken"));
    // The answers are used in turn. Blanks alone lead to another question without a message,
    // "taken" collides with the note "Taken" despite its case and gives the one message, and "
    // Fresh " is accepted without its outer blanks.
    prompter.Inputs = { QStringLiteral("   "), QStringLiteral("taken"), QStringLiteral(" Fresh ") };
    QString title;
    EXPECT_TRUE(QueryNewItemTitle(parent->GetRQId(), QString(), title));
    EXPECT_EQ(title, QStringLiteral("Fresh"));
    EXPECT_EQ(prompter.Messages.size(), 1) << "the taken title is named once";
    // An answer is ready and the count starts at 0, so a count still at 0 proves that the null
    // parent was turned down before any question was put.
    prompter.InputCount = 0;
    prompter.Inputs = { QStringLiteral("x") };
    EXPECT_FALSE(QueryNewItemTitle(NullRQId, QString(), title));
    EXPECT_EQ(prompter.InputCount, 0);
}

TEST_F(CreationTest, UnknownTypeCodesRaiseCode300)
{
    // Code 9 is refused although the higher 16 is accepted, so the valid codes are not one
    // unbroken range. ErrorCodeOf gives -1 when nothing is raised.
    EXPECT_EQ(ErrorCodeOf([] { CheckCvItemType(9); }), OxCmdErrUnexpectedType);
    EXPECT_EQ(ErrorCodeOf([] { CheckCvItemType(17); }), OxCmdErrUnexpectedType);
    EXPECT_EQ(ErrorCodeOf([] { CheckCvItemType(16); }), -1);
    EXPECT_EQ(ErrorCodeOf([] { CheckCvExtnType(6); }), OxCmdErrUnexpectedType);
}

class PathsTest : public CmdTest {
protected:
    // The folder "Set" holding the notes A and B, beside the note "Outside";
    // A refers to Outside and B to A. Not committed.
    struct TSet {
        // The copy tests unpack this struct by position as [root, set, a, b, outside]. Swapping
        // two members would still compile, since they share one type, and would silently mix up
        // the items.
        IOxCvItemPtr Root, Set, A, B, Outside;
    };
    TSet NewSet()
    {
        TSet made;
        made.Root = Root(DefaultId());
        made.Set = NewChild(made.Root, OxItemTypeFolder, QStringLiteral("Set"));
        made.A = NewChild(made.Set, OxItemTypeNote, QStringLiteral("A"));
        made.B = NewChild(made.Set, OxItemTypeNote, QStringLiteral("B"));
        made.Outside = NewChild(made.Root, OxItemTypeNote, QStringLiteral("Outside"));
        // Both links are references and not holdings. One leaves the set and the other stays
        // inside it, the two cases that a copy has to treat differently.
        made.A->GetChildRelationships().AddItem(made.Outside, OxNatureReference, QStringLiteral("to outside"));
        made.B->GetChildRelationships().AddItem(made.A, OxNatureReference, QStringLiteral("to A"));
        return made;
    }
};

TEST_F(PathsTest, AWorkingFilePathNamesTheFoldersOfNonFolderItems)
{
    std::shared_ptr<IOxCvRelationship> workPlace;
    auto work = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Work"), &workPlace);
    auto project = NewChild(work, OxItemTypeNote, QStringLiteral("Project"));
    std::shared_ptr<IOxCvRelationship> planPlace;
    auto plan = NewChild(project, OxItemTypeNote, QStringLiteral("Plan"), &planPlace);
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(plan)->SetContentFileExtn(QStringLiteral("rtf"));
    // Work is a folder and gives its plain caption as the directory name. Project is a note that
    // holds Plan, so its directory is "Project_f". The file name is Plan's caption with the
    // extension of its content added.
    EXPECT_EQ(GetWorkingFilePath(planPlace), temp.filePath(QStringLiteral("w1/Work/Project_f/Plan.rtf")));
    // The caption already ends in the extension, in capitals, so none is added: the result is
    // PLAN.RTF and not PLAN.RTF.rtf.
    planPlace->SetCaption(QStringLiteral("PLAN.RTF"));
    EXPECT_EQ(GetWorkingFilePath(planPlace), temp.filePath(QStringLiteral("w1/Work/Project_f/PLAN.RTF")));
    // A folder on the way is renamed here, not the file, which shows that the directory parts are
    // checked as well as the last one.
    workPlace->SetCaption(QStringLiteral(".."));
    EXPECT_EQ(ErrorCodeOf([&] { GetWorkingFilePath(planPlace); }), OxCmdErrUnexpectedType)
        << "a caption never leads out of the working folder";
}

TEST_F(PathsTest, PathsCrossIntoOtherRepositoriesThroughTheirRepositoryItems)
{
    auto far = NewChild(Root(otherId), OxItemTypeFolder, QStringLiteral("Far"));
    std::shared_ptr<IOxCvRelationship> leafPlace;
    auto leaf = NewChild(far, OxItemTypeNote, QStringLiteral("Leaf"), &leafPlace);
    Commit();
    EXPECT_EQ(GetItemPathText(leafPlace, QLatin1Char('/'), false, true), QStringLiteral("Other/Far/Leaf"));
    TOxCvItemPathList paths;
    BuildItemPaths(leaf, paths);
    ASSERT_EQ(paths.GetCount(), 1);
    auto path = paths.GetPath(0);
    EXPECT_EQ(path->GetItem(1)->GetId(), otherId) << "the repository item stands for the other root";
    EXPECT_TRUE(IsItemReachable(leaf));
    TOxCvRelshipPathList relshipPaths;
    BuildRelshipPaths(leafPlace, relshipPaths);
    ASSERT_EQ(relshipPaths.GetCount(), 1);
    // A path of n relationships passes n + 1 items, numbered from 0 at its start. The leaf, to
    // which the last relationship leads, therefore has index n, the same as GetCount().
    EXPECT_EQ(IndexOfItemInRelshipPath(*relshipPaths.GetPath(0), leaf->GetRQId()), relshipPaths.GetPath(0)->GetCount());
}

TEST_F(PathsTest, CopiesKeepReferencesInsideTheSetAndSharedChildrenOnce)
{
    const auto [root, set, a, b, outside] = NewSet();
    // B is held twice inside the set.
    a->GetChildRelationships().AddItem(b, OxNatureHolding, QStringLiteral("B again"));
    Commit();
    const QString setId = set->GetId();

    TOxRQIdList ids;
    ids.Add(set->GetRQId());
    TOxInterfaceList<IOxCvItem> copies;
    // With these flags a copy keeps the entity id of its source, so it is found afterwards under
    // the same id in the other repository. The test of a copy beside its source turns the last two
    // flags round and gets new ids.
    CopyItemsToRepository(Main(), ids, false, false, true, otherId, &copies);
    Commit();
    Reopen();
    auto copy = Item({ otherId, setId });
    ASSERT_NE(copy, nullptr);
    auto aCopy = Item({ otherId, a->GetId() });
    auto bCopy = Item({ otherId, b->GetId() });
    ASSERT_NE(aCopy, nullptr);
    ASSERT_NE(bCopy, nullptr);
    EXPECT_EQ(FindRelshipToItem(aCopy, bCopy->GetRQId(), OxNaturesHolding)->GetCaption(), QStringLiteral("B again"))
        << "the second holding place points to the same copy";
    auto toA = FindRelshipToItem(bCopy, aCopy->GetRQId(), OxNaturesReference);
    ASSERT_NE(toA, nullptr) << "a reference inside the set points to the copy";
    // The id still names the default repository: the copy of A refers across repositories to the
    // one Outside, which was not copied.
    auto toOutside = FindRelshipToItem(aCopy, { DefaultId(), outside->GetId() }, OxNaturesReference);
    EXPECT_NE(toOutside, nullptr) << "a reference outside the set keeps its item";

    // Copying again finds everything there under its entity id.
    TOxRQIdList again;
    again.Add({ DefaultId(), setId });
    TOxInterfaceList<IOxCvItem> found;
    // The ids in the list are again those of the sources, yet the result must be the item already
    // present in the target.
    CopyItemsToRepository(Main(), again, false, false, true, otherId, &found);
    ASSERT_EQ(found.GetCount(), 1);
    EXPECT_EQ(found.GetItem(0)->GetRQId(), (TOxRQId { otherId, setId }));
    // The returned item alone would not show whether something was written on the way. An empty
    // list of pending updates in the target's session does, and it has to be read before any
    // commit.
    EXPECT_EQ(dynamic_cast<TOxReposInfoSvcs*>(controller->FindInfoSvcs(otherId))
                  ->GetPendingUpdates(Main()->FindSessionHandle(controller->FindInfoSvcs(otherId)))
                  .size(),
        0u)
        << "nothing is copied a second time";
}

TEST_F(PathsTest, ACopyBesideItsSourceGetsNewIdsAndItsReferencesBothWaysAfterARestart)
{
    const auto [root, set, a, b, outside] = NewSet();
    // A gets a text and B stays without one, so that the copies are checked for content carried
    // over and for content that was never there.
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(a)->SetContentFromString("A's text");
    // This adds the third direction, a reference into the set from outside. NewSet supplies the
    // one going out and the one within.
    outside->GetChildRelationships().AddItem(a, OxNatureReference, QStringLiteral("from outside"));
    Commit();
    const TOxRQId aId = a->GetRQId();
    const TOxRQId bId = b->GetRQId();
    const TOxRQId outsideId = outside->GetRQId();
    const TOxRQId setId = set->GetRQId();

    TOxRQIdList ids;
    ids.Add(setId);
    TOxInterfaceList<IOxCvItem> copies;
    CopyItemsToRepository(Main(), ids, false, true, false, DefaultId(), &copies);
    ASSERT_EQ(copies.GetCount(), 1);
    // The test itself gives the copy its holding place under the root, as the call is told the
    // target repository but no parent.
    root->GetChildRelationships().AddItem(copies.GetItem(0), OxNatureHolding, QStringLiteral("Set copy"));
    const TOxRQId copyId = copies.GetItem(0)->GetRQId();
    Commit();
    Reopen();

    auto copy = Item(copyId);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copyId, setId);
    // The copies have new ids that the test cannot know, so they are found by the caption of their
    // holding place. A missing place gives null, which the assertions below catch.
    const auto childOf = [](const IOxCvItemPtr& parent, const QString& caption) {
        auto place = parent->FindRelationshipByCaption(caption, OxNaturesHolding, OxDirectionsFromItem);
        return place ? FindItem(place->GetToItemRQId()) : nullptr;
    };
    auto aCopy = childOf(copy, QStringLiteral("A"));
    auto bCopy = childOf(copy, QStringLiteral("B"));
    ASSERT_NE(aCopy, nullptr);
    ASSERT_NE(bCopy, nullptr);
    EXPECT_NE(aCopy->GetRQId(), aId);
    EXPECT_NE(bCopy->GetRQId(), bId);
    EXPECT_EQ(std::dynamic_pointer_cast<IOxCvDocBaseItem>(aCopy)->GetContentAsString(), QByteArray("A's text"));
    EXPECT_TRUE(std::dynamic_pointer_cast<IOxCvDocBaseItem>(bCopy)->GetContentAsString().isEmpty());
    EXPECT_NE(FindRelshipToItem(bCopy, aCopy->GetRQId(), OxNaturesReference), nullptr)
        << "a reference inside the set points to the copy";
    EXPECT_NE(FindRelshipToItem(aCopy, outsideId, OxNaturesReference), nullptr)
        << "a reference out of the set keeps its item";
    auto outsideAgain = Item(outsideId);
    // Outside had one reference into the set and must now have two of them: the old one to A and
    // another, with the same caption, to A's copy.
    auto fromOutside = FindRelshipToItem(outsideAgain, aCopy->GetRQId(), OxNaturesReference);
    ASSERT_NE(fromOutside, nullptr) << "a reference into the set also reaches the copy";
    EXPECT_EQ(fromOutside->GetCaption(), QStringLiteral("from outside"));
    EXPECT_NE(FindRelshipToItem(outsideAgain, aId, OxNaturesReference), nullptr) << "and still reaches its source";
    // The sources keep their own links: the original B still refers to the original A and has not
    // been turned towards the copy.
    EXPECT_NE(FindRelshipToItem(Item(bId), aId, OxNaturesReference), nullptr);
}

TEST_F(PathsTest, KeywordsReachAnotherRepositoryByTheirPaths)
{
    auto source = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Tagged"));
    Commit();
    auto tree = TOxKeywordIndexNode::CreateRoot(Main(), source->GetInfoSvcs());
    // The tab splits the path into two levels, so GetChild(0) is Travel and its GetChild(0) is
    // Italy, the node to which the note is connected below.
    tree->AddKeywordPath(QStringLiteral("Travel\tItaly"), QStringLiteral("\t"));
    tree->StoreSubtree();
    tree->GetChild(0)->GetChild(0)->StoreTextKeywordCnxns(source->GetId(), OxItemTypeNote);
    Commit();

    TOxRQIdList ids;
    ids.Add(source->GetRQId());
    // The first flag is on here, in the one test that expects keywords on the copy; the other copy
    // tests leave it off.
    CopyItemsToRepository(Main(), ids, true, false, true, otherId, nullptr);
    Commit();
    const QString id = source->GetId();
    Reopen();
    auto copy = Item({ otherId, id });
    ASSERT_NE(copy, nullptr);
    QStringList keywords;
    // The argument is a set of bits by extension type. Only keyword extensions are asked for,
    // which is why the cast in the loop goes unchecked.
    auto extensions = copy->GetExtensionsIterator(1u << OxExtnTypeKeyword);
    for (extensions->First(); !extensions->IsDone(); extensions->Next())
        keywords << std::dynamic_pointer_cast<IOxCvKeywordExtn>(extensions->GetCurrent())->GetFullKeyword();
    // Comparing the whole list demands a single keyword with its full path, and no separate one
    // for Travel.
    EXPECT_EQ(keywords, QStringList { QStringLiteral("Travel\tItaly") });
}

} // namespace
