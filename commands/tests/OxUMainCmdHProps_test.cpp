// Item and association properties with undo and redo, and new associations,
// over the two real repositories of CmdTest.
#include "OxUAppServices.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvAssociation.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvCAttributesValues.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "OxUndoRedo.h"
#include "support/OxCmdTestSupport.h"

#include <QCoreApplication>

namespace {

// Gives a test a running command handler over the repositories of CmdTest, a selection it can set,
// and helpers that build a note, change it as the dialog would and read back what was stored. A
// test sets selection and a dialog callback, calls the handler, and compares StoredState with
// Before or After.
class PropsCmdTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        StartHandler();
    }
    void TearDown() override
    {
        // The handler goes before the base class takes down what SetUp built first, the reverse of
        // the order of creation.
        handler.reset();
        CmdTest::TearDown();
    }
    void StartHandler()
    {
        handler = std::make_unique<TOxMainCmdH>();
        // The callback reads selection when the handler asks, so a test may change it at any time
        // after SetUp. It fills in the relationships and leaves the other two lists as they came.
        handler->OnGetSelectedNodes = [this](QObject*, QList<TOxRQId>& relships, QList<TOxRQId>&, QList<quint8>&) {
            relships = selection;
            return true;
        };
    }
    // Stands for a program restart: the old handler is gone before the repositories reopen. The
    // new handler has just the selection callback from StartHandler, so a test that needs its
    // dialog or access callbacks afterwards must set them again.
    void RestartHandler()
    {
        handler.reset();
        Reopen();
        StartHandler();
    }

    // Looked up on each call instead of kept in a field, so no pointer from before a Reopen is
    // used after it.
    TOxInfoSvcs* Svcs() const { return controller->FindInfoSvcs(DefaultId()); }

    // What a fresh session reads of the item at the relationship: caption,
    // description, owner, access list, custom values, keywords.
    QStringList StoredState(const TOxRQId& relshipId)
    {
        // A context of its own keeps pending edits of the Main() sessions out of the result, so a
        // change shows here once it has been committed.
        TOxAllRepositoriesContext fresh;
        TOxInfoSvcs* infoSvcs = Svcs();
        const qint32 session = fresh.GetSessionHandle(infoSvcs);
        // The session belongs to the default repository and just the EntityId is passed on, so the
        // relationship must be stored there. It must also exist, since the result is used without
        // a null check.
        auto relationship = infoSvcs->GetRelationship(session, relshipId.EntityId);
        auto item = infoSvcs->GetItem(session, relationship->GetToItemRQId().EntityId);
        // The order of the six entries is fixed, because tests pick them by index: 0 caption, 1
        // description, 2 owner, 3 access list, 4 colour, 5 keywords.
        QStringList state { relationship->GetCaption(), item->GetDescrip(),
            QStringLiteral("owner=") + item->GetOwnerId() };
        auto descriptor = infoSvcs->GetSecurityDescriptor(session, item->GetId());
        QStringList acl;
        for (int i = 0; i < descriptor->GetACL().GetCount(); ++i) {
            auto entry = descriptor->GetACL().GetEntry(i);
            acl << QStringLiteral("%1:%2").arg(entry->GetGranteeId()).arg(entry->GetPermissions());
        }
        // Sorted, as are the keywords below, so that the comparison does not depend on the order
        // in which entries are read.
        acl.sort();
        state << QStringLiteral("acl=") + acl.join(u',');
        TOxCvItemCAttribAllSetsValues values(&fresh, infoSvcs);
        values.SetItemId(item->GetId());
        values.Load();
        // Reads the first attribute set, which is enough for the single set that MakeNote makes.
        // An item without values gives a bare "colour=", so items not made by MakeNote can be read
        // too.
        state << QStringLiteral("colour=")
                + (values.GetCount() > 0 ? values.GetSetValues(0)->GetValue(colourType).toString() : QString());
        auto keywords = TOxKeywordIndexNode::CreateRoot(&fresh, infoSvcs);
        keywords->AddItemKeywordsById(item->GetId());
        TOxStringList lines;
        keywords->AssignToStringList(lines);
        QStringList words;
        for (int i = 0; i < lines.GetCount(); ++i)
            words << lines.Get(i).trimmed();
        words.sort();
        state << QStringLiteral("keywords=") + words.join(u',');
        fresh.CloseAllSessions();
        return state;
    }

    void ReplaceAccessList(const IOxCvItemPtr& item, const QString& grantee, quint32 rights)
    {
        // The session's descriptor follows the change notices, which the
        // controller relays through the event loop.
        QCoreApplication::processEvents();
        // Emptying the list first makes the new entry the sole one: after "ann:1" is replaced by
        // bob with read and write, StoredState shows "acl=bob:3" with no trace of ann.
        item->GetInfoSvcs()->GetSecurityDescriptor(item->GetSessionId(), item->GetId())->EraseAll();
        AddAccessEntry(item, grantee, rights);
    }

    void SetColour(const IOxCvItemPtr& item, const QString& colour)
    {
        TOxCvItemCAttribAllSetsValues values(Main(), Svcs());
        values.SetItemId(item->GetId());
        values.Load();
        // An item without values in this set gets the set added first. When the set is already
        // there, as when the dialog turns red into blue, the existing value is overwritten
        // instead.
        if (values.IndexOfSetId(colourSet) < 0) {
            auto* set = new TOxCvItemCAttribSetValues(Main(), Svcs());
            set->ItemId = item->GetId();
            set->SetId = colourSet;
            set->Load();
            values.AddSetValues(set);
        }
        values.SetValue(colourType, colour);
        // Stores into the Main() session without a commit. MakeNote commits itself, while a dialog
        // callback leaves that to ShowProperties.
        values.Store();
    }

    void SetKeyword(const IOxCvItemPtr& item, const QString& keyword)
    {
        // The extensions are collected before any is erased, so that the iterator does not walk
        // over a collection that is changing under it.
        QList<IOxCvExtensionPtr> old;
        // The argument is a mask with one bit per extension type; this one selects keywords alone.
        auto keywords = item->GetExtensionsIterator(1u << OxExtnTypeKeyword);
        for (keywords->First(); !keywords->IsDone(); keywords->Next())
            old << keywords->GetCurrent();
        for (const auto& extension : old)
            extension->Erase();
        auto root = TOxKeywordIndexNode::CreateRoot(Main(), Svcs());
        // The slash separates the levels of a keyword path, so "Apple" or "Pear" makes a single
        // keyword at the top level.
        root->AddKeywordPath(keyword, QStringLiteral("/"));
        // The keyword nodes are stored before the connections that tie the item to them.
        root->StoreSubtree();
        root->StoreTextKeywordCnxns(item->GetId(), item->GetItemType());
    }

    // A note "Plan" with a description, a reader, a colour and a keyword.
    IOxCvItemPtr MakeNote(TOxRQId& relshipId)
    {
        // The attribute type comes first because the set below refers to it by id. Both ids are
        // kept in fields, since SetColour and StoredState need them later.
        TOxCAttribTypesMgr types(Main(), Svcs());
        colourType = types.Add(QStringLiteral("Colour"), cavtText, false, QString())->GetId();
        Commit();
        TOxCAttribSetTypesMgr sets(Main(), Svcs());
        TOxCAttribTypeInfoList infos;
        auto* info = new TOxCAttribTypeInfo;
        info->Id = colourType;
        info->Name = QStringLiteral("Colour");
        infos.Add(info);
        colourSet = sets.Add(QStringLiteral("Looks"), infos)->GetId();
        Commit();
        std::shared_ptr<IOxCvRelationship> relationship;
        auto note = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Plan"), &relationship);
        note->SetDescrip(QStringLiteral("before"));
        AddAccessEntry(note, QStringLiteral("ann"), OxAccessRead);
        Commit();
        SetColour(note, QStringLiteral("red"));
        SetKeyword(note, QStringLiteral("Apple"));
        // Everything is committed before the note is handed out, so StoredState equals Before and
        // a cancelled dialog has nothing of the setup to discard.
        Commit();
        relshipId = relationship->GetRQId();
        return note;
    }

    // The dialog's OK after it changed everything it shows.
    void DialogChangesEverything(const TOxRQId& relshipId)
    {
        // Installs the callback without running it; the changes happen inside ShowProperties. The
        // id is captured by value because the callback outlives this call.
        handler->OnShowPropertiesDialog = [this, relshipId](const TOxRQIdList&, quint8) {
            ++dialogRuns;
            auto relationship = FindRelship(relshipId);
            auto note = FindItem(relationship->GetToItemRQId());
            relationship->SetCaption(QStringLiteral("Plan B"));
            note->SetDescrip(QStringLiteral("after"));
            ReplaceAccessList(note, QStringLiteral("bob"), OxAccessRead | OxAccessWrite);
            SetColour(note, QStringLiteral("blue"));
            SetKeyword(note, QStringLiteral("Pear"));
            // True stands for OK. Nothing is committed here, so finding After in a fresh session
            // shows that ShowProperties did the commit.
            return true;
        };
    }

    // The entries follow the order of StoredState. The 1 is OxAccessRead, and the owner is empty
    // because MakeNote sets none.
    const QStringList Before { QStringLiteral("Plan"), QStringLiteral("before"), QStringLiteral("owner="),
        QStringLiteral("acl=ann:1"), QStringLiteral("colour=red"), QStringLiteral("keywords=Apple") };
    // The 3 is OxAccessRead | OxAccessWrite, that is 1 + 2. The owner stays empty, as the dialog
    // callback does not touch it.
    const QStringList After { QStringLiteral("Plan B"), QStringLiteral("after"), QStringLiteral("owner="),
        QStringLiteral("acl=bob:3"), QStringLiteral("colour=blue"), QStringLiteral("keywords=Pear") };

    std::unique_ptr<TOxMainCmdH> handler;
    QList<TOxRQId> selection;
    QString colourType;
    QString colourSet;
    // Counts the runs of the callback from DialogChangesEverything, to show that one command opens
    // the dialog once.
    int dialogRuns = 0;
};

