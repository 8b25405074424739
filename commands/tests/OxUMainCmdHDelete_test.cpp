// Deleting tree items, associations and trash entries through the main
// handler over CmdTest's two real repositories.
#include "OxSqlite.h"
#include "OxUAppServices.h"
#include "OxUCvAssociation.h"
#include "OxUCvItem.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsText.h"
#include "OxUndoRedo.h"
#include "support/OxTreeEditTestSupport.h"

#include <QScopeGuard>

namespace {

// Supplies what a deletion starts from: committed folders, associations and entries already in the
// trash. The trash grid is a bare QObject, because the handler merely receives it as a target;
// what is selected in it comes from trashSelection through the callback that FocusTrash installs.
// Questions are answered from prompter.Answers and recorded in prompter.Messages, so a test sets
// its answers before the command and clears the messages when it wants to compare the whole list
// afterwards.
class DeleteCmdTest : public TreeEditCmdTest {
protected:
    // A committed folder under the default root.
    std::shared_ptr<IOxCvRelationship> Folder(const QString& caption, const IOxCvItemPtr& parent = nullptr)
    {
        // A null parent means the root of the default repository. To nest a folder, pass the item
        // at the far end of the outer relationship, as the tests do with
        // Item(folder->GetToItemRQId()). The commit follows at once, so the command under test
        // starts from stored rows.
        auto place = Place(parent ? parent : Root(DefaultId()), OxItemTypeFolder, caption);
        Commit();
        return place;
    }
    std::shared_ptr<IOxCvRelationship> Association(const IOxCvItemPtr& from, const IOxCvItemPtr& to)
    {
        // The new association is not committed here. Callers make as many as they need and then
        // commit once, before they select or delete them.
        auto association = TOxCvAssociation::Create(Main(), from->GetInfoSvcs());
        association->SetLoaded(true);
        association->SetId(NewGUIDString());
        association->SetCaption(QStringLiteral("see also"));
        association->SetFromItemRQId(from->GetRQId());
        association->SetToItemRQId(to->GetRQId());
        association->NotifyChanged(OxChangeKindNew, true);
        return association;
    }
    // Moves the folders into "Deleted Items" without a question; their
    // trash places.
    void Trashed(const QStringList& captions, TOxRQIdList* trashIds = nullptr)
    {
        // The list takes relationship ids, since a deletion acts on an item's place.
        // MoveItemsToTrash reports the ids of the places made in the trash, which are the ones
        // FocusTrash needs; the former place ids are no longer stored by then.
        TOxRQIdList places;
        for (const QString& caption : captions)
            places.Add(Folder(caption)->GetRQId());
        TOxRQIdList made;
        handler->MoveItemsToTrash(places, &made);
        Commit();
        if (trashIds)
            trashIds->Assign(made);
    }
    // The trash pane's grid as the target, with its selection.
    void FocusTrash(const TOxRQIdList& trashIds)
    {
        // Returning false for a foreign target lets the handler tell the trash grid from the tree.
        // The lambda reads trashSelection when it is called, not when it is installed, so a test
        // can change the selection later without calling FocusTrash again.
        handler->OnGetTrashSelection = [this](QObject* target, TOxRQIdList& out, bool& focusedRow) {
            if (target != &trashGrid)
                return false;
            out.Assign(trashSelection);
            focusedRow = trashSelection.GetCount() > 0;
            return true;
        };
        trashSelection.Assign(trashIds);
    }
    // One undo entry the history holds before a command that clears it.
    void PushUndoEntry()
    {
        auto* entry = new TOxBasicUndoAction(QStringLiteral("older"));
        AppServices()->UndoCtlr().AddAction(entry);
        // The count must be exactly 1, so the history has to be empty beforehand. A test that
        // calls this once per round therefore also depends on the previous round having cleared
        // the history.
        ASSERT_EQ(AppServices()->UndoCtlr().GetUndoCount(), 1);
    }

