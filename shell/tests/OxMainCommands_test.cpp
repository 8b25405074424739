/*
 * Runs the commands of TOxMainCommands for switching the database folder, password protection, the
 * home item, undo captions and help pages. The fixture answers the command callbacks from its own
 * fields: a test sets FChoice or FDefaultIsLocal, queues prompt answers, calls a command, then
 * checks the result, the close count, the globals gExitAction and gExitActionDBFolder, and the
 * settings read back from storage. Answers must be queued before the command that asks for them.
 * The two globals outlive a test, so they are reset both before and after it.
 */
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxMainCommands.h"
#include "OxUExitAction.h"
#include "OxUMainSettings.h"
#include "OxUPrompt.h"
#include "OxUndoRedo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <OxTestSupport.h>
#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

class MainCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSettings.LoadSettings();
        FDM.SetAppState(apsRunning);
        gExitAction = eaNone;
        gExitActionDBFolder.clear();
        FCurrent = FUser.Path(QStringLiteral("Databases"));
        QDir().mkpath(FCurrent);
        // Saving the starting folder gives Stored() something to find, so a test that expects no
        // change compares against FCurrent instead of an absent setting.
        FSettings.SetValue(QStringLiteral("DefaultReposDBDir"), FCurrent);
        FSettings.SaveSettings();
        // An empty result stands for a default repository that is not local; FDefaultIsLocal
        // switches between the two.
        FCommands.OnGetDefaultDBFolder = [this] { return FDefaultIsLocal ? FCurrent : QString(); };
        // Plays the folder dialog: FDialogStart records where it was opened, and an empty FChoice
        // returns false, as a cancelled dialog would.
        FCommands.OnSelectFolder = [this](const QString& current, QString& chosen) {
            FDialogStart = current;
            chosen = FChoice;
            return !FChoice.isEmpty();
        };
        FCommands.OnCloseWindow = [this] { ++FCloses; };
    }
    void TearDown() override
    {
        gExitAction = eaNone;
        gExitActionDBFolder.clear();
    }

    // Loads a second settings object, so the value comes from what was saved. Reading FSettings
    // instead would also accept a change that was set in memory but not stored.
    QString Stored(const QString& name)
    {
        TOxMainSettings reloaded(FLocators);
        reloaded.LoadSettings();
        return reloaded.Value(name);
    }

    // Members are built in declaration order: FSettings takes FLocators and FCommands takes
    // FSettings, so each has to stay below the one it is built from.
    TOxScopedUser FUser;
    TDMLocators FLocators;
    TOxMainSettings FSettings { FLocators };
    TDM1 FDM;
    TOxMainCommands FCommands { FSettings };
    TOxScriptedPrompter FPrompter;
    QString FCurrent;
    QString FChoice;
    QString FDialogStart;
    bool FDefaultIsLocal = true;
    int FCloses = 0;
};

TEST_F(MainCommandsTest, TheCurrentFolderUnderAnotherSpellingChangesNothing)
{
    // The link shares no folder name with FCurrent, so tidying the text of the path, which is
    // enough for "/./", cannot show that the two are the same; the file system has to be
    // consulted.
    QFile::link(FCurrent, FUser.Path(QStringLiteral("link")));
    const QString spellings[] = {
        FCurrent,
        FCurrent + QStringLiteral("/"),
        FCurrent + QStringLiteral("/./"),
        FUser.Path(QStringLiteral("home/../Databases")),
        FUser.Path(QStringLiteral("link")),
    };
    for (const QString& spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        // The question comes before the folder dialog, so every pass needs its own Yes to get as
        // far as the comparison of folders.
        FPrompter.Answer(mrYes);
        FChoice = spelling;
        EXPECT_FALSE(FCommands.UseOtherDatabase());
        EXPECT_EQ(FDialogStart, FCurrent);
    }
    EXPECT_EQ(FCloses, 0);
    EXPECT_EQ(gExitAction, eaNone);
    EXPECT_EQ(Stored(QStringLiteral("DefaultReposDBDir")), FCurrent);
    // A real switch creates WorkDir in the chosen folder. Its absence shows that the same folder
    // is recognised before anything is prepared.
    EXPECT_FALSE(QFileInfo::exists(FCurrent + QStringLiteral("/WorkDir")));
}

// Linux names are case-sensitive: another letter case is another folder,
// taken as any other new folder.
TEST_F(MainCommandsTest, ANewFolderIsPreparedStoredAndTheProgramRestarts)
{
    // The second name has a parent that does not exist yet, so both levels must be created; it
    // also carries a space and non-ASCII letters through to the stored setting.
    for (const char* name : { "databases", "New Folder/with ünïcode" }) {
        SCOPED_TRACE(name);
        FPrompter.Answer(mrYes);
        FChoice = FUser.Path(QString::fromUtf8(name));
        // Without this reset the second pass would count 2 closes, and eaRestart left by the first
        // pass would satisfy the check by itself.
        FCloses = 0;
        gExitAction = eaNone;
        ASSERT_TRUE(FCommands.UseOtherDatabase());
        EXPECT_EQ(FCloses, 1);
        EXPECT_EQ(gExitAction, eaRestart);
        EXPECT_TRUE(QFileInfo(FChoice + QStringLiteral("/WorkDir")).isDir());
        EXPECT_EQ(Stored(QStringLiteral("DefaultReposDBDir")), FChoice);
        EXPECT_EQ(Stored(QStringLiteral("DefaultReposLocalWorkDir")), FChoice + QStringLiteral("/WorkDir"));
    }
    // Two folders, one confirmation each: a successful switch shows no further message.
    ASSERT_EQ(FPrompter.Asked.size(), 2);
    EXPECT_EQ(FPrompter.Asked[0].Type, mtConfirmation);
    EXPECT_EQ(FPrompter.Asked[0].Buttons, mbYes | mbNo);
}