TEST_F(PropsCmdTest, ANotesPropertiesAreUndoneAndRedoneAndTheRedoSurvivesARestart)
{
    TOxRQId relshipId;
    MakeNote(relshipId);
    ASSERT_EQ(StoredState(relshipId), Before);
    DialogChangesEverything(relshipId);
    selection = { relshipId };

    // ShowProperties hands over a raw pointer that the caller owns, or null when the dialog is
    // cancelled.
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->ShowProperties(nullptr));
    ASSERT_TRUE(undoData);
    EXPECT_EQ(dialogRuns, 1);
    EXPECT_EQ(undoData->ItemType, OxItemTypeNote);
    EXPECT_EQ(StoredState(relshipId), After);

    // Each step as the program runs it: the change notices of one step
    // arrive before the user asks for the next.
    for (int round = 0; round < 2; ++round) {
        // Undo and redo share one data object, each leaving in it the state the other needs. The
        // second round shows that the object still holds a complete state after it has been
        // swapped twice.
        handler->UndoPropertiesCmd(*undoData);
        QCoreApplication::processEvents();
        EXPECT_EQ(StoredState(relshipId), Before);
        handler->RedoPropertiesCmd(*undoData);
        QCoreApplication::processEvents();
        EXPECT_EQ(StoredState(relshipId), After);
    }

    RestartHandler();
    EXPECT_EQ(StoredState(relshipId), After);
}