    QObject trashGrid;
    TOxRQIdList trashSelection;
};

// A handler that refuses or records deletions.
class TRecordingCmdH : public TOxBaseCmdH {
public:
    bool QueryDeleteItems(const TOxRQIdList& itemIds, bool permanently) override
    {
        // Recorded before the answer is given, so a refused deletion is counted here too.
        // Comparing Queried with Deleted shows whether a deletion was merely proposed or also
        // carried out.
        Queried << itemIds.GetCount();
        Q_UNUSED(permanently);

        return !Refuse;
    }
    void ItemsDeleted(const TOxRQIdList& itemIds, bool permanently) override
    {
        // The flag prints as 0 or 1: two items erased for good give "2 1", and one item moved to
        // the trash would give "1 0".
        Deleted << QStringLiteral("%1 %2").arg(itemIds.GetCount()).arg(permanently);
    }
    bool Refuse = false;
    QList<int> Queried;
    QStringList Deleted;
};

TEST_F(DeleteCmdTest, ConfirmationsAskOneQuestionSingularOrCounted)
{
    // The confirmations in the table share the signature bool(int), so a plain function pointer is
    // enough to run them through the same loop.
    struct TCase {
        bool (*Confirm)(int);
        int Count;
        QString Question;
    };
    const TCase cases[] = {
        { &TOxMainCmdH::ConfirmPermanentDeleteItems, 1,
            "Are you sure you want to PERMANENTLY delete this item and any child items it may have?" },
        { &TOxMainCmdH::ConfirmPermanentDeleteItems, 2,
            "Are you sure you want to PERMANENTLY delete these 2 items and any child items they have?" },
        { &TOxMainCmdH::ConfirmDeleteAssns, 1, "Are you sure you want to delete this association?" },
        { &TOxMainCmdH::ConfirmDeleteAssns, 3, "Are you sure you want to delete these 3 associations?" },
        { &TOxMainCmdH::ConfirmPermanentDeleteAssns, 1,
            "Are you sure you want to PERMANENTLY delete this association?" },
        { &TOxMainCmdH::ConfirmPermanentDeleteAssns, 3,
            "Are you sure you want to PERMANENTLY delete these 3 associations?" },
    };
    for (const TCase& c : cases) {
        prompter.Messages.clear();
        // Each case runs twice, first with No and then with Yes. The message list is compared
        // after the No, while it holds exactly one entry; the Yes then adds the same question
        // again, which is why the list is cleared at the top of the loop.
        prompter.Answers = { mrNo };
        EXPECT_FALSE(c.Confirm(c.Count)) << c.Question.toStdString();
        EXPECT_EQ(prompter.Messages, QStringList { c.Question });
        prompter.Answers = { mrYes };
        EXPECT_TRUE(c.Confirm(c.Count)) << c.Question.toStdString();
    }
    prompter.Messages.clear();
    // A count of zero is confirmed without a question, so a caller with no associations to delete
    // is not held up by a dialog.
    EXPECT_TRUE(TOxMainCmdH::ConfirmPermanentDeleteAssns(0));
    EXPECT_TRUE(prompter.Messages.isEmpty());
    TOxRQIdList two;
    two.Add(Folder("A")->GetRQId());
    two.Add(Folder("B")->GetRQId());
    prompter.Answers = { mrYes };
    // This one takes the ids instead of a count, so it stands outside the table and needs two real
    // folders.
    EXPECT_TRUE(TOxMainCmdH::ConfirmDeleteItems(two));
    EXPECT_EQ(prompter.Messages.last(), "Are you sure you want to delete these 2 items and any child items they have?");
}

TEST_F(DeleteCmdTest, TreeDeleteGoesToTrashAndUndoRedoSurviveRestart)
{
    auto folder = Folder("Projects");
    // Inner hangs below the item of Projects, not below its place. Moving the place to the trash
    // should therefore carry Inner along untouched, which the last check of this test confirms.
    Folder("Inner", Item(folder->GetToItemRQId()));
    Select(folder);
    ASSERT_TRUE(handler->CanDelete(&tree));
    prompter.Answers = { mrYes };
    // The caller owns the returned undo data. The same object serves the undo and the redo below,
    // so it has to outlive both.
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->Delete(&tree));
    ASSERT_TRUE(undoData);
    EXPECT_EQ(prompter.Messages,
        QStringList { "Are you sure you want to delete this item and any child items it may have?" });
    EXPECT_FALSE(ChildCaptions(Root(DefaultId())->GetRQId()).contains("Projects"));
    EXPECT_TRUE(AllChildCaptions(DeletedItemsId()).contains("Projects"));

