#include "OxFormMain.h"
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

QWidget* ButtonNamed(QWidget* dialog, const QString& caption)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        // A dialog's own buttons, not those of a dialog it has open.
        if (button->window() != dialog)
            continue;
        QString text = button->text();
        if (button->isVisible() && text.remove(QLatin1Char('&')).compare(caption, Qt::CaseInsensitive) == 0)
            return button;
    }
    ADD_FAILURE() << "no button " << caption.toStdString();
    return dialog;
}

// The row of the picker's tree with the caption, its parents opened on the way.
QModelIndex FindRow(QTreeView* tree, const QString& caption, const QModelIndex& parent = {}, int depth = 0)
{
    QAbstractItemModel* model = tree->model();
    if (depth > 3)
        return {};
    if (parent.isValid()) {
        tree->expand(parent);
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
    }
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == caption)
            return index;
    }
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex found = FindRow(tree, caption, model->index(row, 0, parent), depth + 1);
        if (found.isValid())
            return found;
    }
    return {};
}

// One dialog of a run of nested modal dialogs and what the user does in it.
// Each look for the next dialog is a timer of its own, so a step that opens
// a dialog inside another is answered while it waits.
struct TDialogStep {
    std::function<bool(QWidget*)> Matches;
    std::function<void(QWidget*)> Act;
};

void PollSteps(std::shared_ptr<QList<TDialogStep>> steps)
{
    QTimer::singleShot(40, [steps] {
        if (steps->isEmpty())
            return;
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible() || dialog->property("journeyAnswered").toBool()
            || !steps->first().Matches(dialog)) {
            PollSteps(steps);
            return;
        }
        const TDialogStep step = steps->takeFirst();
        // The shared answerer leaves it alone.
        dialog->setProperty("journeyAnswered", true);
        OxSaveScreenshot(dialog, QStringLiteral("FolderWatchJourney-") + dialog->objectName());
        PollSteps(steps);
        step.Act(dialog);
    });
}

