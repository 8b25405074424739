/*
 * Drives the options dialog through the program's own menus: choices must take effect on Apply and
 * come back after a restart, and Help must answer there and in the association dialog. A test
 * queues its dialog steps, starts polling, opens the dialog from the menu and waits until the
 * queue is empty. A step works on its dialog while that is open and may bring up further dialogs,
 * which are met by steps queued behind it. What a step reads goes into locals of the test, which
 * are compared once the steps are done.
 */
#include "OxFormMain.h"
#include "OxFormNoteEditor.h"
#include "OxPanePageCtrls.h"
#include "OxTestSupport.h"
#include "OxUNotesCmdH.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

class OptionsJourney : public JourneyTest {
protected:
    // Dialogs opened from inside the options dialog's step (the item
    // picker, the file chooser, the spelling options) are met by steps.
    std::shared_ptr<QList<TOxDialogStep>> steps = std::make_shared<QList<TOxDialogStep>>();

    // Called after the steps are queued and before the menu entry that opens the dialog, so that
    // the dialog finds its step waiting.
    void Poll() { OxPollDialogSteps(steps, QStringLiteral("OptionsJourney")); }
    // An empty list is the sign that each queued dialog was met; whatever is still in it after 15
    // seconds is a dialog that never came.
    bool StepsDone() { return OxWaitUntil([this] { return steps->isEmpty(); }, 15000); }

    // A caption with no button is passed over without a failure here, unlike ClickNamed; the test
    // then notices by what does not happen next.
    static void Click(QWidget* dialog, const QString& caption)
    {
        if (QAbstractButton* button = OxDialogButton(dialog, caption))
            QTest::mouseClick(button, Qt::LeftButton);
    }

    static void ClickNamed(QWidget* dialog, const char* name)
    {
        auto* button = dialog->findChild<QAbstractButton*>(QLatin1String(name));
        // The failure is recorded and the calling step goes on, so its later clicks can still
        // close the dialog.
        if (!button) {
            ADD_FAILURE() << "no " << name;
            return;
        }
        // Check boxes react on their mark and text, not on the empty space beside them, so the
        // click lands 5 pixels from the left edge instead of in the middle.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, button->height() / 2));
    }

    static void ShowPage(QWidget* dialog, int index)
    {
        auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("pcMain"));
        QTabBar* bar = pages->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    // Replaces the number as a user would. The window is made active so that the focus takes hold,
    // and the old text is selected first: without that, typing 2 into a box showing 10 would add a
    // digit instead of giving 2. Tab moves the focus on, which ends the editing.
    static void TypeInto(QSpinBox* spin, const QString& text)
    {
        QApplication::setActiveWindow(spin->window());
        spin->setFocus();
        auto* edit = spin->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    }

    // A missing widget counts as not checked.
    static bool Checked(QWidget* dialog, const char* name)
    {
        auto* box = dialog->findChild<QAbstractButton*>(QLatin1String(name));
        return box && box->isChecked();
    }

    // Null while no note editor is visible; hidden ones are passed over. It is looked up anew for
    // each use instead of being kept.
    TFormNoteEditor* OpenNoteEditor()
    {
        for (TFormNoteEditor* editor : Window().findChildren<TFormNoteEditor*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
};

// Tools > "Options...": the home item browsed for in the item picker, the
// reminder sound chosen in the file chooser, the spelling options opened, and
// tab rows, distance unit and auto-recovery changed: Apply puts them into
// effect in the open window and note editor at once, and after a restart the
// dialog shows them again.
TEST_F(OptionsJourney, ChoicesApplyAtOnceAndAreShownAfterARestart)
{
    // The steps hold references to locals of this test. Clearing the list on every way out, a
    // failed ASSERT included, keeps them from being run after those locals are gone.
    const auto stopPolling = qScopeGuard([this] { steps->clear(); });
    const QString sound = user.Path(QStringLiteral("chime.wav"));
    {
        // The inner block closes the file before the program starts. Four bytes are enough, since
        // the test follows the path and plays nothing.
        QFile file(sound);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Voyages")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Logbook")));
    // The editor has to be open before the options are, because its auto-recovery timer is what
    // shows that Apply reached it.
    ASSERT_TRUE(OxWaitUntil([this] { return OpenNoteEditor() != nullptr; }, 10000)) << "the new note opens";

