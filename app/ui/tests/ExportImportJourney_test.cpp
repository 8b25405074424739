/*
 * Takes folders, notes and a task out of the running program through the export wizard and back in
 * through the import wizard, then checks the tree, the note text, the reminders or the messages
 * that result. A test with a wizard queues its dialog steps in a shared list, starts polling that
 * list and only then picks the menu entry or starts the program, because the dialogs open and
 * close while that call is still running. The export's bundlet file feeds the import, so the
 * export has to finish first. The remaining tests cover the sample items of a first start and the
 * notice about an interrupted import.
 */
#include "OxDMGlobalSettings.h"
#include "OxFormMain.h"
#include "OxRichTextEdit.h"
#include "OxTestSupport.h"
#include "OxUImportRun.h"
#include "OxUMainSettings.h"
#include "OxUNavTreeList.h"
#include "OxUWholeFile.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using ExportImportJourney = JourneyTest;

// Ticks the row's box with the space bar, as the keyboard does.
void TickRow(QTreeWidget* tree, const QString& caption)
{
    // The search goes through every level of the tree and wants exactly one hit, so a caption used
    // twice fails here just as a missing one does. The assertion leaves only this helper; the
    // wizard step that called it goes on with its next click.
    const QList<QTreeWidgetItem*> found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << "no row " << caption.toStdString();
    tree->setFocus();
    // Space acts on the current row and toggles it, so the row must be current first, and a row
    // that is ticked already must get no key press or it would lose its tick.
    tree->setCurrentItem(found.first());
    // What the user had selected may come ticked already.
    if (found.first()->checkState(0) != Qt::Checked)
        QTest::keyClick(tree->viewport(), Qt::Key_Space);
    EXPECT_EQ(found.first()->checkState(0), Qt::Checked);
}

// Opens the row's children with the Right key, as the keyboard does.
void OpenRow(QTreeWidget* tree, const QString& caption)
{
    // As in TickRow, the caption has to be unique in the whole tree, collapsed branches included.
    const QList<QTreeWidgetItem*> found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << "no row " << caption.toStdString();
    tree->setFocus();
    tree->setCurrentItem(found.first());
    // Right expands a collapsed row that has children and leaves an open one open, so the check
    // below holds in both cases; a row without children fails it.
    QTest::keyClick(tree->viewport(), Qt::Key_Right);
    EXPECT_TRUE(found.first()->isExpanded()) << caption.toStdString();
}

// Picks the row of the item picker with the caption and takes it.
void PickItem(QWidget* picker, const QString& caption)
{
    // A picker without a tree and a tree without the caption both end up as an invalid row, so one
    // branch handles the two failures.
    auto* tree = picker->findChild<QTreeView*>();
    const QModelIndex row = tree ? OxFindTreeRow(tree, caption) : QModelIndex();
    if (!row.isValid()) {
        ADD_FAILURE() << "no " << caption.toStdString() << " in the item picker";
        // The failure is recorded and the picker still closed, since the wizard step that opened
        // it waits behind it. The cast needs the picker to be a QDialog, which holds for the
        // FormKOBrowser steps that call this.
        static_cast<QDialog*>(picker)->reject();
        return;
    }
    // The click position comes from visualRect, which is only useful once the rows are laid out
    // and the wanted one is scrolled into the viewport.
    tree->doItemsLayout();
    tree->scrollTo(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
    OxClickDialogButton(picker, QStringLiteral("Ok"));
}

// The rows of the Reminders window, once it shows.
int ReminderRows()
{
    // Gives 0 while the window is missing or hidden, so a wait can call this repeatedly before the
    // first reminder appears.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("FormAlarmAlerter") && widget->isVisible())
            if (auto* grid = widget->findChild<QTreeWidget*>(QStringLiteral("Grid")))
                return grid->topLevelItemCount();
    return 0;
}

// True for a message box whose text contains the words, matched with case; any other kind of
// dialog gives false, so the steps can test every dialog that turns up.
bool IsMessage(QWidget* dialog, const QString& words)
{
    auto* box = qobject_cast<QMessageBox*>(dialog);
    return box && box->text().contains(words);
}

// Export: the bundlet type, the file typed, the options as they come, the
// folder ticked.
QList<TOxDialogStep> ExportSteps(const QString& bundlet, const QString& folder)
{
    // The steps run later, from the polling, when this function has long returned; that is why the
    // lambdas capture the path and the caption by value.
    QList<TOxDialogStep> steps;
    steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormWizExport")), [bundlet, folder](QWidget* wizard) {
                                auto* type = wizard->findChild<QAbstractButton*>(QStringLiteral("rbBundlet"));
                                // The click lands 6 pixels from the left edge, on the button's
                                // mark. A radio button can be wider than its caption, and a click
                                // in its middle may then fall where it does not react.
                                QTest::mouseClick(type, Qt::LeftButton, {}, QPoint(6, type->height() / 2));
                                OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                auto* file = wizard->findChild<QLineEdit*>(QStringLiteral("edDestinationFile"));
                                // Selecting first makes the typed path replace a file name the
                                // wizard may have filled in; otherwise the two would run together.
                                file->selectAll();
                                QTest::keyClicks(file, bundlet);
                                OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                // This second Next passes the options page without touching it.
                                OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                TickRow(wizard->findChild<QTreeWidget*>(QStringLiteral("CollectionsTree")), folder);
                                OxSaveScreenshot(wizard, QStringLiteral("ExportImportJourney-export-items"));
                                OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                OxClickDialogButton(wizard, QStringLiteral("Finish"));
                            } };
    steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormProgress")), [](QWidget*) {}, true };
    // Matches the closing message by one word; the import steps below ask for the longer "The
    // import finished".
    steps << TOxDialogStep { [](QWidget* dialog) { return IsMessage(dialog, QStringLiteral("finished")); },
        [](QWidget* box) { OxClickDialogButton(box, QStringLiteral("OK")); } };
    return steps;
}

