/*
 * Drives the advanced search dialog and the keyword index page through the real window, with mouse
 * clicks and key presses as a user would give them, and checks what the result lists hold. Both
 * tests first create their own notes, and both restart the program to show that the saved search
 * or the keyword was stored and not merely remembered. The fixture's helpers find the dialog,
 * menus and result list that appear, mostly by waiting, because they may show up only after events
 * have been processed. Helpers with ASSERT inside end only themselves, so the tests call them
 * through ASSERT_NO_FATAL_FAILURE.
 */
#include "OxFormAdvSearchInput.h"
#include "OxFormCvItemList.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUIndexService.h"
#include "OxUItemKeyword.h"
#include "OxUMainWindow.h"
#include "OxUNavTreeList.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

class AdvancedSearchJourney : public JourneyTest {
protected:
    // Looks among the application's top-level widgets, not below the main window, because the
    // dialog has no parent. Returns null when no visible one turns up within the patience; a
    // patience of 0 serves to ask whether it has closed.
    TFormAdvSearchInput* ShownDialog(int patienceMs = 5000)
    {
        TFormAdvSearchInput* found = nullptr;
        OxWaitUntil(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* form = qobject_cast<TFormAdvSearchInput*>(widget); form && form->isVisible())
                        found = form;
                return found != nullptr;
            },
            patienceMs);
        return found;
    }

    // The popup menu that opens, its entries chosen with the keyboard along
    // the path ("Text Fields > Title").
    bool ChooseInPopup(const QString& path)
    {
        // Each step waits for the popup that is active at that moment. "Text Fields > Title" takes
        // two rounds: the first ends by opening the submenu, the second finds that submenu as the
        // active popup and chooses in it.
        for (const QString& step : path.split(QStringLiteral(" > "))) {
            QMenu* menu = nullptr;
            if (!OxWaitUntil(
                    [&] {
                        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                        return menu && menu->isVisible();
                    },
                    5000))
                return false;
            const int entries = int(menu->actions().size());
            bool reached = false;
            // The presses are bounded so that a missing entry ends in false and not in an endless
            // walk: a menu with 5 entries gets at most 6 presses of Down.
            for (int i = 0; i <= entries && !reached; ++i) {
                QTest::keyClick(menu, Qt::Key_Down);
                QAction* active = menu->activeAction();
                // The mnemonic marker is taken out before comparing, so an entry stored as
                // "&Title" matches the step "Title".
                reached = active && QString(active->text()).remove(u'&') == step;
            }
            if (!reached)
                return false;
            // Right opens the submenu of an entry that has one; Return triggers an entry without
            // one and so ends the path.
            QTest::keyClick(menu, menu->activeAction()->menu() ? Qt::Key_Right : Qt::Key_Return);
        }
        return true;
    }

    // Result lists share one class, so the window title tells this one from "Keyword Results".
    // Null when there is none.
    TFormCvItemList* SearchResults()
    {
        for (TFormCvItemList* list : Window().findChildren<TFormCvItemList*>())
            if (list->windowTitle() == QStringLiteral("Search Result"))
                return list;
        return nullptr;
    }

    void WaitIndexed()
    {
        // A search run before the new notes are indexed could miss them, so this waits up to a
        // minute for both no pending requests and an idle service.
        TOxIndexService* index = Window().Core().IndexService();
        ASSERT_NE(index, nullptr);
        ASSERT_TRUE(OxWaitUntil([&] { return index->GetNumPendingRequests() == 0 && index->IsIdle(); }, 60000));
    }

    void FindNowAnswered(TFormAdvSearchInput* dialog, int found)
    {
        // The answer is arranged before the click, because the message may appear while the click
        // is still being handled. The count is part of the expected text: for 1 it reads "Search
        // complete. 1 item(s) were found."
        AnswerNextDialog(QStringLiteral("Search complete. %1 item(s) were found.").arg(found), QStringLiteral("OK"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnFindNow")), Qt::LeftButton);
        ASSERT_TRUE(DialogsAnswered(20000));
    }
};

// Edit > Advanced Search..., a Title criterium built with the field menu and
// typed, Find Now: the note is in "Search Result". Saved as a search, the
// program restarted, the saved search opened from the tree shows its
// criterium and finds the note again.
TEST_F(AdvancedSearchJourney, ABuiltSearchRunsIsSavedAndReopensAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // Both titles contain "tart" but only one contains "quince", so a count of 1 shows that the
    // criterium really filters.
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Quince tart")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Pear tart")));
    ASSERT_NO_FATAL_FAILURE(WaitIndexed());

    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Advanced Search...")));
    TFormAdvSearchInput* dialog = ShownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Advanced Search"));
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    OxSaveScreenshot(dialog, QStringLiteral("AdvancedSearchJourney-opened"));

    auto* field = dialog->findChild<QComboBox*>(QStringLiteral("cboField"));
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(ChooseInPopup(QStringLiteral("Text Fields > Title")));
    ASSERT_TRUE(OxWaitUntil([&] { return field->currentText() == QStringLiteral("Title"); }, 5000));
    // The test never picks a condition: "contains" has to be there once the field is chosen, and
    // the row text checked below builds on it.
    EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("cboCondition"))->currentText(), QStringLiteral("contains"));
    auto* value = dialog->findChild<QLineEdit*>(QStringLiteral("edValue"));
    value->setFocus();
    // Typed in lower case while the note is called "Quince tart", so the search has to ignore case
    // to find it.
    QTest::keyClicks(value, QStringLiteral("quince"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnInsert")), Qt::LeftButton);
    auto* criteria = dialog->findChild<QTreeView*>(QStringLiteral("lvCriteria"));
    ASSERT_EQ(criteria->model()->rowCount(), 1);
    // Column 1 holds the condition and the value together; column 0 holds the field's name, which
    // is checked after the restart.
    EXPECT_EQ(criteria->model()->index(0, 1).data().toString(), QStringLiteral("contains quince"));
    OxSaveScreenshot(dialog, QStringLiteral("AdvancedSearchJourney-built"));

    ASSERT_NO_FATAL_FAILURE(FindNowAnswered(dialog, 1));
    TFormCvItemList* results = SearchResults();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->GetItemCount(), 1);
    EXPECT_TRUE(TabCaptions().contains(QStringLiteral("Search Result"))) << TabCaptions().join(u'|').toStdString();
    Shot(QStringLiteral("found"));
    // A right click on a found row shows the result list's menu.
    QAbstractItemView* grid = results->Grid();
    const QModelIndex first = grid->model()->index(0, 0);
    const QStringList entries = PopupEntries(grid->viewport(), grid->visualRect(first).center());
    EXPECT_TRUE(entries.contains(QStringLiteral("Open"))) << entries.join(u'|').toStdString();

    // The dialog stays hidden after a run; the command shows it again.
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Advanced Search...")));
    dialog = ShownDialog();
    ASSERT_NE(dialog, nullptr);
    // The last search came back with it.
    EXPECT_EQ(dialog->findChild<QTreeView*>(QStringLiteral("lvCriteria"))->model()->rowCount(), 1);
    // The callback fills whatever line edits the asking dialog has, so it does not depend on the
    // name of the edit.
    AnswerNextDialog(QString(), QStringLiteral("OK"), [](QWidget* asked) {
        for (QLineEdit* edit : asked->findChildren<QLineEdit*>())
            edit->setText(QStringLiteral("Orchard finder"));
    });
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnSaveAs")), Qt::LeftButton);
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Orchard finder"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    // Zero patience inside leaves the waiting to the outer call; with the default, each try could
    // itself last five seconds once the dialog is gone.
    ASSERT_TRUE(OxWaitUntil([&] { return ShownDialog(0) == nullptr; }, 5000));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Administration")));
    // The parent is expanded first, since "Searches" lies below "Administration" and the saved
    // search below that.
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Searches")));
    const QModelIndex saved = TreeRow(QStringLiteral("Orchard finder"));
    ASSERT_TRUE(saved.isValid());
    QAbstractItemView* tree = Tree();
    // The row is scrolled into view before its rectangle is taken; otherwise the click position
    // could lie outside the viewport.
    tree->scrollTo(saved);
    const QPoint at = tree->visualRect(saved).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    dialog = ShownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Orchard finder"));
    criteria = dialog->findChild<QTreeView*>(QStringLiteral("lvCriteria"));
    ASSERT_EQ(criteria->model()->rowCount(), 1);
    EXPECT_EQ(criteria->model()->index(0, 0).data().toString(), QStringLiteral("Title"));
    EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("btnNewSearch"))->isEnabled());
    OxSaveScreenshot(dialog, QStringLiteral("AdvancedSearchJourney-reopened"));
    ASSERT_NO_FATAL_FAILURE(FindNowAnswered(dialog, 1));
    results = SearchResults();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->GetItemCount(), 1);
    Shot(QStringLiteral("found again"));

    // A row deleted and then dropped by Escape or by Cancel leaves the saved
    // search as it was stored, also after a restart.
    const auto openSaved = [&] {
        const QModelIndex row = TreeRow(QStringLiteral("Orchard finder"));
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this lambda
        // returns the dialog.
        EXPECT_TRUE(row.isValid());
        Tree()->scrollTo(row);
        const QPoint point = Tree()->visualRect(row).center();
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        return ShownDialog();
    };
    for (const bool byEscape : { true, false }) {
        SCOPED_TRACE(byEscape ? "Escape" : "Cancel");
        dialog = openSaved();
        ASSERT_NE(dialog, nullptr);
        criteria = dialog->findChild<QTreeView*>(QStringLiteral("lvCriteria"));
        // In the second round this also proves the first: had Escape kept the deletion, the list
        // would open with 0 rows here.
        ASSERT_EQ(criteria->model()->rowCount(), 1);
        // The row selected by a click and deleted.
        QTest::mouseClick(criteria->viewport(), Qt::LeftButton, Qt::NoModifier,
            criteria->visualRect(criteria->model()->index(0, 0)).center());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnDelete")), Qt::LeftButton);
        ASSERT_EQ(criteria->model()->rowCount(), 0);
        // Escape goes to the criteria list, where the user has just clicked, and not to the dialog
        // itself, so it has to take effect from there.
        if (byEscape)
            QTest::keyClick(criteria, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
        ASSERT_TRUE(OxWaitUntil([&] { return ShownDialog(0) == nullptr; }, 5000));
    }
    // Reopening within one run could still show a search held in memory; after the restart the row
    // has to come from what was stored.
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Administration")));
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Searches")));
    dialog = openSaved();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QTreeView*>(QStringLiteral("lvCriteria"))->model()->rowCount(), 1);
}

