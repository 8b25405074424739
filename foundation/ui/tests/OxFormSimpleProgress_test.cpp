/*
 * Checks the progress and busy forms that run an operation passed in as a function and return its
 * modal result. The forms come into view only from within the operation, when it steps the
 * progress or calls ProcessBusyAnimation and the delay has passed. Most tests hand in a fake clock
 * that the operation moves forward, so delays need no real waiting. In the calls, the two numbers
 * after the cancel event are the minimum time in view and the delay before showing, in
 * milliseconds.
 */
#include "OxFormBusyAnimation.h"
#include "OxFormSimpleProgress.h"
#include "OxUBusyAnimation.h"
#include "support/OxTestPrompter.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

// The operation moves this clock; the forms read it.
struct TFakeClock {
    qint64 Now = 50000;
    // The function returned reads this object's Now, so the clock must outlive the call it is
    // passed to.
    TOxMsecClock Source()
    {
        return [this] { return Now; };
    }
};

TEST(OxFormSimpleProgress, AShortOperationIsNeverSeen)
{
    TFakeClock clock;
    bool everVisible = false;
    const int result = ExecuteWithSimpleProgress(
        QStringLiteral("Reindexing"), nullptr, false,
        [&](TFormSimpleProgress* form) {
            form->Reset(10);
            for (int i = 0; i < 10; ++i) {
                // Ten steps of 100 ms make 1000 ms, half the delay of 2000, so no step may bring
                // the form into view.
                clock.Now += 100;
                form->StepBy(1);
                // Gathered at each step, as a form that showed briefly and hid again would not be
                // noticed at the end.
                everVisible = everVisible || form->isVisible();
            }
            EXPECT_EQ(form->GetPosition(), 10);
            // Never seen, the form made no controls either.
            EXPECT_EQ(form->findChild<QWidget*>(), nullptr);
        },
        true, {}, 2000, 2000, clock.Source());
    EXPECT_EQ(result, mrOk);
    EXPECT_FALSE(everVisible);
}

TEST(OxFormSimpleProgress, OnceInViewTheFormStaysItsMinimumTime)
{
    TFakeClock clock;
    bool checkedAfterTheEnd = false;
    const int result = ExecuteWithSimpleProgress(
        QStringLiteral("Reindexing"), nullptr, false,
        [&](TFormSimpleProgress* form) {
            form->Reset(4);
            // One millisecond short of the delay; the next step falls exactly on 2000 and shows
            // the form.
            clock.Now += 1999;
            form->StepBy(1);
            EXPECT_FALSE(form->isVisible());
            clock.Now += 1;
            form->StepBy(1);
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Reindexing"));
            // The step made while the form was still hidden counts too.
            EXPECT_EQ(form->ProgressBar()->value(), 2);
            EXPECT_EQ(form->ProgressBar()->maximum(), 4);
            OxSaveScreenshot(form, QStringLiteral("FormSimpleProgress"));
            // 150 of the minimum 200 ms have passed when the operation ends, which leaves the 50
            // ms expected of the timer below.
            clock.Now += 150;
            // Right after the operation: still in view, waiting out the rest.
            QTimer::singleShot(0, form, [&, form] {
                checkedAfterTheEnd = true;
                EXPECT_TRUE(form->isVisible());
                EXPECT_TRUE(form->MinShowDurnTimer()->isActive());
                EXPECT_EQ(form->MinShowDurnTimer()->interval(), 50);
            });
        },
        true, {}, 200, 2000, clock.Source());
    EXPECT_EQ(result, mrOk);
    // Without this the test would pass even if the callback, and the checks in it, never ran.
    EXPECT_TRUE(checkedAfterTheEnd);
}

