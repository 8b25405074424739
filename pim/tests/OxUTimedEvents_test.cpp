/*
 * Drives the event scheduler with a hand-stepped timer and a hand-moved clock, so due times and
 * timer intervals can be checked without waiting. Events go into a queue ordered by time; the
 * scheduler arms its timer for the first one, and a tick fires at most one due event before the
 * timer is armed again. Nothing fires until the scheduler is made active. One test works on the
 * queue alone, and the last one uses the real timer and an event loop.
 */
#include "OxTestSupport.h"
#include "OxUExceptions.h"
#include "OxUTimedEvents.h"
#include "support/OxAlarmTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

class TimedEventsTest : public ::testing::Test {
protected:
    TimedEventsTest()
    {
        // The scheduler takes ownership of the timer, so the plain pointer is fetched before the
        // move. It is valid as long as that scheduler lives.
        auto timer = std::make_unique<TOxManualEventTimer>();
        Timer = timer.get();
        Events = std::make_unique<TOxTimedEvents>(std::move(timer), Clock.Function());
    }

    // Times count in days from the test clock, and a negative number makes an event that is
    // already overdue. The callback just notes the id, so Fired shows what ran and in which order.
    TOxTimedEventRec Event(const QString& id, double daysFromNow)
    {
        TOxTimedEventRec record;
        record.EventId = id;
        record.FireTime = Clock.Now + daysFromNow;
        record.OnTimer
            = [this](TOxTimedEventQueue*, const QString& eventId, void*, TOxDateTime) { Fired.append(eventId); };
        return record;
    }

    // The function given to the scheduler points back at this clock. Members are destroyed in
    // reverse order, so the clock has to stay declared before Events to outlive it.
    TOxTestClock Clock;
    TOxManualEventTimer* Timer = nullptr;
    std::unique_ptr<TOxTimedEvents> Events;
    QStringList Fired;
};

