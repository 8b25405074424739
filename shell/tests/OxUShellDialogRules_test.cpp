/*
 * Exercises the rules behind several shell dialogs without opening a window: clock readings,
 * positions, keys and setting texts go in as plain arguments, and the results are compared with
 * worked numbers. The alert slide, the hidden word and the tip list are objects with state, so
 * their calls build on one another and the order matters. The spiral move also needs a Qt
 * application and its event loop, and the tip list reads files that the test writes to a temporary
 * directory.
 */
#include "OxUShellDialogRules.h"

#include "OxTestSupport.h"
#include "OxUExceptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(OxAlertSlide, SlidesInStaysAndSlidesOut)
{
    // Height 100, work area bottom 1000, 800 ms in and out, shown 300000 ms.
    TOxAlertSlide slide(800, 300000, 100, 1000);
    EXPECT_EQ(slide.InitialTop(), 1000);
    slide.Start(5000);
    EXPECT_EQ(slide.Tick(5000, 1000), 1000);
    EXPECT_EQ(slide.Tick(5400, 1000), 950);
    EXPECT_EQ(slide.Tick(5799, 950), 1000 - 99); // trunc(799/800*100)
    EXPECT_EQ(slide.Tick(5800, 901), 900);
    EXPECT_EQ(slide.State(), TOxAlertSlide::Shown);
    EXPECT_EQ(slide.Interval(), 300000u);
    // The shown time counts from the tick that completed the slide: 5800 + 300000 = 305800. This
    // tick just switches the state, so the top is still 900.
    EXPECT_EQ(slide.Tick(305800, 900), 900);
    EXPECT_EQ(slide.State(), TOxAlertSlide::SlidingOut);
    EXPECT_EQ(slide.Interval(), 50u);
    EXPECT_EQ(slide.Tick(306200, 900), 950);
    slide.Tick(306600, 950);
    EXPECT_EQ(slide.State(), TOxAlertSlide::Closed);
}

TEST(OxAlertSlide, CloseWhileSlidingInTakesAFullTransitionOut)
{
    TOxAlertSlide slide(800, 300000, 100, 1000);
    slide.Start(0xFFFFFF00u); // tick counts wrap
    // The start lies 256 ms before the wrap, so this reading is 144. Subtracting the start in
    // unsigned arithmetic still gives 400 ms; comparing the raw readings would not.
    EXPECT_EQ(slide.Tick(0xFFFFFF00u + 400, 1000), 950);
    slide.CloseClicked(0xFFFFFF00u + 400);
    EXPECT_EQ(slide.State(), TOxAlertSlide::SlidingOut);
    // The way out is timed anew from the click and runs over the full height from 900: after 400
    // ms the top is 900 + 50 = 950, just where the click found it.
    EXPECT_EQ(slide.Tick(0xFFFFFF00u + 800, 950), 950);
    slide.CloseClicked(0xFFFFFF00u + 900); // ignored while sliding out
    // This is 799 ms after the first click. Had the second click restarted the slide, it would end
    // at +1700 instead of +1200.
    EXPECT_EQ(slide.Tick(0xFFFFFF00u + 1199, 950), 999);
    slide.Tick(0xFFFFFF00u + 1200, 999);
    EXPECT_EQ(slide.State(), TOxAlertSlide::Closed);
}

TEST(OxSpiralMove, PathFromOneHundredToTheFarCorner)
{
    // The offset (800, 600) has length 1000, and a third of that is the first radius. The 50
    // points are the start, 24 on each arc and the target.
    const QList<QPoint> path = ComputeSpiralPath(QPoint(100, 100), QPoint(900, 700), 50);
    ASSERT_EQ(path.size(), 50);
    EXPECT_EQ(path.first(), QPoint(100, 100));
    EXPECT_EQ(path.last(), QPoint(900, 700));
    // The first arc runs round the start at radius 333, the second at 1000.
    for (int i = 1; i <= 24; ++i) {
        // Cutting both coordinates to whole pixels moves a point by less than 1.42, hence the
        // tolerance of 2.
        const double radius = std::hypot(path[i].x() - 100, path[i].y() - 100);
        EXPECT_NEAR(radius, 333, 2) << i;
    }
    for (int i = 25; i <= 48; ++i) {
        const double radius = std::hypot(path[i].x() - 100, path[i].y() - 100);
        EXPECT_NEAR(radius, 1000, 2) << i;
    }
    // a starts at -asin(0.6): point 1 is (trunc(cos a * 333) + 100, 100 - trunc(sin a * 333)).
    EXPECT_EQ(path[1], QPoint(100 + 266, 100 + 199));
}