    bool tabRowsTicked = false;
    int unit = -1;
    QString homeShown;
    bool tabRowsAtOnce = false, unitAtOnce = false, recoveryAtOnce = false;
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormOptions")), [&](QWidget* dialog) {
        // The picker offers only files, notes, tasks and e-mails.
        ClickNamed(dialog, "btnBrowseHome");
        // Read straight after the click, so the picker's step must have pressed its Ok by the time
        // the click returns.
        homeShown = dialog->findChild<QLabel*>(QStringLiteral("pnlHomeItem"))->text();
        TypeInto(dialog->findChild<QSpinBox*>(QStringLiteral("spinAutoRecovery")), QStringLiteral("2"));
        auto* units = dialog->findChild<QComboBox*>(QStringLiteral("cboDistanceUnit"));
        units->setFocus();
        // Moves to a neighbouring entry whatever was set before: from index 0 down to 1, from
        // index 2 up to 1. The unit applied thus differs from the one the dialog opened with.
        QTest::keyClick(units, units->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
        unit = units->currentIndex();
        ShowPage(dialog, 1);
        ClickNamed(dialog, "chkTabRows");
        // The click flips the box, so the state it ends in is noted and serves as the expected
        // value, whichever way it stood at first.
        tabRowsTicked = Checked(dialog, "chkTabRows");
        ShowPage(dialog, 2);
        ClickNamed(dialog, "btnBrowseSound");
        OxSaveScreenshot(dialog, QStringLiteral("OptionsJourney-other"));
        ShowPage(dialog, 3);
        ClickNamed(dialog, "btnSpellingOptions");
        OxSaveScreenshot(dialog, QStringLiteral("OptionsJourney-options"));
        Click(dialog, QStringLiteral("Apply"));
        // Looked at after Apply and before Ok, so closing the dialog cannot be what put the
        // choices into effect.
        tabRowsAtOnce = Window().PanePageCtrls()->MultipleTabRows() == tabRowsTicked;
        unitAtOnce = TOxNotesCmdH::DistanceUnit() == unit;
        // 2 minutes are 2 * 60000 = 120000 ms. The interval alone would not show that the timer
        // runs, hence the second check.
        recoveryAtOnce = OpenNoteEditor() && OpenNoteEditor()->AutoRecoveryTimer().interval() == 2 * 60000
            && OpenNoteEditor()->AutoRecoveryTimer().isActive();
        Click(dialog, QStringLiteral("Ok"));
    } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormKOBrowser")), [](QWidget* picker) {
        auto* tree = picker->findChild<QTreeView*>(QStringLiteral("tvNav"));
        // An ASSERT in a step leaves that step, not the whole test.
        ASSERT_NE(tree, nullptr);
        // A folder is refused: Ok stays disabled on it.
        const QModelIndex folder = OxFindTreeRow(tree, QStringLiteral("Voyages"));
        ASSERT_TRUE(folder.isValid());
        // visualRect is right only for rows already laid out, and the tree may put its layout off;
        // forcing it makes the click hit the row.
        tree->doItemsLayout();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(folder).center());
        EXPECT_FALSE(OxDialogButton(picker, QStringLiteral("Ok"))->isEnabled());
        const QModelIndex note = OxFindTreeRow(tree, QStringLiteral("Logbook"));
        ASSERT_TRUE(note.isValid());
        tree->doItemsLayout();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(note).center());
        Click(picker, QStringLiteral("Ok"));
    } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("OptionsFileDialog")), [sound](QWidget* chooser) {
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // Typed keys would meet the name completer's pop-up, which takes
        // Return whenever the folder's listing comes in time.
        name->setText(sound);
        Click(chooser, QStringLiteral("Open"));
    } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormNoteSpellConfig")),
        [](QWidget* spelling) { Click(spelling, QStringLiteral("Cancel")); } };
    Poll();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Options...")));
    ASSERT_TRUE(StepsDone()) << steps->size() << " dialogs not met";
    EXPECT_EQ(homeShown, QStringLiteral("Logbook"));
    EXPECT_TRUE(tabRowsAtOnce) << "the tab strips follow Multiple tab rows";
    EXPECT_TRUE(unitAtOnce) << "the note editors follow the distance unit";
    EXPECT_TRUE(recoveryAtOnce) << "the open note editor saves recovery copies every 2 minutes";

    ASSERT_NO_FATAL_FAILURE(Restart());
    QString home, soundShown;
    int minutes = 0;
    // Starts as the opposite of what is expected, so a step that never read the box cannot pass
    // the comparison below.
    bool tabRows = !tabRowsTicked;
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormOptions")), [&](QWidget* dialog) {
        home = dialog->findChild<QLabel*>(QStringLiteral("pnlHomeItem"))->text();
        soundShown = dialog->findChild<QLineEdit*>(QStringLiteral("edReminderSound"))->text();
        minutes = dialog->findChild<QSpinBox*>(QStringLiteral("spinAutoRecovery"))->value();
        tabRows = Checked(dialog, "chkTabRows");
        // Cancel leaves the settings as they were read, so the last check below still sees what
        // the restart brought back.
        Click(dialog, QStringLiteral("Cancel"));
    } };
    Poll();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Options...")));
    ASSERT_TRUE(StepsDone());
    EXPECT_EQ(home, QStringLiteral("Logbook"));
    EXPECT_EQ(soundShown, sound);
    EXPECT_EQ(minutes, 2);
    EXPECT_EQ(tabRows, tabRowsTicked);
    // Beyond what the dialog shows, the tab strips of the restarted window must follow the
    // setting.
    EXPECT_EQ(Window().PanePageCtrls()->MultipleTabRows(), tabRowsTicked);
}

