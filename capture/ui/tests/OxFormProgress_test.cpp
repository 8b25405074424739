/*
 * Checks the progress dialog that ExecuteWithProgress puts around a piece of work: when it
 * appears, how long it stays, how its bars move and how cancelling works. The work gets the form
 * and reports to it, while the call returns mrOk or mrCancel, or passes on the work's exception.
 * Time is simulated by a clock the tests move by hand, so the show delay and the minimum show time
 * can be checked to the millisecond. The last two numbers given to ExecuteWithProgress are the
 * minimum show time and the show delay.
 */
#include "OxFormProgress.h"
#include "support/OxTestPrompter.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

// A clock that moves only when a test changes Now. The function from Source keeps a pointer to
// this object, so the object must outlive the dialog that uses it.
struct TProgressClock {
    qint64 Now = 70000;
    TOxMsecClock Source()
    {
        return [this] { return Now; };
    }
};

QPushButton* CancelButton(TFormProgress* form)
{
    return form->findChild<QPushButton*>(QStringLiteral("btnCancel"));
}

TEST(OxFormProgress, AWorkEndingWithinTheShowDelayIsNeverSeen)
{
    TProgressClock clock;
    bool everVisible = false;
    const int result = ExecuteWithProgress(
        QStringLiteral("Exporting"), QStringLiteral("Writing the bundlet"), nullptr,
        [&](TFormProgress* form) {
            form->InitSections(3);
            for (int s = 0; s < 3; ++s) {
                form->BeginSection(QStringLiteral("Section %1").arg(s), 4, 1);
                for (int i = 0; i < 4; ++i) {
                    // Twelve steps of 50 ms make 600 ms, below the show delay of 1000 ms, so the
                    // dialog must never appear.
                    clock.Now += 50;
                    form->StepItem(QStringLiteral("item"), 1);
                    everVisible = everVisible || form->isVisible();
                }
            }
            // Each BeginSection moved the section bar by its last argument, 1, and restarted the
            // items, so the bars end at 3 and 4.
            EXPECT_EQ(form->SectionBar()->value(), 3);
            EXPECT_EQ(form->ItemBar()->value(), 4);
        },
        {}, false, false, false, false, 2000, 1000, clock.Source());
    EXPECT_EQ(result, mrOk);
    EXPECT_FALSE(everVisible);
}

TEST(OxFormProgress, ComingIntoViewLateKeepsTheMinimumShowTime)
{
    TProgressClock clock;
    bool checkedAfterTheEnd = false;
    const int result = ExecuteWithProgress(
        QStringLiteral("Importing Topic Structure"), QStringLiteral("This shows the progress."), nullptr,
        [&](TFormProgress* form) {
            EXPECT_EQ(form->ItemLabel()->text(), QStringLiteral("Initializing..."));
            form->InitSections(2);
            // One millisecond short of the 1000 ms delay; the next millisecond reaches it. The
            // form is shown by a progress call that finds the delay over, not by the clock alone.
            clock.Now += 999;
            form->SetSectionProgress(QStringLiteral("Processing links from: a"), 1, 2, 5);
            EXPECT_FALSE(form->isVisible());
            clock.Now += 1;
            form->SetItemProgress(QStringLiteral("Adding topic: b"), 2, 5);
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(form->SectionLabel()->text(), QStringLiteral("Processing links from: a"));
            EXPECT_EQ(form->ItemBar()->maximum(), 5);
            EXPECT_EQ(form->SectionBar()->value(), 1);
            OxSaveScreenshot(form, QStringLiteral("FormProgress"));
            // In view 100 ms before the end: it stays the rest of its minimum time.
            clock.Now += 100;
            form->Finish();
            // Finish fills both bars, from 2 to 5 items and from section 1 to 2.
            EXPECT_EQ(form->ItemBar()->value(), 5);
            EXPECT_EQ(form->SectionBar()->value(), 2);
            // Runs from the event loop once the work has returned, while the dialog waits out its
            // minimum time. The form is the context object, so the call is dropped if the form is
            // gone.
            QTimer::singleShot(0, form, [&, form] {
                checkedAfterTheEnd = true;
                EXPECT_TRUE(form->isVisible());
                EXPECT_TRUE(form->MinShowDurnTimer()->isActive());
                // 2000 ms minimum less the 100 ms already in view leaves 1900.
                EXPECT_EQ(form->MinShowDurnTimer()->interval(), 1900);
                // The timer runs in real time, unlike the clock, so it is cut to zero to spare the
                // test the wait.
                form->MinShowDurnTimer()->setInterval(0);
                form->MinShowDurnTimer()->start();
            });
        },
        {}, false, false, false, false, 2000, 1000, clock.Source());
    EXPECT_EQ(result, mrOk);
    // Without this check the test would also pass if the delayed checks never ran.
    EXPECT_TRUE(checkedAfterTheEnd);
}

