// Faults a user met in a day's work with the program, each driven from the
// main window by input alone and, where the program keeps state, checked
// again after a restart.
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using UserDayFaultsJourney = JourneyTest;

// The tree shown on the current hoist tab.
QTreeView* ShownHoistTree(TFormMain& window)
{
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("PgCtlHoists"));
    if (!tabs || !tabs->currentWidget())
        return nullptr;
    return OxFindShown<QTreeView>(tabs->currentWidget());
}

// How many whole rows the tree's viewport has room for.
int RowsRoom(QTreeView* tree)
{
    const int row = std::max(tree->sizeHintForRow(0), tree->fontMetrics().height());
    return tree->viewport()->height() / std::max(row, 1);
}

// A hoisted folder shows its rows in the Hoists block at the window's usual
// size and at a small one, and again after every restart.
TEST_F(UserDayFaultsJourney, AHoistShowsItsRows)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Voyages")));
    for (const char* note : { "Azores", "Brittany", "Cornwall", "Dalmatia", "Estonia", "Faroe" })
        ASSERT_NO_FATAL_FAILURE(
            NewItemNamed(QStringLiteral("Note"), QString::fromLatin1(note), QStringLiteral("Voyages")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Voyages")));
    ASSERT_NO_FATAL_FAILURE(PopupMenu(
        Tree()->viewport(), Tree()->visualRect(TreeRow(QStringLiteral("Voyages"))).center(), QStringLiteral("Hoist")));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round == 0 ? "first run" : "after a restart");
        for (const QSize size : { QSize(1280, 850), QSize(800, 600) }) {
            SCOPED_TRACE(size.width());
            Window().resize(size);
            QTreeView* tree = nullptr;
            ASSERT_TRUE(OxWaitUntil([&] { return (tree = ShownHoistTree(Window())) != nullptr; }, 5000));
            QTest::qWait(200);
            EXPECT_GE(RowsRoom(tree), 5) << "the hoist's tree is " << tree->viewport()->height() << " high";
            Shot(QStringLiteral("hoist at ") + QString::number(size.width()) + QStringLiteral(" round ")
                + QString::number(round));
        }
        if (round < 2)
            ASSERT_NO_FATAL_FAILURE(Restart());
    }
}

} // namespace

namespace {

// A note by a user with a name shows its author in the header strip, with
// no lone "@" after it that reads as a date left out, after a restart too.
TEST_F(UserDayFaultsJourney, TheHeaderStripShowsNoLoneAt)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AnswerNextDialog(QStringLiteral("User Profile Editor"), QStringLiteral("OK"), [&](QWidget* dialog) {
        if (auto* first = dialog->findChild<QLineEdit*>(QStringLiteral("EdFirstName"))) {
            first->setFocus();
            QTest::keyClicks(first, QStringLiteral("Ada"));
        }
    });
    AnswerNextDialog(QStringLiteral("appears to be invalid"), QStringLiteral("Yes"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Edit User Profile...")));
    ASSERT_TRUE(DialogsAnswered());
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides")));
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tides")));
    auto* author = Window().findChild<QLabel*>(QStringLiteral("PnlAuthor"));
    ASSERT_NE(author, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return author->isVisible() && author->text() == QStringLiteral("Ada"); }, 3000))
        << author->text().toStdString();
    Shot(QStringLiteral("note header"));
    auto* at = Window().findChild<QWidget*>(QStringLiteral("btnEMail"));
    ASSERT_NE(at, nullptr);
    EXPECT_FALSE(at->isVisible()) << "an \"@\" shows after the author";
}