TEST_F(PropsCmdTest, WithoutReadRightsUndoLeavesAttributesAndKeywords)
{
    TOxRQId relshipId;
    MakeNote(relshipId);
    DialogChangesEverything(relshipId);
    // Refuses any request that includes the read bit: a check for read gives 1 & 1 = 1 and fails,
    // one for write alone gives 2 & 1 = 0 and passes. It is set before ShowProperties because the
    // old state is captured there.
    handler->OnCheckItemAccess = [](const IOxCvItemPtr&, quint32 rights) { return (rights & OxAccessRead) == 0; };
    selection = { relshipId };
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->ShowProperties(nullptr));
    ASSERT_TRUE(undoData);
    // Without the read right the attribute values and keywords are not captured, so undo has
    // nothing to put back for them.
    EXPECT_FALSE(undoData->CAttribValues);
    EXPECT_FALSE(undoData->KeywordNode);

    handler->UndoPropertiesCmd(*undoData);
    // Caption, description and access list go back to Before, while entries 4 and 5, colour and
    // keywords, keep what the dialog stored.
    QStringList expected = Before;
    expected[4] = After[4];
    expected[5] = After[5];
    EXPECT_EQ(StoredState(relshipId), expected);
}

TEST_F(PropsCmdTest, ANoteAndAFolderTogetherGetThePlainDialogAndOneCommandThatUndoAndRedoSwap)
{
    TOxRQId noteRelship;
    MakeNote(noteRelship);
    std::shared_ptr<IOxCvRelationship> folderRelship;
    NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Box"), &folderRelship);
    Commit();
    TOxUndoController& undo = AppServices()->UndoCtlr();
    // An older entry is put on the undo list so that the cancelled round can show that it is
    // removed as well.
    undo.AddAction(new TOxBasicUndoAction(QStringLiteral("earlier")));
    ASSERT_EQ(undo.GetUndoCount(), 1);

    quint8 typeShown = 0;
    // Cancel runs first, so the OK round also depends on it: the later undo to "Plan" and "Box"
    // holds just because the cancelled captions were thrown away.
    for (const bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        handler->OnShowPropertiesDialog = [&](const TOxRQIdList& ids, quint8 type) {
            typeShown = type;
            EXPECT_EQ(ids.GetCount(), 2);
            // Both captions are changed before the answer is given, so on cancel ShowProperties
            // has real pending edits to discard.
            FindRelship(noteRelship)->SetCaption(QStringLiteral("Both"));
            FindRelship(folderRelship->GetRQId())->SetCaption(QStringLiteral("Both too"));
            return ok;
        };
        selection = { noteRelship, folderRelship->GetRQId() };
        std::unique_ptr<TOxCmdHUndoData> undoData(handler->ShowProperties(nullptr));
        // A note and a folder have no item type in common, and the dialog is then given 0xFF in
        // place of one.
        EXPECT_EQ(typeShown, 0xFF);
        EXPECT_EQ(StoredState(noteRelship)[0], ok ? QStringLiteral("Both") : QStringLiteral("Plan"));
        if (!ok) {
            // Cancel leaves no entry, and none of the older ones.
            EXPECT_FALSE(undoData);
            EXPECT_EQ(undo.GetUndoCount(), 0);
            continue;
        }
        ASSERT_TRUE(undoData);
        // One undo step covers both items, and one redo step brings both new captions back.
        handler->UndoPropertiesCmd(*undoData);
        EXPECT_EQ(StoredState(noteRelship)[0], QStringLiteral("Plan"));
        EXPECT_EQ(StoredState(folderRelship->GetRQId())[0], QStringLiteral("Box"));
        handler->RedoPropertiesCmd(*undoData);
        EXPECT_EQ(StoredState(noteRelship)[0], QStringLiteral("Both"));
        EXPECT_EQ(StoredState(folderRelship->GetRQId())[0], QStringLiteral("Both too"));
    }
}

