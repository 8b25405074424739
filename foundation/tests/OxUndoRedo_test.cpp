/*
 * Tests an undo controller that moves actions and nested groups of actions between an undo stack
 * and a redo stack. The recording target logs the order in which undo and redo reach it, and a
 * counter raised by the destructor of each action's undo data shows when actions are freed.
 * Together they cover size trimming, open and closed groups, purging by context, and what happens
 * to actions whose target is destroyed. The fixture owns the log, the counter and a default
 * target, and hands the actions over to the controller.
 */
#include "OxUndoRedo.h"

#include <QStringList>

#include <memory>

#include <gtest/gtest.h>

namespace {

// A target that writes down what it was asked to do.
class TRecordingTarget : public QObject, public IOxUndoTarget {
public:
    explicit TRecordingTarget(QStringList* log)
        : FLog(log)
    {
    }

    void Undo(TOxBasicUndoAction* action) override
    {
        *FLog << QStringLiteral("undo ") + action->Caption;
        // Runs after the entry is logged, so a test can destroy other targets in the middle of a
        // group undo and still see which action came first.
        if (OnUndo)
            OnUndo();
    }
    void Redo(TOxBasicUndoAction* action) override { *FLog << QStringLiteral("redo ") + action->Caption; }

    std::function<void()> OnUndo;

private:
    // Not owned. Each target writes to the fixture's log, which has to outlive it.
    QStringList* FLog;
};

// Reports its own destruction. NewAction gives each action one such object, so the counter equals
// the number of actions freed.
class TCountedData : public TOxUndoData {
public:
    explicit TCountedData(int* freed)
        : FFreed(freed)
    {
    }
    ~TCountedData() override { ++*FFreed; }

private:
    int* FFreed;
};

class OxUndoRedo : public testing::Test {
protected:
    // A null target stands for the fixture's own one, and context 0 means that the action belongs
    // to no context. The caller gets a raw pointer that must be passed to the controller, which
    // then frees the action.
    TOxBasicUndoAction* NewAction(const QString& caption, QObject* target = nullptr, int context = 0)
    {
        auto* action = new TOxBasicUndoAction(caption);
        action->SetTarget(target ? target : &FTarget);
        action->Context = context;
        action->SetUndoData(std::make_unique<TCountedData>(&FFreedData));
        return action;
    }

    void Add(const QString& caption, QObject* target = nullptr, int context = 0)
    {
        FController.AddAction(NewAction(caption, target, context));
    }

    // The order of these members matters. The controller is last and so is destroyed first, while
    // the counter that its remaining actions still raise and the target they point to exist.
    QStringList FLog;
    int FFreedData = 0;
    TRecordingTarget FTarget { &FLog };
    TOxUndoController FController;
};

// Turns a raised Exception into its text, and a normal return into a marker that differs from the
// expected messages. Anything not derived from Exception passes through.
QString CaughtMessage(const std::function<void()>& run)
{
    try {
        run();
    } catch (const Exception& error) {
        return error.Message();
    }
    return QStringLiteral("(nothing raised)");
}

} // namespace

TEST_F(OxUndoRedo, UndoAndRedoMoveActionsBetweenTheStacks)
{
    EXPECT_EQ(FController.GetUndoCaption(), QString());
    // On empty stacks both calls must do nothing, without raising.
    FController.Undo();
    FController.Redo();

    Add(QStringLiteral("Move"));
    Add(QStringLiteral("Rename"));
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("Rename"));

    FController.Undo();
    EXPECT_EQ(FLog, QStringList { QStringLiteral("undo Rename") });
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("Move"));
    EXPECT_EQ(FController.GetRedoCaption(), QStringLiteral("Rename"));
    EXPECT_EQ(FController.GetUndoCount(), 1);
    EXPECT_EQ(FController.GetRedoCount(), 1);

    FController.Redo();
    EXPECT_EQ(FLog.last(), QStringLiteral("redo Rename"));
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("Rename"));
    EXPECT_EQ(FController.GetRedoCount(), 0);

    // Puts Rename on the redo stack, so that adding Delete has something to clear. Move stays on
    // the undo stack and keeps its data, hence a count of 1.
    FController.Undo();
    Add(QStringLiteral("Delete"));
    EXPECT_EQ(FController.GetRedoCount(), 0) << "a new action clears the redo stack";
    EXPECT_EQ(FFreedData, 1) << "the cleared action freed its undo data";
}