// A file's header strip shows its labels side by side: none drawn over
// another, none sliced, each whole, at the window's usual size and at a
// small one, for a file kept as a reference and one whose content is kept.
TEST_F(UserDayFaultsJourney, AFileHeaderStripKeepsItsLabelsApart)
{
    const QStringList names { QStringLiteral("harbour-dues-for-the-winter-season.txt"),
        QStringLiteral("mooring-fees-for-the-summer-season.txt") };
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Papers")));
    for (const QString& name : names) {
        const QString path = user.Path(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Harbour dues\n");
        file.close();
        const bool keepContent = name.startsWith(QLatin1String("mooring"));
        AnswerNextDialog(QStringLiteral("Reference or Content"), QStringLiteral("OK"), [keepContent](QWidget* dialog) {
            auto* content = dialog->findChild<QRadioButton*>(QStringLiteral("rbContent"));
            ASSERT_NE(content, nullptr);
            if (keepContent)
                QTest::mouseClick(content, Qt::LeftButton, Qt::NoModifier, QPoint(5, content->height() / 2));
        });
        ASSERT_TRUE(Drop(Tree()->viewport(), FileManagerDrag({ path }),
            Tree()->visualRect(TreeRow(QStringLiteral("Papers"))).center()));
        ASSERT_TRUE(DialogsAnswered());
    }
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Papers")));
    QStringList captions;
    for (const QString& name : names)
        captions << ListCaptionHolding(name.left(12));
    ASSERT_FALSE(captions.contains(QString())) << captions.join(u'|').toStdString();
    for (const QString& caption : captions) {
        SCOPED_TRACE(caption.toStdString());
        ASSERT_NO_FATAL_FAILURE(ClickTreeRow(caption));
        auto* title = Window().findChild<QLabel*>(QStringLiteral("PnlTitle"));
        ASSERT_NE(title, nullptr);
        ASSERT_TRUE(OxWaitUntil([&] { return title->text() == caption; }, 5000));
        for (const QSize size : { QSize(1280, 850), QSize(800, 600) }) {
            SCOPED_TRACE(size.width());
            Window().resize(size);
            QTest::qWait(200);
            EXPECT_EQ(Window().width(), size.width()) << "the strip keeps the window wider";
            Shot(QStringLiteral("header at ") + QString::number(size.width()));
            auto* strip = Window().findChild<QWidget*>(QStringLiteral("PnlMetaData"));
            ASSERT_NE(strip, nullptr);
            QList<QLabel*> shown;
            for (QLabel* label : strip->findChildren<QLabel*>())
                if (label->isVisible() && !label->text().isEmpty())
                    shown << label;
            for (QLabel* label : shown) {
                const QRect area(label->mapTo(strip, QPoint(0, 0)), label->size());
                EXPECT_GE(label->width(), std::min(label->sizeHint().width(), strip->width() / 3))
                    << label->objectName().toStdString() << " is cut: " << label->text().toStdString();
                EXPECT_GE(label->height(), label->fontMetrics().height())
                    << label->objectName().toStdString() << " shows a slice of " << label->text().toStdString();
                for (QLabel* other : shown) {
                    const QRect otherArea(other->mapTo(strip, QPoint(0, 0)), other->size());
                    EXPECT_TRUE(other == label || !area.intersects(otherArea))
                        << label->objectName().toStdString() << " lies over " << other->objectName().toStdString();
                }
            }
        }
    }
}

// The Tasks list says in a line why it is empty and how it fills; the line
// goes once a task is listed.
TEST_F(UserDayFaultsJourney, AnEmptyTasksListSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    QToolButton* tasks = nullptr;
    for (QToolButton* button : Window().findChildren<QToolButton*>())
        if (button->isVisible() && button->text() == QStringLiteral("Tasks"))
            tasks = button;
    ASSERT_NE(tasks, nullptr);
    QTest::mouseClick(tasks, Qt::LeftButton);
    QWidget* pane = nullptr;
    ASSERT_TRUE(
        OxWaitUntil([&] { return (pane = OxFindShown<QWidget>(&Window(), QStringLiteral("PaneTasks"))); }, 5000));
    QTest::qWait(200);
    Shot(QStringLiteral("empty tasks"));
    auto* line = OxFindShown<QLabel>(pane, QStringLiteral("lblEmptyList"));
    ASSERT_NE(line, nullptr) << "the empty list says nothing";
    EXPECT_TRUE(line->text().contains(QStringLiteral("No tasks")));
    EXPECT_TRUE(line->text().contains(QStringLiteral("File > New > Task")));
}

// A navigation pane hidden from the View menu stays hidden at the next
// start, and shown again it comes back at a width it can be used at.
TEST_F(UserDayFaultsJourney, AHiddenNavigationPaneStaysHidden)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    auto* pane = Window().findChild<QWidget*>(QStringLiteral("NavPane"));
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->isVisible());
    const int width = pane->width();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("View > Hide/Show Navigation Pane")));
    ASSERT_FALSE(pane->isVisible());
    ASSERT_NO_FATAL_FAILURE(Restart());
    QTest::qWait(200);
    pane = Window().findChild<QWidget*>(QStringLiteral("NavPane"));
    ASSERT_NE(pane, nullptr);
    Shot(QStringLiteral("restarted"));
    EXPECT_FALSE(pane->isVisible()) << "the hidden pane came back at the start";
    EXPECT_FALSE(MenuChecked(QStringLiteral("View > Hide/Show Navigation Pane")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("View > Hide/Show Navigation Pane")));
    EXPECT_TRUE(pane->isVisible());
    EXPECT_GE(pane->width(), std::min(width, 150)) << "the pane came back too narrow to use";
    ASSERT_NO_FATAL_FAILURE(Restart());
    pane = Window().findChild<QWidget*>(QStringLiteral("NavPane"));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(OxWaitUntil([&] { return pane->isVisible(); }, 2000)) << "the shown pane stayed hidden";
}