    handler->UndoDeleteCmd(*undoData);
    // The restored place must have its old id, because folder, loaded before the deletion, is
    // still used to look it up.
    EXPECT_TRUE(Stored(folder->GetRQId())) << "restored under its former relationship id";
    EXPECT_TRUE(AllChildCaptions(DeletedItemsId()).isEmpty());
    handler->RedoDeleteCmd(*undoData);
    // Both ids are copied before the restart, so the checks after it do not lean on an object
    // loaded earlier.
    const TOxRQId folderPlace = folder->GetRQId();
    const TOxRQId folderItem = folder->GetToItemRQId();
    Reopen();
    EXPECT_FALSE(Stored(folderPlace));
    EXPECT_EQ(AllChildCaptions(DeletedItemsId()), QStringList { "Projects" });
    EXPECT_EQ(ChildCaptions(folderItem), QStringList { "Inner" });
}

TEST_F(DeleteCmdTest, SystemItemInTheSelectionDisablesDelete)
{
    Select(Folder("Plain"));
    EXPECT_TRUE(handler->CanDelete(&tree));
    EXPECT_TRUE(handler->CanDeleteNoUndo(&tree));
    auto deletedItems = Item(DeletedItemsId());
    auto place = deletedItems->GetParentRelationships().GetIterator(OxNaturesHolding);
    // The iterator has to be put on its first element, and IsDone has to be checked, before
    // GetCurrent may be used.
    place->First();
    ASSERT_FALSE(place->IsDone());
    // Select adds to the selection, so the plain folder is still in it. One system item among
    // deletable ones is enough to switch off both commands.
    Select(place->GetCurrent());
    EXPECT_FALSE(handler->CanDelete(&tree));
    EXPECT_FALSE(handler->CanDeleteNoUndo(&tree));
}

TEST_F(DeleteCmdTest, DeleteInAFocusedEditBoxGoesToThatBoxOnly)
{
    auto folder = Folder("Kept");
    Select(folder);
    QObject addressBar;
    QList<QObject*> keys;
    // With an edit box in focus, the Delete key belongs to the text in that box. The folder stays
    // selected in the tree to show that it is passed over even when the tree is given as the
    // target.
    handler->OnFocusedEditBox = [&] { return &addressBar; };
    handler->OnSendDeleteKey = [&](QObject* box) { keys << box; };
    // The command is available with no target at all, because the focused edit box alone decides
    // it.
    EXPECT_TRUE(handler->CanDelete(nullptr));
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->Delete(&tree));
    // No undo data comes back, since no item was deleted and the edit box deals with its own text.
    EXPECT_FALSE(undoData);
    EXPECT_EQ(keys, QList<QObject*> { &addressBar });
    EXPECT_TRUE(prompter.Messages.isEmpty());
    EXPECT_TRUE(Stored(folder->GetRQId()));
}

TEST_F(DeleteCmdTest, ThreeAssociationsOneQuestionUndoKeepsTheirIds)
{
    auto from = Item(Folder("From")->GetToItemRQId());
    QList<TOxRQId> ids;
    for (const char* caption : { "To1", "To2", "To3" })
        ids << Association(from, Item(Folder(caption)->GetToItemRQId()))->GetRQId();
    Commit();
    // The kind tells the handler to read the ids as associations, so the question counts
    // associations and speaks of no child items.
    otherSelection.Kind = svAssnList;
    otherSelection.AssnIds = ids;
    ASSERT_TRUE(handler->CanDelete(&other));
    prompter.Answers = { mrYes };
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->Delete(&other));
    ASSERT_TRUE(undoData);
    EXPECT_EQ(prompter.Messages, QStringList { "Are you sure you want to delete these 3 associations?" });
    for (const TOxRQId& id : ids)
        EXPECT_FALSE(Stored(id));
    // Undo, redo and undo again all run on one undo data object. It must therefore keep the ids it
    // needs after each use, or the later steps would restore or delete the wrong rows.
    handler->UndoDeleteCmd(*undoData);
    Reopen();
    for (const TOxRQId& id : ids)
        EXPECT_TRUE(Stored(id)) << "back with its former id";
    handler->RedoDeleteCmd(*undoData);
    for (const TOxRQId& id : ids)
        EXPECT_FALSE(Stored(id));

    // Without undo the question says so, and a No keeps them.
    handler->UndoDeleteCmd(*undoData);
    prompter.Messages.clear();
    prompter.Answers = { mrNo };
    handler->DeleteNoUndo(&other);
    EXPECT_EQ(prompter.Messages, QStringList { "Are you sure you want to PERMANENTLY delete these 3 associations?" });
    // The first association stands for the three here: a No is given before any of them is
    // touched.
    EXPECT_TRUE(Stored(ids.first()));
}

