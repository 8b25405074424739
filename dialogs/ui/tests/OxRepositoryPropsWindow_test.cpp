// A local repository item's settings edited through its properties on the
// real main window, with the dialogs installed as the program installs them:
// the "Local Repository" page, the restart question of a moved folder and
// what the controller refuses.
#include "OxDlgConf.h"
#include "OxFormEditItemProperties.h"
#include "OxFormRepositoryLocalEdit.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvServices.h"
#include "OxUDialogsUi.h"
#include "OxUExitAction.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Each test makes its repository with MakeRepository and then changes it inside EditProperties,
// whose callback runs while the dialog is modal. The prompter answers the program's questions and
// records them in Asked, so an answer has to be given before the step that asks, and Asked cleared
// before a step whose questions are counted.
class LocalRepositoryPropsTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        InstallCommandsUi();
        InstallDialogsUi();
        MainWindowTest::SetUp();
        Start();
    }
    void TearDown() override
    {
        // The exit action is global and the restart test leaves it at eaRestart, which would fail
        // the tests that expect eaNone.
        gExitAction = eaNone;
        MainWindowTest::TearDown();
    }
    // A repository item made by the new-repository dialog and committed.
    TOxRQId MakeRepository(const QString& name, const QString& folder, bool enabled)
    {
        // The dialog is never run modally: its configuration is initialized, the fields are filled
        // and Accept is called directly.
        TFormRepositoryLocalEdit form;
        form.Props().ParentItemRQId = RootItem()->GetRQId();
        form.DlgConfig()->Initialize(&form);
        form.findChild<QLineEdit*>(QStringLiteral("edRepName"))->setText(name);
        form.findChild<QLineEdit*>(QStringLiteral("edDBDir"))->setText(folder);
        form.findChild<QCheckBox*>(QStringLiteral("chkEnabled"))->setChecked(enabled);
        // Only an enabled repository with a missing folder leads to the question whether to make
        // it, so only then is a Yes prepared. A disabled one is saved without asking.
        if (enabled && !QFileInfo(folder).isDir())
            prompter.Answer(mrYes);
        // An ASSERT cannot be used here, since it returns without a value and this function
        // returns an id.
        EXPECT_TRUE(form.DlgConfig()->Accept(&form));
        CommitMainUpdates();
        prompter.Asked.clear();
        // The id is that of the place, not of the repository item; tests reach the item's id
        // through the relationship.
        return form.Props().RelshipRQId;
    }
    // Properties of the place, run as the item-properties action runs them;
    // the answer sees the dialog on its "Local Repository" page.
    void EditProperties(const TOxRQId& place, const std::function<void(QWidget* dialog)>& answer)
    {
        bool seen = false;
        // The answer is set up before the action is triggered, because the action does not return
        // until the modal dialog has closed.
        OxWhenModal([&] {
            auto* dialog = qobject_cast<TFormEditItemProperties*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("pcMain"));
            ASSERT_NE(pages, nullptr);
            QWidget* sheet = dialog->findChild<QWidget*>(QStringLiteral("tsLocalRepository"));
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(pages->tabText(pages->indexOf(sheet)), QStringLiteral("Local Repository"));
            pages->setCurrentWidget(sheet);
            answer(dialog);
            // A refused OK leaves the dialog open; Cancel then ends it and drops its edits.
            // Without this the action below would not return.
            if (QApplication::activeModalWidget() == dialog)
                dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        });
        TOxMainCmdH::Instance()->ItemPropertiesRQIds.Add(place);
        Trigger(QStringLiteral("actItemProperties"));
        // Had no dialog come, none of the checks in the callback would have run, and the test
        // could pass without testing anything.
        EXPECT_TRUE(seen);
    }
    std::shared_ptr<IOxCvLocalRepositoryItem> Item(const TOxRQId& place)
    {
        // The item is looked up again through its place on each call, so checks after an edit do
        // not rely on an object read earlier. The place must still exist, as the relationship is
        // used without a null check; an item of another kind gives a null result.
        auto relationship = FindRelship(place, true);
        return std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(FindItem(relationship->GetToItemRQId(), true));
    }
    static void SetFolder(QWidget* dialog, const QString& folder)
    {
        dialog->findChild<QLineEdit*>(QStringLiteral("edDBDir"))->setText(folder);
    }
    static void ClickOk(QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click(); }
    // A copy of a repository's committed files in another folder: the same
    // repository moved.
    static void CopyRepository(const QString& from, const QString& to)
    {
        // Only files directly in the folder are copied, not subfolders. QFile::copy does not
        // overwrite, so a file of the same name in the target fails the assertion, which ends just
        // this helper; callers have to check for the fatal failure themselves.
        QDir().mkpath(to);
        for (const QFileInfo& file : QDir(from).entryInfoList(QDir::Files))
            ASSERT_TRUE(QFile::copy(file.filePath(), to + QLatin1Char('/') + file.fileName()));
    }
};