TEST_F(OxUndoRedo, MaxUndoSizeTrimsTheOldestOutsideGroups)
{
    // Adding d makes four entries against a limit of three, so a, the oldest, is dropped and
    // freed.
    FController.SetMaxUndoSize(3);
    for (const char* caption : { "a", "b", "c", "d" })
        Add(QLatin1String(caption));
    EXPECT_EQ(FController.GetUndoCount(), 3);
    EXPECT_EQ(FFreedData, 1);

    FController.BeginUndoGroup(QStringLiteral("group")); // trims nothing: groups push without trimming
    for (const char* caption : { "e", "f", "g", "h" })
        Add(QLatin1String(caption));
    // Closing does not trim either: b, c, d and the group make 4 entries although the limit is 3.
    FController.EndUndoGroup();
    EXPECT_EQ(FController.GetUndoCount(), 4);
    EXPECT_EQ(FFreedData, 1) << "actions inside an open group never trim";

    // A plain action outside groups trims again. Of b, c, d, group and i the two oldest go, and d,
    // group and i remain; a group counts as one entry however many actions it holds.
    Add(QStringLiteral("i"));
    EXPECT_EQ(FController.GetUndoCount(), 3);
    for (int index = 0; index < 3; ++index)
        FController.Undo();
    EXPECT_EQ(FLog, (QStringList { "undo i", "undo h", "undo g", "undo f", "undo e", "undo d" }));
}

TEST_F(OxUndoRedo, NestedGroupsUndoAndRedoAsOneEntry)
{
    FController.BeginUndoGroup(QStringLiteral("outer"));
    Add(QStringLiteral("1"));
    FController.BeginUndoGroup(QStringLiteral("inner"));
    Add(QStringLiteral("2"));
    Add(QStringLiteral("3"));
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("3")) << "an open group shows its top action";
    // Once closed, the inner group is a single entry of the outer one, so its own caption is shown
    // instead of that of its last action.
    FController.EndUndoGroup();
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("inner"));
    Add(QStringLiteral("4"));
    FController.EndUndoGroup();

    EXPECT_EQ(FController.GetUndoCount(), 1);
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("outer"));
    FController.Undo();
    // The undo runs backwards through the nesting: 4, then the inner group's 3 and 2, then 1. The
    // redo below has to restore the original order.
    EXPECT_EQ(FLog, (QStringList { "undo 4", "undo 3", "undo 2", "undo 1" }));
    EXPECT_EQ(FController.GetRedoCaption(), QStringLiteral("outer"));
    FLog.clear();
    FController.Redo();
    EXPECT_EQ(FLog, (QStringList { "redo 1", "redo 2", "redo 3", "redo 4" }));
    EXPECT_EQ(FController.GetUndoCount(), 1);
}

TEST_F(OxUndoRedo, TwoGroupsClosedInTurnLeaveOneGroupInAnother)
{
    FController.BeginUndoGroup(QStringLiteral("outer"));
    FController.BeginUndoGroup(QStringLiteral("inner"));
    Add(QStringLiteral("action"));
    // Closes the innermost open group first; the second call then closes the outer one.
    FController.EndUndoGroup();
    FController.EndUndoGroup();

    ASSERT_EQ(FController.GetUndoCount(), 1);
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("outer"));
    // A closed group on top makes the extra call a quiet one, whereas an empty stack or a plain
    // action on top raises, as ClosingOrCancellingWithoutAGroupRaises checks.
    FController.EndUndoGroup(); // the top group is closed already: nothing happens
    EXPECT_EQ(FController.GetUndoCount(), 1);
    FController.Undo();
    EXPECT_EQ(FLog, QStringList { QStringLiteral("undo action") });
}

TEST_F(OxUndoRedo, UndoInsideOpenGroupsTakesTheInnermostLastAction)
{
    FController.BeginUndoGroup(QStringLiteral("outer"));
    Add(QStringLiteral("1"));
    FController.BeginUndoGroup(QStringLiteral("inner"));
    Add(QStringLiteral("2"));
    Add(QStringLiteral("3"));

    // While groups are open, undo works on single actions: 3 leaves the inner group and sits alone
    // on the redo stack, and 2 becomes the top.
    FController.Undo();
    EXPECT_EQ(FLog, QStringList { QStringLiteral("undo 3") });
    EXPECT_EQ(FController.GetRedoCaption(), QStringLiteral("3"));
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("2"));

    FController.Redo(); // goes back into the open inner group
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("3"));
    // The count covers the outermost level only, where the outer group is the one entry.
    EXPECT_EQ(FController.GetUndoCount(), 1);
}

TEST_F(OxUndoRedo, ClosingAnEmptyGroupFreesIt)
{
    Add(QStringLiteral("before"));
    FController.BeginUndoGroup(QStringLiteral("empty"));
    // An open group is an entry from the start, even before it has an action.
    EXPECT_EQ(FController.GetUndoCount(), 2);
    FController.EndUndoGroup();
    EXPECT_EQ(FController.GetUndoCount(), 1);
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("before"));
}

