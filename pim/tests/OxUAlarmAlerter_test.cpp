/*
 * Drives TOxAlarmAlerter with a clock and a timer stepped by hand, a fake window and a fake sound
 * player, so no test has to wait. The fixture hands these in and registers one client whose
 * callback writes to Log. A reminder waits in Pending until Pass moves the clock and ticks the
 * timer; a due one is told to its client, joins Activated and may open the window and make a
 * sound. The tests then read Log, the two lists and what the fakes recorded.
 */
#include "OxSoundPlayer.h"
#include "OxTestSupport.h"
#include "OxUAlarmAlerter.h"
#include "OxUExceptions.h"
#include "support/OxAlarmTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Records the calls and keeps one rule of its own: Refresh(true) closes the window when no
// activated reminder is left, Refresh(false) leaves it open. Alerter must be set before a closing
// refresh.
struct TFakeAlerterWindow : IOxAlarmAlerterWindow {
    bool Showing = false;
    int Shows = 0;
    QList<bool> Refreshes;
    TOxAlarmAlerter* Alerter = nullptr;
    bool IsShowing() const override { return Showing; }
    void Refresh(bool closeWhenEmpty) override
    {
        Refreshes.append(closeWhenEmpty);
        if (closeWhenEmpty && Alerter->Activated().Count() == 0)
            Showing = false;
    }
    void ShowRestored() override
    {
        ++Shows;
        Showing = true;
    }
};

struct TFakeSoundPlayer : IOxSoundPlayer {
    QStringList Calls;
    bool FileResult = true;
    bool SystemResult = true;
    bool PlayFile(const QString& path) override
    {
        Calls.append(QStringLiteral("file:") + path);
        return FileResult;
    }
    bool PlaySystemSound(const QString& name) override
    {
        Calls.append(QStringLiteral("system:") + name);
        return SystemResult;
    }
};

class AlarmAlerterTest : public ::testing::Test {
protected:
    AlarmAlerterTest()
    {
        auto timer = std::make_unique<TOxManualEventTimer>();
        // Taken before the move: the alerter then owns the timer, and likewise the window below,
        // so both raw pointers are valid only as long as it lives.
        Timer = timer.get();
        Alerter = std::make_unique<TOxAlarmAlerter>(std::move(timer), Clock.Function());
        auto window = std::make_unique<TFakeAlerterWindow>();
        Window = window.get();
        Window->Alerter = Alerter.get();
        Alerter->SetWindow(std::move(window));
        Alerter->SetSoundPlayer(&Player);
        Alerter->ReminderSoundPath = QStringLiteral("alarm-clock-elapsed");
        Alerter->OnBeep = [this] { ++Beeps; };
        Alerter->SetActive(true);
        Client = Alerter->RegisterClient(
            [this](TOxAlarmAlerter*, const QString& eventId, const QString& itemId) {
                Log.append(QStringLiteral("fired %1 %2").arg(eventId, itemId));
            },
            {}, {}, {});
    }

    // Client 0 means the fixture's own. The time counts from the clock as it stands at the call.
    void Add(const QString& id, qint64 inMs, int client = 0)
    {
        const TOxDateTime due = TOxDateTime::FromMSecs(Clock.Now.ToMSecs() + inMs);
        Alerter->AddReminder(
            client ? client : Client, id, due, QStringLiteral("item-") + id, QStringLiteral("Title ") + id, due, 3);
    }

    // Moves the clock and runs every tick the timer would give meanwhile.
    void Pass(qint64 ms)
    {
        // The clock jumps in one go, so every tick sees the end time. A tick fires at most one
        // reminder, which makes 20 the most one Pass can deliver.
        Clock.AdvanceMs(ms);
        for (int i = 0; i < 20; ++i)
            Timer->Tick();
    }

    int Sounds() const { return Player.Calls.size(); }

    TOxTestClock Clock;
    TOxManualEventTimer* Timer = nullptr;
    std::unique_ptr<TOxAlarmAlerter> Alerter;
    TFakeAlerterWindow* Window = nullptr;
    TFakeSoundPlayer Player;
    int Beeps = 0;
    int Client = 0;
    QStringList Log;
};