TEST_F(TimedEventsTest, ArmsForTheFirstEventButNeverMoreThanTwoMinutes)
{
    struct TCase {
        const char* Name;
        QList<double> Days;
        int Interval;
    };
    // The wait is held between 1 and 120000 ms: three days are cut to two minutes, while half a
    // millisecond, now and overdue all give 1. An empty queue waits a whole day, 86400000 ms.
    const QList<TCase> cases = {
        { "empty", {}, 86400000 },
        { "in 30 s", { OxMsInDays(30000) }, 30000 },
        { "in 90 s and 20 s", { OxMsInDays(90000), OxMsInDays(20000) }, 20000 },
        { "in 3 days", { 3 }, 120000 },
        { "in exactly one day", { 1 }, 120000 },
        { "in 5 minutes", { OxMsInDays(300000) }, 120000 },
        { "in half a millisecond", { OxMsInDays(0.5) }, 1 },
        { "now", { 0 }, 1 },
        { "overdue", { -0.25 }, 1 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new scheduler for each case keeps earlier events out. The old timer goes with the old
        // scheduler, so Timer must be set again.
        Events = std::make_unique<TOxTimedEvents>(
            [&] {
                auto timer = std::make_unique<TOxManualEventTimer>();
                Timer = timer.get();
                return timer;
            }(),
            Clock.Function());
        // Activated before anything is added, so AddEvent itself has to arm the timer again. In
        // the case of 90 s and 20 s the second event becomes the first in line and shortens the
        // wait to 20000.
        Events->SetActive(true);
        for (int i = 0; i < c.Days.size(); ++i)
            Events->AddEvent(Event(QStringLiteral("e%1").arg(i), c.Days[i]));
        EXPECT_EQ(Timer->Interval(), c.Interval);
        EXPECT_TRUE(Timer->Enabled());
    }
}

TEST_F(TimedEventsTest, OverdueEventsFireOnePerTickEarliestFirst)
{
    // The later event is added first, so the order of firing must come from the times and not from
    // the order of adding.
    Events->AddEvent(Event(QStringLiteral("later"), -OxMsInDays(1000)));
    Events->AddEvent(Event(QStringLiteral("earlier"), -OxMsInDays(5000)));
    Events->AddEvent(Event(QStringLiteral("future"), 1));
    Events->SetActive(true);

    Timer->Tick();
    EXPECT_EQ(Fired, QStringList { QStringLiteral("earlier") });
    // Another overdue event is still waiting, so the timer returns after the shortest interval.
    // Once that has fired too, the event a day ahead brings it to the two-minute limit.
    EXPECT_EQ(Timer->Interval(), 1);
    Timer->Tick();
    EXPECT_EQ(Fired, (QStringList { QStringLiteral("earlier"), QStringLiteral("later") }));
    EXPECT_EQ(Timer->Interval(), 120000);
    Timer->Tick();
    EXPECT_EQ(Fired.size(), 2);
    EXPECT_EQ(Events->Queue().Count(), 1);
}

TEST_F(TimedEventsTest, InactiveEventsWaitUntilActivated)
{
    Events->AddEvent(Event(QStringLiteral("due"), -1));
    // The test timer ignores a tick while it is disabled, so the overdue event stays queued and
    // fires after activation.
    Timer->Tick();
    EXPECT_TRUE(Fired.isEmpty());
    EXPECT_FALSE(Timer->Enabled());
    Events->SetActive(true);
    Timer->Tick();
    EXPECT_EQ(Fired, QStringList { QStringLiteral("due") });
}

TEST_F(TimedEventsTest, DuplicateIdRaisesAndUnknownIdIsIgnored)
{
    Events->AddEvent(Event(QStringLiteral("A"), 0.5));
    EXPECT_EQ(OxMessageOf<Exception>([&] { Events->AddEvent(Event(QStringLiteral("A"), 0.1)); }),
        QStringLiteral("Already have a timer event with EventId = A"));
    ASSERT_EQ(Events->Queue().Count(), 1);
    // The refused call asked for 0.1 days; the time still being 0.5 shows that the first event was
    // not replaced.
    EXPECT_EQ(Events->Queue().First()->FireTime, Clock.Now + 0.5);

    // Ids compare with their case.
    Events->AddEvent(Event(QStringLiteral("a"), 0.1));
    EXPECT_EQ(Events->Queue().Count(), 2);
    Events->RemoveEvent(QStringLiteral("unknown"));
    EXPECT_EQ(Events->Queue().Count(), 2);
    Events->RemoveEvent(QStringLiteral("a"));
    ASSERT_EQ(Events->Queue().Count(), 1);
    EXPECT_EQ(Events->Queue().First()->EventId, QStringLiteral("A"));
}

TEST_F(TimedEventsTest, AnEventWithoutCallbackIsDroppedWhenDue)
{
    // An event with no callback still has to leave the queue when due. If it stayed, it would be
    // first in line on every tick and hold up the events behind it.
    TOxTimedEventRec silent = Event(QStringLiteral("silent"), -OxMsInDays(10));
    silent.OnTimer = nullptr;
    Events->AddEvent(silent);
    Events->SetActive(true);
    Timer->Tick();
    EXPECT_EQ(Events->Queue().Count(), 0);
    EXPECT_EQ(Timer->Interval(), 86400000);
}

TEST_F(TimedEventsTest, AClockJumpIsCaughtUpWithoutReschedule)
{
    Events->AddEvent(Event(QStringLiteral("in three days"), 3));
    Events->SetActive(true);
    ASSERT_EQ(Timer->Interval(), 120000);
    // The jump goes past the due time without telling the scheduler, which must therefore read the
    // clock again at the tick instead of trusting the wait it worked out before.
    Clock.Now = Clock.Now + 3.5;
    // The timer comes back after at most two minutes on its own.
    Timer->Tick();
    EXPECT_EQ(Fired, QStringList { QStringLiteral("in three days") });
}

TEST_F(TimedEventsTest, ARaisingCallbackIsReportedAndTheTimerRearmed)
{
    TOxTimedEventRec raising = Event(QStringLiteral("bad"), -OxMsInDays(2));
    raising.OnTimer = [](TOxTimedEventQueue*, const QString&, void*, TOxDateTime) {
        throw Exception(QStringLiteral("callback failed"));
    };
    Events->AddEvent(raising);
    Events->AddEvent(Event(QStringLiteral("next"), -OxMsInDays(1)));
    Events->SetActive(true);
    QStringList reported;
    Events->OnError = [&](const std::exception& error) { reported.append(QString::fromUtf8(error.what())); };

    Timer->Tick();
    EXPECT_EQ(reported, QStringList { QStringLiteral("callback failed") });
    // The event is gone although its callback failed, so it is not tried again, and the next
    // overdue event gets its turn on the following tick.
    EXPECT_EQ(Events->Queue().IndexOf(QStringLiteral("bad")), -1);
    EXPECT_TRUE(Timer->Enabled());
    EXPECT_EQ(Timer->Interval(), 1);
    Timer->Tick();
    EXPECT_EQ(Fired, QStringList { QStringLiteral("next") });

    // Called directly, Fire lets the exception pass after re-arming.
    Events->AddEvent(raising);
    EXPECT_THROW(Events->Fire(), Exception);
    EXPECT_EQ(Events->Queue().Count(), 0);
    EXPECT_EQ(Timer->Interval(), 86400000);
}

TEST_F(TimedEventsTest, ACallbackMayQueueAndRemoveEvents)
{
    TOxTimedEventRec chain = Event(QStringLiteral("first"), -OxMsInDays(1));
    // The callback changes the queue while its own event is being handled. It removes an event not
    // yet due and adds one due at once, which fires on the second tick and not within the first.
    chain.OnTimer = [this](TOxTimedEventQueue* sender, const QString& id, void* data, TOxDateTime) {
        EXPECT_EQ(sender, &Events->Queue());
        EXPECT_EQ(data, reinterpret_cast<void*>(quintptr(7)));
        Fired.append(id);
        Events->RemoveEvent(QStringLiteral("victim"));
        Events->AddEvent(Event(QStringLiteral("second"), 0));
    };
    // The pointer is a mere marker that has to reach the callback unchanged; it is never followed.
    chain.Data = reinterpret_cast<void*>(quintptr(7));
    Events->AddEvent(chain);
    Events->AddEvent(Event(QStringLiteral("victim"), 0.5));
    Events->SetActive(true);
    Timer->Tick();
    Timer->Tick();
    EXPECT_EQ(Fired, (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
    EXPECT_EQ(Events->Queue().Count(), 0);
}

TEST(TimedEventsQueue, EqualTimesKeepEveryRecordAndExtractFirstEmpties)
{
    TOxTimedEventQueue queue;
    // Three records share this time and must all be kept, so the time cannot serve as a unique
    // key. Their order among themselves is not checked.
    const TOxDateTime time(46000.5);
    for (const char* id : { "a", "b", "c" })
        queue.Add({ QString::fromLatin1(id), nullptr, time, {} });
    queue.Add({ QStringLiteral("early"), nullptr, time - 1, {} });
    ASSERT_EQ(queue.Count(), 4);
    EXPECT_EQ(queue.First()->EventId, QStringLiteral("early"));
    for (int i = 1; i < queue.Count(); ++i)
        EXPECT_EQ(queue.Items(i).FireTime, time);
    // The loop ends because ExtractFirst returns null once the queue is empty.
    while (queue.ExtractFirst()) { }
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(queue.First(), nullptr);
    EXPECT_EQ(queue.ExtractFirst(), nullptr);
}

TEST(TimedEventsQtTimer, ADueEventFiresFromTheEventLoop)
{
    // A QTimer needs an application object and a running event loop, so one is made sure of first
    // and the wait below lets the loop run.
    OxEnsureCoreApplication();
    TOxTimedEvents events;
    QStringList fired;
    TOxTimedEventRec record;
    record.EventId = QStringLiteral("soon");
    // The time is taken from the scheduler's own clock, so the 50 ms are measured on the same
    // scale that decides whether the event is due.
    record.FireTime = events.Now() + OxMsInDays(50);
    record.OnTimer = [&](TOxTimedEventQueue*, const QString& id, void*, TOxDateTime) { fired.append(id); };
    events.AddEvent(record);
    events.SetActive(true);
    EXPECT_TRUE(OxWaitUntil([&] { return !fired.isEmpty(); }, 30000));
    EXPECT_EQ(events.Timer().Interval(), 86400000);
}

} // namespace
