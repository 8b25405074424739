/*
 * Drives the reminder window through a live alerter and checks both the widgets and what reaches
 * the client that owns the reminders. In the fixture tests the alerter runs on a test clock and a
 * timer ticked by hand, so a reminder becomes active exactly when Fire ticks. User actions go from
 * a button through the form to the alerter, whose client callbacks write into Calls. The texts,
 * snooze intervals and fade levels are also checked as plain functions. The last test uses the
 * default timer and clock, and so waits in real time.
 */
#include "OxFormAlarmAlerter.h"
#include "OxTestSupport.h"
#include "OxUAlarmAlerter.h"
#include "OxUAlarmAlerterRules.h"
#include "OxUiTestSupport.h"
#include "support/OxAlarmTestSupport.h"
#include "support/OxTestPrompter.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class FormAlarmAlerterTest : public ::testing::Test {
protected:
    FormAlarmAlerterTest()
    {
        auto timer = std::make_unique<TOxManualEventTimer>();
        // The raw pointer has to be taken before the move below, which leaves the local unique_ptr
        // empty. The alerter owns the timer from then on.
        Timer = timer.get();
        Alerter = std::make_unique<TOxAlarmAlerter>(std::move(timer), Clock.Function());
        Form = TFormOxBase::Create<TFormAlarmAlerter>(*Alerter);
        // The form is built on the alerter and then handed to it as its window. Form stays behind
        // as a plain pointer, so it must not be deleted here or used once Alerter is gone.
        Alerter->SetWindow(std::unique_ptr<IOxAlarmAlerterWindow>(Form));
        Alerter->OnBeep = [this] { ++Beeps; };
        Alerter->SetActive(true);
        // Each callback records one line in Calls, so a test can compare both what was called and
        // in which order. The snooze interval arrives in days: 24 hours is recorded as "snooze A
        // 1".
        Client = Alerter->RegisterClient(
            {},
            [this](TOxAlarmAlerter*, const QString& id, const QString& item) { Calls << "open " + id + " " + item; },
            [this](TOxAlarmAlerter*, const QString& id, const QString&) { Calls << "dismiss " + id; },
            [this](TOxAlarmAlerter*, const QString& id, const QString&, double days) {
                Calls << QStringLiteral("snooze %1 %2").arg(id).arg(days);
            });
    }

    // A reminder that fires now, due so many minutes from now.
    void Fire(const QString& id, double dueInMinutes, const QString& title = QString())
    {
        // Dates count in days, so minutes are divided by 1440. A dueInMinutes of -10 gives a due
        // time ten minutes ago, while the fire time passed below is still the current time.
        const TOxDateTime due = Clock.Now + dueInMinutes / 1440.0;
        Alerter->AddReminder(Client, id, Clock.Now, QStringLiteral("item-") + id,
            title.isEmpty() ? QStringLiteral("Task ") + id : title, due, 0);
        // Adding the reminder is not enough: the tick makes the alerter look at its queue and
        // activate what has reached its fire time.
        Timer->Tick();
    }

    QTreeWidget* Grid() const { return Form->findChild<QTreeWidget*>(QStringLiteral("Grid")); }
    QPushButton* Button(const char* name) const { return Form->findChild<QPushButton*>(QLatin1String(name)); }
    QLabel* Label(const char* name) const { return Form->findChild<QLabel*>(QLatin1String(name)); }
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int i = 0; i < Grid()->topLevelItemCount(); ++i)
            texts << Grid()->topLevelItem(i)->text(column);
        return texts;
    }

    // Declared before Alerter, so it is destroyed after it: the alerter reads the time through
    // this clock's function.
    TOxTestClock Clock;
    TOxManualEventTimer* Timer = nullptr;
    std::unique_ptr<TOxAlarmAlerter> Alerter;
    TFormAlarmAlerter* Form = nullptr;
    int Client = 0;
    int Beeps = 0;
    QStringList Calls;
};