TEST_F(DeleteCmdTest, AssociationWhoseSourceMayNotChangeStopsTheWholeDelete)
{
    auto from = Item(Folder("Guarded")->GetToItemRQId());
    auto open = Item(Folder("Open")->GetToItemRQId());
    // The two associations join the same items in opposite directions. The access check below
    // refuses just the item "Guarded", so the first one has a protected source, while the second
    // has it merely as its target.
    const TOxRQId guarded = Association(from, open)->GetRQId();
    const TOxRQId free = Association(open, from)->GetRQId();
    Commit();
    handler->OnCheckItemAccess = [&](const IOxCvItemPtr& item, quint32) { return item->GetRQId() != from->GetRQId(); };
    TOxCmdHUndoData* undoData = nullptr;
    prompter.Answers = { mrYes };
    EXPECT_FALSE(handler->DeleteAssociations({ guarded, free }, true, undoData));
    // Committing after the refusal would write any deletion left pending, so the checks below also
    // catch a half-done delete of the second association.
    CommitMainUpdates();
    EXPECT_EQ(undoData, nullptr);
    EXPECT_TRUE(Stored(guarded));
    EXPECT_TRUE(Stored(free));
}

TEST_F(DeleteCmdTest, PermanentDeleteOfOneTrashEntryAsksSingularAndClearsHistory)
{
    TOxRQIdList trashIds;
    Trashed({ "Gone" }, &trashIds);
    FocusTrash(trashIds);
    // The older entry is there to be lost: a permanent delete cannot be undone, gives no undo data
    // and empties the history.
    PushUndoEntry();
    ASSERT_TRUE(handler->CanDelete(&trashGrid));
    prompter.Answers = { mrYes };
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->Delete(&trashGrid));
    EXPECT_FALSE(undoData);
    EXPECT_EQ(prompter.Messages,
        QStringList { "Are you sure you want to PERMANENTLY delete this item and any child items it may have?" });
    EXPECT_TRUE(AllChildCaptions(DeletedItemsId()).isEmpty());
    EXPECT_EQ(AppServices()->UndoCtlr().GetUndoCount(), 0);
}

// The progress dialog as a test drives it: cancelled once the bar reaches a
// position, while the entries are queued (before) or written (during).
class TCancellingProgress : public TOxMainCmdH::IOxDeleteProgress {
public:
    void SetCaption(const QString& caption) override { Captions << caption; }
    int Position() const override { return FPosition; }
    void SetProgress(int position, int max) override
    {
        FPosition = position;
        Q_UNUSED(max);
        // With CancelAt at 1, the first report of position 1 or more cancels, provided it comes in
        // the wanted phase. When CancelWhileWriting is set, positions reported while the entries
        // are queued are ignored, and cancelling waits for the first one after the "Deleting..."
        // caption.
        if (Writing() == CancelWhileWriting && position >= CancelAt)
            FCancelled = true;
    }
    bool IsCancelled() override { return FCancelled; }
    // The phase is read from the captions seen so far. Once "Deleting..." has been shown this
    // stays true, even after a later caption such as "Cancelling...".
    bool Writing() const { return Captions.contains(QStringLiteral("Deleting...")); }

    int CancelAt = 1;
    bool CancelWhileWriting = false;
    QStringList Captions;

private:
    int FPosition = 0;
    bool FCancelled = false;
};