// Import: the file typed, the folder ticked, the parent picked; the carried
// files accepted when there are any.
QList<TOxDialogStep> ImportSteps(
    const QString& bundlet, const QString& folder, const QString& parent, bool withFiles = false)
{
    // The order follows the dialogs as they appear: the wizard, the item picker it opens from its
    // parent page, the progress, the accepting of files if asked for, and the closing message.
    QList<TOxDialogStep> steps;
    steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormWizImport")),
        [bundlet, folder, parent](QWidget* wizard) {
            OxClickDialogButton(wizard, QStringLiteral("Next >"));
            auto* file = wizard->findChild<QLineEdit*>(QStringLiteral("edSourceFile"));
            file->setFocus();
            QTest::keyClicks(file, bundlet);
            OxClickDialogButton(wizard, QStringLiteral("Next >"));
            TickRow(wizard->findChild<QTreeWidget*>(QStringLiteral("tvItems")), folder);
            OxSaveScreenshot(wizard, QStringLiteral("ExportImportJourney-import-items"));
            OxClickDialogButton(wizard, QStringLiteral("Next >"));
            // The picker opens out of this click and is answered by the FormKOBrowser step while
            // this step is still under way. The parent field is read on the next line without a
            // wait, so the click must not return before the picker has closed.
            QTest::mouseClick(wizard->findChild<QAbstractButton*>(QStringLiteral("btnBrowseParent")), Qt::LeftButton);
            EXPECT_EQ(wizard->findChild<QLineEdit*>(QStringLiteral("edParentItem"))->text(), parent);
            // Three pages follow the parent page and are passed with the values they come with.
            for (int page = 0; page < 3; ++page)
                OxClickDialogButton(wizard, QStringLiteral("Next >"));
            OxClickDialogButton(wizard, QStringLiteral("Finish"));
        } };
    steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormKOBrowser")),
        [parent](QWidget* picker) { PickItem(picker, parent); } };
    steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormProgress")), [](QWidget*) {}, true };
    // Queued only on request: the tests expect no missed steps, and an import without carried
    // files has no such dialog to show.
    if (withFiles)
        steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormImportFileAccept")),
            [](QWidget* files) { OxClickDialogButton(files, QStringLiteral("Ok")); } };
    steps << TOxDialogStep { [](QWidget* dialog) { return IsMessage(dialog, QStringLiteral("The import finished")); },
        [](QWidget* box) { OxClickDialogButton(box, QStringLiteral("OK")); } };
    return steps;
}