TEST_F(PropsCmdTest, NoWriteTransactionIsHeldWhileTheDialogIsOpen)
{
    TOxRQId relshipId;
    MakeNote(relshipId);
    std::shared_ptr<IOxCvRelationship> other;
    NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Elsewhere"), &other);
    Commit();
    selection = { relshipId };
    bool committed = false;
    handler->OnShowPropertiesDialog = [&](const TOxRQIdList&, quint8) {
        // Another connection (the index service, the importer) commits at
        // once while the user looks at the dialog.
        TOxAllRepositoriesContext second;
        // The write goes to the same repository as the note, which is what makes a transaction
        // held by ShowProperties show up as a conflict.
        TOxInfoSvcs* infoSvcs = Svcs();
        const qint32 session = second.GetSessionHandle(infoSvcs);
        auto folder = infoSvcs->GetRelationship(session, other->GetId());
        folder->SetCaption(QStringLiteral("Renamed meanwhile"));
        infoSvcs->CommitPendingUpdates(session);
        // Reached when the commit came through without an exception. Without this flag the null
        // result below would also fit a dialog that never opened.
        committed = true;
        second.CloseAllSessions();
        return false;
    };
    EXPECT_EQ(handler->ShowProperties(nullptr), nullptr);
    EXPECT_TRUE(committed);
    // The cancelled command discards its own session's changes and leaves the commit of the other
    // connection in place.
    EXPECT_EQ(StoredState(other->GetRQId())[0], QStringLiteral("Renamed meanwhile"));
}