TEST_F(OxUndoRedo, CancellingFreesTheInnermostOpenGroupWithItsActions)
{
    FController.BeginUndoGroup(QStringLiteral("outer"));
    Add(QStringLiteral("1"));
    FController.BeginUndoGroup(QStringLiteral("inner"));
    Add(QStringLiteral("2"));
    Add(QStringLiteral("3"));
    // Frees the inner group with 2 and 3 without undoing them, as the log at the end shows only
    // action 1. The outer group stays open and still needs its own EndUndoGroup.
    FController.CancelUndoGroup();
    EXPECT_EQ(FFreedData, 2);
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("1"));
    FController.EndUndoGroup();
    FController.Undo();
    EXPECT_EQ(FLog, QStringList { QStringLiteral("undo 1") });
}

TEST_F(OxUndoRedo, ClosingOrCancellingWithoutAGroupRaises)
{
    const QString closeMessage
        = QStringLiteral("TOxUndoController.EndUndoGroup: Attempting to close a non-existent group");
    const QString cancelMessage
        = QStringLiteral("TOxUndoController.CancelUndoGroup: Attempting to cancel a non-existent group");
    EXPECT_EQ(CaughtMessage([&] { FController.EndUndoGroup(); }), closeMessage);
    EXPECT_EQ(CaughtMessage([&] { FController.CancelUndoGroup(); }), cancelMessage);
    // Repeats both calls with a plain action on top, which must raise the same messages and leave
    // the action in place.
    Add(QStringLiteral("top"));
    EXPECT_EQ(CaughtMessage([&] { FController.EndUndoGroup(); }), closeMessage);
    EXPECT_EQ(CaughtMessage([&] { FController.CancelUndoGroup(); }), cancelMessage);
    EXPECT_EQ(FController.GetUndoCount(), 1);
    EXPECT_EQ(FFreedData, 0);
}

TEST_F(OxUndoRedo, ClosedGroupsRefusePushAndPop)
{
    TOxUndoGroup group(QStringLiteral("closed"));
    // Held by a smart pointer because a refused push must not take ownership. If the group kept
    // the action, it would be freed twice.
    auto action = std::make_unique<TOxBasicUndoAction>();
    EXPECT_EQ(CaughtMessage([&] { group.PushObject(action.get()); }),
        QStringLiteral("TOxUndoGroup.PushObject: Attempt to push an undo object to a closed group."));
    EXPECT_EQ(CaughtMessage([&] { group.PopObject(); }),
        QStringLiteral("TOxUndoGroup.PopObject: Attempt to pop an undo object from a closed group."));
    EXPECT_EQ(action->GetOwner(), nullptr);
}

TEST_F(OxUndoRedo, AnActionLeavesItsStackWhenItsTargetIsDestroyed)
{
    auto doomed = std::make_unique<TRecordingTarget>(&FLog);
    Add(QStringLiteral("kept"));
    FController.BeginUndoGroup(QStringLiteral("closed group"));
    Add(QStringLiteral("only member"), doomed.get());
    FController.EndUndoGroup();
    FController.BeginUndoGroup(QStringLiteral("open group"));
    Add(QStringLiteral("in open group"), doomed.get());
    Add(QStringLiteral("doomed"), doomed.get());
    FController.EndUndoGroup();
    // Undone next, so that one action of the doomed target waits on the redo stack as well. That
    // leaves three undo entries: kept and the two groups.
    Add(QStringLiteral("on redo"), doomed.get());
    FController.Undo();
    ASSERT_EQ(FController.GetUndoCount(), 3);
    ASSERT_EQ(FController.GetRedoCount(), 1);
    FLog.clear();

    // Destroying the target frees its four actions: the one in the first group, two in the second,
    // and the one on the redo stack.
    doomed.reset();
    EXPECT_EQ(FFreedData, 4);
    EXPECT_EQ(FController.GetRedoCount(), 0);
    // Both groups emptied and closed went with their last action.
    EXPECT_EQ(FController.GetUndoCount(), 1);
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("kept"));
    FController.Undo();
    EXPECT_EQ(FLog, QStringList { QStringLiteral("undo kept") });
}

TEST_F(OxUndoRedo, AnOpenGroupStaysWhenItsActionsGo)
{
    auto doomed = std::make_unique<TRecordingTarget>(&FLog);
    FController.BeginUndoGroup(QStringLiteral("open"));
    Add(QStringLiteral("a"), doomed.get());
    // Empties the group while it is still open. It keeps its place with an empty caption, since
    // later actions must have somewhere to go; a closed group would be removed.
    doomed.reset();
    EXPECT_EQ(FController.GetUndoCount(), 1);
    EXPECT_EQ(FController.GetUndoCaption(), QString());
    Add(QStringLiteral("b"));
    FController.EndUndoGroup();
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("open"));
}