TEST_F(FormAlarmAlerterTest, ListsActivatedRemindersNearestFirst)
{
    EXPECT_FALSE(Form->isVisible());
    Fire(QStringLiteral("past"), -10);
    ASSERT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("1 Reminder"));
    Fire(QStringLiteral("soon"), 5);
    Fire(QStringLiteral("old"), -120);
    Fire(QStringLiteral("now"), 0.5, QStringLiteral("<b>Call</b> Bob"));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("4 Reminders"));
    // The reminders were fired in the order past, soon, old, now, so this order cannot come from
    // insertion. Their distances from the current time are 0.5, 5, 10 and 120 minutes, whether
    // before or after it.
    EXPECT_EQ(Column(TFormAlarmAlerter::GVColAlarmId),
        (QStringList { QStringLiteral("now"), QStringLiteral("soon"), QStringLiteral("past"), QStringLiteral("old") }));
    EXPECT_EQ(Column(TFormAlarmAlerter::GVColDueIn),
        (QStringList { QStringLiteral("Now"), QStringLiteral("5 minutes"), QStringLiteral("10 minutes ago"),
            QStringLiteral("120 minutes ago") }));
    EXPECT_EQ(Grid()->headerItem()->text(TFormAlarmAlerter::GVColCaption), QStringLiteral("Title"));
    EXPECT_EQ(Grid()->headerItem()->text(TFormAlarmAlerter::GVColDueIn), QStringLiteral("Due In"));
    for (int column :
        { TFormAlarmAlerter::GVColAlarmId, TFormAlarmAlerter::GVColType, TFormAlarmAlerter::GVColDueDelta })
        EXPECT_TRUE(Grid()->isColumnHidden(column));

    // A title from a shared repository stays text.
    Grid()->setCurrentItem(Grid()->topLevelItem(0));
    // With QLabel's automatic format the tags in this title would be taken as rich text and vanish
    // from view. Plain text shows them as typed.
    EXPECT_EQ(Label("LblSelectedTitle")->textFormat(), Qt::PlainText);
    EXPECT_EQ(Label("LblSelectedTitle")->text(), QStringLiteral("<b>Call</b> Bob"));
    EXPECT_TRUE(Label("LblSelectedDue")->text().startsWith(QStringLiteral("Due: ")));
    // Indexes 0 to 17, the same range for which OxSnoozeDays gives an interval.
    EXPECT_EQ(Form->findChild<QComboBox*>(QStringLiteral("CboSnooze"))->count(), 18);
    EXPECT_FALSE(Button("btnHelp")->isVisible());
    for (const char* name : { "btnOpenItem", "btnDismiss", "btnDismissAll", "btnSnooze" })
        EXPECT_TRUE(Button(name)->isVisible()) << name;
    OxSaveScreenshot(Form, QStringLiteral("FormAlarmAlerter"));

    // The focus stays on its row across a refresh.
    Grid()->setCurrentItem(Grid()->topLevelItem(2));
    Form->Refresh(false);
    EXPECT_EQ(Form->FocusedEventId(), QStringLiteral("past"));
}

TEST_F(FormAlarmAlerterTest, DismissingTheLastRowClosesTheWindow)
{
    Fire(QStringLiteral("A"), 1);
    Fire(QStringLiteral("B"), 30);
    // A is due in 1 minute and B in 30, so A is the top row.
    Grid()->setCurrentItem(Grid()->topLevelItem(0));
    QTest::mouseClick(Button("btnDismiss"), Qt::LeftButton);
    EXPECT_EQ(Calls, QStringList { QStringLiteral("dismiss A") });
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->FocusedEventId(), QStringLiteral("B"));
    EXPECT_EQ(Alerter->FindReminder(QStringLiteral("A")), nullptr);

    // Opening leaves the reminder in the list, which is why the next click can still dismiss B.
    QTest::mouseClick(Button("btnOpenItem"), Qt::LeftButton);
    EXPECT_EQ(Calls.last(), QStringLiteral("open B item-B"));
    QTest::mouseClick(Button("btnDismiss"), Qt::LeftButton);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Alerter->ReminderCount(), 0);
    // The hidden window is left fully transparent, the same level at which the fade starts.
    EXPECT_EQ(Form->windowOpacity(), 0.0);

    // Nothing to act on: the window beeps (the reminder sound beeped once before).
    Beeps = 0;
    Form->OpenItem();
    Form->Snooze();
    Form->Dismiss();
    // One beep for each of the three calls. The counter was reset above so that the beep from Fire
    // does not count.
    EXPECT_EQ(Beeps, 3);
}

