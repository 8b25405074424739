/*
 * Takes one page through an export and import round trip by driving the program's own window with
 * mouse and keys, then reads the outcome from the item models and the web page. Small helpers ask
 * the page for its text and highlight count, and callers repeat them under a time limit because
 * the web engine answers later. The wizards are handled by a shared list of dialog steps, filled
 * and polled before the menu entry that opens them is chosen. Each stage feeds the next:
 * highlight, export, import below the second folder, restart, check.
 */
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxFormBrowser.h"
#include "OxFormMain.h"
#include "OxHighlightBrowser.h"
#include "OxTestSupport.h"
#include "OxUHighlightsModels.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// Turns the engine's asynchronous text request into a plain call by waiting up to 10 seconds for
// the callback. An empty result can mean either an empty page or no answer yet, so callers repeat
// the call until the words they want appear.
QString ShownPageText(TFormBrowser* page)
{
    QString text;
    bool done = false;
    page->Host()->View()->page()->toPlainText([&](const QString& value) {
        text = value;
        done = true;
    });
    OxWaitUntil([&] { return done; }, 10000);
    return text;
}

// A page that has no highlighter yet counts as 0, so a caller can poll for 1 without a separate
// null check.
int PageHighlights(TFormBrowser* page)
{
    TOxHighlightBrowser* highlights = page->BrowserView()->Highlighter();
    return highlights ? highlights->Highlighter().GetHighlightCount() : 0;
}

void Tick(QTreeWidget* tree, const QString& caption)
{
    // Nested rows are searched too, and the caption must match exactly one row; with none or
    // several it would be unclear which box to tick.
    const QList<QTreeWidgetItem*> found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << "no row " << caption.toStdString();
    tree->setFocus();
    tree->setCurrentItem(found.first());
    // Space flips the box of the current row, so it is pressed only when the box is not already
    // ticked; pressing it regardless would untick a row that starts out checked.
    if (found.first()->checkState(0) != Qt::Checked)
        QTest::keyClick(tree->viewport(), Qt::Key_Space);
}

// A dialog that is not a message box gives a null cast and so false, which lets a step try this on
// whatever dialog is open.
bool IsBox(QWidget* dialog, const QString& words)
{
    auto* box = qobject_cast<QMessageBox*>(dialog);
    return box && box->text().contains(words);
}

class HighlightsBundletJourney : public JourneyTest {
protected:
    // A right click on the page, then the enabled entry chosen with the keyboard.
    void PagePopupMenu(TFormBrowser* page, const QPoint& point, const QString& caption)
    {
        // The web view hands its input to an inner widget, its focus proxy, so the right click has
        // to go there rather than to the view itself.
        OxPagePopupMenu(page->Host()->View()->focusProxy(), point, caption);
    }

    // Returns null if no page has come to the front within 10 seconds; callers assert on that
    // before using the page.
    TFormBrowser* OpenedPage()
    {
        TFormBrowser* page = nullptr;
        OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000);
        return page;
    }
};

