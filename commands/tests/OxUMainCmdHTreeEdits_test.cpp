// New folders and repositories, items from templates and renaming in place
// through the main handler over CmdTest's two real repositories.
#include "OxUCvItem.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryItems.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxTreeEditTestSupport.h"

namespace {

// Works on the default repository, whose root also holds a node for the other one. The helpers
// find the relationships that the tests select, since selection goes by place rather than by item.
class TreeEditsTest : public TreeEditCmdTest {
protected:
    std::shared_ptr<IOxCvRelationship> OtherReposPlace()
    {
        // A repository node is a holding relationship whose target item has the repository's id as
        // its EntityId. Gives null when the root holds no such node, so callers must check before
        // using the result.
        auto places = Root(DefaultId())->GetChildRelationships().GetIterator(OxNaturesHolding);
        for (places->First(); !places->IsDone(); places->Next())
            if (places->GetCurrent()->GetToItemRQId().EntityId == otherId)
                return places->GetCurrent();
        return nullptr;
    }
    std::shared_ptr<IOxCvRelationship> DeletedItemsPlace()
    {
        auto places = Item(DeletedItemsId())->GetParentRelationships().GetIterator(OxNaturesHolding);
        places->First();
        return places->IsDone() ? nullptr : places->GetCurrent();
    }
    // Runs the rename with the text the editor gave; the node's caption after.
    QString RenameTo(TOxNavNode* node, const QString& text, std::unique_ptr<TOxCmdHUndoData>& undoData)
    {
        // RenameText carries the typed text in and may carry a text back out. If Rename leaves it
        // empty, the node's own caption is the result; otherwise the text left there is. Any undo
        // data from an earlier call is freed and replaced, and null means that nothing was
        // renamed.
        handler->RenameText = text;
        undoData.reset(handler->Rename(&tree));
        return handler->RenameText.isEmpty() ? node->Caption : handler->RenameText;
    }
};

TEST_F(TreeEditsTest, NewFolderTwiceThenUndoIntoTrashAndRedoBack)
{
    ASSERT_TRUE(handler->CanNewFolder(&tree));
    std::unique_ptr<TOxCmdHUndoData> first(handler->NewFolder(&tree));
    // The same call with the selection unchanged meets the name just taken, so the second folder
    // becomes "New Folder (2)".
    std::unique_ptr<TOxCmdHUndoData> second(handler->NewFolder(&tree));
    ASSERT_TRUE(first && second);
    const TOxRQId rootId = Root(DefaultId())->GetRQId();
    EXPECT_TRUE(ChildCaptions(rootId).contains("New Folder"));
    EXPECT_TRUE(ChildCaptions(rootId).contains("New Folder (2)"));
    // Copied before the undo, so that the redo can be shown to restore this very relationship id
    // and not make a new one.
    const TOxRQId place = *second->RQIds->GetItem(0);

    TOxOwnUndoableCommand command;
    ASSERT_TRUE(handler->FindOwnUndoableCommand(QStringLiteral("NewFolder"), command));
    command.Undo(*second);
    EXPECT_FALSE(Stored(place));
    // Comparing the whole list also shows that the first folder stayed where it was: only the
    // place named in the given undo data moves.
    EXPECT_EQ(AllChildCaptions(DeletedItemsId()), QStringList { "New Folder (2)" });
    command.Redo(*second);
    Reopen();
    EXPECT_TRUE(Stored(place)) << "back under its former relationship id";
    EXPECT_TRUE(AllChildCaptions(DeletedItemsId()).isEmpty());
}

TEST_F(TreeEditsTest, NewFolderOnARepositoryNodeGoesIntoItsRoot)
{
    auto reposPlace = OtherReposPlace();
    ASSERT_TRUE(reposPlace);
    Select(reposPlace);
    ASSERT_TRUE(handler->CanNewFolder(&tree));
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->NewFolder(&tree));
    ASSERT_TRUE(undoData);
    EXPECT_TRUE(ChildCaptions(Root(otherId)->GetRQId()).contains("New Folder"));
    // The new relationship belongs to the repository whose node was selected, not to the default
    // one that holds the node.
    EXPECT_EQ(undoData->RQIds->GetItem(0)->ReposId, otherId);
}