TEST_F(FormAlarmAlerterTest, DismissAllAsksUntilTheBoxIsTicked)
{
    TOxScriptedPrompter prompter;
    QStringList reports;
    Alerter->OnUserPrefChanged = [&](TOxAlarmAlerter*, int, const QString& value) { reports << value; };
    Fire(QStringLiteral("A"), 1);
    Fire(QStringLiteral("B"), 2);

    // The answer is No, but with the box ticked. It must be queued before the click, which asks at
    // once.
    prompter.Answer(mrNo, 1);
    QTest::mouseClick(Button("btnDismissAll"), Qt::LeftButton);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0].Text, QStringLiteral("Are you sure you want to dismiss all of the reminders?"));
    EXPECT_EQ(prompter.Asked[0].CheckBoxCaption, QStringLiteral("Do not ask me about this again"));
    // No keeps both reminders, yet the tick still counts: the preference is switched off and
    // reported to the client as "False".
    EXPECT_EQ(Alerter->Activated().Count(), 2);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_FALSE(Alerter->AskConfOnDismissAll());
    EXPECT_EQ(reports, QStringList { QStringLiteral("False") });

    QTest::mouseClick(Button("btnDismissAll"), Qt::LeftButton);
    // Still one question in total, so the second click dismissed both reminders without asking.
    EXPECT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(Calls, (QStringList { QStringLiteral("dismiss A"), QStringLiteral("dismiss B") }));
    EXPECT_EQ(Alerter->ReminderCount(), 0);
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(FormAlarmAlerterTest, SnoozeSendsTheChosenIntervalBack)
{
    Fire(QStringLiteral("A"), 0);
    Fire(QStringLiteral("B"), 3);
    Grid()->setCurrentItem(Grid()->topLevelItem(0));
    auto* snooze = Form->findChild<QComboBox*>(QStringLiteral("CboSnooze"));
    EXPECT_EQ(snooze->currentIndex(), 0);
    snooze->setCurrentIndex(11);
    EXPECT_EQ(snooze->currentText(), QStringLiteral("24 hours"));
    QTest::mouseClick(Button("btnSnooze"), Qt::LeftButton);
    EXPECT_EQ(Calls, QStringList { QStringLiteral("snooze A 1") });
    ASSERT_EQ(Alerter->Pending().Queue().Count(), 1);
    // The test clock has not moved, so the new fire time is exactly one day after the current
    // time. A waits in the pending queue while B stays on show.
    EXPECT_EQ(Alerter->Pending().Queue().First()->FireTime, Clock.Now + 1);
    EXPECT_EQ(Column(TFormAlarmAlerter::GVColAlarmId), QStringList { QStringLiteral("B") });
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("1 Reminder"));
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(FormAlarmAlerterTest, TheMouseEndsTheFadeAtFullOpacity)
{
    Fire(QStringLiteral("A"), 0);
    // The timer is not ticked here: the fade advances while the wait lets events run.
    ASSERT_TRUE(OxWaitUntil([&] { return Form->Fading(); }, 10000));
    EXPECT_LT(Form->windowOpacity(), 1.0);
    QTest::mouseMove(Grid()->viewport(), QPoint(20, 10));
    // Sent straight to the viewport as well, so the test does not depend on the platform turning
    // the cursor move above into an event.
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), Grid()->viewport()->mapToGlobal(QPointF(20, 10)), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Grid()->viewport(), &move);
    EXPECT_FALSE(Form->Fading());
    EXPECT_EQ(Form->windowOpacity(), 1.0);
}

