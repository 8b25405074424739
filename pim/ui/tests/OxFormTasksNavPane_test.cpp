// The tasks navigation pane over two real repositories, with the clock at
// 2007-03-05 14:30.
#include "OxFormTasksNavPane.h"
#include "OxPaneTasks.h"
#include "OxTestSupport.h"
#include "OxUTasksCmdH.h"
#include "OxUiTestSupport.h"
#include "support/OxSettingsUserSupport.h"
#include "support/OxTreeEditTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The handler outlives both forms: it is initialized before they are made and finalized after they
// are gone. A test can replace the forms on their own with MakeForms.
class TasksNavPaneTest : public TreeEditCmdTest {
protected:
    void SetUp() override
    {
        TreeEditCmdTest::SetUp();
        // A fatal failure in the base set-up ends that function alone, so it has to be checked for
        // here. TearDown still runs after this early return, with no handler or forms made.
        if (HasFatalFailure())
            return;
        tasks = std::make_unique<TOxTasksCmdH>();
        tasks->Initialize();
        MakeForms();
    }
    void TearDown() override
    {
        // The navigation form goes first because its TasksPane callback hands out the pane.
        navigation.reset();
        pane.reset();
        if (tasks)
            tasks->Finalize();
        tasks.reset();
        TreeEditCmdTest::TearDown();
    }
    void MakeForms()
    {
        navigation.reset(TFormOxBase::Create<TFormTasksNavPane>());
        pane.reset(TFormOxBase::Create<TPaneTasks>());
        pane->LayoutFileName.clear();
        // The callback reads the pointer when it is called, so it follows a pane that is made
        // anew.
        navigation->TasksPane = [this] { return pane.get(); };
        navigation->Now = [] { return QDateTime(QDate(2007, 3, 5), QTime(14, 30)); };
    }
    QStringList Items() const
    {
        QStringList texts;
        for (int i = 0; i < navigation->RepositoriesCombo()->Count(); ++i)
            texts << navigation->RepositoriesCombo()->ItemText(i);
        return texts;
    }

    // The handler's settings go to a user store of the test's own.
    TOxSettingsUser user;
    std::unique_ptr<TOxTasksCmdH> tasks;
    std::unique_ptr<TFormTasksNavPane> navigation;
    std::unique_ptr<TPaneTasks> pane;
};

TEST_F(TasksNavPaneTest, AFirstStartChecksCoreOnlyAndAppliesTheChoice)
{
    navigation->show();
    navigation->LoadSettings();
    EXPECT_EQ(Items(), (QStringList { QStringLiteral("Core"), QStringLiteral("Other") }));
    EXPECT_EQ(navigation->RepositoryIds(), (QStringList { DefaultId(), otherId }));
    EXPECT_EQ(navigation->GetCheckedRepositories(), QStringList { DefaultId() });
    EXPECT_EQ(pane->Model().CheckedReposIds(), QStringList { DefaultId() });
    EXPECT_EQ(navigation->StatusCombo()->count(), 7);
    EXPECT_EQ(navigation->StatusCombo()->itemText(0), QStringLiteral("<Any status>"));
    EXPECT_FALSE(navigation->ApplyButton()->isEnabled());
    OxSaveScreenshot(navigation.get(), QStringLiteral("TasksNavPane"));

    // Any change enables Apply Filters; applying hands the choice over and disables it.
    navigation->DueChoice(tdcDueToday)->click();
    EXPECT_TRUE(navigation->ApplyButton()->isEnabled());
    // Entry 0 is the "any" entry, so index 2 becomes "Status = 1" in the filter below.
    navigation->StatusCombo()->setCurrentIndex(2);
    // Semicolons part the keywords and commas part the levels of one keyword. Blanks around a
    // level and the empty entry between ";;" drop out, which leaves two paths.
    navigation->KeywordsEdit()->setText(QStringLiteral("Projects , Alpha;;Beta"));
    navigation->RepositoriesCombo()->SetChecked(1, true);
    QTest::mouseClick(navigation->ApplyButton(), Qt::LeftButton);
    EXPECT_FALSE(navigation->ApplyButton()->isEnabled());
    EXPECT_EQ(pane->Model().CheckedReposIds(), (QStringList { DefaultId(), otherId }));
    // Due today is a half-open range taken from the fixed clock: from midnight on 5 March up to,
    // but excluding, midnight on 6 March. The keywords are not part of this text and are checked
    // separately.
    EXPECT_EQ(pane->Model().Filter().Describe(),
        QStringLiteral("(Status < 4) AND ((FinishDate >= '2007-03-05 00:00:00') AND (FinishDate < '2007-03-06 "
                       "00:00:00')) AND (Status = 1)"));
    EXPECT_EQ(
        navigation->CurrentKeywordPaths(), (QStringList { QStringLiteral("Projects\tAlpha"), QStringLiteral("Beta") }));
}

TEST_F(TasksNavPaneTest, ClosingTheShownPaneLeavesTheStoredChoiceAlone)
{
    tasks->Settings.SetValue(QStringLiteral("CheckedReposIds"), otherId);
    navigation->show();
    navigation->LoadSettings();
    navigation->RepositoriesCombo()->SetChecked(0, true);
    // The form is destroyed while shown, with Core checked in addition but no close-up of the
    // list, so the setting must still hold the one stored id.
    navigation.reset();
    EXPECT_EQ(tasks->Settings.GetValue(QStringLiteral("CheckedReposIds")), otherId);
}

TEST_F(TasksNavPaneTest, TheRepositoryChoiceIsStoredAtCloseUpWithoutClosedRepositories)
{
    // The second id belongs to no open repository, so loading has to pass over it.
    tasks->Settings.SetValue(QStringLiteral("CheckedReposIds"),
        OxReposIdsToCommaText({ otherId, QStringLiteral("{00000000-0000-0000-0000-00000000C105}") }));
    navigation->LoadSettings();
    EXPECT_EQ(navigation->GetCheckedRepositories(), QStringList { otherId });

    // Opening and closing the list without a change is enough to store the choice, and the unknown
    // id is gone from the setting afterwards.
    navigation->RepositoriesCombo()->showPopup();
    navigation->RepositoriesCombo()->hidePopup();
    EXPECT_EQ(tasks->Settings.GetValue(QStringLiteral("CheckedReposIds")), otherId);

    // What was stored is what a restart checks.
    navigation.reset();
    // A restart is played through in order: the old handler is finalized and freed, the settings
    // store restarts, and a new handler and new forms read from it.
    tasks->Finalize();
    tasks.reset();
    user.Restart();
    tasks = std::make_unique<TOxTasksCmdH>();
    tasks->Initialize();
    MakeForms();
    EXPECT_EQ(tasks->Settings.GetValue(QStringLiteral("CheckedReposIds")), otherId);
    navigation->LoadSettings();
    EXPECT_EQ(navigation->GetCheckedRepositories(), QStringList { otherId });
}

} // namespace