TEST_F(OxUndoRedo, ATargetDestroyedDuringAGroupUndoIsNotCalled)
{
    auto doomed = std::make_unique<TRecordingTarget>(&FLog);
    FController.BeginUndoGroup(QStringLiteral("group"));
    Add(QStringLiteral("first"), doomed.get());
    Add(QStringLiteral("second"), doomed.get());
    Add(QStringLiteral("third"));
    FController.EndUndoGroup();
    // Undo starts with the last action, third, and its hook destroys the target of the two actions
    // not yet reached. They must drop out of the group while it is being worked through, and must
    // not be called.
    FTarget.OnUndo = [&doomed] { doomed.reset(); };

    FController.Undo();
    EXPECT_EQ(FLog, QStringList { QStringLiteral("undo third") });
    // The group moves to the redo stack with its one surviving action.
    EXPECT_EQ(FController.GetRedoCaption(), QStringLiteral("group"));
    FController.Redo();
    EXPECT_EQ(FLog.last(), QStringLiteral("redo third"));
}

TEST_F(OxUndoRedo, TargetsWithoutTheInterfaceOnlyMove)
{
    // A bare QObject does not implement IOxUndoTarget, so there is nothing to call; the action
    // still changes stacks.
    QObject plain;
    Add(QStringLiteral("plain"), &plain);
    FController.Undo();
    EXPECT_EQ(FController.GetRedoCount(), 1);
    FController.Redo();
    EXPECT_EQ(FController.GetUndoCount(), 1);
    EXPECT_TRUE(FLog.isEmpty());
}

TEST_F(OxUndoRedo, PurgeContextFreesTheContextsActionsAndTheGroupsTheyEmpty)
{
    // Context numbers start at 1, which keeps 0 free for actions without a context.
    const int editor = FController.NewContext();
    const int other = FController.NewContext();
    EXPECT_EQ(editor, 1);
    EXPECT_EQ(other, 2);

    Add(QStringLiteral("plain"));
    FController.BeginUndoGroup(QStringLiteral("editor group"));
    Add(QStringLiteral("typing 1"), nullptr, editor);
    Add(QStringLiteral("typing 2"), nullptr, editor);
    FController.EndUndoGroup();
    FController.BeginUndoGroup(QStringLiteral("mixed group"));
    Add(QStringLiteral("typing 3"), nullptr, editor);
    Add(QStringLiteral("other editor"), nullptr, other);
    FController.EndUndoGroup();
    Add(QStringLiteral("typing 4"), nullptr, editor);
    FController.Undo(); // typing 4 to the redo stack

    FController.PurgeContext(0);
    EXPECT_EQ(FFreedData, 0) << "actions without a context are never purged";
    FController.PurgeContext(editor);
    // The four typing actions are gone, including the one on the redo stack. The plain action and
    // the mixed group remain because they hold actions outside this context.
    EXPECT_EQ(FFreedData, 4);
    EXPECT_EQ(FController.GetRedoCount(), 0);
    EXPECT_EQ(FController.GetUndoCount(), 2) << "the emptied group went, the mixed one stays";
    EXPECT_EQ(FController.GetUndoCaption(), QStringLiteral("mixed group"));
    FLog.clear();
    FController.Undo();
    FController.Undo();
    EXPECT_EQ(FLog, (QStringList { "undo other editor", "undo plain" }));
}

TEST_F(OxUndoRedo, ClearFreesBothStacks)
{
    Add(QStringLiteral("a"));
    Add(QStringLiteral("b"));
    FController.BeginUndoGroup(QStringLiteral("g"));
    Add(QStringLiteral("c"));
    // Takes c out of the open group onto the redo stack, so Clear has to free actions on both
    // stacks and an open group besides.
    FController.Undo();
    FController.Clear();
    EXPECT_EQ(FController.GetUndoCount(), 0);
    EXPECT_EQ(FController.GetRedoCount(), 0);
    EXPECT_EQ(FFreedData, 3);
}

TEST_F(OxUndoRedo, SettingAnotherTargetMovesTheWatch)
{
    auto first = std::make_unique<QObject>();
    QObject second;
    // The pointer stays usable after AddAction because the controller keeps the action, rather
    // than a copy of it.
    auto* action = NewAction(QStringLiteral("moved"), first.get());
    FController.AddAction(action);
    // The action must stop following the first target here; otherwise resetting that target below
    // would remove it from the stack.
    action->SetTarget(&second);
    first.reset();
    EXPECT_EQ(FController.GetUndoCount(), 1) << "the old target's end no longer concerns the action";
    EXPECT_EQ(action->GetTarget(), &second);
}
