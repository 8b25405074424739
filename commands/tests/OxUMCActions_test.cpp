/*
 * Checks what the action base class adds around a command: enabling by program state, the
 * serializer that keeps user commands from overlapping, the choice of target, undo entries and
 * localizing. A probe action records what reaches its overrides, and the fixture supplies running
 * services and a control that has the focus. The serializer is reached through static calls and
 * outlives a test, so each Enter needs its Leave.
 */
#include "OxTestSupport.h"
#include "OxUAppServices.h"
#include "OxUBaseCmdH.h"
#include "OxUCmdHooks.h"
#include "OxUMCActions.h"

#include <QObject>

#include <gtest/gtest.h>

namespace {

// An action whose update enables it and whose execute counts, raises on
// request, and returns undo data that the test follows.
class ProbeAction : public TOxMCUndoableAction {
public:
    using TOxMCUndoableAction::TOxMCUndoableAction;

    int Executed = 0;
    int Undone = 0;
    int Redone = 0;
    bool Raise = false;
    QObject* LastTarget = nullptr;
    // Sampled inside DoExecute, since the serializer is free again once Execute returns.
    bool BusyInside = false;

protected:
    void DoUpdate(QObject* target) override
    {
        LastTarget = target;
        SetEnabled(true);
    }
    void DoExecute(QObject* target) override
    {
        LastTarget = target;
        BusyInside = TOxActionSerializer::IsBusy();
        ++Executed;
        // Raised after the count and before the undo entry, so a failing run counts as executed
        // but must leave the undo list empty.
        if (Raise)
            throw EOxCvException(QStringLiteral("failed on purpose"), 1);
        CreateUndoAction(std::make_unique<TOxCmdHUndoData>());
    }
    void DoUndo(TOxBasicUndoAction*) override { ++Undone; }
    void DoRedo(TOxBasicUndoAction*) override { ++Redone; }
};

class ActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        services = std::make_unique<TOxAppServices>();
        // The default for the tests, because updates leave an action disabled in any other state
        // tried here.
        services->SetAppState(apsRunning);
        focused = std::make_unique<QObject>();
        CmdUiHooks().FocusedControl = [this] { return focused.get(); };
    }
    // The hook captures this fixture, so it must not outlast the test.
    void TearDown() override { CmdUiHooks() = {}; }

    std::unique_ptr<TOxAppServices> services;
    std::unique_ptr<QObject> focused;
    ProbeAction action;
};

TEST_F(ActionsTest, UpdatesAreDisabledBeforeTheProgramRunsAndWhileACommandRuns)
{
    struct TCase {
        const char* Name;
        TOxAppState State;
        bool Busy;
        bool Enabled;
    };
    for (const TCase& row :
        { TCase { "starting", apsInitialising, false, false }, TCase { "running", apsRunning, false, true },
            TCase { "running, busy", apsRunning, true, false }, TCase { "exiting", apsExiting, false, false } }) {
        services->SetAppState(row.State);
        // Starts from the opposite value, so Update has to change it in each row. The probe's own
        // DoUpdate enables without condition; a disabled result therefore comes from the base
        // class.
        action.SetEnabled(!row.Enabled);
        if (row.Busy)
            TOxActionSerializer::Enter();
        action.Update();
        if (row.Busy)
            TOxActionSerializer::Leave();
        EXPECT_EQ(action.GetEnabled(), row.Enabled) << row.Name;
    }
}

TEST_F(ActionsTest, AFailingCommandLeavesTheCounterBalancedAndPushesNoEntry)
{
    action.Raise = true;
    EXPECT_ANY_THROW(action.Execute(true));
    // If the exception skipped the release, the next user command would be refused as if one were
    // still running.
    EXPECT_FALSE(TOxActionSerializer::IsBusy());
    EXPECT_EQ(services->UndoCtlr().GetUndoCount(), 0);

    action.Raise = false;
    EXPECT_TRUE(action.Execute(true));
    EXPECT_TRUE(action.BusyInside) << "the command runs under the serializer";
    EXPECT_FALSE(TOxActionSerializer::IsBusy());
    ASSERT_EQ(services->UndoCtlr().GetUndoCount(), 1);
    services->UndoCtlr().Undo();
    services->UndoCtlr().Redo();
    EXPECT_EQ(action.Undone, 1);
    EXPECT_EQ(action.Redone, 1);
}

// The argument tells a user's command (true), refused while the serializer is held, from one
// started by another command (false), which runs regardless.
TEST_F(ActionsTest, AUserCommandIsRefusedWhileAnotherRunsButANestedOneRuns)
{
    TOxActionSerializer::Enter();
    EXPECT_FALSE(action.Execute(true));
    EXPECT_EQ(action.Executed, 0);
    EXPECT_TRUE(action.Execute(false)) << "commands run from inside a command nest";
    EXPECT_EQ(action.Executed, 1);
    TOxActionSerializer::Leave();
}

TEST_F(ActionsTest, AFixedTargetWinsUntilItIsDestroyed)
{
    auto fixed = std::make_unique<QObject>();
    action.SetTargetComponent(fixed.get());
    action.Update();
    EXPECT_EQ(action.LastTarget, fixed.get());
    fixed.reset();
    // The action must notice the destruction by itself; a kept pointer would dangle at the next
    // Update.
    EXPECT_EQ(action.GetTargetComponent(), nullptr);
    action.Update();
    EXPECT_EQ(action.LastTarget, focused.get()) << "back to the control that has the focus";
}

TEST_F(ActionsTest, UndoEntriesTakeTheActionsCaptionWhenGivenNone)
{
    action.SetCaption(QStringLiteral("Delete"));
    TOxBasicUndoAction* plain = action.CreateUndoAction(std::make_unique<TOxCmdHUndoData>());
    EXPECT_EQ(plain->Caption, QStringLiteral("Delete"));
    TOxBasicUndoAction* named = action.CreateUndoAction(std::make_unique<TOxCmdHUndoData>(), QStringLiteral("Move"));
    EXPECT_EQ(named->Caption, QStringLiteral("Move"));
    // The entry pushed last is the one offered for undo.
    EXPECT_EQ(services->UndoCtlr().GetUndoCaption(), QStringLiteral("Move"));
}

TEST_F(ActionsTest, LocalizingWithoutATextKeepsCaptionAndHint)
{
    class Localized : public TOxMCAction {
    public:
        // An id for which no text is expected, so Localize has nothing to put in place of the
        // caption and hint.
        int GetCaptionId() const override { return 64999; }
    } localized;
    localized.SetCaption(QStringLiteral("&Delete"));
    localized.SetHint(QStringLiteral("Deletes the selection"));
    localized.Localize();
    EXPECT_EQ(localized.GetCaption(), QStringLiteral("&Delete"));
    EXPECT_EQ(localized.GetHint(), QStringLiteral("Deletes the selection"));
}

} // namespace