// Unticking Enabled closes the repository and ticking it opens it again;
// since its folder stayed where it was, nothing asks to restart.
TEST_F(LocalRepositoryPropsTest, EnabledClosesAndOpensTheRepositoryWithoutAskingToRestart)
{
    const QString folder = user.DataHome() + QStringLiteral("/kept");
    const TOxRQId place = MakeRepository(QStringLiteral("Kept"), folder, true);
    // The id is read once and serves both passes, as closing and reopening from the same folder
    // does not change it.
    const QString reposId = FindRelship(place, true)->GetToItemRQId().EntityId;
    ASSERT_TRUE(OpenReposInfoSvcs(reposId));
    // The repository starts enabled, so the first pass has to disable it and the second enables it
    // again; each finds the box in the state opposite to the one it sets.
    for (const bool enable : { false, true }) {
        SCOPED_TRACE(enable ? "enabled" : "disabled");
        prompter.Asked.clear();
        EditProperties(place, [&](QWidget* dialog) {
            EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("edDBDir"))->text(), folder);
            auto* enabled = dialog->findChild<QCheckBox*>(QStringLiteral("chkEnabled"));
            EXPECT_EQ(enabled->isChecked(), !enable);
            enabled->setChecked(enable);
            EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("btnApply"))->isEnabled());
            if (enable)
                OxSaveScreenshot(dialog, QStringLiteral("LocalRepositoryPage"));
            ClickOk(dialog);
            EXPECT_NE(QApplication::activeModalWidget(), dialog);
        });
        EXPECT_TRUE(prompter.Asked.isEmpty());
        EXPECT_EQ(Item(place)->GetEnabled(), enable);
        // The services of a closed repository cannot be had: asking for them throws, which is how
        // the test tells closed from open.
        if (enable)
            EXPECT_TRUE(OpenReposInfoSvcs(reposId));
        else
            EXPECT_ANY_THROW(OpenReposInfoSvcs(reposId));
    }
    EXPECT_EQ(gExitAction, eaNone);
}

// A repository saved disabled has an id of its own; enabling it opens its
// folder's database and the item takes that database's id at once.
TEST_F(LocalRepositoryPropsTest, ARepositorySavedDisabledOpensWhenEnabledFromItsPage)
{
    const QString folder = user.DataHome() + QStringLiteral("/later");
    const TOxRQId place = MakeRepository(QStringLiteral("Later"), folder, false);
    const QString freshId = FindRelship(place, true)->GetToItemRQId().EntityId;
    EXPECT_ANY_THROW(OpenReposInfoSvcs(freshId));
    EditProperties(place, [&](QWidget* dialog) {
        dialog->findChild<QCheckBox*>(QStringLiteral("chkEnabled"))->setChecked(true);
        // The folder was not made while the repository was disabled, so enabling it brings the
        // question now, and Yes must be ready before OK is clicked.
        prompter.Answer(mrYes);
        ClickOk(dialog);
        EXPECT_NE(QApplication::activeModalWidget(), dialog) << "the dialog closed";
    });
    EXPECT_EQ(prompter.Asked.size(), 1) << "only whether to make the folder";
    QList<std::shared_ptr<IOxCvRelationship>> named;
    // Gathers the places named "Later" afresh on each poll. It holds only when there is exactly
    // one and its item no longer has the fresh id, so neither the old place alone nor the old and
    // new side by side will do.
    const auto placesNamed = [&] {
        named.clear();
        auto children = RootItem()->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
        for (children->First(); !children->IsDone(); children->Next())
            if (children->GetCurrent()->GetCaption() == QStringLiteral("Later"))
                named << children->GetCurrent();
        return named.size() == 1 && named.first()->GetToItemRQId().EntityId != freshId;
    };
    ASSERT_TRUE(OxWaitUntil(placesNamed, 5000)) << "one item stands for the repository, under the database's id";
    const QString reposId = named.first()->GetToItemRQId().EntityId;
    ASSERT_NO_THROW(OpenReposInfoSvcs(reposId));
    // From here on the item is reached through the new place; the one MakeRepository returned is
    // gone, as the last check shows.
    EXPECT_TRUE(Item(named.first()->GetRQId())->GetEnabled());
    EXPECT_EQ(Item(named.first()->GetRQId())->GetDBDirectory(), folder);
    EXPECT_FALSE(FindRelship(place, true)) << "the item under the fresh id keeps no place";
}