TEST_F(PropsCmdTest, PuttingBackAnAccessListOrOwnerWithoutTheRightIsRefused)
{
    // The two cases are refused for different reasons. In the first the checker denies writing; in
    // the second it grants everything, so the refusal comes from the owner now being bob.
    struct {
        const char* Name;
        bool GiveOwnershipAway;
        bool WriteRight;
    } const cases[] = {
        { "access list, no write right", false, false },
        { "owner given away", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxRQId relshipId;
        std::shared_ptr<IOxCvRelationship> relationship;
        auto note = NewChild(Root(DefaultId()), OxItemTypeNote, QString::fromLatin1(c.Name), &relationship);
        AddAccessEntry(note, QStringLiteral("ann"), OxAccessRead);
        Commit();
        relshipId = relationship->GetRQId();
        // Clears the checker left by the previous case, so that the change itself runs without
        // restriction and just the undo meets the refusal.
        handler->OnCheckItemAccess = nullptr;
        handler->OnShowPropertiesDialog = [&](const TOxRQIdList&, quint8) {
            auto item = FindItem(FindRelship(relshipId)->GetToItemRQId());
            ReplaceAccessList(item, QStringLiteral("bob"), OxAccessAll);
            if (c.GiveOwnershipAway)
                item->SetOwnerId(QStringLiteral("bob"));
            return true;
        };
        selection = { relshipId };
        std::unique_ptr<TOxCmdHUndoData> undoData(handler->ShowProperties(nullptr));
        ASSERT_TRUE(undoData);
        const QStringList changed = StoredState(relshipId);
        // With WriteRight false, a check for read passes (1 & 2 = 0) and one for write fails (2 &
        // 2 = 2). With WriteRight true, each check passes.
        handler->OnCheckItemAccess
            = [&](const IOxCvItemPtr&, quint32 rights) { return c.WriteRight || (rights & OxAccessWrite) == 0; };
        // Undo reports error 200, and the full state stays as the dialog left it, so the refusal
        // does not leave a half-restored item.
        EXPECT_EQ(ErrorCodeOf([&] { handler->UndoPropertiesCmd(*undoData); }), 200);
        EXPECT_EQ(StoredState(relshipId), changed);
        // The refused step leaves nothing to swap: redo does nothing either.
        handler->RedoPropertiesCmd(*undoData);
        EXPECT_EQ(StoredState(relshipId), changed);
    }
}

TEST_F(PropsCmdTest, ADroppedAssociationGetsTheDefaultsUndoErasesItRedoBringsItBack)
{
    std::shared_ptr<IOxCvRelationship> fromPlace;
    std::shared_ptr<IOxCvRelationship> toPlace;
    auto from = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("From"), &fromPlace);
    // The target lies in the other repository, so the association crosses repositories. It is read
    // back below from the default one, where its source is.
    auto to = NewChild(Root(otherId), OxItemTypeNote, QStringLiteral("To"), &toPlace);
    Commit();
    selection = { fromPlace->GetRQId() };
    // NewAssociation is given a target here, as in a drop, and must then not open the dialog; the
    // callback fails the test if it is called.
    handler->OnShowNewAssociationDialog = [](const TOxRQId&, const QString&, TOxNewAssociationValues&) {
        ADD_FAILURE() << "a drop asks nothing";
        return false;
    };
    ASSERT_TRUE(handler->CanNewAssociation(nullptr));
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->NewAssociation(nullptr, toPlace->GetRQId()));
    ASSERT_TRUE(undoData);

    // Reads the association through a fresh session and takes the id from undoData on each call,
    // so an id changed by redo would be followed. An erased association gives a null pointer, the
    // cast keeps it null, and the text stays empty.
    auto stored = [&]() -> QString {
        TOxAllRepositoriesContext fresh;
        const qint32 session = fresh.GetSessionHandle(Svcs());
        auto relationship = Svcs()->GetRelationship(session, undoData->RQId.EntityId);
        auto association = std::dynamic_pointer_cast<IOxCvAssociation>(relationship);
        QString text;
        if (association)
            text = QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(relationship->GetCaption())
                       .arg(association->GetDirection())
                       .arg(association->GetStrength())
                       .arg(relationship->GetToItemRQId().EntityId == to->GetId())
                       .arg(relationship->GetFromItemRQId().EntityId == from->GetId());
        fresh.CloseAllSessions();
        return text;
    };
    // The defaults in the order of the format above: caption, direction 3, strength 0, then 1 and
    // 1 for the target and source ids being the expected ones.
    const QString made = QStringLiteral("is related to|3|0|1|1");
    EXPECT_EQ(stored(), made);
    handler->UndoNewAssociation(*undoData);
    EXPECT_EQ(stored(), QString());
    handler->RedoNewAssociation(*undoData);
    EXPECT_EQ(stored(), made);
    RestartHandler();
    EXPECT_EQ(stored(), made);
}