TEST(OxFormSimpleProgress, CancellingAsksTheUserAndTheCancelEvent)
{
    TFakeClock clock;
    TOxScriptedPrompter prompter;
    // One answer for each click, used in this order.
    prompter.Answer(mrNo);
    prompter.Answer(mrYes);
    prompter.Answer(mrYes);
    int cancelEvents = 0;
    bool stop = false;
    int steps = 0;
    const int result = ExecuteWithSimpleProgress(
        QStringLiteral("Copying"), nullptr, false,
        [&](TFormSimpleProgress* form) {
            form->Reset(100);
            clock.Now += 10;
            // With no delay the first step shows the form. The button is looked up only
            // afterwards, because the controls are not made before the form is seen.
            form->StepBy(1);
            auto* cancel = form->findChild<QPushButton*>(QStringLiteral("btnCancel"));
            ASSERT_NE(cancel, nullptr);
            ASSERT_TRUE(cancel->isVisible());
            // No, then Yes with the event refusing, then Yes with the event agreeing.
            for (int i = 0; i < 3 && !stop; ++i) {
                QTest::mouseClick(cancel, Qt::LeftButton);
                form->StepBy(1);
                // Counted after StepBy: a cancelled operation is not broken off by the form but
                // has to end by itself, here through stop.
                ++steps;
            }
        },
        true,
        [&](QObject*, bool& allow) {
            // Refuses the first time and agrees the second. The event comes only after the user's
            // Yes, so three questions make two events.
            allow = ++cancelEvents == 2;
            stop = allow;
        },
        0, 0, clock.Source());
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(prompter.Asked.size(), 3);
    EXPECT_EQ(prompter.Asked.first().Text, QStringLiteral("Are you sure you want to cancel this operation?"));
    EXPECT_EQ(prompter.Asked.first().Type, mtWarning);
    EXPECT_EQ(cancelEvents, 2);
    EXPECT_EQ(steps, 3);
}

TEST(OxFormSimpleProgress, TheOperationsErrorReachesTheCallerAfterTheFormClosed)
{
    TFormSimpleProgress* seen = nullptr;
    EXPECT_THROW(ExecuteWithSimpleProgress(
                     QStringLiteral("Failing"), nullptr, false,
                     [&](TFormSimpleProgress* form) {
                         // Kept only to show that the operation was started; the form is gone
                         // after the call, so the pointer is compared but never followed.
                         seen = form;
                         throw std::runtime_error("disk full");
                     },
                     false, {}, 0, 0),
        std::runtime_error);
    EXPECT_NE(seen, nullptr);
}

TEST(OxFormSimpleProgress, TheOwnerIsHiddenAndTheFormCentredOnIt)
{
    QWidget owner;
    owner.setGeometry(100, 100, 600, 400);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QPoint target;
    ExecuteWithSimpleProgress(
        QStringLiteral("Moving"), &owner, true,
        [&](TFormSimpleProgress* form) {
            // The owner is already hidden when the operation begins, before the form itself is in
            // view.
            EXPECT_FALSE(owner.isVisible());
            target = form->TargetPosition();
            form->StepBy(1);
            ASSERT_TRUE(form->isVisible());
            auto* cancel = form->findChild<QPushButton*>(QStringLiteral("btnCancel"));
            ASSERT_NE(cancel, nullptr);
            // The button exists but stays hidden, since the call asks for none.
            EXPECT_FALSE(cancel->isVisible());
        },
        false, {}, 0, 0);
    const QRect frame = owner.frameGeometry();
    // The form is 368 wide: over a frame starting at 100 and 600 wide its left edge belongs at 100
    // + 300 - 184 = 216.
    EXPECT_EQ(target.x(), frame.left() + frame.width() / 2 - 368 / 2);
}

// Counts the paints a widget gets.
class TPaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        // The base class lets the event through, so the bar still paints itself.
        return QObject::eventFilter(watched, event);
    }
};