// The Keyword Index page of the navigation pane lists the keywords; a typed
// keyword and Enter twice show the items carrying it in "Keyword Results",
// whose rows have the result list's menu. After a restart the page lists the
// keyword again.
TEST_F(AdvancedSearchJourney, TheKeywordIndexPageFindsTheItemsOfATypedKeyword)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Windfall")));
    // The keyword as the program's own command connects it.
    const QModelIndex note = TreeRow(QStringLiteral("Windfall"));
    ASSERT_TRUE(note.isValid());
    // The tree's model leads from the visible row to its node, whose ItemId the keyword is
    // attached to.
    const TOxNavNode* node = qobject_cast<TOxNavTreeModel*>(Tree()->model())->NodeOf(note);
    ASSERT_NE(node, nullptr);
    OxAddItemKeyword(node->ItemId, QStringLiteral("Orchard"));

    QToolButton* page = OxShownToolButton(&Window(), QStringLiteral("Keyword Index"));
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page, Qt::LeftButton);
    QLineEdit* box = nullptr;
    ASSERT_TRUE(
        OxWaitUntil([&] { return (box = OxFindShown<QLineEdit>(&Window(), QStringLiteral("edLookFor"))); }, 5000));
    auto* keywords = OxFindShown<QListView>(&Window(), QStringLiteral("LBKeywords"));
    ASSERT_NE(keywords, nullptr);
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The count is tested before the reload is asked for, so each round judges the effect
            // of the previous one and the reloading stops once the keyword is listed.
            if (keywords->model()->rowCount() == 1)
                return true;
            // The quick files follow the rows on their own turn; choosing the
            // repository again reloads.
            auto* chooser = OxFindShown<QComboBox>(&Window(), QStringLiteral("cboRepository"));
            // The signal is emitted directly because setting the index in code does not emit
            // activated, which Qt keeps for a user's choice.
            if (chooser)
                Q_EMIT chooser->activated(0);
            return false;
        },
        20000));
    box->setFocus();
    // Only the beginning of "Orchard" is typed, in lower case, so the page has to get from "orch"
    // to the whole keyword.
    QTest::keyClicks(box, QStringLiteral("orch"));
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Return);
    TFormCvItemList* results = nullptr;
    // The list may exist before it is filled, so the wait covers both its appearance and its
    // single item.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            for (TFormCvItemList* list : Window().findChildren<TFormCvItemList*>())
                if (list->windowTitle() == QStringLiteral("Keyword Results"))
                    results = list;
            return results && results->GetItemCount() == 1;
        },
        5000));
    EXPECT_TRUE(TabCaptions().contains(QStringLiteral("Keyword Results"))) << TabCaptions().join(u'|').toStdString();
    Shot(QStringLiteral("keyword results"));
    QAbstractItemView* grid = results->Grid();
    const QStringList entries = PopupEntries(grid->viewport(), grid->visualRect(grid->model()->index(0, 0)).center());
    EXPECT_TRUE(entries.contains(QStringLiteral("Open"))) << entries.join(u'|').toStdString();

    ASSERT_NO_FATAL_FAILURE(Restart());
    page = OxShownToolButton(&Window(), QStringLiteral("Keyword Index"));
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page, Qt::LeftButton);
    // No repository is chosen again this time: the page has to list the keyword by itself. The
    // view is looked up anew in each round, as the pointer from before the restart must not be
    // used.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            keywords = OxFindShown<QListView>(&Window(), QStringLiteral("LBKeywords"));
            return keywords && keywords->model()->rowCount() == 1;
        },
        10000));
    EXPECT_EQ(keywords->model()->index(0, 0).data().toString(), QStringLiteral("Orchard"));
    Shot(QStringLiteral("keyword listed after restart"));
}

} // namespace