TEST(AlarmAlerterRules, DueInTextsSnoozeIntervalsAndFade)
{
    struct TCase {
        double Minutes;
        const char* Text;
    };
    // The unit depends on the distance: 2.5 minutes reads as 150 seconds (2.5 * 60), 120 minutes
    // stays in minutes, and 200 minutes reads as 3 hours, dropping the remaining 20 minutes.
    const TCase dueIn[] = {
        { 0.5, "Now" },
        { -1, "Now" },
        { 5, "5 minutes" },
        { -10, "10 minutes ago" },
        { 2.5, "150 seconds" },
        { -120, "120 minutes ago" },
        { -200, "3 hours ago" },
        { 180, "3 hours" },
        { 4 * 1440, "4 days" },
    };
    for (const TCase& c : dueIn)
        EXPECT_EQ(OxAlarmDueInText(c.Minutes / 1440), QString::fromLatin1(c.Text)) << c.Minutes;

    EXPECT_EQ(OxSnoozeDays(0), 5.0 / 1440);
    EXPECT_EQ(OxSnoozeDays(5), 1.0 / 24);
    EXPECT_EQ(OxSnoozeDays(10), 0.5);
    EXPECT_EQ(OxSnoozeDays(11), 1);
    EXPECT_EQ(OxSnoozeDays(17), 7);
    // Just past either end of the list the answer is 0 days, not an error.
    EXPECT_EQ(OxSnoozeDays(18), 0);
    EXPECT_EQ(OxSnoozeDays(-1), 0);
    EXPECT_EQ(OxSnoozeIntervalText(17), QStringLiteral("7 days"));

    // The level rises in steps of 20 ms, a hundred steps to 255, with fractions cut off. At 19 ms
    // no step is complete, so 0; at 20 ms one step gives 2.55, so 2; at 1990 ms 99 steps give
    // 252.45, so 252. From 2000 ms on it stays at 255.
    const QList<QPair<qint64, int>> fade
        = { { 0, 0 }, { 19, 0 }, { 20, 2 }, { 1000, 127 }, { 1990, 252 }, { 2000, 255 }, { 5000, 255 } };
    for (const auto& [ms, level] : fade)
        EXPECT_EQ(OxAlarmFadeLevel(ms), level) << ms;
}

// The program's own path: a real timer and clock, a reminder due in two
// seconds, the window shown by it and the reminder snoozed from it.
TEST(AlarmAlerterLive, AReminderDueInTwoSecondsShowsTheWindowAndIsSnoozed)
{
    TOxAlarmAlerter alerter;
    auto* form = TFormOxBase::Create<TFormAlarmAlerter>(alerter);
    alerter.SetWindow(std::unique_ptr<IOxAlarmAlerterWindow>(form));
    QStringList snoozed;
    const int client = alerter.RegisterClient(
        {}, {}, {}, [&](TOxAlarmAlerter*, const QString& id, const QString&, double) { snoozed << id; });
    alerter.SetActive(true);
    // Fire time and due time are the same moment here, two seconds ahead on the alerter's own
    // clock.
    const TOxDateTime due = TOxDateTime::FromMSecs(alerter.Now().ToMSecs() + 2000);
    alerter.AddReminder(client, QStringLiteral("live"), due, QStringLiteral("task"), QStringLiteral("Live"), due, 0);
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(OxWaitUntil([&] { return form->isVisible(); }, 60000));
    // The window may come late on a busy machine, but never before the reminder is due.
    EXPECT_GE(alerter.Now().ToMSecs(), due.ToMSecs());
    // No row is selected first: the click must work on the row the window focused by itself.
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnSnooze")), Qt::LeftButton);
    EXPECT_EQ(snoozed, QStringList { QStringLiteral("live") });
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(alerter.Pending().Queue().IndexOf(QStringLiteral("live")), 0);
}

} // namespace
