/*
 * Drives the folder-watch list dialog and its edit dialog with simulated clicks. Before each test
 * the fixture stores one watch, on the folder "one" below "Inbox", and shows the list over its
 * controller. A test arms AnswerEdit and queues the prompter's answers first, then clicks the
 * button that opens the dialog or message, because that click returns only once the modal dialog
 * is closed. Changes wait in the grid until Apply or OK, so the tests compare the grid, the
 * controller's list and, after LoadWatchers, what was stored.
 */
#include "OxFormDirWatcherEdit.h"
#include "OxFormDirWatchers.h"
#include "OxUAppServices.h"
#include "OxUCvDirWatcherItem.h"
#include "OxUDirWatcherCtlr.h"
#include "OxUToolsPath.h"
#include "OxUiTestSupport.h"
#include "support/OxCmdTestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The dialogs over a real controller and repository; the modal edit dialog
// is answered as a user would, its folder chooser and item picker by the test.
class FormDirWatchersTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        // Saved before the state is forced to running, because TearDown puts it back for the tests
        // that follow.
        state = AppServices()->GetAppState();
        AppServices()->SetAppState(apsRunning);
        ctlr = std::make_unique<TOxDirWatcherController>();
        // Waits made through this hook return at once, so they cost the tests no time.
        ctlr->Sleeper = [](int) {};
        QDir().mkpath(dir.filePath(QStringLiteral("one")));
        QDir().mkpath(dir.filePath(QStringLiteral("two")));
        parentPlace = NewFolderPlace(QStringLiteral("Inbox"));
        TOxDirWatcher stored;
        stored.FolderPath = dir.filePath(QStringLiteral("one"));
        // A stored watch names its parent by the item at the far end of the relationship, whereas
        // NewFolderPlace returns the id of the relationship itself.
        stored.ParentRQId = FindRelship(parentPlace)->GetToItemRQId();
        stored.Enabled = true;
        stored.SetExtensions({ QStringLiteral("pdf") });
        ASSERT_TRUE(ctlr->AddWatcher(stored));
        storedId = stored.WatchRQId;
        form.reset(TFormOxBase::Create<TFormDirWatchers>());
        // Handed over before the form is shown, since the dialog has nothing to list without it.
        form->SetController(ctlr.get());
        form->show();
        // The tests click at positions in the grid's viewport, so the window must really be on the
        // screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override
    {
        // The form goes first because it was given a plain pointer to the controller.
        form.reset();
        ctlr.reset();
        AppServices()->SetAppState(state);
        CmdTest::TearDown();
    }
    // Returns the id of the relationship that places the new folder below the default repository's
    // root, not the folder's own id. The commit makes the place available to FindRelship and to
    // the dialogs.
    TOxRQId NewFolderPlace(const QString& caption)
    {
        std::shared_ptr<IOxCvRelationship> place;
        NewChild(Root(DefaultId()), OxItemTypeFolder, caption, &place);
        Commit();
        return place->GetRQId();
    }
    QTableWidget* Grid() { return form->Grid(); }
    void SelectRow(int row)
    {
        // An earlier selection is dropped, so that the row clicked is the only one chosen. The
        // item's rectangle is in viewport coordinates, hence the click goes to the viewport and
        // not to the grid.
        Grid()->clearSelection();
        QTest::mouseClick(
            Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualItemRect(Grid()->item(row, 0)).center());
    }
    // Answers the next edit dialog: the preparation runs on the shown form.
    void AnswerEdit(std::function<void(TFormDirWatcherEdit&)> answer)
    {
        // The hook runs after AnswerEdit has returned, so it keeps its own copy of the answer.
        // Whatever the answer itself captures by reference must live until the click that opens
        // the dialog is over.
        form->OnEditFormCreated = [answer](TFormDirWatcherEdit& edit) {
            TFormDirWatcherEdit* shown = &edit;
            OxWhenModal([shown, answer] { answer(*shown); });
        };
    }

    QTemporaryDir dir;
    TOxAppState state = apsCreated;
    // Declared before the form, so that it outlives the form when the members are destroyed as
    // well.
    std::unique_ptr<TOxDirWatcherController> ctlr;
    std::unique_ptr<TFormDirWatchers> form;
    TOxRQId parentPlace;
    TOxRQId storedId;
};

} // namespace