TEST_F(AlarmAlerterTest, RemindersOfOneMomentShowOneWindowAndOneSound)
{
    Add(QStringLiteral("A"), 1000);
    Add(QStringLiteral("B"), 1400);
    Pass(2000);
    EXPECT_EQ(Log, (QStringList { QStringLiteral("fired A item-A"), QStringLiteral("fired B item-B") }));
    EXPECT_EQ(Alerter->Activated().Count(), 2);
    EXPECT_EQ(Alerter->Pending().Queue().Count(), 0);
    EXPECT_EQ(Window->Shows, 1);
    EXPECT_EQ(Window->Refreshes, QList<bool> { false });
    EXPECT_EQ(Player.Calls, QStringList { QStringLiteral("system:alarm-clock-elapsed") });

    // Exactly five seconds after the last sound is still too soon.
    Add(QStringLiteral("C"), 4000);
    Pass(4000);
    EXPECT_EQ(Sounds(), 1);
    // D rings at 8000 ms, six seconds after the sound at 2000, and is heard. The window never
    // closed, so Shows stays 1.
    Add(QStringLiteral("D"), 2000);
    Pass(2000);
    EXPECT_EQ(Sounds(), 2);
    EXPECT_EQ(Window->Shows, 1);
    EXPECT_EQ(Beeps, 0);
}

// The path is tried as an existing file first, then as a system sound name; a beep follows when
// the player refuses, the path is empty or there is no player.
TEST_F(AlarmAlerterTest, TheSoundIsAFileAThemeSoundOrABeep)
{
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("ring.wav"));
    QFile file(wav);
    // An empty file is enough, as the fake player never opens it, but it must exist or the path
    // would go to PlaySystemSound.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString missing = folder.filePath(QStringLiteral("gone.wav"));
    struct TCase {
        const char* Name;
        QString Path;
        bool HasPlayer;
        bool FileResult;
        bool SystemResult;
        QStringList Calls;
        int Beeps;
    };
    const QList<TCase> cases = {
        { "file", wav, true, true, true, { QStringLiteral("file:") + wav }, 0 },
        { "file refused", wav, true, false, true, { QStringLiteral("file:") + wav }, 1 },
        { "theme name", QStringLiteral("bell"), true, true, true, { QStringLiteral("system:bell") }, 0 },
        { "missing file, then theme", missing, true, true, false, { QStringLiteral("system:") + missing }, 1 },
        { "empty path", QString(), true, true, true, {}, 1 },
        { "no player", QStringLiteral("bell"), false, true, true, {}, 1 },
    };
    int round = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Player.Calls.clear();
        Player.FileResult = c.FileResult;
        Player.SystemResult = c.SystemResult;
        Alerter->SetSoundPlayer(c.HasPlayer ? &Player : nullptr);
        Alerter->ReminderSoundPath = c.Path;
        Beeps = 0;
        // A new id, R1 to R6, keeps a round from replacing the reminder before it, and the ten
        // seconds below keep the limit on close sounds from swallowing one.
        Add(QStringLiteral("R%1").arg(++round), 1000);
        Pass(10000);
        EXPECT_EQ(Player.Calls, c.Calls);
        EXPECT_EQ(Beeps, c.Beeps);
    }
}

// The second Add moves A from 60000 to 120000 instead of queueing it twice; the third, made after
// A rang, takes it out of Activated and back to Pending.
TEST_F(AlarmAlerterTest, AddReminderReplacesPendingAndActivatedAlike)
{
    Add(QStringLiteral("A"), 60000);
    Add(QStringLiteral("A"), 120000);
    EXPECT_EQ(Alerter->ReminderCount(), 1);
    EXPECT_EQ(Alerter->Pending().Queue().Count(), 1);

    Pass(120000);
    ASSERT_EQ(Alerter->Activated().Count(), 1);
    Add(QStringLiteral("A"), 60000);
    EXPECT_EQ(Alerter->Activated().Count(), 0);
    EXPECT_EQ(Alerter->Pending().Queue().Count(), 1);
    EXPECT_EQ(Alerter->ReminderCount(), 1);
    // The window closes when the replaced reminder was its last.
    EXPECT_FALSE(Window->Showing);
}