// A clipped page highlighted in the program goes out as a bundlet with its
// highlights ticked on both wizards and comes back below another folder;
// after a restart the Highlights list names both pages and the imported page
// shows its highlight.
TEST_F(HighlightsBundletJourney, AHighlightedPageComesBackWithItsHighlight)
{
    QTemporaryDir disk;
    const QString bundlet = disk.filePath(QStringLiteral("harbour.xpk"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Received")));
    // Taken only after both folders exist, since adding a row can make an earlier model index
    // stale.
    const QModelIndex folder = TreeRow(QStringLiteral("Harbour"));
    ASSERT_TRUE(Drop(Tree()->viewport(),
        OxFirefoxSelectionDrag(QStringLiteral("<p>High water at noon in the harbour.</p>"),
            QStringLiteral("High water at noon in the harbour."), QStringLiteral("http://127.0.0.1:9/tides.html")),
        Tree()->visualRect(folder).center()))
        << "the tree refused the browser's drop";
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    ASSERT_TRUE(OxWaitUntil([&] { return List() && List()->model() && List()->model()->rowCount() == 1; }, 10000))
        << "no clipping in the folder";
    // The title is read from the list rather than assumed, and its column is found by header text.
    // If no column is called Title, the caption stays empty and the assertion below stops the
    // test.
    QString caption;
    for (int column = 0; column < List()->model()->columnCount(); ++column)
        if (List()->model()->headerData(column, Qt::Horizontal).toString() == QLatin1String("Title"))
            caption = List()->model()->index(0, column).data().toString();
    ASSERT_FALSE(caption.isEmpty());

    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(caption));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TFormBrowser* page = OpenedPage();
    ASSERT_NE(page, nullptr);
    // The text must have arrived before Select All, otherwise there would be nothing to select and
    // highlight.
    ASSERT_TRUE(OxWaitUntil([&] { return ShownPageText(page).contains(QStringLiteral("High water")); }, 30000));
    // A third of the way across and 20 pixels down: a view 900 pixels wide gives (300, 20). Both
    // popup menus are opened at this point.
    const QPoint middle(page->Host()->View()->width() / 3, 20);
    ASSERT_NO_FATAL_FAILURE(PagePopupMenu(page, middle, QStringLiteral("Select All")));
    // The selection is reported back from the page's own process, so it is awaited before the menu
    // entry that depends on it.
    ASSERT_TRUE(OxWaitUntil([&] { return page->Host()->View()->page()->hasSelection(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(PagePopupMenu(page, middle, QStringLiteral("Highlight Selection")));
    ASSERT_TRUE(OxWaitUntil([&] { return PageHighlights(page) == 1; }, 10000)) << "no highlight made";
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Received")));

    // The list is shared between the test and the poller. The guard empties it on every way out,
    // including a failed ASSERT, so no step that captured this test's values is left to run.
    auto steps = std::make_shared<QList<TOxDialogStep>>();
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    const QString shots = QStringLiteral("HighlightsBundletJourney-");
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormWizExport")), [bundlet](QWidget* wizard) {
                                 auto* type = wizard->findChild<QAbstractButton*>(QStringLiteral("rbBundlet"));
                                 // Aims at the round indicator, 6 pixels from the left at half
                                 // height, because a click on the empty space beside a radio
                                 // button's label does not select it.
                                 QTest::mouseClick(type, Qt::LeftButton, {}, QPoint(6, type->height() / 2));
                                 OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                 auto* file = wizard->findChild<QLineEdit*>(QStringLiteral("edDestinationFile"));
                                 // Typing then replaces any file name the wizard has already
                                 // filled in.
                                 file->selectAll();
                                 QTest::keyClicks(file, bundlet);
                                 OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                 auto* highlights = wizard->findChild<QCheckBox*>(QStringLiteral("chkExpHighlights"));
                                 ASSERT_TRUE(highlights);
                                 // The box is only checked, not clicked: highlights are expected
                                 // to be exported by default.
                                 EXPECT_TRUE(highlights->isChecked());
                                 OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                 auto* tree = wizard->findChild<QTreeWidget*>(QStringLiteral("CollectionsTree"));
                                 // Only the page's folder goes out.
                                 if (auto received = tree->findItems(QStringLiteral("Received"), Qt::MatchExactly);
                                     !received.isEmpty() && received.first()->checkState(0) == Qt::Checked) {
                                     // The reverse of Tick: Space is pressed only when the row is
                                     // ticked, so it clears it.
                                     tree->setFocus();
                                     tree->setCurrentItem(received.first());
                                     QTest::keyClick(tree->viewport(), Qt::Key_Space);
                                 }
                                 Tick(tree, QStringLiteral("Harbour"));
                                 OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                 OxClickDialogButton(wizard, QStringLiteral("Finish"));
                             } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormProgress")), [](QWidget*) {}, true };
    *steps << TOxDialogStep { [](QWidget* dialog) { return IsBox(dialog, QStringLiteral("finished")); },
        [](QWidget* box) { OxClickDialogButton(box, QStringLiteral("OK")); } };
    OxPollDialogSteps(steps, shots);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Export Wizard...")));
    EXPECT_EQ(OxDialogStepsMissed(*steps), 0) << "dialogs were not reached";
    // A missing file has size 0 as well, so this covers both no bundlet and an empty one.
    ASSERT_TRUE(QFileInfo(bundlet).size() > 0);

    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormWizImport")),
        [bundlet](QWidget* wizard) {
            OxClickDialogButton(wizard, QStringLiteral("Next >"));
            auto* file = wizard->findChild<QLineEdit*>(QStringLiteral("edSourceFile"));
            file->setFocus();
            QTest::keyClicks(file, bundlet);
            OxClickDialogButton(wizard, QStringLiteral("Next >"));
            Tick(wizard->findChild<QTreeWidget*>(QStringLiteral("tvItems")), QStringLiteral("Harbour"));
            OxClickDialogButton(wizard, QStringLiteral("Next >"));
            // Opens the item picker, which the FormKOBrowser step queued below answers by choosing
            // Received; the row counts after the restart depend on that parent.
            QTest::mouseClick(wizard->findChild<QAbstractButton*>(QStringLiteral("btnBrowseParent")), Qt::LeftButton);
            auto* highlights = wizard->findChild<QCheckBox*>(QStringLiteral("chkImpHighlights"));
            ASSERT_TRUE(highlights);
            EXPECT_TRUE(highlights->isChecked());
            // The three remaining pages are accepted with their default settings.
            for (int page = 0; page < 3; ++page)
                OxClickDialogButton(wizard, QStringLiteral("Next >"));
            OxClickDialogButton(wizard, QStringLiteral("Finish"));
        } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormKOBrowser")),
        [](QWidget* picker) {
            auto* tree = picker->findChild<QTreeView*>();
            const QModelIndex row = tree ? OxFindTreeRow(tree, QStringLiteral("Received")) : QModelIndex();
            // Rejecting the picker closes it, so a missing row is reported as a failure instead of
            // leaving the dialog open.
            if (!row.isValid()) {
                ADD_FAILURE() << "no Received in the item picker";
                static_cast<QDialog*>(picker)->reject();
                return;
            }
            // A row has a usable rectangle only once it is laid out and scrolled into view, so
            // both come before the click position is computed.
            tree->doItemsLayout();
            tree->scrollTo(row);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
            OxClickDialogButton(picker, QStringLiteral("Ok"));
        } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormProgress")), [](QWidget*) {}, true };
    *steps << TOxDialogStep { [](QWidget* dialog) { return IsBox(dialog, QStringLiteral("The import finished")); },
        [](QWidget* box) { OxClickDialogButton(box, QStringLiteral("OK")); } };
    OxPollDialogSteps(steps, shots);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Import Wizard...")));
    EXPECT_EQ(OxDialogStepsMissed(*steps), 0) << "dialogs were not reached";

    // From here on the results come from what was stored, not from anything the first run held in
    // memory. The old page pointer is not used again until it is reassigned below.
    ASSERT_NO_FATAL_FAILURE(Restart());
    QToolButton* highlights = OxShownToolButton(&Window(), QStringLiteral("Highlights"));
    ASSERT_NE(highlights, nullptr);
    QTest::mouseClick(highlights, Qt::LeftButton);
    QStringList listed;
    OxWaitUntil(
        [&] {
            // The pages by the items' own addresses (the list shows each by
            // the address it came from, the same for a page and its copy).
            listed.clear();
            if (auto* view = OxFindShown<QTreeView>(&Window(), QStringLiteral("DocumentView")))
                for (int row = 0; row < view->model()->rowCount(); ++row)
                    listed << view->model()->index(row, DColUrl).data(OxHltValueRole).toString();
            // Several rows may belong to one page, so addresses are counted once: A, A, B gives 2.
            // Polling stops at two or more, and the check below then rejects a third.
            listed = listed.filter(QStringLiteral("cv://"));
            listed.removeDuplicates();
            return listed.size() >= 2;
        },
        10000);
    Shot(QStringLiteral("highlights list"));
    EXPECT_EQ(listed.size(), 2) << "the Highlights list names " << listed.join(QLatin1Char('|')).toStdString();

    QToolButton* folders = OxShownToolButton(&Window(), QStringLiteral("All Folders"));
    ASSERT_NE(folders, nullptr);
    QTest::mouseClick(folders, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Received")));
    const QModelIndex received = TreeRow(QStringLiteral("Received"));
    ASSERT_TRUE(OxWaitUntil([&] { return Tree()->model()->rowCount(received) == 1; }, 5000));
    // Reached through its parent because two folders are now called Harbour, and a search by name
    // could find the original instead.
    const QModelIndex copy = Tree()->model()->index(0, 0, received);
    EXPECT_EQ(copy.data().toString(), QStringLiteral("Harbour"));
    qobject_cast<QTreeView*>(Tree())->expand(copy);
    ASSERT_TRUE(OxWaitUntil([&] { return Tree()->model()->rowCount(copy) == 1; }, 5000));
    const QModelIndex clipping = Tree()->model()->index(0, 0, copy);
    // File > Open follows, so the imported clipping has to be the current row first.
    Tree()->setCurrentIndex(clipping);
    OxClickListRow(Tree(), clipping);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    page = OpenedPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return ShownPageText(page).contains(QStringLiteral("High water")); }, 30000));
    // Waited for separately, since the text can be there before the highlight is. A failure here
    // does not end the test, so the screenshot is still taken.
    EXPECT_TRUE(OxWaitUntil([&] { return PageHighlights(page) == 1; }, 10000))
        << "the imported page shows no highlight";
    Shot(QStringLiteral("imported page"));
}

} // namespace