std::function<bool(QWidget*)> Named(const QString& objectName)
{
    return [objectName](QWidget* dialog) { return dialog->objectName() == objectName; };
}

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

    auto steps = std::make_shared<QList<TDialogStep>>();
    // A step left over by a failure polls no further into the next test.
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    *steps << TDialogStep { Named(QStringLiteral("FormDirWatchers")), [](QWidget* list) {
                               QTest::mouseClick(ButtonNamed(list, QStringLiteral("New")), Qt::LeftButton);
                               QTest::mouseClick(ButtonNamed(list, QStringLiteral("Ok")), Qt::LeftButton);
                           } };
    *steps << TDialogStep { Named(QStringLiteral("FormDirWatcherEdit")),
        [](QWidget* edit) {
            QTest::mouseClick(edit->findChild<QAbstractButton*>(QStringLiteral("btnBrowseFolder")), Qt::LeftButton);
            QTest::mouseClick(edit->findChild<QAbstractButton*>(QStringLiteral("btnBrowseParent")), Qt::LeftButton);
            QTest::mouseClick(ButtonNamed(edit, QStringLiteral("Ok")), Qt::LeftButton);
            if (edit->isVisible()) {
                ADD_FAILURE() << "the watch was not taken";
                static_cast<QDialog*>(edit)->reject();
            }
        } };
    // The folder chooser: the folder typed into its name box.
    *steps << TDialogStep { [](QWidget* dialog) { return qobject_cast<QFileDialog*>(dialog) != nullptr; },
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
    *steps << TDialogStep { Named(QStringLiteral("FormKOBrowser")), [](QWidget* picker) {
                               auto* tree = picker->findChild<QTreeView*>();
                               const QModelIndex row
                                   = tree ? FindRow(tree, QStringLiteral("Scanned papers")) : QModelIndex();
                               if (!row.isValid()) {
                                   ADD_FAILURE() << "the folder is not in the item picker";
                                   static_cast<QDialog*>(picker)->reject();
                                   return;
                               }
                               tree->doItemsLayout();
                               tree->scrollTo(row);
                               QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
                               QWidget* ok = ButtonNamed(picker, QStringLiteral("Ok"));
                               if (!ok->isEnabled()) {
                                   ADD_FAILURE() << "the folder cannot be chosen";
                                   static_cast<QDialog*>(picker)->reject();
                                   return;
                               }
                               QTest::mouseClick(ok, Qt::LeftButton);
                           } };
    PollSteps(steps);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Manage Folder Watches...")));
    EXPECT_TRUE(steps->isEmpty()) << steps->size() << " dialogs were not reached";

    // The watches start some minutes after the program; the user starts them now.
    QStringList listed;
    *steps << TDialogStep { Named(QStringLiteral("FormDirWatchers")),
        [&listed](QWidget* list) {
            auto* grid = list->findChild<QTableWidget*>();
            for (int row = 0; grid && row < grid->rowCount(); ++row)
                listed << grid->item(row, 0)->text() + QStringLiteral(" > ") + grid->item(row, 1)->text();
            QTest::mouseClick(ButtonNamed(list, QStringLiteral("Run all watches now")), Qt::LeftButton);
            QTest::mouseClick(ButtonNamed(list, QStringLiteral("Cancel")), Qt::LeftButton);
        } };
    *steps << TDialogStep { [](QWidget* dialog) { return qobject_cast<QMessageBox*>(dialog) != nullptr; },
        [](QWidget* box) {
            EXPECT_TRUE(static_cast<QMessageBox*>(box)->text().contains(QStringLiteral("manually started")));
            QTest::mouseClick(ButtonNamed(box, QStringLiteral("OK")), Qt::LeftButton);
        } };
    PollSteps(steps);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Manage Folder Watches...")));
    EXPECT_TRUE(steps->isEmpty());
    EXPECT_EQ(listed, QStringList { watched + QStringLiteral(" > Scanned papers") });

    QTest::qWait(1500);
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
    *steps << TDialogStep { Named(QStringLiteral("FormDirWatchers")), [&listed](QWidget* list) {
                               auto* grid = list->findChild<QTableWidget*>();
                               for (int row = 0; grid && row < grid->rowCount(); ++row)
                                   listed << grid->item(row, 0)->text() + QStringLiteral(" > ")
                                           + grid->item(row, 1)->text();
                               QTest::mouseClick(ButtonNamed(list, QStringLiteral("Cancel")), Qt::LeftButton);
                           } };
    PollSteps(steps);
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
    const auto listCancelled = [](QList<TDialogStep>& steps) {
        steps << TDialogStep { Named(QStringLiteral("FormDirWatchers")),
            [](QWidget* list) { QTest::mouseClick(ButtonNamed(list, QStringLiteral("Cancel")), Qt::LeftButton); } };
    };
    // The window comes back to the front as the dialog closes.
    const auto back = [this] {
        Window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    };
    auto steps = std::make_shared<QList<TDialogStep>>();
    // A step left over by a failure polls no further into the next test.
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });

    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Folder Watches")));
    listCancelled(*steps);
    PollSteps(steps);
    Key(Qt::Key_Return);
    EXPECT_TRUE(steps->isEmpty()) << "Enter showed no dialog";
    steps->clear();
    ASSERT_NO_FATAL_FAILURE(back());

    listCancelled(*steps);
    PollSteps(steps);
    const QModelIndex row = TreeRow(QStringLiteral("Folder Watches"));
    ASSERT_TRUE(row.isValid());
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, Tree()->visualRect(row).center());
    EXPECT_TRUE(steps->isEmpty()) << "a double click showed no dialog";
    steps->clear();
    ASSERT_NO_FATAL_FAILURE(back());

    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Folder Watches")));
    EXPECT_TRUE(MenuEntries(QStringLiteral("File"), true).contains(QStringLiteral("Open")));
    listCancelled(*steps);
    PollSteps(steps);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    EXPECT_TRUE(steps->isEmpty()) << "File > Open showed no dialog";
    steps->clear();
}

} // namespace