// A folder with a note goes out through the export wizard as a bundlet and
// comes back through the import wizard below another folder; after a restart
// the imported note holds what was written into the first.
TEST_F(ExportImportJourney, ASubtreeGoesOutAndComesBackWithItsContent)
{
    // Declared first so that it is destroyed last: the folder and the bundlet in it have to
    // outlive both wizard runs.
    QTemporaryDir disk;
    const QString bundlet = disk.filePath(QStringLiteral("trips.xpk"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Trips")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides"), QStringLiteral("Trips")));
    ClickTreeRow(QStringLiteral("Tides"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TOxRichTextEdit* editor = nullptr;
    // The assignment inside the condition is intended: it keeps the editor found by the last try,
    // and a null pointer means keep waiting.
    ASSERT_TRUE(OxWaitUntil([&] { return (editor = OxFindShown<TOxRichTextEdit>(&Window())); }, 5000));
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    // Typed keys go to the focused widget, so typing before the editor has the focus would send
    // the text elsewhere.
    ASSERT_TRUE(OxWaitUntil([&] { return QApplication::focusWidget() == editor; }, 3000));
    Type(QStringLiteral("High water at noon"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Save")));
    // The target folder must exist before the import, because PickItem looks for it by its
    // caption.
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Received")));

    // The list is shared with the polling, so it must be a shared pointer rather than a local
    // list. The guard empties it on every way out, a failed assertion included, so no leftover
    // step can act on a dialog of a later test.
    auto steps = std::make_shared<QList<TOxDialogStep>>();
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    const QString shots = QStringLiteral("ExportImportJourney-");
    *steps << ExportSteps(bundlet, QStringLiteral("Trips"));
    // Polling starts before the menu entry is picked, since Menu comes back only when the wizard
    // is done; the count of missed steps right after it relies on that.
    OxPollDialogSteps(steps, shots);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Export Wizard...")));
    EXPECT_EQ(OxDialogStepsMissed(*steps), 0) << "dialogs were not reached";
    // The size is 0 for a missing file as well as for an empty one, so this covers both. It stops
    // the test, as the import would have nothing to read.
    ASSERT_TRUE(QFileInfo(bundlet).size() > 0);

    *steps << ImportSteps(bundlet, QStringLiteral("Trips"), QStringLiteral("Received"));
    OxPollDialogSteps(steps, shots);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Import Wizard...")));
    EXPECT_EQ(OxDialogStepsMissed(*steps), 0) << "dialogs were not reached";

    // After a restart the tree is built from what was stored, so the checks below do not merely
    // see rows the import left in memory.
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Received")));
    Shot(QStringLiteral("imported"));
    // The first "Trips" is the one exported; the imported one lies below "Received".
    const QModelIndex imported = TreeRow(QStringLiteral("Received"));
    ASSERT_TRUE(imported.isValid());
    // One row exactly: none would mean that nothing arrived below "Received", two that the folder
    // came in twice.
    ASSERT_TRUE(Tree()->model()->rowCount(imported) == 1)
        << "Received holds " << Tree()->model()->rowCount(imported) << " rows";
    // From here the rows are reached by position below "Received", because the captions "Trips"
    // and "Tides" now exist twice and a search by caption could find the exported originals.
    const QModelIndex trips = Tree()->model()->index(0, 0, imported);
    EXPECT_EQ(trips.data().toString(), QStringLiteral("Trips"));
    qobject_cast<QTreeView*>(Tree())->expand(trips);
    // The children may arrive only after the row is expanded, so their count is waited for before
    // the first one is indexed.
    ASSERT_TRUE(OxWaitUntil([&] { return Tree()->model()->rowCount(trips) == 1; }, 5000));
    const QModelIndex tides = Tree()->model()->index(0, 0, trips);
    EXPECT_EQ(tides.data().toString(), QStringLiteral("Tides"));
    Tree()->setCurrentIndex(tides);
    // Clicks this very index, so that File > Open acts on the imported note and not on the
    // original of the same name, which holds the same text and would hide a failed import.
    OxClickListRow(Tree(), tides);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    // The editor is looked up again, as the earlier pointer belongs to the window from before the
    // restart.
    ASSERT_TRUE(OxWaitUntil([&] { return (editor = OxFindShown<TOxRichTextEdit>(&Window())); }, 5000));
    // The editor can be visible before the note's text is in it, so the text has a wait of its
    // own.
    EXPECT_TRUE(OxWaitUntil([&] { return editor->toPlainText().contains(QStringLiteral("High water at noon")); }, 5000))
        << editor->toPlainText().toStdString();
    Shot(QStringLiteral("imported note"));
}

} // namespace

namespace {

// The first start asks whether to bring in the sample items and, on Yes,
// imports them without showing the wizard; they are there after a restart,
// which asks no more.
TEST_F(ExportImportJourney, TheFirstStartImportsTheSampleItemsWhenAsked)
{
    {
        // A profile that has never run the program.
        TOxMainSettings settings(*TDMLocators::Instance());
        // The settings are loaded, changed and saved in this order so that the other values are
        // read before anything is written back. The block ends the object before the program
        // starts and reads the settings itself.
        settings.LoadSettings();
        settings.SetValue(QStringLiteral("DefaultReposDBDir"), QString());
        settings.SaveSettings();
    }
    // The whole list is queued before StartProgram, because these dialogs come up during the
    // start, before that call returns.
    auto steps = std::make_shared<QList<TOxDialogStep>>();
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormUserProfileEdit")), [](QWidget* profile) {
                                 auto* name = profile->findChild<QLineEdit*>(QStringLiteral("EdFirstName"));
                                 name->setFocus();
                                 QTest::keyClicks(name, QStringLiteral("Ann"));
                                 auto* email = profile->findChild<QLineEdit*>(QStringLiteral("EdEmail"));
                                 email->setFocus();
                                 QTest::keyClicks(email, QStringLiteral("ann@example.org"));
                                 OxClickDialogButton(profile, QStringLiteral("OK"));
                             } };
    // The database folder: the one the profile had, typed into the chooser's name box.
    *steps << TOxDialogStep { [](QWidget* dialog) { return qobject_cast<QFileDialog*>(dialog) != nullptr; },
        [db = DbFolder](QWidget* chooser) {
            // "fileNameEdit" is the name box of Qt's own file dialog. A chooser drawn by the
            // platform has no such child, and the assertion below would fail.
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            // Typing is repeated until the box holds exactly the wanted path, up to five times,
            // because keys can get lost while the chooser is not yet active. With 2000 ms for the
            // focus and 300 ms to settle, the waits add up to at most 5 x 2300 ms = 11.5 seconds.
            for (int attempt = 0; attempt < 5 && name->text() != db; ++attempt) {
                QApplication::setActiveWindow(chooser);
                name->setFocus();
                // The result is not looked at: without the focus the text is typed all the same,
                // and the loop condition decides whether another try is needed.
                QTest::qWaitFor([name] { return name->hasFocus(); }, 2000);
                name->selectAll();
                QTest::keyClicks(name, db);
                QTest::qWait(300);
            }
            QTest::keyClick(name, Qt::Key_Return);
        } };
    *steps << TOxDialogStep { [](QWidget* dialog) { return IsMessage(dialog, QStringLiteral("sample items")); },
        [](QWidget* box) { OxClickDialogButton(box, QStringLiteral("Yes")); } };
    // The quiet wizard and its progress run by themselves.
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormWizImport")), [](QWidget*) {} };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormProgress")), [](QWidget*) {}, true };
    OxPollDialogSteps(steps, QStringLiteral("ExportImportJourney-first-"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_EQ(OxDialogStepsMissed(*steps), 0) << "dialogs were not reached";
    EXPECT_TRUE(TreeRow(QStringLiteral("Getting Started")).isValid());
    Shot(QStringLiteral("sample items"));

    // No steps are queued for this start, so a second question about the sample items would find
    // no answer here.
    ASSERT_NO_FATAL_FAILURE(Restart());
    for (const QString& caption :
        { QStringLiteral("Getting Started"), QStringLiteral("Web Pages"), QStringLiteral("Projects") })
        EXPECT_TRUE(TreeRow(caption).isValid()) << caption.toStdString();
    // The welcome item lies inside this folder, so the folder is opened before its row is looked
    // for.
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Getting Started")));
    EXPECT_TRUE(TreeRow(QStringLiteral("Welcome to Corvelle")).isValid());
    // Joining the messages lets one search cover every message shown so far.
    EXPECT_FALSE(MessagesShown().join(u'\n').contains(QStringLiteral("Exception")));
}

} // namespace

