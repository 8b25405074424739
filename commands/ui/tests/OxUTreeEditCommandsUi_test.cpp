// New folder, rename in place, delete with undo and redo and emptying the
// trash, run from the real main window's actions on the selected node.
#include "OxAddressBarWidgets.h"
#include "OxMainActions.h"
#include "OxPaneTrash.h"
#include "OxTestSupport.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNavTreeList.h"
#include "OxUTreeEditCommandsUi.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Runs edit actions on the selected node and compares two views of the result: the relationship
// read afresh from the repository and the node in the tree model. The tree changes with a delay,
// so node checks wait.
class TreeEditWindowTest : public MainWindowTest {
protected:
    TOxNavTreeRec* Tree() { return window->Core().TopNavTree(); }
    QAbstractItemView* View() { return qobject_cast<QAbstractItemView*>(Tree()->TreeView.data()); }
    void SelectOnly(TOxNavNode* node)
    {
        View()->setFocus();
        View()->selectionModel()->select(
            Tree()->TreeModel->IndexOf(node), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // select() leaves the current index where it was, so it is moved separately; selection and
        // current node then agree.
        View()->setCurrentIndex(Tree()->TreeModel->IndexOf(node));
    }
    bool Enabled(const char* name)
    {
        QAction* action = window->Actions()->Action(QLatin1String(name));
        window->Actions()->UpdateAction(action);
        return action->isEnabled();
    }
    void Run(const char* name)
    {
        // A disabled action fails here and is not triggered, but the ASSERT leaves just this
        // helper and the test goes on.
        ASSERT_TRUE(Enabled(name)) << name;
        window->Actions()->Action(QLatin1String(name))->trigger();
    }
    // The only place under the parent, read afresh.
    std::shared_ptr<IOxCvRelationship> OnlyChild(const IOxCvItemPtr& parent)
    {
        auto item = FindItem(parent->GetRQId(), true);
        auto places = item->GetChildRelationships().GetIterator(OxNaturesHolding);
        places->First();
        // Null for an empty parent. With several children this is simply the first, so the tests
        // keep a single one under the parents they pass.
        return places->IsDone() ? nullptr : places->GetCurrent();
    }
    // Types into the open in-place editor and ends it with Enter.
    void TypeIntoEditor(const QString& text)
    {
        QLineEdit* editor = nullptr;
        // The in-place editor is recognised by being a line edit that has the focus, so nothing
        // else may take the focus between starting the rename and this call.
        ASSERT_TRUE(OxWaitUntil(
            [&] { return (editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())) != nullptr; }, 10000))
            << "no in-place editor";
        // Typing has to replace the old caption; without the selection the new text could be added
        // to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    bool WaitForCaption(const TOxRQId& place, const QString& caption)
    {
        return OxWaitUntil(
            [&] {
                auto relationship = FindRelship(place, true);
                TOxNavNode* node = Tree()->TreeModel->FindNavNodeByRelshipRQId(place);
                // Both sides must have the caption: the stored relationship shows that the rename
                // was saved, the node that the tree followed.
                return relationship && relationship->GetCaption() == caption && node && node->Caption == caption;
            },
            10000);
    }
    TOxNavNode* FindNode(const std::function<bool(const TOxNavNode*)>& match)
    {
        // Searches depth first and returns the first match. The model's root is walked through but
        // never handed to the match function, and nodes not loaded into the model are not found.
        std::function<TOxNavNode*(TOxNavNode*)> walk = [&](TOxNavNode* at) -> TOxNavNode* {
            if (at != Tree()->TreeModel->Root() && match(at))
                return at;
            for (TOxNavNode* child : at->Children)
                if (TOxNavNode* found = walk(child))
                    return found;
            return nullptr;
        };
        return walk(Tree()->TreeModel->Root());
    }
    bool WaitForNoNode(const TOxRQId& place)
    {
        return OxWaitUntil([&] { return !Tree()->TreeModel->FindNavNodeByRelshipRQId(place); }, 10000);
    }
};

TEST_F(TreeEditWindowTest, NewFolderRenameDeleteUndoRedoAndEmptyTrashActOnTheSelectedNode)
{
    Start();
    std::shared_ptr<IOxCvRelationship> holderPlace;
    auto holder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Holder"), &holderPlace);
    TOxNavNode* holderNode = WaitForNode(holderPlace->GetRQId());
    ASSERT_NE(holderNode, nullptr);
    SelectOnly(holderNode);

    // File > New > Folder: made under the selected node, its rename started.
    Run("actNewFolder");
    // Read without a wait: the folder has to exist as soon as the trigger returns. Its
    // relationship id is kept because the caption changes in the next steps.
    auto made = OnlyChild(holder);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetCaption(), QStringLiteral("New Folder"));
    const TOxRQId place = made->GetRQId();
    ASSERT_NE(WaitForNode(place), nullptr);
    TypeIntoEditor(QStringLiteral("Plans"));
    EXPECT_TRUE(WaitForCaption(place, QStringLiteral("Plans")));

    // Rename from the menu on the selected node.
    SelectOnly(Tree()->TreeModel->FindNavNodeByRelshipRQId(place));
    Run("actEditNodeName");
    TypeIntoEditor(QStringLiteral("Plans 2026"));
    EXPECT_TRUE(WaitForCaption(place, QStringLiteral("Plans 2026")));
    Run("actUndo");
    // Undo goes back one rename, to "Plans" and not to "New Folder".
    EXPECT_TRUE(WaitForCaption(place, QStringLiteral("Plans")));