TEST_F(AlarmAlerterTest, SnoozeMovesAnActivatedReminderBackKeepingItsDueTime)
{
    Add(QStringLiteral("A"), 1000);
    Pass(1000);
    const TOxDateTime due = Alerter->FindReminder(QStringLiteral("A"))->DueTime;
    Pass(30000);
    // 0.003472222222222222 days times 86400000 is 300000 ms, five minutes, counted from the clock
    // at the snooze and not from the due time 30 seconds earlier.
    Alerter->Snooze(QStringLiteral("A"), 0.003472222222222222);
    EXPECT_EQ(Alerter->Activated().Count(), 0);
    ASSERT_EQ(Alerter->Pending().Queue().Count(), 1);
    EXPECT_EQ(Alerter->Pending().Queue().First()->FireTime.ToMSecs(), Clock.Now.ToMSecs() + 300000);
    EXPECT_EQ(Alerter->FindReminder(QStringLiteral("A"))->DueTime, due);
    EXPECT_EQ(Timer->Interval(), 120000);

    // A pending or unknown id is not snoozed.
    Alerter->Snooze(QStringLiteral("A"), 1);
    Alerter->Snooze(QStringLiteral("nobody"), 1);
    EXPECT_EQ(Alerter->Pending().Queue().First()->FireTime.ToMSecs(), Clock.Now.ToMSecs() + 300000);

    // Five minutes in days lie a fraction of a millisecond off the clock's grid.
    Pass(300001);
    EXPECT_EQ(Alerter->Activated().Count(), 1);
    EXPECT_EQ(Log.size(), 2);
}

TEST_F(AlarmAlerterTest, ClientsAndTheirReminders)
{
    const int other = Alerter->RegisterClient({}, {}, {}, {});
    EXPECT_GT(other, Client);
    Add(QStringLiteral("mine-1"), 1000);
    Add(QStringLiteral("theirs"), 1000, other);
    Add(QStringLiteral("mine-2"), 90000);
    Pass(1000);
    ASSERT_EQ(Alerter->Activated().Count(), 2);

    // Takes the client's activated mine-1 and its pending mine-2 alike. The other client's
    // reminder is still activated, so the window stays.
    Alerter->RemoveClientReminders(Client);
    EXPECT_EQ(Alerter->ReminderCount(), 1);
    EXPECT_NE(Alerter->FindReminder(QStringLiteral("theirs")), nullptr);
    EXPECT_EQ(Alerter->Activated().Count(), 1);
    EXPECT_EQ(Alerter->Pending().Queue().Count(), 0);
    EXPECT_TRUE(Window->Showing);

    // Ids keep rising and a freed one is not handed out again, so a new client cannot inherit
    // reminders left under an old id.
    Alerter->UnregisterClient(other);
    Alerter->UnregisterClient(12345);
    const int next = Alerter->RegisterClient({}, {}, {}, {});
    EXPECT_GT(next, other);

    // A reminder of a client that left stays, but its alert is lost.
    Add(QStringLiteral("orphan"), 1000, other);
    Pass(1000);
    EXPECT_NE(Alerter->FindReminder(QStringLiteral("orphan")), nullptr);
    EXPECT_EQ(Alerter->Activated().IndexOf(QStringLiteral("orphan")), -1);
}

TEST_F(AlarmAlerterTest, TheIteratorWorksOnASnapshot)
{
    const int other = Alerter->RegisterClient({}, {}, {}, {});
    Add(QStringLiteral("A"), 1000);
    Add(QStringLiteral("B"), 1000, other);
    Add(QStringLiteral("C"), 1000);
    auto mine = Alerter->GetReminderIterator(Client);
    mine->First();
    QStringList seen;
    for (; !mine->Eof(); mine->Next()) {
        seen.append(mine->Current()->EventId);
        // Removing what the iterator lists leaves its snapshot whole.
        Alerter->RemoveReminder(mine->Current()->EventId);
    }
    EXPECT_EQ(seen, (QStringList { QStringLiteral("A"), QStringLiteral("C") }));
    EXPECT_EQ(mine->Current(), nullptr);
    auto all = Alerter->GetReminderIterator(-1);
    all->First();
    ASSERT_FALSE(all->Eof());
    EXPECT_EQ(all->Current()->EventId, QStringLiteral("B"));
}

TEST_F(AlarmAlerterTest, PreferenceChangesAreReportedOnce)
{
    QStringList reports;
    Alerter->OnUserPrefChanged = [&](TOxAlarmAlerter*, int pref, const QString& value) {
        reports.append(QStringLiteral("%1=%2").arg(pref).arg(value));
    };
    // The option starts as true, so this call changes nothing and is not reported; of the three
    // that follow, the repeated false is dropped.
    Alerter->SetAskConfOnDismissAll(true);
    EXPECT_TRUE(reports.isEmpty());
    Alerter->SetAskConfOnDismissAll(false);
    Alerter->SetAskConfOnDismissAll(false);
    Alerter->SetAskConfOnDismissAll(true);
    EXPECT_EQ(reports, (QStringList { QStringLiteral("0=False"), QStringLiteral("0=True") }));
}