namespace {

// A task with its reminder switched on goes out with its folder; the copy
// that comes back below another folder has its own reminder at once, beside
// the first one's.
TEST_F(ExportImportJourney, AnImportedTaskRemindsAtOnce)
{
    QTemporaryDir disk;
    const QString bundlet = disk.filePath(QStringLiteral("errands.xpk"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Errands")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Received")));
    // The new task goes into the selected folder, and it has to be in "Errands" to leave with that
    // folder's export.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Errands")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Task")));
    ASSERT_TRUE(WaitForRenameEditor());
    // Selects the suggested name in the rename editor so that the typed one replaces it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("Call the harbour"));
    // The reminder is set a day back, so it is due now whatever the hour
    // (its default, early on the start day, lies ahead until morning).
    AnswerNextDialog(QString(), QStringLiteral("OK"), [](QWidget* dialog) {
        auto* reminder = dialog->findChild<QAbstractButton*>(QStringLiteral("ReminderCkBox"));
        ASSERT_TRUE(reminder);
        // As with the export type, the click aims at the box at the left edge rather than at the
        // middle of the widget.
        QTest::mouseClick(reminder, Qt::LeftButton, {}, QPoint(4, reminder->height() / 2));
        EXPECT_TRUE(reminder->isChecked());
        auto* day = dialog->findChild<QDateEdit*>(QStringLiteral("ReminderDateEdit"));
        ASSERT_TRUE(day);
        day->setDate(QDate::currentDate().addDays(-1));
    });
    // A reminder set to yesterday brings up a message about the past. Its answer is queued second
    // because it follows the task dialog.
    AnswerNextDialog(QStringLiteral("in the past"), QStringLiteral("OK"));
    // Return ends the renaming and brings up the two dialogs, so both answers have to be queued
    // before it.
    Key(Qt::Key_Return);
    ASSERT_TRUE(DialogsAnswered());
    // The starting count must be exactly 1; only then does a count of 2 after the import show that
    // the copy added a reminder of its own.
    ASSERT_TRUE(OxWaitUntil([] { return ReminderRows() == 1; }, 10000)) << ReminderRows() << " reminders";