    // Edit > Delete into "Deleted Items", undone and redone.
    SelectOnly(Tree()->TreeModel->FindNavNodeByRelshipRQId(place));
    prompter.Answer(mrYes);
    Run("actDelete");
    EXPECT_TRUE(WaitForNoNode(place));
    // While deleted, the old relationship id finds nothing; after undo the same id has to work
    // again, which the checks below rely on.
    EXPECT_FALSE(FindRelship(place, true));
    Run("actUndo");
    EXPECT_NE(WaitForNode(place), nullptr);
    EXPECT_TRUE(FindRelship(place, true));
    Run("actRedo");
    EXPECT_TRUE(WaitForNoNode(place));

    // File > Empty "Deleted Items" Folder on the trash node.
    const QString reposId = window->Core().DefaultInfoSvcs()->GetRepositoryId();
    auto deletedItems = FindItem({ reposId, OxDeletedItemsFolderId }, true);
    // Redo moved the folder back to the trash. This makes sure there is something to empty, or the
    // check after actTrashEmpty would prove nothing.
    ASSERT_TRUE(OnlyChild(deletedItems));
    TOxNavNode* trashNode
        = FindNode([](const TOxNavNode* node) { return node->ItemId.EntityId == OxDeletedItemsFolderId; });
    ASSERT_NE(trashNode, nullptr);
    SelectOnly(trashNode);
    EXPECT_FALSE(Enabled("actNewFolder")) << "nothing is made in the trash";
    EXPECT_FALSE(Enabled("actDelete")) << "a system folder";
    prompter.Answer(mrYes);
    Run("actTrashEmpty");
    EXPECT_FALSE(OnlyChild(deletedItems));
    EXPECT_FALSE(Enabled("actUndo")) << "emptying the trash clears the history";
}

TEST_F(TreeEditWindowTest, TrashPaneRestoresAndDeletesForGood)
{
    Start();
    std::shared_ptr<IOxCvRelationship> place;
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Binned"), &place);
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    SelectOnly(node);
    prompter.Answer(mrYes);
    Run("actDelete");
    ASSERT_TRUE(WaitForNoNode(place->GetRQId()));

    TOxNavNode* trashNode
        = FindNode([](const TOxNavNode* at) { return at->ItemId.EntityId == OxDeletedItemsFolderId; });
    ASSERT_NE(trashNode, nullptr);
    window->ShowTrash(*trashNode);
    TPaneTrash* pane = window->TrashPane();
    ASSERT_NE(pane, nullptr);
    // The pane may fill late, so each poll tries again until a row exists and the pane itself
    // reports one selected. The grid also gets the focus, as the actions that follow are meant for
    // the pane and not the tree.
    const auto selectFirstRow = [&] {
        QAbstractItemView* grid = pane->Grid();
        return OxWaitUntil(
            [&] {
                if (grid->model()->rowCount() == 0)
                    return false;
                grid->setFocus();
                grid->setCurrentIndex(grid->model()->index(0, 0));
                grid->selectionModel()->select(
                    grid->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                return pane->GetSelCount() == 1;
            },
            10000);
    };
    ASSERT_TRUE(selectFirstRow());
    Run("actTrashRestore");
    // Restoring brings the folder back under its former relationship id, and undoing that takes it
    // out of the tree again.
    EXPECT_NE(WaitForNode(place->GetRQId()), nullptr);
    Run("actUndo");
    EXPECT_TRUE(WaitForNoNode(place->GetRQId()));

    // Delete in the trash pane deletes for good, after its own question.
    pane->Reload();
    ASSERT_TRUE(selectFirstRow());
    prompter.Answer(mrYes);
    Run("actDelete");
    const QString reposId = window->Core().DefaultInfoSvcs()->GetRepositoryId();
    // Nothing is left in the trash, and the check below shows that this delete cannot be undone.
    EXPECT_FALSE(OnlyChild(FindItem({ reposId, OxDeletedItemsFolderId }, true)));
    EXPECT_FALSE(Enabled("actUndo"));
}

TEST_F(TreeEditWindowTest, DeleteInTheAddressBarDeletesCharactersThereOnly)
{
    Start();
    std::shared_ptr<IOxCvRelationship> place;
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Untouched"), &place);
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    SelectOnly(node);
    auto* address = window->findChild<TOxAddressBarWidget*>();
    ASSERT_NE(address, nullptr);
    QLineEdit* edit = address->AddressBox()->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("abc"));
    edit->setFocus();
    // setText leaves the cursor at the end, where Delete has nothing to remove. From position 0 it
    // takes the "a", turning "abc" into "bc".
    edit->setCursorPosition(0);
    // The focus may be reported on the line edit or on the combo box around it, so either one is
    // accepted.
    ASSERT_TRUE(OxWaitUntil(
        [&] { return QApplication::focusWidget() == edit || QApplication::focusWidget() == address->AddressBox(); },
        5000));
    // The folder is still selected in the tree, so the focus alone has to decide what the action
    // deletes. No answer is queued because no question is expected.
    Run("actDelete");
    EXPECT_EQ(edit->text(), QStringLiteral("bc"));
    EXPECT_TRUE(FindRelship(place->GetRQId(), true)) << "nothing asked, nothing deleted";
}

} // namespace
