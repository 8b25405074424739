/*
 * Runs a TOxInactivityAlerter in a live Qt event loop and judges it by the lines its callbacks
 * write to a shared log. A test adds triggers through the fixture, lets time pass with OxWaitUntil
 * or Idle, and plays the user by sending events to a throwaway object. Tests about callbacks use
 * idle times of milliseconds; tests about state use a minute, so that nothing fires meanwhile.
 */
#include "OxUInactivityAlerter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

class OxUInactivityAlerter : public ::testing::Test {
protected:
    void SetUp() override { OxEnsureCoreApplication(); }

    // What the user does, as the application sees it.
    static void UserActs(QEvent::Type type = QEvent::MouseMove)
    {
        // sendEvent delivers before it returns, so a test can check the log or the phase right
        // after this call without running the event loop.
        QObject receiver;
        QEvent event(type);
        QCoreApplication::sendEvent(&receiver, &event);
    }

    TOxTimerTrigger* AddLoggingTrigger(QObject* target, int tag, unsigned idleTime)
    {
        return alerter.AddTrigger(
            target, tag, [this](int t) { log << QStringLiteral("inactive %1").arg(t); }, idleTime,
            [this](int t) { log << QStringLiteral("active %1").arg(t); });
    }

    // Lets the event loop run this long.
    static void Idle(int ms)
    {
        // The condition is never true, so the wait ends by its timeout.
        OxWaitUntil([] { return false; }, ms);
    }

    TOxInactivityAlerter alerter;
    QStringList log;
};

TEST_F(OxUInactivityAlerter, ATriggerFiresOncePerIdlePhaseAndActivityReportsTheReturn)
{
    QObject client;
    AddLoggingTrigger(&client, 7, 40);
    ASSERT_TRUE(OxWaitUntil([&] { return !log.isEmpty(); }, 5000));
    // Nearly four times the idle time of 40 ms: a trigger that repeated within one phase would log
    // again here.
    Idle(150);
    EXPECT_EQ(log, QStringList({ "inactive 7" }));

    UserActs();
    EXPECT_EQ(log, QStringList({ "inactive 7", "active 7" }));
    UserActs();
    EXPECT_EQ(log.size(), 2) << "further activity in the same phase reports nothing";

    ASSERT_TRUE(OxWaitUntil([&] { return log.size() == 3; }, 5000)) << "the next idle phase counts from zero";
    EXPECT_EQ(log.last(), QStringLiteral("inactive 7"));
}

TEST_F(OxUInactivityAlerter, ActivityBeforeTheIdleTimeStopsTheCountSilently)
{
    QObject client;
    TOxTimerTrigger* trigger = AddLoggingTrigger(&client, 1, 60000);
    ASSERT_TRUE(OxWaitUntil([&] { return alerter.InIdlePhase(); }, 5000));
    EXPECT_EQ(trigger->State(), TOxTimerTrigger::tsCounting);
    for (const QEvent::Type type : { QEvent::KeyPress, QEvent::MouseButtonPress, QEvent::Wheel }) {
        UserActs(type);
        EXPECT_FALSE(alerter.InIdlePhase()) << type;
        EXPECT_EQ(trigger->State(), TOxTimerTrigger::tsStopped);
        // The next phase must have begun before the next event type is sent, or its check for a
        // stopped phase would pass without the event doing anything.
        ASSERT_TRUE(OxWaitUntil([&] { return alerter.InIdlePhase(); }, 5000));
    }
    UserActs(QEvent::Paint);
    EXPECT_TRUE(alerter.InIdlePhase()) << "painting is no activity";
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(OxUInactivityAlerter, DestroyingTheTargetRemovesAllItsTriggers)
{
    auto client = std::make_unique<QObject>();
    QObject other;
    AddLoggingTrigger(client.get(), 1, 60000);
    AddLoggingTrigger(client.get(), 2, 60000);
    AddLoggingTrigger(&other, 3, 60000);
    client.reset();
    EXPECT_EQ(alerter.TriggerCount(), 1);
}

TEST_F(OxUInactivityAlerter, WithoutTriggersTheAlerterNoLongerWatches)
{
    QObject client;
    TOxTimerTrigger* trigger = AddLoggingTrigger(&client, 1, 20);
    ASSERT_TRUE(OxWaitUntil([&] { return alerter.InIdlePhase(); }, 5000));
    // A null trigger is refused and leaves the real one in place, as the next removal shows.
    EXPECT_FALSE(alerter.RemoveTrigger(nullptr));
    EXPECT_TRUE(alerter.RemoveTrigger(trigger));
    EXPECT_FALSE(alerter.InIdlePhase());
    Idle(100);
    EXPECT_FALSE(alerter.InIdlePhase());
    EXPECT_TRUE(log.isEmpty());
}

} // namespace