TEST_F(TreeEditsTest, CreatingCommandsFollowTheSelection)
{
    struct TCase {
        const char* Name;
        std::function<void()> Choose;
        bool Folder;
        bool Repository;
    };
    // Choose runs inside the loop, so a case's folders are placed only when its turn comes. The
    // repository node is the one case where the two answers differ: a folder can go into it, a new
    // repository cannot.
    const TCase cases[] = {
        { "nothing selected: the root", [] {}, true, true },
        { "one folder", [this] { Select(Place(Root(DefaultId()), OxItemTypeFolder, "F")); }, true, true },
        { "two folders",
            [this] {
                Select(Place(Root(DefaultId()), OxItemTypeFolder, "F1"));
                Select(Place(Root(DefaultId()), OxItemTypeFolder, "F2"));
            },
            false, false },
        { "Deleted Items", [this] { Select(DeletedItemsPlace()); }, false, false },
        { "a repository node", [this] { Select(OtherReposPlace()); }, true, false },
    };
    for (const TCase& c : cases) {
        // Select adds to the selection, as the two-folder case relies on, so the previous case
        // must be cleared first.
        selected.clear();
        c.Choose();
        EXPECT_EQ(handler->CanNewFolder(&tree), c.Folder) << c.Name;
        EXPECT_EQ(handler->CanNewRepository(&tree, false), c.Repository) << c.Name;
        EXPECT_EQ(handler->CanNewRepository(&tree, true), c.Repository) << c.Name;
    }
    // The repository node from the last case is still selected and allowed a new folder on the
    // main tree, so this refusal comes from the tree argument alone.
    EXPECT_FALSE(handler->CanNewFolder(&other)) << "not a navigation tree";
}

TEST_F(TreeEditsTest, RenameRefusalsKeepTheCaption)
{
    auto root = Root(DefaultId());
    // The sibling that "BUDGET" collides with; the names differ only in case, so the check must
    // ignore case.
    Place(root, OxItemTypeFolder, "Budget");
    auto place = Place(root, OxItemTypeFolder, "Draft");
    Commit();
    TOxNavNode* node = Select(place);
    struct TCase {
        QString Text;
        QString Message;
    };
    const TCase refusals[] = {
        { "BUDGET",
            "An item with the chosen name \"BUDGET\" already exists.\r\nPlease select a different name, or "
            "move/rename the existing item." },
        { "   ", "The name may not be blank." },
    };
    for (const TCase& c : refusals) {
        // Emptied for each refusal, so the exact list comparison proves that this attempt gave one
        // message and no more.
        prompter.Messages.clear();
        std::unique_ptr<TOxCmdHUndoData> undoData;
        EXPECT_EQ(RenameTo(node, c.Text, undoData), "Draft") << c.Text.toStdString();
        EXPECT_FALSE(undoData);
        EXPECT_EQ(prompter.Messages, QStringList { c.Message });
    }
    std::unique_ptr<TOxCmdHUndoData> undoData;
    // Outer spaces are trimmed before the name is stored: "  Final  " becomes "Final". The same
    // trimming leaves nothing of the three spaces refused above.
    EXPECT_EQ(RenameTo(node, "  Final  ", undoData), "Final");
    ASSERT_TRUE(undoData);
    EXPECT_TRUE(ChildCaptions(root->GetRQId()).contains("Final"));
    // UndoRename swaps the current caption with the one in the undo data. The first call turns
    // "Final" back into "Draft", and the second, with the same data, brings "Final" back, so it
    // serves as redo too.
    handler->UndoRename(*undoData);
    Reopen();
    // The root is fetched again after Reopen instead of going through the pointer taken before it.
    EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains("Draft"));
    EXPECT_FALSE(ChildCaptions(Root(DefaultId())->GetRQId()).contains("Final"));
    handler->UndoRename(*undoData);
    EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains("Final"));
}