TEST_F(FormDirWatchersTest, ACheckBoxEditIsAppliedThroughTheController)
{
    ASSERT_EQ(Grid()->rowCount(), 1);
    EXPECT_EQ(Grid()->item(0, TFormDirWatchers::colFolder)->text(), dir.filePath(QStringLiteral("one")));
    EXPECT_EQ(Grid()->item(0, TFormDirWatchers::colParent)->text(), QStringLiteral("Inbox"));
    EXPECT_EQ(Grid()->item(0, TFormDirWatchers::colFilter)->data(Qt::UserRole).toInt(), OxDWFilterDeny);
    EXPECT_FALSE(form->ApplyButton()->isEnabled());
    EXPECT_TRUE(form->RunButton()->isEnabled());
    OxSaveScreenshot(form.get(), QStringLiteral("FormDirWatchers"));

    // The box is aimed at 10 pixels from the cell's left edge. Where the style draws it elsewhere
    // the click misses, and the state is then set directly; either way the item changes as an edit
    // would change it.
    const QRect box = Grid()->visualItemRect(Grid()->item(0, TFormDirWatchers::colSubfolders));
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
    if (Grid()->item(0, TFormDirWatchers::colSubfolders)->checkState() != Qt::Checked)
        Grid()->item(0, TFormDirWatchers::colSubfolders)->setCheckState(Qt::Checked);
    EXPECT_TRUE(form->ApplyButton()->isEnabled());
    EXPECT_FALSE(form->RunButton()->isEnabled()) << "nothing runs while changes wait";
    QTest::mouseClick(form->ApplyButton(), Qt::LeftButton);
    EXPECT_FALSE(form->ApplyButton()->isEnabled());
    EXPECT_TRUE(form->RunButton()->isEnabled());
    ASSERT_EQ(ctlr->Watchers().size(), 1);
    EXPECT_TRUE(ctlr->Watchers()[0].IncludeSubfolders);
    // Reads the watches again, so the second check sees what was stored and not the list already
    // in memory.
    ctlr->LoadWatchers();
    EXPECT_TRUE(ctlr->Watchers()[0].IncludeSubfolders) << "stored in the watch's item";

    // The message box comes up during the click on Run, so its answer has to be queued beforehand.
    prompter.Answers << mrOk;
    QTest::mouseClick(form->RunButton(), Qt::LeftButton);
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_EQ(prompter.Messages[0],
        QStringLiteral("The watches have been manually started and are running in the background"));
    EXPECT_TRUE(ctlr->Active());
}