    auto steps = std::make_shared<QList<TOxDialogStep>>();
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    const QString shots = QStringLiteral("ExportImportJourney-reminder-");
    *steps << ExportSteps(bundlet, QStringLiteral("Errands"));
    OxPollDialogSteps(steps, shots);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Export Wizard...")));
    EXPECT_EQ(OxDialogStepsMissed(*steps), 0) << "dialogs were not reached";
    *steps << ImportSteps(bundlet, QStringLiteral("Errands"), QStringLiteral("Received"), false);
    OxPollDialogSteps(steps, shots);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Import Wizard...")));
    EXPECT_EQ(OxDialogStepsMissed(*steps), 0) << "dialogs were not reached";
    // There is no restart between the import and this check, so the running program has to take up
    // the new reminder itself. The exported task is still there, which makes 1 + 1 = 2; a count of
    // 1 would mean that the copy has no reminder.
    EXPECT_TRUE(OxWaitUntil([] { return ReminderRows() == 2; }, 10000)) << ReminderRows() << " reminders";
    Shot(QStringLiteral("two reminders"));
}

} // namespace

namespace {

// A note exported with its folder (which the tree had selected, so the
// wizard ticks it) comes back straight into the top of the tree: only the
// note is ticked, "All folders" picked as the parent. The import tells how it
// ended; after a restart the note is at the top with what was written.
TEST_F(ExportImportJourney, ANoteComesBackIntoTheTopOfTheTree)
{
    QTemporaryDir disk;
    const QString bundlet = disk.filePath(QStringLiteral("trips.xpk"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Trips")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides"), QStringLiteral("Trips")));
    ClickTreeRow(QStringLiteral("Tides"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TOxRichTextEdit* editor = nullptr;
    ASSERT_TRUE(OxWaitUntil([&] { return (editor = OxFindShown<TOxRichTextEdit>(&Window())); }, 5000));
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    ASSERT_TRUE(OxWaitUntil([&] { return QApplication::focusWidget() == editor; }, 3000));
    Type(QStringLiteral("Spring tides at full moon"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Save")));
    // Opening the note had made "Tides" the selected row. The folder is selected again here
    // because the export step checks that the wizard ticks what the tree has selected.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Trips")));

    auto steps = std::make_shared<QList<TOxDialogStep>>();
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    const QString shots = QStringLiteral("ExportImportJourney-top-");
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormWizExport")), [bundlet](QWidget* wizard) {
                                 auto* type = wizard->findChild<QAbstractButton*>(QStringLiteral("rbBundlet"));
                                 QTest::mouseClick(type, Qt::LeftButton, {}, QPoint(6, type->height() / 2));
                                 OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                 auto* file = wizard->findChild<QLineEdit*>(QStringLiteral("edDestinationFile"));
                                 file->selectAll();
                                 QTest::keyClicks(file, bundlet);
                                 OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                 OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                 auto* tree = wizard->findChild<QTreeWidget*>(QStringLiteral("CollectionsTree"));
                                 // Without the recursive flag only the top level is searched,
                                 // which is where "Trips" must be.
                                 const auto trips = tree->findItems(QStringLiteral("Trips"), Qt::MatchExactly);
                                 OxSaveScreenshot(wizard, QStringLiteral("ExportImportJourney-top-export-items"));
                                 // first() may not be called on an empty list, so a missing row
                                 // has to stop the step here.
                                 ASSERT_EQ(trips.size(), 1);
                                 EXPECT_EQ(trips.first()->checkState(0), Qt::Checked)
                                     << "the folder selected in the tree is not ticked";
                                 // Presses no key when the check above held. When it failed, this
                                 // ticks the folder so that the export still runs and the rest of
                                 // the test can be judged.
                                 TickRow(tree, QStringLiteral("Trips"));
                                 OxClickDialogButton(wizard, QStringLiteral("Next >"));
                                 OxClickDialogButton(wizard, QStringLiteral("Finish"));
                             } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormProgress")), [](QWidget*) {}, true };
    *steps << TOxDialogStep { [](QWidget* dialog) { return IsMessage(dialog, QStringLiteral("finished")); },
        [](QWidget* box) { OxClickDialogButton(box, QStringLiteral("OK")); } };
    OxPollDialogSteps(steps, shots);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Export Wizard...")));
    EXPECT_EQ(OxDialogStepsMissed(*steps), 0) << "dialogs were not reached";
    ASSERT_TRUE(QFileInfo(bundlet).size() > 0);

    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormWizImport")),
        [bundlet](QWidget* wizard) {
            OxClickDialogButton(wizard, QStringLiteral("Next >"));
            auto* file = wizard->findChild<QLineEdit*>(QStringLiteral("edSourceFile"));
            file->setFocus();
            QTest::keyClicks(file, bundlet);
            OxClickDialogButton(wizard, QStringLiteral("Next >"));
            auto* tree = wizard->findChild<QTreeWidget*>(QStringLiteral("tvItems"));
            // Only the note below is ticked; "Trips" is opened but stays unticked, so the note
            // should arrive without its folder.
            OpenRow(tree, QStringLiteral("Trips"));
            TickRow(tree, QStringLiteral("Tides"));
            OxClickDialogButton(wizard, QStringLiteral("Next >"));
            QTest::mouseClick(wizard->findChild<QAbstractButton*>(QStringLiteral("btnBrowseParent")), Qt::LeftButton);
            // The wizard's field writes "All Folders", while the picker step further down looks
            // for the row "All folders". The capitals differ on purpose in the two texts and
            // should not be evened out.
            EXPECT_EQ(
                wizard->findChild<QLineEdit*>(QStringLiteral("edParentItem"))->text(), QStringLiteral("All Folders"));
            OxSaveScreenshot(wizard, QStringLiteral("ExportImportJourney-top-parent"));
            auto* next = OxDialogButton(wizard, QStringLiteral("Next >"));
            ASSERT_TRUE(next);
            // Checked by itself because a click on a disabled button does nothing, and the step
            // would then fail later with a less telling message.
            EXPECT_TRUE(next->isEnabled()) << "Next stays disabled with All Folders as the parent";
            for (int page = 0; page < 3; ++page)
                OxClickDialogButton(wizard, QStringLiteral("Next >"));
            OxClickDialogButton(wizard, QStringLiteral("Finish"));
        } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormKOBrowser")),
        [](QWidget* picker) { PickItem(picker, QStringLiteral("All folders")); } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormProgress")), [](QWidget*) {}, true };
    *steps << TOxDialogStep { [](QWidget* dialog) { return IsMessage(dialog, QStringLiteral("The import finished")); },
        [](QWidget* box) {
            OxSaveScreenshot(box, QStringLiteral("ExportImportJourney-top-finished"));
            OxClickDialogButton(box, QStringLiteral("OK"));
        } };
    OxPollDialogSteps(steps, shots);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Import/Export > Import Wizard...")));
    EXPECT_EQ(OxDialogStepsMissed(*steps), 0) << "dialogs were not reached";

    ASSERT_NO_FATAL_FAILURE(Restart());
    Shot(QStringLiteral("top"));
    // The note stands at the top of the tree, beside the folder it came from.
    const QModelIndex tides = TreeRow(QStringLiteral("Tides"));
    ASSERT_TRUE(tides.isValid()) << "the note is not at the top of the tree";
    // A row without a parent passes too: the data of an invalid index reads as an empty string,
    // which is not "Trips".
    EXPECT_NE(tides.parent().data().toString(), QStringLiteral("Trips"));
    Tree()->setCurrentIndex(tides);
    OxClickListRow(Tree(), tides);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    ASSERT_TRUE(OxWaitUntil([&] { return (editor = OxFindShown<TOxRichTextEdit>(&Window())); }, 5000));
    EXPECT_TRUE(
        OxWaitUntil([&] { return editor->toPlainText().contains(QStringLiteral("Spring tides at full moon")); }, 5000))
        << editor->toPlainText().toStdString();
}

} // namespace

namespace {

// An import killed after its items were committed leaves a note behind; the
// next start tells what is unfinished, once.
TEST_F(ExportImportJourney, AnInterruptedImportIsToldAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Trips")));
    const QModelIndex trips = TreeRow(QStringLiteral("Trips"));
    ASSERT_TRUE(trips.isValid());
    // The note written below needs the folder's real id, which only the tree's node has. It is
    // read now because the node belongs to the running program and may not be used after the
    // restart.
    const TOxNavNode* node = qobject_cast<TOxNavTreeModel*>(Tree()->model())->NodeOf(trips);
    ASSERT_TRUE(node);
    // What the run notes before it commits its items, left by the kill.
    const QString folder = OxUnfinishedImportsFolder();
    // No import has run in this test, so the folder may not exist yet; mkpath also succeeds when
    // it does.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Both %1 are filled by the single arg call, so "Trips" is at once the target and the one item
    // committed. The start can therefore resolve the id to the caption that the message is
    // expected to name.
    OxWriteWholeFile(QDir(folder).filePath(QStringLiteral("killed.import")),
        QStringLiteral("bundlet=/media/usb/trips.xpk\ntarget=%1\nitem=%1\n").arg(RQIdToStr(node->ItemId)).toUtf8());

    // The message appears during the start, so its answer is queued before Restart is called.
    AnswerNextDialog(QStringLiteral("was interrupted"), QStringLiteral("OK"));
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_TRUE(DialogsAnswered());
    // value(0) gives an empty string when no message matches, so the check below fails and prints
    // what was shown instead of reading past the end of the list.
    const QString told = MessagesShown().filter(QStringLiteral("was interrupted")).value(0);
    EXPECT_TRUE(
        told.startsWith(QStringLiteral("The import of \"/media/usb/trips.xpk\" into \"Trips\" was interrupted")))
        << MessagesShown().join(u'|').toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Import the bundlet again"))) << told.toStdString();

    ASSERT_NO_FATAL_FAILURE(Restart());
    // The expected count is 1 and not 0 because MessagesShown still holds the message of the first
    // restart; a second telling would make it 2.
    EXPECT_EQ(MessagesShown().filter(QStringLiteral("was interrupted")).size(), 1) << "told again";
}

} // namespace
