#include "OxFormDirWatchers.h"
#include "OxFormMain.h"
#include "OxUDirWatcherCtlr.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using FolderWatchJourney = JourneyTest;

// A folder watch made through its dialogs from the Tools menu: a file put
// into the watched folder becomes an item under the chosen folder, and the
// watch and the item are there after a restart.
TEST_F(FolderWatchJourney, AFileDroppedIntoAWatchedFolderBecomesAnItem)
{
    QTemporaryDir disk;
    const QString watched = disk.filePath(QStringLiteral("scans"));
    ASSERT_TRUE(QDir().mkpath(watched));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Scanned papers")));

    auto steps = std::make_shared<QList<TOxDialogStep>>();
    // A step left over by a failure polls no further into the next test.
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormDirWatchers")), [](QWidget* list) {
                               QTest::mouseClick(OxDialogButton(list, QStringLiteral("New")), Qt::LeftButton);
                               QTest::mouseClick(OxDialogButton(list, QStringLiteral("Ok")), Qt::LeftButton);
                           } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormDirWatcherEdit")),
        [](QWidget* edit) {
            QTest::mouseClick(edit->findChild<QAbstractButton*>(QStringLiteral("btnBrowseFolder")), Qt::LeftButton);
            QTest::mouseClick(edit->findChild<QAbstractButton*>(QStringLiteral("btnBrowseParent")), Qt::LeftButton);
            QTest::mouseClick(OxDialogButton(edit, QStringLiteral("Ok")), Qt::LeftButton);
            if (edit->isVisible()) {
                ADD_FAILURE() << "the watch was not taken";
                static_cast<QDialog*>(edit)->reject();
            }
        } };
    // The folder chooser: the folder typed into its name box.
    *steps << TOxDialogStep { [](QWidget* dialog) { return qobject_cast<QFileDialog*>(dialog) != nullptr; },
        [watched](QWidget* chooser) {
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                ADD_FAILURE() << "the folder chooser has no name box";
                static_cast<QDialog*>(chooser)->reject();
                return;
            }
            // The chooser lists its folder on a thread of its own and, once
            // listed, may put a selected entry's name into the box: the user
            // types the folder again when the box no longer shows it.
            for (int attempt = 0; attempt < 5; ++attempt) {
                // Without the focus in its box the chooser writes the
                // entries it selects while the user types into the box, as
                // a window manager gives it to the dialog in front.
                QApplication::setActiveWindow(chooser);
                name->setFocus();
                QTest::qWaitFor([name] { return name->hasFocus(); }, 2000);
                name->selectAll();
                QTest::keyClicks(name, watched);
                QTest::qWait(300);
                if (name->text() == watched)
                    break;
            }
            EXPECT_EQ(name->text(), watched) << "the folder chooser kept changing the typed folder";
            QTest::keyClick(name, Qt::Key_Return);
        } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormKOBrowser")), [](QWidget* picker) {
                               auto* tree = picker->findChild<QTreeView*>();
                               const QModelIndex row
                                   = tree ? OxFindTreeRow(tree, QStringLiteral("Scanned papers")) : QModelIndex();
                               if (!row.isValid()) {
                                   ADD_FAILURE() << "the folder is not in the item picker";
                                   static_cast<QDialog*>(picker)->reject();
                                   return;
                               }
                               tree->doItemsLayout();
                               tree->scrollTo(row);
                               QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
                               QWidget* ok = OxDialogButton(picker, QStringLiteral("Ok"));
                               if (!ok->isEnabled()) {
                                   ADD_FAILURE() << "the folder cannot be chosen";
                                   static_cast<QDialog*>(picker)->reject();
                                   return;
                               }
                               QTest::mouseClick(ok, Qt::LeftButton);
                           } };
    OxPollDialogSteps(steps, QStringLiteral("FolderWatchJourney-"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Manage Folder Watches...")));
    EXPECT_TRUE(steps->isEmpty()) << steps->size() << " dialogs were not reached";

    // The watches start some minutes after the program; the user starts them now.
    QStringList listed;
    TOxDirWatcherController* controller = nullptr;
    TOxRQId watchId;
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormDirWatchers")),
        [&listed, &controller, &watchId](QWidget* list) {
            auto* grid = list->findChild<QTableWidget*>();
            for (int row = 0; grid && row < grid->rowCount(); ++row)
                listed << grid->item(row, 0)->text() + QStringLiteral(" > ") + grid->item(row, 1)->text();
            // The controller behind the rows listed, to see when it watches.
            if (auto* form = qobject_cast<TFormDirWatchers*>(list); form && !form->Edit().Rows.isEmpty()) {
                controller = form->Edit().Rows.first().Owner;
                watchId = form->Edit().Rows.first().WatchRQId;
            }
            QTest::mouseClick(OxDialogButton(list, QStringLiteral("Run all watches now")), Qt::LeftButton);
            QTest::mouseClick(OxDialogButton(list, QStringLiteral("Cancel")), Qt::LeftButton);
        } };
    *steps << TOxDialogStep { [](QWidget* dialog) { return qobject_cast<QMessageBox*>(dialog) != nullptr; },
        [](QWidget* box) {
            EXPECT_TRUE(static_cast<QMessageBox*>(box)->text().contains(QStringLiteral("manually started")));
            QTest::mouseClick(OxDialogButton(box, QStringLiteral("OK")), Qt::LeftButton);
        } };
    OxPollDialogSteps(steps, QStringLiteral("FolderWatchJourney-"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Manage Folder Watches...")));
    EXPECT_TRUE(steps->isEmpty());
    EXPECT_EQ(listed, QStringList { watched + QStringLiteral(" > Scanned papers") });

    // The file is written once the watch is in place, as a user writes it
    // after seeing the watch listed and the watches started.
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            bool enabled = false;
            return controller->Active() && controller->IsWatcherActive(watchId, enabled) && enabled;
        },
        10000))
        << "the watch is not running";
    {
        QFile file(QDir(watched).filePath(QStringLiteral("receipt.pdf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
    }
    // Files are listed in their folder's list, not in the tree.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Scanned papers")));
    EXPECT_TRUE(ListRow(QStringLiteral("receipt.pdf"), 30000).isValid()) << "the dropped file is no item";
    Shot(QStringLiteral("found"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Scanned papers")));
    EXPECT_TRUE(ListRow(QStringLiteral("receipt.pdf")).isValid());
    listed.clear();
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormDirWatchers")), [&listed](QWidget* list) {
                               auto* grid = list->findChild<QTableWidget*>();
                               for (int row = 0; grid && row < grid->rowCount(); ++row)
                                   listed << grid->item(row, 0)->text() + QStringLiteral(" > ")
                                           + grid->item(row, 1)->text();
                               QTest::mouseClick(OxDialogButton(list, QStringLiteral("Cancel")), Qt::LeftButton);
                           } };
    OxPollDialogSteps(steps, QStringLiteral("FolderWatchJourney-"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Manage Folder Watches...")));
    EXPECT_TRUE(steps->isEmpty());
    EXPECT_EQ(listed, QStringList { watched + QStringLiteral(" > Scanned papers") });
    Shot(QStringLiteral("after restart"));
}

// The "Folder Watches" folder of the tree opens the watches' dialog: by
// Enter on its row, by a double click and by File > Open.
TEST_F(FolderWatchJourney, TheFolderWatchesFolderOpensTheirDialog)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Administration")));
    const auto listCancelled = [](QList<TOxDialogStep>& steps) {
        steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormDirWatchers")),
            [](QWidget* list) { QTest::mouseClick(OxDialogButton(list, QStringLiteral("Cancel")), Qt::LeftButton); } };
    };
    // The window comes back to the front as the dialog closes.
    const auto back = [this] {
        Window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    };
    auto steps = std::make_shared<QList<TOxDialogStep>>();
    // A step left over by a failure polls no further into the next test.
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });

    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Folder Watches")));
    listCancelled(*steps);
    OxPollDialogSteps(steps, QStringLiteral("FolderWatchJourney-"));
    Key(Qt::Key_Return);
    EXPECT_TRUE(steps->isEmpty()) << "Enter showed no dialog";
    steps->clear();
    ASSERT_NO_FATAL_FAILURE(back());

    listCancelled(*steps);
    OxPollDialogSteps(steps, QStringLiteral("FolderWatchJourney-"));
    const QModelIndex row = TreeRow(QStringLiteral("Folder Watches"));
    ASSERT_TRUE(row.isValid());
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, Tree()->visualRect(row).center());
    EXPECT_TRUE(steps->isEmpty()) << "a double click showed no dialog";
    steps->clear();
    ASSERT_NO_FATAL_FAILURE(back());

    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Folder Watches")));
    EXPECT_TRUE(MenuEntries(QStringLiteral("File"), true).contains(QStringLiteral("Open")));
    listCancelled(*steps);
    OxPollDialogSteps(steps, QStringLiteral("FolderWatchJourney-"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    EXPECT_TRUE(steps->isEmpty()) << "File > Open showed no dialog";
    steps->clear();
}

} // namespace