// Covers three ways out: No at the question, Yes followed by a cancelled dialog, and a program
// still initialising. Only the first two ask, which gives the count of 2.
TEST_F(MainCommandsTest, NoAnswerCancelOrAProgramNotRunningLeaveEverythingAsItWas)
{
    FChoice = FUser.Path(QStringLiteral("Other"));
    FPrompter.Answer(mrNo);
    EXPECT_FALSE(FCommands.UseOtherDatabase());
    FPrompter.Answer(mrYes);
    FChoice.clear();
    EXPECT_FALSE(FCommands.UseOtherDatabase()) << "dialog cancelled";
    FDM.SetAppState(apsInitialising);
    FChoice = FUser.Path(QStringLiteral("Other"));
    EXPECT_FALSE(FCommands.UseOtherDatabase());
    EXPECT_EQ(FPrompter.Asked.size(), 2) << "not asked before the program runs";
    EXPECT_FALSE(QFileInfo::exists(FChoice));
    EXPECT_EQ(FCloses, 0);
    EXPECT_EQ(Stored(QStringLiteral("DefaultReposDBDir")), FCurrent);
}

TEST_F(MainCommandsTest, AFolderThatCannotBeMadeOrWrittenChangesNoSetting)
{
    const QString locked = FUser.Path(QStringLiteral("locked"));
    QDir().mkpath(locked + QStringLiteral("/existing"));
    // Read and execute without write let the folder be entered but not changed. "locked/new"
    // therefore fails when the folder itself is created, "locked/existing" when WorkDir is to be
    // created inside it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    OxGiveToUnprivilegedUser(FUser.Path(QStringLiteral(".")));
    // Permission bits do not hold back root, so under a root test run the folders would be
    // writable and the expected errors would not appear.
    OxRunUnprivileged([&] {
        for (const char* name : { "locked/new", "locked/existing" }) {
            SCOPED_TRACE(name);
            QFile::setPermissions(locked + QStringLiteral("/existing"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            // A new prompter for each pass starts with an empty Asked list, so the count is 2 both
            // times: the confirmation, then the error message.
            TOxScriptedPrompter prompter;
            prompter.Answer(mrYes);
            prompter.Answer(mrOk);
            FChoice = FUser.Path(QString::fromUtf8(name));
            EXPECT_FALSE(FCommands.UseOtherDatabase());
            ASSERT_EQ(prompter.Asked.size(), 2);
            EXPECT_EQ(prompter.Asked[1].Type, mtError);
        }
        EXPECT_EQ(FCloses, 0);
        EXPECT_EQ(gExitAction, eaNone);
        EXPECT_EQ(Stored(QStringLiteral("DefaultReposDBDir")), FCurrent);
    });
}

TEST_F(MainCommandsTest, PasswordProtectionClosesForTheToolOnlyForALocalDefaultRepository)
{
    FPrompter.Answer(mrCancel);
    EXPECT_FALSE(FCommands.PasswordProtectDatabase());
    EXPECT_EQ(gExitAction, eaNone);

    FDefaultIsLocal = false;
    // The first OK accepts the confirmation, the second closes the message. With the cancelled
    // question before them that makes 3 prompts, and the message is at index 2.
    FPrompter.Answer(mrOk);
    FPrompter.Answer(mrOk);
    EXPECT_FALSE(FCommands.PasswordProtectDatabase());
    ASSERT_EQ(FPrompter.Asked.size(), 3);
    EXPECT_EQ(FPrompter.Asked[2].Text, QStringLiteral("This operation is only valid for local repositories."));
    EXPECT_EQ(gExitAction, eaNone);
    EXPECT_EQ(FCloses, 0);

    FDefaultIsLocal = true;
    FPrompter.Answer(mrOk);
    // No exiting guard: the program may be on its way out.
    FDM.SetAppState(apsExiting);
    EXPECT_TRUE(FCommands.PasswordProtectDatabase());
    EXPECT_EQ(gExitAction, eaEncryptDatabase);
    EXPECT_EQ(gExitActionDBFolder, FCurrent);
    EXPECT_EQ(FCloses, 1);
}

TEST(OxMainCommands, TheEncryptionToolTakesAnyFolderAsOneArgument)
{
    // The name starts like an option and holds shell characters. The "--" before it ends the
    // options, and as a single list element it is not split at its spaces.
    const QString folder = QStringLiteral("--help; rm -rf ~ $(id)");
    const QStringList args = TOxMainCommands::EncryptionToolArguments(folder);
    EXPECT_EQ(args, (QStringList { QStringLiteral("--window"), QStringLiteral("--"), folder }));
    EXPECT_EQ(TOxMainCommands::EncryptionToolPath(QStringLiteral("/opt/corvelle")),
        QStringLiteral("/opt/corvelle/Sorvane"));
}

TEST_F(MainCommandsTest, GoHomeNeedsAnItemIdAndSoundsWhenItIsNone)
{
    struct Case {
        const char* Setting;
        bool Enabled;
        bool Opens;
    };
    // Enabled and Opens are separate answers. "a,b" leaves the command disabled, yet GoHome opens
    // it; "abcd" enables the command but yields no id, so GoHome only sounds.
    const Case cases[] = {
        { "", false, false },
        { "a,b", false, true },
        { "abcd", true, false },
        { "{R}, {E}", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Setting);
        FSettings.SetValue(QStringLiteral("HomeItemRQId"), QString::fromUtf8(c.Setting));
        QList<TOxRQId> opened;
        int sounds = 0;
        // Both callbacks refer to locals of this pass and are replaced in the next one, so GoHome
        // must not be called after the loop.
        FCommands.OnOpenItem = [&opened](const TOxRQId& id) { opened.append(id); };
        FCommands.OnErrorSound = [&sounds] { ++sounds; };
        EXPECT_EQ(FCommands.GoHomeEnabled(), c.Enabled);
        FCommands.GoHome();
        EXPECT_EQ(opened.size(), c.Opens ? 1 : 0);
        EXPECT_EQ(sounds, c.Opens ? 0 : 1);
        if (c.Opens)
            EXPECT_EQ(opened[0], StrToRQId(QString::fromUtf8(c.Setting)));
    }
}

TEST(OxMainCommands, UndoCaptionsNameTheStepWithoutItsAccelerator)
{
    TOxUndoController undo;
    EXPECT_FALSE(TOxMainCommands::UndoState(undo, false).Enabled);
    EXPECT_EQ(TOxMainCommands::UndoState(undo, false).Caption, QStringLiteral("&Undo"));
    undo.AddAction(new TOxBasicUndoAction(QStringLiteral("Copy")));
    EXPECT_EQ(TOxMainCommands::UndoState(undo, false).Caption, QStringLiteral("&Undo Copy"));
    // The step's own "&" has to go, because "&Undo &Paste" would mark two accelerators in one
    // caption.
    undo.AddAction(new TOxBasicUndoAction(QStringLiteral("&Paste")));
    TOxMainCommands::TUndoState state = TOxMainCommands::UndoState(undo, false);
    EXPECT_TRUE(state.Enabled);
    EXPECT_EQ(state.Caption, QStringLiteral("&Undo Paste"));
    EXPECT_EQ(TOxMainCommands::UndoState(undo, true).Caption, QStringLiteral("&Redo"));
    // Undoing moves Paste to the redo side: redo now names Paste, while undo falls back to Copy,
    // the step below it.
    undo.Undo();
    state = TOxMainCommands::UndoState(undo, true);
    EXPECT_TRUE(state.Enabled);
    EXPECT_EQ(state.Caption, QStringLiteral("&Redo Paste"));
    EXPECT_EQ(TOxMainCommands::UndoState(undo, false).Caption, QStringLiteral("&Undo Copy"));
}

TEST_F(MainCommandsTest, HelpPagesRefuseToOpenOffline)
{
    bool offline = true;
    QStringList opened;
    // Captured by reference, so setting offline to false below changes the answer without
    // installing the callback again.
    FCommands.OnIsWorkingOffline = [&offline] { return offline; };
    FCommands.OnOpenFloatingBrowser = [&opened](const QString& url) { opened.append(url); };
    FPrompter.Answer(mrOk);
    EXPECT_FALSE(FCommands.OpenHelpPage(QStringLiteral("KnownIssues")));
    ASSERT_EQ(FPrompter.Asked.size(), 1);
    EXPECT_EQ(FPrompter.Asked[0].Text,
        QStringLiteral("You must have an online internet connection in order to perform this operation."));
    EXPECT_TRUE(opened.isEmpty());
    offline = false;
    EXPECT_TRUE(FCommands.OpenHelpPage(QStringLiteral("KnownIssues")));
    // The expected address is built by the data module itself, so this checks which page is asked
    // for and not how the address looks.
    EXPECT_EQ(opened, QStringList { FDM.BuildRedirectUrl(QStringLiteral("KnownIssues")) });

    // Downloads shows that a page name need not follow from the menu name; an entry without a page
    // gives an empty target.
    EXPECT_EQ(TOxMainCommands::HelpPageTarget(QStringLiteral("miAppUpdates")), QStringLiteral("Downloads"));
    EXPECT_EQ(TOxMainCommands::HelpPageTarget(QStringLiteral("miContactHLV")), QStringLiteral("ContactHLV"));
    EXPECT_TRUE(TOxMainCommands::HelpPageTarget(QStringLiteral("miAbout")).isEmpty());
}

} // namespace