TEST(OxSpiralMove, DegenerateMovesGoStraightToTheTarget)
{
    EXPECT_EQ(ComputeSpiralPath(QPoint(5, 5), QPoint(5, 5), 10).last(), QPoint(5, 5));
    const QList<QPoint> near = ComputeSpiralPath(QPoint(0, 0), QPoint(10, 0), 50);
    EXPECT_EQ(near.size(), 50);
    EXPECT_EQ(near.last(), QPoint(10, 0));
}

TEST(OxSpiralMove, EndsAtTheTargetOrSilentlyWithItsControl)
{
    OxEnsureCoreApplication();
    QObject control;
    QPoint at(100, 100);
    int moves = 0;
    bool done = false;
    SpiralMove(&control, at, QPoint(900, 700), 50, 50, [&](QPoint p) { at = p; ++moves; }, [&] { done = true; });
    ASSERT_TRUE(OxWaitUntil([&] { return done; }, 5000));
    EXPECT_EQ(at, QPoint(900, 700));
    EXPECT_EQ(moves, 49); // point 0 is where the control already stands

    auto doomed = std::make_unique<QObject>();
    bool doomedDone = false;
    // No events run between this call and the destruction of the control, so the move is still
    // under way when its control goes.
    SpiralMove(doomed.get(), at, QPoint(0, 0), 5000, 50, {}, [&] { doomedDone = true; });
    EXPECT_GE(SpiralMovesRunning(), 1);
    doomed.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(SpiralMovesRunning(), 0);
    EXPECT_FALSE(doomedDone);
}