// Help on the association dialog and on the options dialog's page reaches
// the program's help; without a browser on the desktop the user is told
// where the pages are.
TEST_F(OptionsJourney, HelpOfTheAssociationAndOptionsDialogs)
{
    const auto stopPolling = qScopeGuard([this] { steps->clear(); });
    // The search path names a single directory into which the test puts nothing, so no browser is
    // found by name. Both variables are set before the program starts and stay set for both rounds
    // of the loop.
    const TOxScopedEnvironment path("PATH", user.Path(QStringLiteral("empty-bin")));
    const TOxScopedEnvironment browser("BROWSER", QByteArray());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Harbour plan")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour plan")));
    for (const QString& dialogName : { QStringLiteral("FormNewAssociation"), QStringLiteral("FormOptions") }) {
        SCOPED_TRACE(dialogName.toStdString());
        *steps << TOxDialogStep { OxDialogNamed(dialogName), [](QWidget* dialog) {
            // Help leaves the dialog open. Its message is met by the answer queued below, not by a
            // step, and Cancel then closes the dialog.
            Click(dialog, QStringLiteral("Help"));
            Click(dialog, QStringLiteral("Cancel"));
        } };
        AnswerNextDialog(QStringLiteral("help"), QStringLiteral("OK"));
        Poll();
        ASSERT_NO_FATAL_FAILURE(Menu(dialogName == QLatin1String("FormOptions")
                ? QStringLiteral("Tools > Options...")
                : QStringLiteral("File > New > Association...")));
        // The list must be empty before the next round queues a step for the other dialog.
        ASSERT_TRUE(StepsDone());
        EXPECT_TRUE(DialogsAnswered()) << "Help showed nothing";
        ASSERT_FALSE(MessagesShown().isEmpty());
        // The last message is the one from this round; the list may still hold the one from the
        // round before.
        EXPECT_TRUE(MessagesShown().last().contains(QStringLiteral("help pages are in")));
    }
}

} // namespace