TEST_F(TreeEditsTest, InPlaceEditingStartsOnlyWhereItMay)
{
    Select(DeletedItemsPlace());
    EXPECT_FALSE(handler->CanEditNodeName(&tree)) << "a system folder";
    selected.clear();
    auto group = Place(Root(DefaultId()), OxItemTypeDiscGroup, "Group");
    auto posting = Place(Item(group->GetToItemRQId()), OxItemTypeDiscPosting, "Posting");
    Commit();
    Select(posting);
    // A posting passes the first check and is refused only when editing is about to start, with a
    // message and no editor opened. The system folder above already fails the first check.
    ASSERT_TRUE(handler->CanEditNodeName(&tree));
    handler->EditNodeName(&tree);
    EXPECT_EQ(prompter.Messages, QStringList { "This action is not valid for the item or items selected." });
    EXPECT_TRUE(edited.isEmpty());
    selected.clear();
    Select(Place(Root(DefaultId()), OxItemTypeFolder, "Editable"));
    handler->EditNodeName(&tree);
    EXPECT_EQ(edited, QStringList { "Editable" });
}

TEST_F(TreeEditsTest, NewFolderFromATemplateFolder)
{
    auto templateFolder = Place(Root(DefaultId()), OxItemTypeFolder, "Template");
    Commit();
    const TOxRQId templateId = templateFolder->GetToItemRQId();
    // The template is set under the same action name by which the command is found below.
    handler->SetActionItemId(QStringLiteral("TOxMainCmdHNewItemFromTemplateAction"), templateId);
    TOxOwnUndoableCommand command;
    ASSERT_TRUE(handler->FindOwnUndoableCommand(QStringLiteral("TOxMainCmdHNewItemFromTemplateAction"), command));
    ASSERT_TRUE(command.Can(&tree));
    std::unique_ptr<TOxCmdHUndoData> undoData(command.Run(&tree));
    ASSERT_TRUE(undoData);
    EXPECT_TRUE(handler->TemplateItemId.EntityId.isEmpty()) << "cleared after the command";
    // The new folder takes the usual default name, not the caption "Template" of the folder it is
    // made from.
    EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains("New Folder"));
    command.Undo(*undoData);
    EXPECT_EQ(AllChildCaptions(DeletedItemsId()), QStringList { "New Folder" });
}

TEST_F(TreeEditsTest, NewLocalRepositoryOpensAndUndoClosesIt)
{
    const QString folder = temp.filePath(QStringLiteral("db3"));
    // Stands in for the dialog: it makes the repository, passes the new relationship's id back
    // through relshipId and returns true for accepted. It refers to the local folder variable, so
    // it must not be called after this test ends.
    handler->OnNewLocalRepositoryDialog = [&](const TOxRQId& parentId, TOxRQId& relshipId) {
        relshipId = handler->CreateLocalRepositoryItem(parentId, QStringLiteral("Third"), folder);
        return true;
    };
    TOxOwnUndoableCommand command;
    ASSERT_TRUE(handler->FindOwnUndoableCommand(QStringLiteral("NewLocalRepository"), command));
    ASSERT_TRUE(command.Can(&tree));
    std::unique_ptr<TOxCmdHUndoData> undoData(command.Run(&tree));
    ASSERT_TRUE(undoData);
    auto place = FindRelship(*undoData->RQIds->GetItem(0));
    ASSERT_TRUE(place);
    // The repository's id is the EntityId of the item its node points to. It is kept as a copy to
    // look the repository up again after undo and redo.
    const QString reposId = place->GetToItemRQId().EntityId;
    EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains("Third"));
    ASSERT_TRUE(controller->FindInfoSvcs(reposId));
    command.Undo(*undoData);
    EXPECT_EQ(AllChildCaptions(DeletedItemsId()), QStringList { "Third" });
    command.Redo(*undoData);
    EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains("Third"));
    EXPECT_TRUE(controller->FindInfoSvcs(reposId)) << "opened again under its id";
    // Cancelled: nothing made, no undo data.
    handler->OnNewLocalRepositoryDialog = [](const TOxRQId&, TOxRQId&) { return false; };
    // The command found earlier picks up the replaced callback, since the callback is looked up at
    // each run and not when the command is found.
    EXPECT_EQ(command.Run(&tree), nullptr);
}

} // namespace