TEST_F(FormDirWatchersTest, ANewRowDeletedBeforeApplyReachesNothing)
{
    const TOxRQId otherPlace = NewFolderPlace(QStringLiteral("Elsewhere"));
    const QString folder = dir.filePath(QStringLiteral("two"));
    // Capturing by reference holds here, because the click on New below returns only after the
    // edit dialog has closed.
    AnswerEdit([&](TFormDirWatcherEdit& edit) {
        edit.SelectFolder = [folder](const QString&, QString& chosen) {
            chosen = folder;
            return true;
        };
        // The picker hands back the id of a place, that is of a relationship; the grid then shows
        // the caption "Elsewhere" for it.
        edit.SelectParent = [otherPlace](const TOxRQId&, TOxRQId& chosen) {
            chosen = otherPlace;
            return true;
        };
        QTest::mouseClick(edit.BrowseFolderButton(), Qt::LeftButton);
        QTest::mouseClick(edit.BrowseParentButton(), Qt::LeftButton);
        OxSaveScreenshot(&edit, QStringLiteral("FormDirWatcherEdit"));
        QTest::mouseClick(edit.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    QTest::mouseClick(form->NewButton(), Qt::LeftButton);
    ASSERT_EQ(Grid()->rowCount(), 2);
    EXPECT_EQ(Grid()->item(1, TFormDirWatchers::colParent)->text(), QStringLiteral("Elsewhere"));
    EXPECT_TRUE(form->ApplyButton()->isEnabled());
    // Row 0 is the stored watch and row 1 the new one; Delete acts on the row selected.
    SelectRow(1);
    prompter.Answers << mrYes;
    QTest::mouseClick(form->DeleteButton(), Qt::LeftButton);
    EXPECT_EQ(Grid()->rowCount(), 1);
    QTest::mouseClick(form->ApplyButton(), Qt::LeftButton);
    // Adding and deleting cancel out: after Apply the controller holds just the watch from SetUp,
    // under its old id.
    ASSERT_EQ(ctlr->Watchers().size(), 1);
    EXPECT_EQ(ctlr->Watchers()[0].WatchRQId, storedId);
}

TEST_F(FormDirWatchersTest, OverlappingNewWatchesAreRefused)
{
    struct Case {
        QString folder;
        bool subfolders;
        // Printed only when a check fails; the comparison itself uses the beginning of the message
        // text.
        int message;
    };
    QDir().mkpath(dir.filePath(QStringLiteral("one/in")));
    // The first case repeats the folder "one" that is already watched. The second takes the folder
    // above it with subfolders, which would cover "one" too.
    const QList<Case> cases {
        { dir.filePath(QStringLiteral("one")), false, 1639 },
        { dir.path(), true, 1641 },
    };
    for (const Case& c : cases) {
        prompter.Messages.clear();
        prompter.Answers << mrOk;
        AnswerEdit([&](TFormDirWatcherEdit& edit) {
            edit.SelectFolder = [&](const QString&, QString& chosen) {
                chosen = c.folder;
                return true;
            };
            edit.SelectParent = [this](const TOxRQId&, TOxRQId& chosen) {
                chosen = parentPlace;
                return true;
            };
            QTest::mouseClick(edit.BrowseFolderButton(), Qt::LeftButton);
            QTest::mouseClick(edit.BrowseParentButton(), Qt::LeftButton);
            edit.SubfoldersBox()->setChecked(c.subfolders);
            QTest::mouseClick(edit.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
        QTest::mouseClick(form->NewButton(), Qt::LeftButton);
        // The count stays at the one stored row, so a refused watch does not even wait in the grid
        // for Apply.
        EXPECT_EQ(Grid()->rowCount(), 1) << c.message;
        ASSERT_EQ(prompter.Messages.size(), 1) << c.message;
        EXPECT_TRUE(prompter.Messages[0].startsWith(QStringLiteral("A folder watch already exists"))) << c.message;
    }
    // Inside a watch that takes its subfolders.
    ctlr->UpdateWatcher([&] {
        // Works on a copy, which the lambda returns to UpdateWatcher; the controller's own entry
        // is not edited in place.
        TOxDirWatcher watch = ctlr->Watchers()[0];
        watch.IncludeSubfolders = true;
        return watch;
    }());
    // The watch was changed past the form, so the form is shown anew before it is asked about
    // overlaps.
    form->hide();
    form->show();
    // "one/in" lies below "one", which now takes its subfolders, so the check has to say no.
    EXPECT_FALSE(form->CheckFolderOverlap(dir.filePath(QStringLiteral("one/in")), -1, false));
    EXPECT_TRUE(prompter.Messages.last().contains(QStringLiteral("which includes subfolders")));
}

TEST_F(FormDirWatchersTest, AnEmptiedDenyListShowsAcceptAll)
{
    SelectRow(0);
    // Answers the text prompt that the extensions button opens, replacing the single entry "pdf".
    prompter.Inputs << QString();
    AnswerEdit([](TFormDirWatcherEdit& edit) {
        EXPECT_TRUE(edit.DenyButton()->isChecked());
        EXPECT_EQ(edit.ExtensionList()->count(), 1);
        QTest::mouseClick(edit.EditExtensionsButton(), Qt::LeftButton);
        EXPECT_EQ(edit.ExtensionList()->count(), 0);
        QTest::mouseClick(edit.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    QTest::mouseClick(form->EditButton(), Qt::LeftButton);
    // Deny was still checked when the dialog closed, but with no extension left to deny the row
    // reports the accept-all kind.
    EXPECT_EQ(Grid()->item(0, TFormDirWatchers::colFilter)->data(Qt::UserRole).toInt(), OxDWFilterAll);
    EXPECT_TRUE(form->ApplyButton()->isEnabled());
    // OK stores waiting changes just as Apply does, which the reload below confirms.
    QTest::mouseClick(form->OkButton(), Qt::LeftButton);
    ctlr->LoadWatchers();
    EXPECT_TRUE(ctlr->Watchers()[0].Extensions().isEmpty());
}

TEST_F(FormDirWatchersTest, TheEditDialogRefusesWhatItCannotWatch)
{
    std::unique_ptr<TFormDirWatcherEdit> edit(TFormOxBase::Create<TFormDirWatcherEdit>());
    edit->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(edit.get()));
    EXPECT_TRUE(edit->AllButton()->isChecked());
    EXPECT_FALSE(edit->EditExtensionsButton()->isEnabled());
    QTest::mouseClick(edit->AcceptButton(), Qt::LeftButton);
    EXPECT_TRUE(edit->EditExtensionsButton()->isEnabled()) << "the radio buttons rule the list";
    // One answer for each refusal to come: no folder, the root folder, no parent.
    prompter.Answers << mrOk << mrOk << mrOk;
    QPushButton* ok = edit->findChild<QPushButton*>(QStringLiteral("btnOK"));
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_EQ(prompter.Messages[0], QStringLiteral("The folder path is not valid"));
    // The root is turned down as soon as it is chosen, so the folder field stays empty.
    edit->SelectFolder = [](const QString&, QString& chosen) {
        chosen = QStringLiteral("/");
        return true;
    };
    QTest::mouseClick(edit->BrowseFolderButton(), Qt::LeftButton);
    EXPECT_EQ(prompter.Messages.last(), QStringLiteral("Please select a lower level folder."));
    EXPECT_TRUE(edit->FolderEdit()->text().isEmpty());
    const QString folder = dir.filePath(QStringLiteral("two"));
    edit->SelectFolder = [folder](const QString&, QString& chosen) {
        chosen = folder;
        return true;
    };
    QTest::mouseClick(edit->BrowseFolderButton(), Qt::LeftButton);
    // The folder now passes, so OK gets as far as the next check, the parent.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(prompter.Messages.last(), QStringLiteral("Choose a parent item"));
    EXPECT_TRUE(edit->isVisible());
}

TEST_F(FormDirWatchersTest, WithoutAControllerTheListClosesCancelled)
{
    std::unique_ptr<TFormDirWatchers> bare(TFormOxBase::Create<TFormDirWatchers>());
    prompter.Answers << mrOk;
    EXPECT_EQ(bare->ShowModal(), mrCancel);
    ASSERT_FALSE(prompter.Messages.isEmpty());
    EXPECT_TRUE(prompter.Messages[0].contains(QStringLiteral("TFormDirWatchers: DirWatcherCtlr is not assigned")));
}

// Both dialogs offer "&Help", which opens the help page of their subject.
TEST_F(FormDirWatchersTest, BothDialogsHaveTheirHelpButton)
{
    QStringList opened;
    // Catches what would be opened in the shell and reports success, so no browser starts during
    // the test.
    SetShellOpenHook([&opened](const QString& target) {
        opened << target;
        return true;
    });
    // The hook refers to the local list, so it must be removed even when an ASSERT leaves the test
    // early. Being declared after the list, the guard also runs before the list is destroyed.
    const auto unhook = qScopeGuard([] { SetShellOpenHook(nullptr); });
    std::unique_ptr<TFormDirWatcherEdit> edit(TFormOxBase::Create<TFormDirWatcherEdit>());
    edit->show();
    for (QWidget* dialog : { static_cast<QWidget*>(form.get()), static_cast<QWidget*>(edit.get()) }) {
        auto* help = dialog->findChild<QPushButton*>(QStringLiteral("btnHelp"));
        ASSERT_TRUE(help);
        EXPECT_TRUE(help->isVisible()) << dialog->objectName().toStdString();
        EXPECT_EQ(help->text(), QStringLiteral("&Help"));
        QTest::mouseClick(help, Qt::LeftButton);
    }
    EXPECT_EQ(opened.size(), 2);
    OxSaveScreenshot(edit.get(), QStringLiteral("FormDirWatcherEdit-help"));
}
