/*
 * Checks two ties between the command layer and the window. A small handler provides delete with
 * undo and redo; the first test triggers these through the window's actions and reads the
 * repository after each step. The second test covers the hook that finds the main window by object
 * name, with bare windows and no application behind them. The handler takes its target from the
 * tree's selection, so it must be initialized, and the row made current, before the delete action
 * is triggered.
 */
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormMain.h"
#include "OxMainActions.h"
#include "OxTestSupport.h"
#include "OxUBaseCmdH.h"
#include "OxUCmdHooks.h"
#include "OxUCommandsUi.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainSettings.h"
#include "OxUNavTreeList.h"
#include "OxUndoRedo.h"
#include "support/OxMainWindowTest.h"

#include <QAction>
#include <QDir>
#include <QMainWindow>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// A main handler with one command: the selected tree node's item goes to
// "Deleted Items", and its undo and redo bring it back and send it again.
class DeleteNodeCmdH : public TOxBaseCmdH {
public:
    int GetActionHandlerKind() const override { return ahMainCmdH; }
    QString GetCmdHName() const override { return QStringLiteral("TestMainCmdH"); }

    // Allows the command for exactly one selected node that has a relationship id. The size test
    // comes before first(), which must not be called on an empty list.
    bool CanDelete(QObject*) override
    {
        TOxNavTreeRec* tree = nullptr;
        QList<TOxNavNode*> selected;
        return TOxMainActions::ActiveNavTree(tree, selected) && selected.size() == 1
            && !selected.first()->RelshipId.EntityId.isEmpty();
    }
    // Relies on CanDelete having passed: it takes the first selected node without checking the
    // list or the result of ActiveNavTree.
    TOxCmdHUndoData* Delete(QObject*) override
    {
        TOxNavTreeRec* tree = nullptr;
        QList<TOxNavNode*> selected;
        TOxMainActions::ActiveNavTree(tree, selected);
        TOxRQIdList places;
        places.Add(selected.first()->RelshipId);
        auto data = std::make_unique<TOxCmdHUndoData>();
        // The list has to exist before the move, which gets a bare pointer to it. It stays with
        // the undo data, the same object that undo and redo are handed later.
        data->RQIds = std::make_unique<TOxRQIdList>();
        MoveItemsToTrash(places, data->RQIds.get());
        CommitMainUpdates();
        // Ownership passes to the caller only here; if the move or the commit throws, the
        // unique_ptr still frees the data.
        return data.release();
    }
    void UndoDeleteCmd(TOxCmdHUndoData& data) override
    {
        UndoDelete(data);
        CommitMainUpdates();
    }
    void RedoDeleteCmd(TOxCmdHUndoData& data) override
    {
        RedoDelete(data);
        CommitMainUpdates();
    }
};

class CommandsUiTest : public MainWindowTest {
protected:
    // The handler is destroyed before the base class tears down its part, also when an assertion
    // ended the test early.
    void TearDown() override
    {
        handler.reset();
        MainWindowTest::TearDown();
    }

    // The tree row with the caption, once the tree shows it; invalid when it
    // does not come within the time.
    QModelIndex Row(QTreeView* tree, const QString& caption, bool present = true)
    {
        QModelIndex found;
        // Polls for up to 5000 ms until the caption's presence is as asked. With present set to
        // false the wait is for the row to vanish, so an invalid index is then the good result.
        // The search is recursive and stops at the first exact match, so a caption used twice
        // gives just one of its rows.
        OxWaitUntil(
            [&] {
                const auto rows = tree->model()->match(
                    tree->model()->index(0, 0), Qt::DisplayRole, caption, 1, Qt::MatchExactly | Qt::MatchRecursive);
                found = rows.isEmpty() ? QModelIndex() : rows.first();
                return found.isValid() == present;
            },
            5000);
        return found;
    }

    // Kept in the fixture and not in the test body, so that TearDown decides when it goes.
    std::unique_ptr<DeleteNodeCmdH> handler;
};

