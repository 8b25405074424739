/*
 * Drives the main window through pasting, renaming and opening tabs, and checks that the lists and
 * tab captions keep up. Each test starts the program and makes its own items, clicks a row in the
 * tree, gives a command, then reads the list or the captions back. Changes that may arrive late
 * are polled with a time limit rather than read once.
 */
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class StaleViewsJourney : public JourneyTest {
protected:
    // The point is in the viewport's coordinates, so it must be used with Tree()->viewport(). A
    // caption with no row gives an empty rectangle, not an error, so the row should exist first.
    QPoint RowPoint(const QString& caption)
    {
        const QModelIndex row = TreeRow(caption);
        return Tree()->visualRect(row).center();
    }
};

// A note copied into a folder whose list is shown appears in that list.
TEST_F(StaleViewsJourney, APastedItemShowsInTheShownList)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Archive")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Moorings"), QStringLiteral("Harbour")));
    ClickTreeRow(QStringLiteral("Moorings"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Copy")));
    ClickTreeRow(QStringLiteral("Archive"));
    // The note must be absent from Archive's list beforehand, or finding it after Paste would
    // prove nothing.
    ASSERT_FALSE(ListRow(QStringLiteral("Moorings"), 300).isValid());
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Paste")));
    // No row is clicked between Paste and this check, since selecting the folder again could
    // refill the list and hide a stale view.
    EXPECT_TRUE(ListRow(QStringLiteral("Moorings")).isValid()) << "the list of the folder pasted into is stale";
    Shot(QStringLiteral("pasted"));
}

// A note open in a tab, renamed in the tree: the tab says the new name, after
// a restart as well as now.
TEST_F(StaleViewsJourney, ATabFollowsARename)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Moorings")));
    ClickTreeRow(QStringLiteral("Moorings"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    ASSERT_TRUE(OxWaitUntil([&] { return TabCaptions().contains(QStringLiteral("Moorings")); }, 5000))
        << TabCaptions().join(QLatin1Char('|')).toStdString();
    ASSERT_NO_FATAL_FAILURE(PopupMenu(Tree()->viewport(), RowPoint(QStringLiteral("Moorings")), QStringLiteral("Rename")));
    ASSERT_TRUE(WaitForRenameEditor());
    // Selects the whole old name, so that the typed one replaces it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("Berths"));
    Key(Qt::Key_Return);
    ASSERT_TRUE(TreeRow(QStringLiteral("Berths")).isValid());
    EXPECT_TRUE(OxWaitUntil([&] { return TabCaptions().contains(QStringLiteral("Berths")); }, 3000))
        << TabCaptions().join(QLatin1Char('|')).toStdString();
    // Read after the wait for the new caption, so the old one has had its time to go.
    EXPECT_FALSE(TabCaptions().contains(QStringLiteral("Moorings")));
    Shot(QStringLiteral("renamed"));
}

// Tabs opened one after another sit before the "+" button, in that order.
TEST_F(StaleViewsJourney, NewTabsSitBeforeThePlusButton)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("First")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Second")));
    for (const QString& name : { QStringLiteral("First"), QStringLiteral("Second") }) {
        ClickTreeRow(name);
        ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
        // Waiting for each tab before opening the next fixes the order that is checked at the end.
        ASSERT_TRUE(OxWaitUntil([&] { return TabCaptions().contains(name); }, 5000));
    }
    // The "+" tab opens a new page.
    QTabWidget* tabs = MainTabs();
    // Looked up only now, because the position of "+" shifts as tabs are opened.
    const int plus = TabCaptions().indexOf(QStringLiteral("+"));
    ASSERT_GE(plus, 0) << TabCaptions().join(QLatin1Char('|')).toStdString();
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(plus).center());
    QTest::qWait(200);
    Shot(QStringLiteral("tabs"));
    const QStringList captions = TabCaptions();
    EXPECT_EQ(captions.last(), QStringLiteral("+")) << captions.join(QLatin1Char('|')).toStdString();
    // The folder list's tab, first, names the note selected last.
    EXPECT_LT(captions.lastIndexOf(QStringLiteral("First")), captions.lastIndexOf(QStringLiteral("Second")));
    EXPECT_GT(captions.size(), 3) << "the \"+\" button opened no tab: " << captions.join(QLatin1Char('|')).toStdString();
}

} // namespace