TEST_F(DeleteCmdTest, CancelledPermanentDeleteLeavesTheRepositoryAndClearsHistory)
{
    for (const bool whileWriting : { false, true }) {
        SCOPED_TRACE(whileWriting ? "cancelled while writing" : "cancelled before writing");
        TOxRQIdList trashIds;
        Trashed({ "First", "Second" }, &trashIds);
        FocusTrash(trashIds);
        PushUndoEntry();
        TCancellingProgress progress;
        progress.CancelWhileWriting = whileWriting;
        // Runs the work at once with the test's own progress object, in place of a dialog. The
        // third argument, the cancel callback, is ignored because the cancelling comes from
        // IsCancelled.
        handler->OnExecuteWithProgress
            = [&](const QString& caption, const std::function<void(TOxMainCmdH::IOxDeleteProgress&)>& execute,
                  const std::function<void(bool&)>&) {
                  progress.Captions << caption;
                  execute(progress);
              };
        prompter.Answers = { mrYes };
        // No undo data is expected, and deleting a null pointer does nothing; should some come
        // back, it is freed.
        delete handler->Delete(&trashGrid);
        // An early cancel must stop before the writing phase begins, and a late one must have
        // reached it. The "Cancelling..." caption belongs to the late case alone, where there are
        // written changes to take back.
        EXPECT_EQ(progress.Writing(), whileWriting);
        EXPECT_EQ(progress.Captions.contains("Cancelling..."), whileWriting);
        EXPECT_EQ(AppServices()->UndoCtlr().GetUndoCount(), 0);
        // Nothing of the cancelled delete rides along with a later commit.
        Folder(whileWriting ? "Later 2" : "Later");
        Reopen();
        EXPECT_EQ(AllChildCaptions(DeletedItemsId()), QStringList({ "First", "Second" }));
        // The next round starts over.
        handler->OnExecuteWithProgress = {};
        // The ids from before the cancelled delete still work, since the entries stayed in place.
        // Erasing them now leaves the trash empty for the next round, which expects exactly two
        // entries.
        FocusTrash(trashIds);
        prompter.Answers = { mrYes };
        delete handler->Delete(&trashGrid);
        EXPECT_TRUE(AllChildCaptions(DeletedItemsId()).isEmpty());
    }
}

TEST_F(DeleteCmdTest, LockedGrandchildRefusesBeforeAnythingMoves)
{
    auto top = Folder("Top");
    auto middle = Folder("Middle", Item(top->GetToItemRQId()));
    auto locked = Folder("Locked one", Item(middle->GetToItemRQId()));
    TOxRQIdList lockIds;
    lockIds.Add(locked->GetRQId());
    // Locking asks for a text, and this is the reply. The lock sits two levels below the selected
    // folder, so the deletion has to look through the whole subtree to find it.
    prompter.Inputs << QStringLiteral("mine");
    ASSERT_TRUE(handler->LockRelshipItems(lockIds, false));
    CommitMainUpdates();
    Select(top);
    prompter.Answers = { mrYes };
    // Caught by hand instead of with EXPECT_THROW so that the message can be compared; it must
    // name the locked item, not the selected one.
    try {
        delete handler->Delete(&tree);
        FAIL() << "the delete went ahead";
    } catch (const EOxCmdHException& error) {
        EXPECT_EQ(error.Message(), "Cannot proceed with deletion because item \"Locked one\" is locked.");
    }
    EXPECT_TRUE(Stored(top->GetRQId()));
    EXPECT_TRUE(AllChildCaptions(DeletedItemsId()).isEmpty());
}

TEST_F(DeleteCmdTest, ReadOnlyItemsAskYesAbortYesToAll)
{
    struct TCase {
        QList<int> Answers;
        bool Deleted;
        int Questions;
    };
    // The first answer goes to the general question, the rest to the read-only items in turn. Yes
    // to all on the first item covers the second, which makes 2 questions; answering one by one
    // makes 3. An abort on the second item also keeps the first, although that one had its Yes.
    const TCase cases[] = {
        { { mrYes, mrYesToAll }, true, 2 },
        { { mrYes, mrYes, mrYes }, true, 3 },
        { { mrYes, mrYes, mrAbort }, false, 3 },
    };
    for (const TCase& c : cases) {
        // Select adds to the selection, so the folders of the previous case have to be dropped
        // first.
        selected.clear();
        auto first = Folder("RO 1");
        auto second = Folder("RO 2");
        for (const auto& place : { first, second }) {
            Item(place->GetToItemRQId())->SetReadOnly(true);
            Select(place);
        }
        Commit();
        prompter.Messages.clear();
        prompter.Answers = c.Answers;
        std::unique_ptr<TOxCmdHUndoData> undoData(handler->Delete(&tree));
        EXPECT_EQ(prompter.Messages.size(), c.Questions);
        EXPECT_EQ(bool(undoData), c.Deleted);
        // A place must be stored exactly when nothing was deleted, hence the comparison for
        // inequality.
        EXPECT_NE(Stored(first->GetRQId()), c.Deleted);
        EXPECT_NE(Stored(second->GetRQId()), c.Deleted);
        if (c.Questions > 1)
            EXPECT_TRUE(prompter.Messages.at(1).startsWith("\"RO ")) << prompter.Messages.at(1).toStdString();
    }
}

