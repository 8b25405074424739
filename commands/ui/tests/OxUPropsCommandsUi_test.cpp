// The association, lock and re-index rows reached from the real main window;
// the item-properties and association dialogs are the dialogs layer's and
// tested there.
#include "OxFormCvItemList.h"
#include "OxMainActions.h"
#include "OxPanePageCtrls.h"
#include "OxTestSupport.h"
#include "OxUCmdShellServices.h"
#include "OxUCvAssociation.h"
#include "OxUCvLockExtn.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"
#include "OxUPropsCommandsUi.h"
#include "OxUSearchCommandsUi.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test gets its own main window and works through action names, as a menu would: select a
// note, refresh the action's state, trigger it, then read the result back from the repository.
class PropsWindowTest : public MainWindowTest {
protected:
    // A committed note under the root, its node selected in the top tree.
    TOxRQId SelectNewNote(const QString& caption)
    {
        TOxNavTreeRec* tree = window->Core().TopNavTree();
        auto root = FindItem({ window->Core().DefaultInfoSvcs()->GetRepositoryId(), tree->RootItemId.EntityId });
        if (!root) {
            ADD_FAILURE() << "no root";
            return NullRQId;
        }
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeNote, root, caption, item, place);
        CommitMainUpdates();
        TOxNavNode* node = nullptr;
        // The tree picks up the new relationship some time after the commit, so the lookup is
        // polled for up to ten seconds. The predicate stores the node it finds in the outer
        // variable, which is used below for the selection.
        const bool shown = OxWaitUntil(
            [&] { return (node = tree->TreeModel->FindNavNodeByRelshipRQId(place->GetRQId())) != nullptr; }, 10000);
        if (!shown) {
            ADD_FAILURE() << "the new node never showed";
            return NullRQId;
        }
        auto* view = qobject_cast<QAbstractItemView*>(tree->TreeView.data());
        view->setFocus();
        view->selectionModel()->select(
            tree->TreeModel->IndexOf(node), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return place->GetRQId();
    }
    QAction* Action(const char* name) { return window->Actions()->Action(QLatin1String(name)); }
    bool Enabled(const char* name)
    {
        QAction* action = Action(name);
        // The enabled state is worked out here; without this call isEnabled would give the answer
        // of an earlier update, perhaps for another selection.
        window->Actions()->UpdateAction(action);
        return action->isEnabled();
    }
    void Run(const char* name)
    {
        // A failed ASSERT returns from this helper and not from the calling test, so the action
        // stays untriggered while the test carries on with its next checks.
        ASSERT_TRUE(Enabled(name)) << name;
        Action(name)->trigger();
    }
    int LockCount(const TOxRQId& relshipId)
    {
        auto item = FindItem(FindRelship(relshipId, true)->GetToItemRQId(), true);
        int count = 0;
        // Extension types are passed as a bit mask, so the type number is shifted to its own bit.
        auto locks = item->GetExtensionsIterator(1u << OxExtnTypeLock);
        for (locks->First(); !locks->IsDone(); locks->Next())
            ++count;
        return count;
    }
    TOxMainCmdH* Handler() { return TOxMainCmdH::Instance(); }
};

TEST_F(PropsWindowTest, LocksActOnTheSelectedNode)
{
    Start();
    const TOxRQId place = SelectNewNote(QStringLiteral("Draft"));
    ASSERT_NE(place, NullRQId);

    // The lock comment is queued before the action runs, because the question comes up inside the
    // trigger call.
    prompter.AnswerInput(QStringLiteral("mine now"));
    Run("actLockItems");
    EXPECT_EQ(LockCount(place), 1);
    // Locking leaves nothing to undo.
    EXPECT_FALSE(Enabled("actUndo"));
    Run("actUnlockItems");
    EXPECT_EQ(LockCount(place), 0);
}

TEST_F(PropsWindowTest, EveryBoundRowIsReachedFromTheWindow)
{
    Start();
    const TOxRQId place = SelectNewNote(QStringLiteral("Reached"));
    ASSERT_NE(place, NullRQId);
    for (const char* name :
        { "actProperties", "actNewAssociation", "actLockItems", "actUnlockItems", "actCheckin", "actCheckout",
            "actUndoCheckout", "actGetContent", "actBrowseCheckedOutAndGottenFiles", "actReindexItems" })
        EXPECT_TRUE(Enabled(name)) << name;
    // The item-properties action works on the relationships handed to it.
    EXPECT_FALSE(Enabled("actItemProperties"));
    Handler()->ItemPropertiesRQIds.Add(place);
    EXPECT_TRUE(Enabled("actItemProperties"));
    // The list lives in the handler behind Instance() and not in the fixture, so the test empties
    // it again.
    Handler()->ItemPropertiesRQIds.Clear();

}

TEST_F(PropsWindowTest, ResultListTabsShowTheirImages)
{
    Start();
    auto* lists = new TOxSearchResultLists;
    // Frees the lists when the test body ends, which is before TearDown, so the OnDock lambda with
    // its references to locals goes while the window still stands.
    std::unique_ptr<TOxSearchResultLists> owner(lists);
    lists->OnDock = [&](TFormCvItemList* list, int image, bool aux) {
        return OxDockResultList(*window->PanePageCtrls(), list, aux, image);
    };
    // Both lists are shown without hits, since the checks concern the tab and not its rows.
    lists->ShowSearchResults({}, nullptr);
    lists->ShowKeywordResults(window->Core().DefaultInfoSvcs()->GetRepositoryId(), {}, QStringLiteral("none"));
    for (TFormCvItemList* list : { lists->SearchResults(), lists->KeywordResults() }) {
        QTabWidget* tabs = window->PanePageCtrls()->PgCtlMain();
        int index = -1;
        // The list may sit deeper inside the tab's page, hence isAncestorOf in place of a pointer
        // comparison. An index left at -1 means the list was never docked and stops the test
        // below.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(list))
                index = i;
        ASSERT_GE(index, 0);
        EXPECT_FALSE(tabs->tabIcon(index).isNull()) << list->windowTitle().toStdString();
    }
}

} // namespace