TEST_F(AlarmAlerterTest, OneInstancePerProcessAndInactiveMeansSilent)
{
    EXPECT_EQ(TOxAlarmAlerter::Instance(), Alerter.get());
    EXPECT_EQ(OxMessageOf<Exception>([] { TOxAlarmAlerter second; }),
        QStringLiteral("There can only be one instance of TOxAlarmAlerter"));
    EXPECT_EQ(TOxAlarmAlerter::Instance(), Alerter.get());

    Alerter->SetActive(false);
    Add(QStringLiteral("A"), 1000);
    Pass(5000);
    EXPECT_TRUE(Log.isEmpty());
    Alerter->SetActive(true);
    // The clock stays where it is: the reminder that came due while inactive is delivered late,
    // not lost.
    Pass(0);
    EXPECT_EQ(Log.size(), 1);

    Alerter.reset();
    EXPECT_EQ(TOxAlarmAlerter::Instance(), nullptr);
}

// The callback removes the reminder while it is being fired, so the alerter must not go on to show
// it; otherwise the window would open for a reminder that is gone.
TEST_F(AlarmAlerterTest, AClientRemovingItsReminderWhenFiredLeavesNothingBehind)
{
    const int remover = Alerter->RegisterClient(
        [](TOxAlarmAlerter* sender, const QString& eventId, const QString&) { sender->RemoveReminder(eventId); }, {},
        {}, {});
    Add(QStringLiteral("gone"), 1000, remover);
    Pass(1000);
    EXPECT_EQ(Alerter->ReminderCount(), 0);
    EXPECT_EQ(Alerter->Activated().Count(), 0);
    EXPECT_EQ(Window->Shows, 0);
}

// Many reminders at a few moments, some replaced (their old entry gone,
// the new one queued again among its equals), some removed, two snoozed:
// each rings in the order of its time and, among equal times, in the order
// the queue keeps them.
TEST_F(AlarmAlerterTest, EqualTimesReplacementsAndRemovalsRingInAFixedOrder)
{
    // A new record goes before the equal one its binary search meets, hence the uneven order
    // expected below. After R00 to R03 the queue is R01, R02, R03, R00; R04 at 1000 finds R02
    // later, meets R01 at index 0 and goes in front of it.
    const qint64 moments[] = { 3000, 1000, 2000 };
    for (int i = 0; i < 24; ++i)
        Add(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')), moments[i % 3]);
    for (int i = 0; i < 24; i += 5)
        Add(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')), moments[(i + 1) % 3]);
    for (int i = 3; i < 24; i += 7)
        Alerter->RemoveReminder(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')));
    // The loop above removed R03, R10 and R17; R03 returns at 2000 instead of 3000, so 24 - 3 + 1
    // = 22 remain.
    Add(QStringLiteral("R03"), 2000);
    EXPECT_EQ(Alerter->ReminderCount(), 22);
    EXPECT_EQ(Alerter->Pending().Queue().Count(), 22);

    Clock.AdvanceMs(1000);
    // Drains the nine reminders due at 1000, with the same test as Fire, so equal times count as
    // due.
    while (Alerter->Pending().Queue().First() && !(Clock.Now < Alerter->Pending().Queue().First()->FireTime))
        Timer->Tick();
    // 1.5 / 86400 days is 1500 ms, so both ring at 2500, between the groups of 2000 and 3000. R04,
    // snoozed later, goes before its equal R01.
    Alerter->Snooze(QStringLiteral("R01"), 1.5 / 86400);
    Alerter->Snooze(QStringLiteral("R04"), 1.5 / 86400);
    Clock.AdvanceMs(2000);
    // Fifteen firings are left: six at 2000, the two snoozed, seven at 3000. The other ticks find
    // nothing due.
    for (int i = 0; i < 60; ++i)
        Timer->Tick();
    QStringList fired;
    for (const QString& line : std::as_const(Log))
        fired << line.section(QLatin1Char(' '), 1, 1);
    // R01 and R04 ring again after their snooze.
    EXPECT_EQ(fired.join(QLatin1Char(' ')),
        QStringLiteral("R04 R13 R16 R22 R00 R15 R19 R07 R01 R08 R03 R14 R23 R11 R02 R04 R01 R12 R20 R05 R21 R18 R09 R06"));
    EXPECT_EQ(Alerter->Pending().Queue().Count(), 0);
    EXPECT_EQ(Alerter->Activated().Count(), 22);
    EXPECT_EQ(Alerter->ReminderCount(), 22);
}

} // namespace