TEST_F(DeleteCmdTest, HandlersVetoAndHearOnlyOfDeletesThatWentThrough)
{
    TRecordingCmdH recorder;
    dm->AddCmdHandler(&recorder);
    // Locals are destroyed in reverse order, so the guard unregisters the recorder before the
    // recorder itself goes away, also when a failed assertion leaves the test early.
    const auto removed = qScopeGuard([&] { dm->RemoveCmdHandler(&recorder); });
    auto folder = Folder("Watched");
    Folder("Child", Item(folder->GetToItemRQId()));
    Select(folder);

    recorder.Refuse = true;
    prompter.Answers = { mrYes };
    EXPECT_EQ(handler->Delete(&tree), nullptr);
    // One query covers the folder and its child, 2 items, although a single place is selected.
    EXPECT_EQ(recorder.Queried, QList<int> { 2 }) << "asked with the folder and what it holds";
    EXPECT_TRUE(recorder.Deleted.isEmpty());
    EXPECT_TRUE(Stored(folder->GetRQId()));

    // A permanent delete cancelled while written notifies nobody.
    recorder.Refuse = false;
    TCancellingProgress progress;
    progress.CancelWhileWriting = true;
    handler->OnExecuteWithProgress
        = [&](const QString&, const std::function<void(TOxMainCmdH::IOxDeleteProgress&)>& execute,
              const std::function<void(bool&)>&) { execute(progress); };
    prompter.Answers = { mrYes };
    // This delete had its Yes and passed the query, and was then cancelled at the first position
    // reported while writing. The handler must not hear of it, because the rows are still there.
    handler->DeleteNoUndo(&tree);
    EXPECT_TRUE(recorder.Deleted.isEmpty());
    EXPECT_TRUE(Stored(folder->GetRQId()));

    handler->OnExecuteWithProgress = {};
    prompter.Answers = { mrYes };
    handler->DeleteNoUndo(&tree);
    // Two items, flag 1 for permanent. It is the single entry after three attempts, so neither the
    // veto nor the cancelled delete left a trace.
    EXPECT_EQ(recorder.Deleted, QStringList { "2 1" });
    EXPECT_FALSE(Stored(folder->GetRQId()));
    EXPECT_TRUE(AllChildCaptions(DeletedItemsId()).isEmpty()) << "a delete without undo skips the trash";
}

TEST_F(DeleteCmdTest, EmptyTrashSaysSoOrAsksOnceWithTheCount)
{
    // With nothing in the trash the handler shows a notice instead of a question, so no answer is
    // prepared for it.
    handler->TrashEmpty();
    EXPECT_EQ(prompter.Messages, QStringList { "The \"Deleted Items\" folder is already empty" });
    Trashed({ "One", "Two", "Three" });
    PushUndoEntry();
    prompter.Messages.clear();
    prompter.Answers = { mrYes };
    handler->TrashEmpty();
    EXPECT_EQ(prompter.Messages,
        QStringList { "Are you sure you want to PERMANENTLY delete these 3 items and any child items they have?" });
    Reopen();
    EXPECT_TRUE(AllChildCaptions(DeletedItemsId()).isEmpty());
    EXPECT_EQ(AppServices()->UndoCtlr().GetUndoCount(), 0);
}