TEST(OxFormProgress, TheBarsFollowTheCalls)
{
    // One row of the table: the calls to make on a fresh form, then the bar values, maxima and
    // item text expected after them.
    struct TCase {
        const char* Name;
        std::function<void(TFormProgress*)> Calls;
        int ItemPos, ItemMax, SectionPos, SectionMax;
        QString ItemText;
    };
    const QList<TCase> cases {
        { "init", [](TFormProgress* f) { f->InitSections(4); }, 0, 100, 0, 4, QStringLiteral("Initializing...") },
        { "step never passes the maximum",
            [](TFormProgress* f) {
                // The section step of 5 is held at the maximum 2, and the item step of 10 at 3.
                f->InitSections(2);
                f->BeginSection(QStringLiteral("s"), 3, 5);
                f->StepItem(QStringLiteral("x"), 10);
            },
            3, 3, 2, 2, QStringLiteral("x") },
        { "a section without a count has 100 items",
            [](TFormProgress* f) {
                f->InitSections(2);
                // Moves the items to 1 first, so the case also shows that BeginSection sets them
                // back to 0 and clears the text. A section step of 0 leaves the section bar where
                // it was.
                f->StepItem(QStringLiteral("x"), 1);
                f->BeginSection(QStringLiteral("s"), 0, 0);
            },
            0, 100, 0, 2, QString() },
        { "a step of 0 only shows the text",
            [](TFormProgress* f) {
                f->InitSections(2);
                f->StepItem(QStringLiteral("only text"), 0);
            },
            0, 100, 0, 2, QStringLiteral("only text") },
        { "section progress resets the items",
            [](TFormProgress* f) {
                // Starts from 7 of 9 so the reset is visible; a count of -1 gives the default
                // maximum of 100, as a count of 0 does for BeginSection.
                f->SetItemProgress(QStringLiteral("i"), 7, 9);
                f->SetSectionProgress(QStringLiteral("s"), 3, 8, -1);
            },
            0, 100, 3, 8, QString() },
    };
    for (const TCase& c : cases) {
        // Adds the case name to any failure, since all cases share the same checks.
        SCOPED_TRACE(c.Name);
        // The delay of 100000 ms keeps the dialog out of view; the bars must be right even when it
        // is not shown.
        ExecuteWithProgress(
            QStringLiteral("t"), QStringLiteral("d"), nullptr,
            [&](TFormProgress* form) {
                c.Calls(form);
                EXPECT_EQ(form->ItemBar()->value(), c.ItemPos);
                EXPECT_EQ(form->ItemBar()->maximum(), c.ItemMax);
                EXPECT_EQ(form->SectionBar()->value(), c.SectionPos);
                EXPECT_EQ(form->SectionBar()->maximum(), c.SectionMax);
                EXPECT_EQ(form->ItemLabel()->text(), c.ItemText);
            },
            {}, false, true, false, false, 0, 100000);
    }
}