// The work area's tabs each name what they show: no list tab named as the
// note opened beside it, no tab without a caption, and with "Multiple tab
// rows" ticked (as it is at first) no caption squeezed, also after a restart.
TEST_F(UserDayFaultsJourney, TabsNameWhatTheyShow)
{
    const auto check = [this] {
        const QStringList captions = TabCaptions();
        QStringList seen;
        for (const QString& caption : captions) {
            EXPECT_FALSE(caption.isEmpty()) << "a tab without a caption: " << captions.join(u'|').toStdString();
            EXPECT_FALSE(seen.contains(caption)) << "two tabs named " << caption.toStdString();
            seen << caption;
        }
        // Squeezed tabs take less than the width their captions ask for.
        QTabBar* bar = MainTabs()->tabBar();
        int used = 0;
        for (int i = 0; i < bar->count(); ++i)
            used += bar->tabRect(i).width();
        EXPECT_GE(used, bar->sizeHint().width() - 4) << "the captions are squeezed";
    };
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Window().resize(800, 600);
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Papers")));
    for (const char* note : { "Tides", "Moorings", "Harbour dues", "Lighthouse keepers" })
        ASSERT_NO_FATAL_FAILURE(
            NewItemNamed(QStringLiteral("Note"), QString::fromLatin1(note), QStringLiteral("Papers")));
    QTest::qWait(300);
    SCOPED_TRACE("notes made");
    check();
    Shot(QStringLiteral("notes made"));
    ASSERT_NO_FATAL_FAILURE(Restart());
    Window().resize(800, 600);
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Papers")));
    for (const char* note : { "Tides", "Moorings" }) {
        ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QString::fromLatin1(note)));
        ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    }
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tides")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeBelowRows());
    QTest::qWait(300);
    SCOPED_TRACE("after a restart");
    check();
    Shot(QStringLiteral("after a restart"));
}

// The note's tools show in the main view toolbar while the note is in front
// and go when another tab comes to the front.
TEST_F(UserDayFaultsJourney, TheNoteToolsFollowTheTabInFront)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Papers")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides"), QStringLiteral("Papers")));
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Papers")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tides")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    auto* bar = Window().findChild<QToolBar*>(QStringLiteral("MainViewToolbar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return bar->isVisible() && !bar->actions().isEmpty(); }, 5000))
        << "no note tools with the note in front";
    QTabBar* tabs = MainTabs()->tabBar();
    int list = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("Items in Tides") || tabs->tabText(i) == QStringLiteral("Papers"))
            list = i;
    ASSERT_GE(list, 0) << TabCaptions().join(u'|').toStdString();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(list).center());
    EXPECT_TRUE(OxWaitUntil([&] { return !bar->isVisible(); }, 5000)) << "the note's tools stay over the list";
    Shot(QStringLiteral("list in front"));
}

// A reminder time typed over the whole time box keeps its hour, also after
// a restart.
TEST_F(UserDayFaultsJourney, AReminderTimeTypedOverItsSelectionKeepsItsHour)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickTreeBelowRows());
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Task")));
    ASSERT_TRUE(WaitForRenameEditor());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("Check the moorings"));
    QTime typed;
    AnswerNextDialog(QString(), QStringLiteral("OK"), [&](QWidget* dialog) {
        auto* reminder = dialog->findChild<QCheckBox*>(QStringLiteral("ReminderCkBox"));
        auto* time = dialog->findChild<QTimeEdit*>(QStringLiteral("ReminderTimeEdit"));
        ASSERT_TRUE(reminder && time);
        if (!reminder->isChecked())
            QTest::mouseClick(reminder, Qt::LeftButton, Qt::NoModifier, QPoint(5, reminder->height() / 2));
        ASSERT_TRUE(time->isEnabled());
        // Tomorrow: the time of day is what this is about.
        if (auto* date = dialog->findChild<QDateEdit*>(QStringLiteral("ReminderDateEdit")))
            date->setDate(QDate::currentDate().addDays(1));
        time->setFocus();
        QTest::keyClick(time, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(time, QStringLiteral("14:30"));
        typed = time->time();
        OxSaveScreenshot(dialog, QStringLiteral("UserDayFaultsJourney-reminder-typed"));
    });
    Key(Qt::Key_Return);
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(typed, QTime(14, 30)) << typed.toString().toStdString();

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Check the moorings")));
    QTime stored;
    AnswerNextDialog(QString(), QStringLiteral("Cancel"), [&](QWidget* dialog) {
        if (auto* time = dialog->findChild<QTimeEdit*>(QStringLiteral("ReminderTimeEdit")))
            stored = time->time();
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(stored, QTime(14, 30)) << stored.toString().toStdString();
}

} // namespace

namespace {

// After the user profile is edited, new items can be made at once (no
// restart), and again after a restart.
TEST_F(UserDayFaultsJourney, NewItemsAfterTheProfileIsEdited)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Papers")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Papers")));
    AnswerNextDialog(QStringLiteral("User Profile Editor"), QStringLiteral("OK"), [&](QWidget* dialog) {
        if (auto* first = dialog->findChild<QLineEdit*>(QStringLiteral("EdFirstName"))) {
            first->setFocus();
            QTest::keyClicks(first, QStringLiteral("Ada"));
        }
    });
    AnswerNextDialog(QStringLiteral("appears to be invalid"), QStringLiteral("Yes"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Edit User Profile...")));
    ASSERT_TRUE(DialogsAnswered());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Letters")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides"), QStringLiteral("Papers")));
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Letters")));
    ASSERT_NO_FATAL_FAILURE(
        NewItemNamed(QStringLiteral("Note"), QStringLiteral("Moorings"), QStringLiteral("Letters")));
}

} // namespace