// Over a long operation each step moves the bar by less than a pixel: the
// bar still shows its true length every tenth of a second, and no more often.
TEST(OxFormSimpleProgress, ALongOperationsBarPaintsItsSmallStepsEveryTenthOfASecond)
{
    struct TCase {
        qint64 MsPerStep;
        int Steps;
        int MinPaints;
        int MaxPaints;
    };
    // Steps of 150 ms each pass the tenth of a second, so about 20 paints. Steps of 40 ms pass it
    // at every third step, 120 ms, so about 16 of 50. Steps of 10 ms take 500 ms in all, so about
    // 5. The limits leave room for a few paints more or less.
    const TCase cases[] = { { 150, 20, 18, 22 }, { 40, 50, 15, 22 }, { 10, 50, 3, 8 } };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.MsPerStep << " ms a step");
        TFakeClock clock;
        TPaintCounter counter;
        ExecuteWithSimpleProgress(
            QStringLiteral("Importing"), nullptr, false,
            [&](TFormSimpleProgress* form) {
                // With a million as the maximum, none of these steps moves the bar by a whole
                // pixel.
                form->Reset(1000000);
                form->StepBy(1);
                ASSERT_TRUE(form->isVisible());
                // Lets the paints of the first showing pass before counting begins.
                QApplication::processEvents();
                form->ProgressBar()->installEventFilter(&counter);
                for (int i = 0; i < testCase.Steps; ++i) {
                    clock.Now += testCase.MsPerStep;
                    form->StepBy(1);
                }
                // Taken off before the operation returns, so that paints while the form closes are
                // not counted.
                form->ProgressBar()->removeEventFilter(&counter);
            },
            true, {}, 0, 0, clock.Source());
        EXPECT_GE(counter.Paints, testCase.MinPaints);
        EXPECT_LE(counter.Paints, testCase.MaxPaints);
    }
}

TEST(OxFormBusyAnimation, TheWheelTurnsOnceTheFormIsInView)
{
    TFakeClock clock;
    const int result = ExecuteWithBusyAnimation(
        QStringLiteral("Generating reindex requests for 1,204 items"), nullptr, false,
        [&](TFormBusyAnimation* form) {
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Generating reindex requests for 1,204 items"));
            ProcessBusyAnimation(form);
            // No time has passed yet, so the form stays hidden and its wheel stands still.
            EXPECT_FALSE(form->isVisible());
            EXPECT_FALSE(form->Animation()->IsActive());
            // Brings the clock exactly to the delay, which is enough for the next call to show the
            // form.
            clock.Now += 2000;
            ProcessBusyAnimation(form);
            EXPECT_TRUE(form->isVisible());
            EXPECT_TRUE(form->Animation()->IsActive());
            auto* text = form->findChild<QLabel*>(QStringLiteral("lblItemText"));
            ASSERT_NE(text, nullptr);
            EXPECT_TRUE(text->isVisible());
            form->Animation()->Wheel().Advance();
            form->Animation()->Wheel().Advance();
            OxSaveScreenshot(form, QStringLiteral("FormBusyAnimation"));
        },
        true, true, {}, 0, 2000, clock.Source());
    EXPECT_EQ(result, mrOk);
}

TEST(OxFormBusyAnimation, WithoutButtonAndTextOnlyTheWheelRemains)
{
    int width = 0;
    ExecuteWithBusyAnimation(
        QStringLiteral("Please wait"), nullptr, false,
        [&](TFormBusyAnimation* form) {
            ProcessBusyAnimation(form);
            // The label and the button are still made, only not shown, so they can be found and
            // asked.
            EXPECT_FALSE(form->findChild<QLabel*>(QStringLiteral("lblItemText"))->isVisible());
            EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("btnCancel"))->isVisible());
            // Read within the operation, while the form still exists.
            width = form->width();
            OxSaveScreenshot(form, QStringLiteral("FormBusyAnimation_WheelOnly"));
        },
        false, false, {}, 0, 0);
    EXPECT_LT(width, 120);
}

} // namespace