TEST(OxFormProgress, ConfirmedCancelAsksFirstAndClosesWithCancelAfterTheWork)
{
    TOxScriptedPrompter prompter;
    // The first click on Cancel is answered No, the second Yes.
    prompter.Answer(mrNo);
    prompter.Answer(mrYes);
    int cancelEvents = 0;
    // Starts as true so that only a real answer from Cancelled, read after the No, can make it
    // false.
    bool cancelledAfterNo = true;
    bool workRanToItsEnd = false;
    const int result = ExecuteWithProgress(
        QStringLiteral("t"), QStringLiteral("d"), nullptr,
        [&](TFormProgress* form) {
            form->InitSections(1);
            QTest::mouseClick(CancelButton(form), Qt::LeftButton);
            cancelledAfterNo = form->Cancelled();
            QTest::mouseClick(CancelButton(form), Qt::LeftButton);
            // Cancelling only sets a state: the work goes on until it returns, so long work has to
            // ask Cancelled itself. The result is still mrCancel.
            EXPECT_TRUE(form->Cancelled());
            workRanToItsEnd = true;
        },
        [&](QObject*, bool& allow) {
            // Reached only after the user's Yes, which is why two clicks give one event.
            ++cancelEvents;
            allow = true;
        },
        false, false, true, false, 0, 0);
    EXPECT_EQ(result, mrCancel);
    EXPECT_FALSE(cancelledAfterNo);
    EXPECT_TRUE(workRanToItsEnd);
    EXPECT_EQ(cancelEvents, 1);
    ASSERT_EQ(prompter.Asked.size(), 2);
    EXPECT_EQ(prompter.Asked.first().Text, QStringLiteral("Are you sure you want to cancel this operation?"));
}

// With confirmation off, no question is asked and the cancel event alone decides. It refuses the
// first click and allows the second through its allow argument.
TEST(OxFormProgress, UnconfirmedCancelAsksOnlyTheCancelEvent)
{
    TOxScriptedPrompter prompter;
    int cancelEvents = 0;
    const int result = ExecuteWithProgress(
        QStringLiteral("t"), QStringLiteral("d"), nullptr,
        [&](TFormProgress* form) {
            QTest::mouseClick(CancelButton(form), Qt::LeftButton);
            EXPECT_FALSE(form->Cancelled());
            QTest::mouseClick(CancelButton(form), Qt::LeftButton);
            EXPECT_TRUE(form->Cancelled());
        },
        [&](QObject*, bool& allow) { allow = ++cancelEvents == 2; }, false, false, false, false, 0, 0);
    EXPECT_EQ(result, mrCancel);
    EXPECT_TRUE(prompter.Asked.isEmpty());
    EXPECT_EQ(cancelEvents, 2);
}

TEST(OxFormProgress, TheTextsAndTheHiddenItemBar)
{
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    ExecuteWithProgress(
        QStringLiteral("Exporting"), QStringLiteral("Writing"), &owner,
        [&](TFormProgress* form) {
            // The owner was visible before the call, so it is the dialog that hides it while the
            // work runs.
            EXPECT_FALSE(owner.isVisible());
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Progress"));
            EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblTitle"))->text(), QStringLiteral("Exporting"));
            EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblDescription"))->text(), QStringLiteral("Writing"));
            form->StepItem(QStringLiteral("x"), 1);
            // Checked first because a child of a hidden form also counts as not visible; only then
            // does the hidden item bar mean something.
            EXPECT_TRUE(form->isVisible());
            EXPECT_FALSE(form->ItemBar()->isVisible());
            EXPECT_TRUE(form->SectionBar()->isVisible());
        },
        {}, true, false, false, true, 0, 0);
}

// An exception from the work must come out of ExecuteWithProgress with its type kept, so callers
// can handle it as if they had run the work directly.
TEST(OxFormProgress, TheWorksErrorReachesTheCallerAfterTheDialogClosed)
{
    EXPECT_THROW(
        ExecuteWithProgress(
            QStringLiteral("t"), QStringLiteral("d"), nullptr,
            [](TFormProgress*) { throw std::runtime_error("no space left"); }, {}, false, false, false, false, 0, 0),
        std::runtime_error);
}

} // namespace