TEST(OxAboutBox, TeamText)
{
    struct TCase {
        QString Team;
        QString Expected;
    };
    // A value with a bar puts its first part behind the name after " - " and the rest on the next
    // line; without a bar the whole value takes the next line. An unquoted space or comma ends an
    // entry. A repeated name shows the value of its first entry, so the second Ann is Lead too,
    // not Tester.
    const TCase cases[] = {
        { "", "" },
        { "\"First Last=Role|Detail\",Other", "\r\nFirst Last - Role\r\nDetail\r\n\r\nOther\r\n" },
        { "Ann=Lead", "\r\nAnn\r\nLead\r\n" },
        { "Ann=Lead Ann=Tester", "\r\nAnn\r\nLead\r\n\r\nAnn\r\nLead\r\n" },
        { "\"Say \"\"Hi\"\"\"", "\r\nSay \"Hi\"\r\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTeamText(c.Team), c.Expected) << c.Team.toStdString();
}

TEST(OxAboutBox, HiddenWord)
{
    struct TCase {
        QString Keys;
        bool Raises;
    };
    const QString esc(QChar(27));
    const QString bs(QChar(8));
    const TCase cases[] = {
        { "vodudiv", true },
        { "xvodudiv", false },
        { "x" + esc + "vodudiv", true },
        { "vodux" + bs + "div", true },
        { "VODUDIV", false },
    };
    for (const auto& c : cases) {
        TOxHiddenWord word;
        bool raised = false;
        // KeyPressed stands left of the || so that each key reaches the word even after it was
        // raised; the other order would skip the call.
        for (QChar key : c.Keys)
            raised = word.KeyPressed(key) || raised;
        EXPECT_EQ(raised, c.Raises) << c.Keys.toStdString();
    }
}

TEST(OxAboutBox, AFailingRepositoryAddsNothing)
{
    // The last counter spells out its return type: a body that just throws would be deduced as
    // void and would not fit the list.
    const QList<std::function<qint64()>> counters { [] { return qint64(10); }, [] { return qint64(5); },
        []() -> qint64 { throw EOxException(QStringLiteral("no session")); } };
    EXPECT_EQ(SumContentItems(counters), 15);
}

TEST(OxListDialogs, PasteSpecialPreselectsALoneEntry)
{
    EXPECT_EQ(PasteSpecialInitialSelection(1, -1), 0);
    EXPECT_EQ(PasteSpecialInitialSelection(2, -1), -1);
    EXPECT_EQ(PasteSpecialInitialSelection(0, -1), -1);
    EXPECT_EQ(PasteSpecialInitialSelection(3, 2), 2);
}

TEST(OxListDialogs, StringSelectionCountsSelectedEntries)
{
    const QStringList entries { "a", "b", "c" };
    const QList<bool> selected { true, false, true };
    EXPECT_EQ(SelectedString(entries, selected, 0), "a");
    // Index 1 means the second selected entry, so the unselected "b" is passed over.
    EXPECT_EQ(SelectedString(entries, selected, 1), "c");
    const QString message = OxMessageOf<EListError>([&] { SelectedString(entries, selected, 2); });
    EXPECT_TRUE(message.endsWith(QStringLiteral("\"2\""))) << message.toStdString();
}

TEST(OxExceptionInfo, DetailsStopGrowingAt200)
{
    // Starts as true, so the first check proves that the call writes false and does not leave the
    // flag alone.
    bool scrolls = true;
    EXPECT_EQ(TOxExceptionInfoLayout::DetailsHeight(13, 2, &scrolls), 42);
    EXPECT_FALSE(scrolls);
    EXPECT_EQ(TOxExceptionInfoLayout::DetailsHeight(13, 100, &scrolls), 200);
    EXPECT_TRUE(scrolls);
}

TEST(OxTipList, LoadsWrapsAndRefusesMarkupInsideATip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tipsOfDay_en-us.xml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<tips><tip id=\"7\">First &lt;b&gt;bold&lt;/b&gt;</tip><tip><![CDATA[Second <img src=\"a.png\">]]></tip>"
               "<other id=\"x\">Third</other></tips>");
    // Closing writes out what QFile still buffers; Load opens the path on its own and could
    // otherwise read an incomplete file.
    file.close();
    TOxTipList tips;
    tips.Load(path);
    ASSERT_EQ(tips.Count(), 3);
    EXPECT_EQ(tips.Tip(0).Id, 7);
    EXPECT_EQ(tips.Tip(0).Text, "First <b>bold</b>");
    EXPECT_EQ(tips.Tip(1).Text, "Second <img src=\"a.png\">");
    // The id "x" is no number and becomes 0. The element still counts as a tip although it is not
    // named tip.
    EXPECT_EQ(tips.Tip(2).Id, 0);
    tips.Show(0);
    tips.Next();
    tips.Next();
    tips.Next();
    EXPECT_EQ(tips.Index(), 0);
    tips.Previous();
    EXPECT_EQ(tips.Index(), 2);
    tips.Show(-5);
    // An index below the range goes to the last tip, one above it to the first.
    EXPECT_EQ(tips.Index(), 2);
    tips.Show(9);
    EXPECT_EQ(tips.Index(), 0);

    QFile bad(dir.filePath("bad.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<tips><tip>ok</tip><tip>with <b>markup</b></tip></tips>");
    bad.close();
    // A failed Load does not bring back the earlier list: the three old tips are gone, and just
    // the one before the nested element remains.
    EXPECT_THROW(tips.Load(bad.fileName()), EOxException);
    EXPECT_EQ(tips.Count(), 1); // what was read before the fault stays
    EXPECT_THROW(tips.Load(dir.filePath("missing.xml")), EOxException);
    TOxTipList empty;
    EXPECT_FALSE(empty.Show(0));
}

TEST(OxTipList, TimeoutSettingAndPage)
{
    EXPECT_EQ(TOxTipList::TimeoutFromSetting("abc"), 30);
    EXPECT_EQ(TOxTipList::TimeoutFromSetting("12"), 12);
    // The setting says whether the tip is shown, the function whether it is suppressed, so the two
    // are opposites. Just "false", in whatever case, suppresses it; an empty setting does not.
    EXPECT_FALSE(TOxTipList::NoStartupTipFromSetting(""));
    EXPECT_FALSE(TOxTipList::NoStartupTipFromSetting("True"));
    EXPECT_TRUE(TOxTipList::NoStartupTipFromSetting("fALSE"));
    EXPECT_EQ(TOxTipList::StartupTipSetting(true), "False");
    EXPECT_EQ(TOxTipList::StartupTipSetting(false), "True");
    EXPECT_EQ(TOxTipList::PageHtml("file:///t/", "Hi"),
        "<html><head><base href=\"file:///t/\" /></head><body>Hi</body></html>");
}

} // namespace