// A repository whose files were moved to another folder is pointed there;
// the program asks to restart, and restarts only on Yes.
TEST_F(LocalRepositoryPropsTest, AMovedFolderAsksToRestart)
{
    const QString first = user.DataHome() + QStringLiteral("/first");
    const TOxRQId place = MakeRepository(QStringLiteral("Moved"), first, true);
    const QString reposId = FindRelship(place, true)->GetToItemRQId().EntityId;
    const QString second = user.DataHome() + QStringLiteral("/second");
    // Both folders now hold the same repository under the same id, so pointing the item from one
    // to the other counts as a move and not as a change of repository.
    ASSERT_NO_FATAL_FAILURE(CopyRepository(first, second));

    // The No pass moves the repository from first to second and the Yes pass moves it back, so
    // each pass is a real change of folder.
    for (const int answer : { mrNo, mrYes }) {
        SCOPED_TRACE(answer == mrYes ? "Yes" : "No");
        const QString target = answer == mrNo ? second : first;
        prompter.Asked.clear();
        prompter.Answer(answer);
        EditProperties(place, [&](QWidget* dialog) {
            SetFolder(dialog, target);
            ClickOk(dialog);
            EXPECT_NE(QApplication::activeModalWidget(), dialog);
        });
        // Both folders exist, so no question about making one is added and the restart question is
        // the only one.
        ASSERT_EQ(prompter.Asked.size(), 1);
        EXPECT_EQ(prompter.Asked[0].Type, mtConfirmation);
        EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("restart the application now")));
        // The message is broken into lines by hand with "\r\n"; each may have at most 64
        // characters.
        for (const QString& line : prompter.Asked[0].Text.split(QStringLiteral("\r\n")))
            EXPECT_LE(line.size(), 64) << line.toStdString();
        // The answer decides only about the restart: after No as well as Yes the new folder is
        // stored and the repository is open.
        EXPECT_EQ(Item(place)->GetDBDirectory(), target);
        EXPECT_TRUE(OpenReposInfoSvcs(reposId));
    }
    EXPECT_EQ(gExitAction, eaRestart);
    // The window closes through the event loop some time after the dialog, so this is waited for
    // and not checked at once.
    EXPECT_TRUE(OxWaitUntil([&] { return !window->isVisible(); }, 5000)) << "the main window closes to restart";
}

// What the controller refuses, or the check refuses, for an existing
// repository keeps the dialog open and commits nothing: the repository stays
// where it was and open.
TEST_F(LocalRepositoryPropsTest, ARefusedFolderKeepsTheDialogOpenAndCommitsNothing)
{
    const QString home = user.DataHome();
    // This repository stays open during the whole test, so that its folder can serve as the one
    // already taken.
    const TOxRQId other = MakeRepository(QStringLiteral("Other"), home + QStringLiteral("/other"), true);
    ASSERT_FALSE(other.EntityId.isEmpty());
    const QString folder = home + QStringLiteral("/mine");
    const TOxRQId place = MakeRepository(QStringLiteral("Mine"), folder, true);
    const QString reposId = FindRelship(place, true)->GetToItemRQId().EntityId;
    QDir().mkpath(home + QStringLiteral("/empty"));
    QDir().mkpath(home + QStringLiteral("/blocked"));
    // A plain file stands where the last case needs a folder, so "/blocked/file/db" cannot be made
    // even after Yes.
    QFile plain(home + QStringLiteral("/blocked/file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // Message is only a part of the expected error text, which is searched for it.
    struct TCase {
        const char* Label;
        QString Folder;
        QString Message;
    } cases[] = {
        // Another repository's database, which the controller reads as a
        // repository of another id.
        { "a folder of another repository", home + QStringLiteral("/empty"),
            QStringLiteral("The Id of the repository has been changed.") },
        { "an open repository's folder", home + QStringLiteral("/other"),
            QStringLiteral("already holds another open repository") },
        { "a folder below a file", home + QStringLiteral("/blocked/file/db"), QStringLiteral("Not a directory") },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Label);
        prompter.Asked.clear();
        // Only the folder below the file is missing, so that case first needs a Yes to making it
        // and then an Ok for the error. The other two cases meet just the error.
        if (!QFileInfo::exists(test.Folder))
            prompter.Answer(mrYes);
        prompter.Answer(mrOk);
        EditProperties(place, [&](QWidget* dialog) {
            // The name is changed along with the folder to show that a refusal drops the whole
            // edit: the caption must still be "Mine" afterwards.
            dialog->findChild<QLineEdit*>(QStringLiteral("edName"))->setText(QStringLiteral("Renamed"));
            SetFolder(dialog, test.Folder);
            ClickOk(dialog);
            EXPECT_EQ(QApplication::activeModalWidget(), dialog) << "the dialog stays open";
        });
        ASSERT_FALSE(prompter.Asked.isEmpty());
        // The last prompt is checked because a question about making the folder may come before
        // the error.
        EXPECT_EQ(prompter.Asked.last().Type, mtError);
        EXPECT_TRUE(prompter.Asked.last().Text.contains(test.Message)) << prompter.Asked.last().Text.toStdString();
        EXPECT_EQ(Item(place)->GetDBDirectory(), folder);
        EXPECT_EQ(FindRelship(place, true)->GetCaption(), QStringLiteral("Mine"));
        // The stored item alone would not show whether the running repository was moved or closed,
        // so the open one is asked for its folder too.
        TOxInfoSvcs* infoSvcs = OpenReposInfoSvcs(reposId);
        ASSERT_TRUE(infoSvcs);
        auto local = std::dynamic_pointer_cast<IOxCvRepositoryLocal>(infoSvcs->GetRepository());
        ASSERT_TRUE(local);
        // Both paths are cleaned first, so a trailing or doubled slash does not count as a
        // difference.
        EXPECT_EQ(QDir::cleanPath(local->GetDBDirectory()), QDir::cleanPath(folder));
    }
    EXPECT_EQ(gExitAction, eaNone);
}

} // namespace