TEST_F(DeleteCmdTest, RestoreFromTrashUndoAndRedo)
{
    auto folder = Folder("Back again");
    TOxRQIdList places;
    places.Add(folder->GetRQId());
    TOxRQIdList trashIds;
    handler->MoveItemsToTrash(places, &trashIds);
    Commit();
    FocusTrash(trashIds);
    ASSERT_TRUE(handler->CanTrashRestore(&trashGrid));
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->TrashRestore(&trashGrid));
    ASSERT_TRUE(undoData);
    EXPECT_TRUE(Stored(folder->GetRQId()));
    // Undoing a restore puts the folder back in the trash, and redoing it must bring back the same
    // place id once more.
    handler->UndoTrashRestore(*undoData);
    EXPECT_FALSE(Stored(folder->GetRQId()));
    EXPECT_EQ(AllChildCaptions(DeletedItemsId()), QStringList { "Back again" });
    handler->RedoTrashRestore(*undoData);
    EXPECT_TRUE(Stored(folder->GetRQId()));
    // The callback reads this list live, so clearing it makes the grid report no focused row and
    // nothing to restore.
    trashSelection.Clear();
    EXPECT_FALSE(handler->CanTrashRestore(&trashGrid));
}

TEST_F(DeleteCmdTest, CommitThatFailsNotifiesNobody)
{
    TRecordingCmdH recorder;
    dm->AddCmdHandler(&recorder);
    const auto removed = qScopeGuard([&] { dm->RemoveCmdHandler(&recorder); });
    auto folder = Folder("Refused");
    Select(folder);
    // The engine refuses the delete's rows when they are written: the trash
    // row of a delete to the trash, the erased place of a permanent one.
    {
        // A second connection to the same database file, closed at the end of the block so that it
        // is not open when the handler writes.
        TOxSqliteDatabase database(temp.filePath(QStringLiteral("db1/Repository.db")));
        database.Exec(QStringLiteral("CREATE TRIGGER refuseTrash BEFORE INSERT ON \"TrashRelships\" "
                                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
        database.Exec(QStringLiteral("CREATE TRIGGER refuseErase BEFORE DELETE ON \"Relationships\" "
                                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    }
    prompter.Answers = { mrYes };
    // The two commands report a failed write differently. Delete lets the exception through, while
    // DeleteNoUndo catches it and shows a message, hence the count of 2 below.
    EXPECT_THROW(delete handler->Delete(&tree), std::exception);
    prompter.Answers = { mrYes };
    prompter.Messages.clear();
    handler->DeleteNoUndo(&tree);
    EXPECT_EQ(prompter.Messages.size(), 2) << "the question, then the failure";
    // Both attempts got as far as the query, so the handler had agreed each time and the empty
    // Deleted list is due to the failed write.
    EXPECT_EQ(recorder.Queried.size(), 2);
    EXPECT_TRUE(recorder.Deleted.isEmpty());
    EXPECT_TRUE(Stored(folder->GetRQId()));
    EXPECT_TRUE(AllChildCaptions(DeletedItemsId()).isEmpty());
}

TEST_F(DeleteCmdTest, AnotherRepositorysItemIsNeverLostWhenTheTrashRefusesIt)
{
    // The folder lives in the other repository while its trash entry goes to the default one. The
    // deletion therefore writes to two databases, and the place may go only once the trash has
    // taken the entry.
    auto place = Place(Root(otherId), OxItemTypeFolder, "Elsewhere");
    Commit();
    Select(place);
    {
        TOxSqliteDatabase database(temp.filePath(QStringLiteral("db1/Repository.db")));
        database.Exec(QStringLiteral("CREATE TRIGGER refuseTrash BEFORE INSERT ON \"TrashRelships\" "
                                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    }
    prompter.Answers = { mrYes };
    EXPECT_THROW(delete handler->Delete(&tree), std::exception);
    EXPECT_TRUE(Stored(place->GetRQId())) << "its place in its own repository stays";
    // Drops what the failed attempt left pending, so that the second try starts from the stored
    // state.
    DiscardMainUpdates();
    {
        TOxSqliteDatabase database(temp.filePath(QStringLiteral("db1/Repository.db")));
        database.Exec(QStringLiteral("DROP TRIGGER refuseTrash"));
    }
    prompter.Answers = { mrYes };
    // The selection is still the one from the first attempt; with the trigger gone the same
    // command now succeeds.
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->Delete(&tree));
    ASSERT_TRUE(undoData);
    EXPECT_FALSE(Stored(place->GetRQId()));
    EXPECT_EQ(AllChildCaptions(DeletedItemsId()), QStringList { "Elsewhere" });
    handler->UndoDeleteCmd(*undoData);
    EXPECT_TRUE(Stored(place->GetRQId())) << "back in its own repository";
}

} // namespace