TEST_F(PropsCmdTest, TheNewAssociationDialogGivesTheValuesAndCancelMakesNothing)
{
    std::shared_ptr<IOxCvRelationship> fromPlace;
    auto from = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("From"), &fromPlace);
    auto to = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("To"));
    Commit();
    selection = { fromPlace->GetRQId() };
    QString askedFor;
    handler->OnShowNewAssociationDialog = [&](const TOxRQId&, const QString& caption, TOxNewAssociationValues&) {
        askedFor = caption;
        return false;
    };
    // With no target passed in, the dialog is asked. Its false answer gives null, and the caption
    // it was shown is that of the selected item.
    EXPECT_EQ(handler->NewAssociation(nullptr), nullptr);
    EXPECT_EQ(askedFor, QStringLiteral("From"));
    handler->OnShowNewAssociationDialog = [&](const TOxRQId&, const QString&, TOxNewAssociationValues& values) {
        // The target comes from the dialog's values here, not from an argument as it does in a
        // drop.
        values.ToItemId = to->GetRQId();
        values.Caption = QStringLiteral("cites");
        values.Description = QStringLiteral("page 4");
        values.Direction = OxAssnDirectionToItem;
        values.Strength = OxAssnStrengthVeryStrong;
        return true;
    };
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->NewAssociation(nullptr));
    ASSERT_TRUE(undoData);
    auto association = std::dynamic_pointer_cast<IOxCvAssociation>(FindRelship(undoData->RQId, true));
    ASSERT_TRUE(association);
    EXPECT_EQ(association->GetDescription(), QStringLiteral("page 4"));
    EXPECT_EQ(association->GetStrength(), OxAssnStrengthVeryStrong);
    EXPECT_EQ(association->GetDirection(), OxAssnDirectionToItem);
}

TEST_F(PropsCmdTest, AssociationPropertiesSwapAndMissingStateIsReported)
{
    std::shared_ptr<IOxCvRelationship> fromPlace;
    std::shared_ptr<IOxCvRelationship> toPlace;
    NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("From"), &fromPlace);
    NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("To"), &toPlace);
    Commit();
    selection = { fromPlace->GetRQId() };
    std::unique_ptr<TOxCmdHUndoData> made(handler->NewAssociation(nullptr, toPlace->GetRQId()));
    ASSERT_TRUE(made);
    const TOxRQId assnId = made->RQId;
    // With no nodes selected and one association reported, ShowProperties takes the association
    // path and opens the modify dialog instead of the item dialog.
    selection.clear();
    handler->OnGetSelectedAssociations = [&](QObject*) { return QList<TOxRQId> { assnId }; };
    handler->OnShowModifyAssociationDialog = [&](const TOxRQId& id) {
        FindRelship(id)->SetCaption(QStringLiteral("depends on"));
        return true;
    };
    ASSERT_TRUE(handler->CanShowProperties(nullptr));
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->ShowProperties(nullptr));
    ASSERT_TRUE(undoData);
    // Kind 1 marks undo data of an association.
    EXPECT_EQ(undoData->Kind, 1);
    // Entry 0 of StoredState is the caption of the relationship itself, so it serves for an
    // association as well; the remaining entries describe the target item.
    EXPECT_EQ(StoredState(assnId)[0], QStringLiteral("depends on"));
    handler->UndoPropertiesCmd(*undoData);
    EXPECT_EQ(FindRelship(assnId, true)->GetCaption(), QStringLiteral("is related to"));
    handler->RedoPropertiesCmd(*undoData);
    EXPECT_EQ(FindRelship(assnId, true)->GetCaption(), QStringLiteral("depends on"));

    // Takes away the saved state that undo would swap in. Undo must report this as error 300 and
    // not pass over it silently.
    undoData->StateStream.reset();
    EXPECT_EQ(ErrorCodeOf([&] { handler->UndoPropertiesCmd(*undoData); }), 300);
}

} // namespace