TEST_F(CommandsUiTest, DeleteFromTheTreeGoesToDeletedItemsAndUndoAndRedoFollowIt)
{
    Start();
    ASSERT_NE(dynamic_cast<TOxCmdServices*>(GetCmdServices()), nullptr)
        << "the command layer's services, not the window's fallback";

    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    auto root = FindItem({ svcs->GetRepositoryId(), window->Core().TopNavTree()->RootItemId.EntityId });
    ASSERT_NE(root, nullptr);
    IOxCvItemPtr item;
    std::shared_ptr<IOxCvRelationship> place;
    CreateChildItem(OxItemTypeFolder, root, QStringLiteral("Doomed"), item, place);
    CommitMainUpdates();

    handler = std::make_unique<DeleteNodeCmdH>();
    handler->Initialize();
    QTreeView* tree = window->TopNavTree();
    const QModelIndex doomed = Row(tree, QStringLiteral("Doomed"));
    ASSERT_TRUE(doomed.isValid());
    // Focus and current row come before the trigger, because the handler asks for the active tree
    // and its selected nodes.
    tree->setFocus();
    tree->setCurrentIndex(doomed);

    Trigger(QStringLiteral("actDelete"));
    const TOxRQId deletedItems { svcs->GetRepositoryId(), OxDeletedItemsFolderId };
    // Looks the folder and its children up anew on each call, so one lambda serves after delete,
    // undo and redo. It goes by caption, while the original place is checked by relationship id.
    auto inTrash = [&] {
        auto folder = FindItem(deletedItems, true);
        auto children = folder->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
        for (children->First(); !children->IsDone(); children->Next())
            if (children->GetCurrent()->GetCaption() == QLatin1String("Doomed"))
                return true;
        return false;
    };
    EXPECT_TRUE(inTrash());
    // The relationship under the old parent must be gone, not merely joined by one in the trash.
    // After the undo the same id has to be found again, so a new relationship with the same
    // caption would not pass.
    EXPECT_EQ(FindRelship(place->GetRQId(), true), nullptr);

    Trigger(QStringLiteral("actUndo"));
    EXPECT_FALSE(inTrash());
    EXPECT_NE(FindRelship(place->GetRQId(), true), nullptr) << "back under its parent with its relationship id";
    EXPECT_TRUE(Row(tree, QStringLiteral("Doomed")).isValid());

    Trigger(QStringLiteral("actRedo"));
    EXPECT_TRUE(inTrash());
    EXPECT_EQ(FindRelship(place->GetRQId(), true), nullptr);

    handler->Finalize();
    // The action's state is worked out again only on request, so it is updated before it is read.
    // The handler object still exists at this point, which shows that Finalize alone takes it off
    // the action.
    window->Actions()->UpdateAction(window->Actions()->Action(QStringLiteral("actDelete")));
    EXPECT_FALSE(window->Actions()->Action(QStringLiteral("actDelete"))->isEnabled())
        << "a handler that stopped leaves its actions";
}

// The command layer's hook finds the main window by its name among the
// top-level windows, and keeps finding it as windows come and go.
TEST(CommandsUiMainWindowHook, AnswersTheWindowNamedFormMainWhicheverIsCurrent)
{
    InstallCommandsUi();
    // Asks through the installed hooks at each call, so the checks below see the answer for the
    // windows as they are at that moment. None of the windows is ever shown: the name counts, not
    // visibility.
    const auto current = [] { return CmdUiHooks().MainWindow(); };
    EXPECT_EQ(current(), nullptr) << "no window yet";

    QMainWindow other;
    other.setObjectName(QStringLiteral("FormOther"));
    EXPECT_EQ(current(), nullptr) << "a main window of another name";

    auto first = std::make_unique<QMainWindow>();
    first->setObjectName(QStringLiteral("FormMain"));
    EXPECT_EQ(current(), first.get());
    EXPECT_EQ(current(), first.get()) << "asked again";

    // Closed and made again, as a restart in the same process does.
    first->close();
    // From here a remembered pointer to the first window would dangle, so the hook must notice
    // that the window is gone.
    first.reset();
    EXPECT_EQ(current(), nullptr) << "the window gone";
    auto second = std::make_unique<QMainWindow>();
    second->setObjectName(QStringLiteral("FormMain"));
    EXPECT_EQ(current(), second.get());

    // A window that stops being the main one is not answered any more.
    second->setObjectName(QStringLiteral("FormRetired"));
    EXPECT_EQ(current(), nullptr);
    // The second window is still alive but renamed, so the name moves from one living window to
    // another.
    other.setObjectName(QStringLiteral("FormMain"));
    EXPECT_EQ(current(), &other);
    QWidget holder;
    // With a parent the main window becomes a child widget, and its matching name no longer
    // counts.
    other.setParent(&holder);
    EXPECT_EQ(current(), nullptr) << "no longer a top-level window";
    // Needed before the scope ends: holder is destroyed first, and a parent deletes its children,
    // which would delete a window that lives on the stack.
    other.setParent(nullptr);
}

} // namespace
